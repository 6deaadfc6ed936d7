// Device textures straight from the bytes of a texture file, in the shape of
// the D3DX "from file in memory" creators: the file is decoded by the texture
// loader and every face and level is copied into a new device texture.
#pragma once

#include "Platform/D3D9/D3D9Types.h"
#include "Platform/D3DX/TextureLoader.h"

#include <string>

namespace plat {

class CDevice;
class CTexture;
class CCubeTexture;

// Filter flags. The loader always filters with the triangle filter (and
// leaves dithering out), so these are accepted and otherwise not looked at.
constexpr DWORD D3DX_FILTER_NONE = 0x1;
constexpr DWORD D3DX_FILTER_POINT = 0x2;
constexpr DWORD D3DX_FILTER_LINEAR = 0x3;
constexpr DWORD D3DX_FILTER_TRIANGLE = 0x4;
constexpr DWORD D3DX_FILTER_BOX = 0x5;
constexpr DWORD D3DX_FILTER_DITHER = 0x80000;

// width, height (and size for cubes) must be 0 or D3DX_DEFAULT: the size is
// the file's, rounded up to powers of two. mipLevels 0 or D3DX_DEFAULT gives
// the full chain. format D3DFMT_UNKNOWN keeps the file's format. colorKey
// must be 0 (no colour key). A format the device refuses gives way to the
// file's own. info, when given, receives what the file says
// about itself. On failure *out is null and the result is the loader's or
// the device's error; errors, when given, receives the reason.
HRESULT D3DXCreateTextureFromFileInMemoryEx(CDevice* device, const void* data, UINT size, UINT width,
                                            UINT height, UINT mipLevels, DWORD usage, D3DFORMAT format,
                                            D3DPOOL pool, DWORD filter, DWORD mipFilter, D3DCOLOR colorKey,
                                            D3DXIMAGE_INFO* info, CTexture** out,
                                            std::string* errors = nullptr);

HRESULT D3DXCreateCubeTextureFromFileInMemoryEx(CDevice* device, const void* data, UINT size, UINT edge,
                                                UINT mipLevels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                                DWORD filter, DWORD mipFilter, D3DCOLOR colorKey,
                                                D3DXIMAGE_INFO* info, CCubeTexture** out,
                                                std::string* errors = nullptr);

} // namespace plat
