// Texture files to pixels in memory: TGA, BMP, PNG, JPG and DDS are decoded
// into a chain of levels (and six faces for cube maps) in a Direct3D 9
// format, the way the D3DX texture loaders hand them to the device. Nothing
// here touches the GL; the device uploads the result.
#pragma once

#include "Platform/D3D9/D3D9Types.h"
#include "Platform/D3D9/DeviceState.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace plat {

enum D3DXIMAGE_FILEFORMAT : DWORD {
    D3DXIFF_BMP = 0,
    D3DXIFF_JPG = 1,
    D3DXIFF_TGA = 2,
    D3DXIFF_PNG = 3,
    D3DXIFF_DDS = 4,
};

// What the file says about itself, before any rounding or conversion.
struct D3DXIMAGE_INFO {
    UINT Width = 0;
    UINT Height = 0;
    UINT Depth = 1;
    UINT MipLevels = 1;
    D3DFORMAT Format = D3DFMT_UNKNOWN;
    D3DRESOURCETYPE ResourceType = D3DRTYPE_TEXTURE;
    D3DXIMAGE_FILEFORMAT ImageFileFormat = D3DXIFF_TGA;
};

// One mip level of one face. Rows are tightly packed from the top; for the
// DXT formats a "row" is a row of 4x4 blocks.
struct TextureLevel {
    UINT Width = 0;
    UINT Height = 0;
    UINT Pitch = 0;
    std::vector<std::uint8_t> Data;
};

// A loaded texture: one face (2D) or six (+X, -X, +Y, -Y, +Z, -Z), each
// with the same number of levels, level 0 the largest. The byte order of a
// pixel is the little-endian one of its format's name read right to left:
// A8R8G8B8 is B, G, R, A; X8R8G8B8 comes with 255 in its X byte.
struct TextureImage {
    D3DFORMAT Format = D3DFMT_UNKNOWN;
    bool Cube = false;
    std::vector<std::vector<TextureLevel>> Faces;

    UINT Width() const { return Faces.empty() || Faces[0].empty() ? 0 : Faces[0][0].Width; }
    UINT Height() const { return Faces.empty() || Faces[0].empty() ? 0 : Faces[0][0].Height; }
    UINT LevelCount() const { return Faces.empty() ? 0 : UINT(Faces[0].size()); }
};

constexpr UINT D3DX_DEFAULT = 0xFFFFFFFFu;
constexpr HRESULT D3DXERR_INVALIDDATA = MakeD3DError(2905);

// The loader's options. The size is always the file's, rounded up to powers
// of two. MipLevels 0 or D3DX_DEFAULT builds the full chain down to 1x1.
// Format Unknown keeps the file's format (converted where the device has no
// such texture format); another format converts, DXT ones by compressing.
struct TextureLoadOptions {
    UINT MipLevels = D3DX_DEFAULT;
    D3DFORMAT Format = D3DFMT_UNKNOWN;
};

// Largest side of a source image; larger (or lying) headers are refused.
constexpr UINT kMaxTextureSide = 8192;

HRESULT GetImageInfoFromMemory(const void* data, std::size_t size, D3DXIMAGE_INFO& info,
                               std::string* error = nullptr);
// A plain texture (Tex2D) from any of the files; a cube file read as one
// gives its first face. Cube maps (Cube) come from DDS cube files holding all
// six faces; other files fail.
HRESULT LoadTextureFromMemory(const void* data, std::size_t size, TextureKind kind,
                              const TextureLoadOptions& options, TextureImage& out,
                              std::string* error = nullptr);

// Format helpers for the device and the tests. The loader knows the
// formats of its files: 8-bit RGB(A) orders, the 16-bit ones, L8, A8L8, A8
// and DXT1/3/5.
bool IsDxtFormat(D3DFORMAT format);
bool IsLoaderFormat(D3DFORMAT format);
UINT BytesPerPixel(D3DFORMAT format);        // 0 for the DXT formats
UINT DxtBlockBytes(D3DFORMAT format);        // 8 for DXT1, 16 for DXT3/5, 0 otherwise
UINT RowPitch(D3DFORMAT format, UINT width); // bytes per row (or per row of blocks)
UINT RowCount(D3DFORMAT format, UINT height);
std::size_t LevelBytes(D3DFORMAT format, UINT width, UINT height);
UINT FullMipCount(UINT width, UINT height);

// Converts one level to B, G, R, A bytes (width * height * 4). Formats
// without alpha come out with alpha 255. Returns false for an unknown format
// or a level whose data is too short.
bool ConvertLevelToBgra8(D3DFORMAT format, const TextureLevel& level, std::vector<std::uint8_t>& bgra);

} // namespace plat
