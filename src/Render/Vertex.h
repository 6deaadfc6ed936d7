// The one vertex of all geometry, laid out byte for byte as mesh files,
// animation frames and vertex buffers hold it (FVF 0x2D2), and the 16-bit
// index that goes with it.
#pragma once

#include "Platform/System/Types.h"

#include <cstdint>

struct SPVertex {
    float x, y, z;
    float nx, ny, nz;
    DWORD diffuse;
    DWORD specular;
    float u0, v0;
    float u1, v1;
};
static_assert(sizeof(SPVertex) == 48, "SPVertex is stored and uploaded as 48 bytes");

constexpr DWORD SPVERTEX_FVF = 0x2D2;
using SPIndex = std::uint16_t;
