// TRUE and FALSE as the DWORD values of render and stage states.
#pragma once

#include "Platform/System/Types.h"

namespace kvtest {

constexpr DWORD TRUE = 1;
constexpr DWORD FALSE = 0;

} // namespace kvtest
