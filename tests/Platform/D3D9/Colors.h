// Opaque A8R8G8B8 colours the device tests clear to, draw and read back.
#pragma once

#include "Platform/D3D9/D3D9Types.h"

namespace kvtest {

constexpr plat::D3DCOLOR kRed = 0xFFFF0000, kGreen = 0xFF00FF00, kBlue = 0xFF0000FF, kBlack = 0xFF000000,
                         kWhite = 0xFFFFFFFF;

} // namespace kvtest
