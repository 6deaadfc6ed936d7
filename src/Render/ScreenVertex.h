// The pre-transformed vertex of the renderer's screen quads (the loading
// screen, the fade and the bloom passes): screen position with rhw, diffuse
// colour and one set of texture coordinates, FVF 0x144.
#pragma once

#include "Platform/D3D9/D3D9Types.h"

struct ScreenVertex {
    float x, y, z, rhw;
    plat::D3DCOLOR diffuse;
    float u, v;
};
static_assert(sizeof(ScreenVertex) == 28);
constexpr DWORD kScreenFvf = 0x144;
