/*
 * Creates device textures and cube textures from the bytes of an image file, with one template
 * serving both. It checks the arguments, optionally fills the image info, and has the loader
 * decode and build the texture image. It then checks that the faces and levels fit the kind,
 * creates the device texture, and locks, copies and unlocks each face's levels in turn. The
 * CreateOf, LockOf and UnlockOf overloads let the template call a 2D or a cube texture the same
 * way. On every failure after creation the new texture is released and *out is left null.
 */
#include "Platform/D3DX/TextureCreate.h"

#include "Platform/D3D9/Device.h"

#include <algorithm>
#include <cstring>
#include <type_traits>

namespace plat {

namespace {

// Zero and D3DX_DEFAULT both mean the size the file gives.
bool DefaultSize(UINT v)
{
    return v == 0 || v == D3DX_DEFAULT;
}

HRESULT CheckArguments(CDevice* device, const void* data, UINT size, UINT width, UINT height,
                       D3DCOLOR colorKey, std::string* errors)
{
    if (!device || !data || size == 0) {
        if (errors) *errors = "no device or no data";
        return D3DERR_INVALIDCALL;
    }
    // Any width or height other than the defaults, and any colour key, is refused before the file
    // is read.
    if (!DefaultSize(width) || !DefaultSize(height) || colorKey != 0) {
        if (errors) *errors = "explicit sizes and colour keys are not supported";
        return D3DERR_INVALIDCALL;
    }
    return D3D_OK;
}

// Copies one decoded level into a locked level of the device texture, row by
// row, whatever the two pitches are.
HRESULT CopyLevel(const TextureImage& image, const TextureLevel& level, const D3DLOCKED_RECT& locked,
                  std::string* errors)
{
    // For DXT these are rows of blocks, so a height of 6 gives 2 rows of RowPitch bytes each.
    const UINT rows = RowCount(image.Format, level.Height);
    const UINT rowBytes = RowPitch(image.Format, level.Width);
    // The source pitch must cover one row and the data every row, and the locked pitch must be
    // non-negative and wide enough. Only rowBytes are copied per row, so any padding in either
    // pitch is left alone.
    if (rowBytes > level.Pitch || std::size_t(level.Pitch) * rows > level.Data.size() || locked.Pitch < 0 ||
        rowBytes > UINT(locked.Pitch)) {
        if (errors) *errors = "decoded level does not match the texture";
        return D3DERR_INVALIDCALL;
    }
    auto* dst = static_cast<BYTE*>(locked.pBits);
    for (UINT r = 0; r < rows; ++r)
        std::memcpy(dst + std::size_t(r) * UINT(locked.Pitch),
                    level.Data.data() + std::size_t(r) * level.Pitch, rowBytes);
    return D3D_OK;
}

// What tells the two kinds of texture apart while they are made.
HRESULT CreateOf(CDevice* device, const TextureImage& image, DWORD usage, D3DPOOL pool, CTexture** out)
{
    return device->CreateTexture(image.Width(), image.Height(), image.LevelCount(), usage, image.Format, pool,
                                 out);
}
HRESULT CreateOf(CDevice* device, const TextureImage& image, DWORD usage, D3DPOOL pool, CCubeTexture** out)
{
    return device->CreateCubeTexture(image.Width(), image.LevelCount(), usage, image.Format, pool, out);
}
// A 2D texture has one face, so the face number is ignored.
HRESULT LockOf(CTexture* texture, UINT /*face*/, UINT level, D3DLOCKED_RECT* locked)
{
    return texture->LockRect(level, locked, nullptr, 0);
}
HRESULT LockOf(CCubeTexture* texture, UINT face, UINT level, D3DLOCKED_RECT* locked)
{
    return texture->LockRect(static_cast<D3DCUBEMAP_FACES>(face), level, locked, nullptr, 0);
}
void UnlockOf(CTexture* texture, UINT /*face*/, UINT level)
{
    texture->UnlockRect(level);
}
void UnlockOf(CCubeTexture* texture, UINT face, UINT level)
{
    texture->UnlockRect(static_cast<D3DCUBEMAP_FACES>(face), level);
}

// Why a decoded image cannot fill a texture of the kind, or null.
const char* ShapeError(const TextureImage& image, TextureKind kind)
{
    // Any kind other than Cube needs exactly one face with at least one level.
    if (kind != TextureKind::Cube)
        return image.Faces.size() != 1 || image.LevelCount() == 0 ? "decoded texture has no levels" : nullptr;
    // A cube needs six square faces, each with as many levels as the image's level count.
    if (image.Faces.size() != 6 || image.LevelCount() == 0 || image.Width() != image.Height())
        return "decoded cube map is not six square faces";
    for (const auto& face : image.Faces)
        if (face.size() != image.LevelCount()) return "cube faces differ in their levels";
    return nullptr;
}

// Both creators: the file decoded as the kind asks, a device texture of the
// decoded size and format (the file's own format when the device refuses the
// one asked for), every face and level copied in.
template <class T>
HRESULT CreateFromFile(CDevice* device, const void* data, UINT size, UINT width, UINT height, UINT mipLevels,
                       DWORD usage, D3DFORMAT format, D3DPOOL pool, D3DCOLOR colorKey, D3DXIMAGE_INFO* info,
                       T** out, std::string* errors)
{
    constexpr bool cube = std::is_same_v<T, CCubeTexture>;
    constexpr TextureKind kind = cube ? TextureKind::Cube : TextureKind::Tex2D;
    // *out is cleared first, so every later return leaves it null unless all levels are copied.
    if (!out) return D3DERR_INVALIDCALL;
    *out = nullptr;
    HRESULT hr = CheckArguments(device, data, size, width, height, colorKey, errors);
    if (FAILED(hr)) return hr;
    // The info comes from a separate header read; if that read fails, the call stops before
    // anything is decoded.
    if (info) {
        hr = GetImageInfoFromMemory(data, size, *info, errors);
        if (FAILED(hr)) return hr;
    }
    TextureLoadOptions options;
    options.MipLevels = mipLevels;
    options.Format = format;
    TextureImage image;
    hr = LoadTextureFromMemory(data, size, kind, options, image, errors);
    if (FAILED(hr)) return hr;
    if (const char* why = ShapeError(image, kind)) {
        if (errors) *errors = why;
        return D3DERR_INVALIDCALL;
    }

    T* texture = nullptr;
    hr = CreateOf(device, image, usage, pool, &texture);
    // Only D3DERR_NOTAVAILABLE with an explicit format gets a second try. The file is then decoded
    // again with D3DFMT_UNKNOWN, so the built image keeps the file's format.
    if (hr == D3DERR_NOTAVAILABLE && format != D3DFMT_UNKNOWN) {
        // A format the device does not take gives way to the file's own, as
        // the creators pick the nearest format the device supports.
        options.Format = D3DFMT_UNKNOWN;
        image = TextureImage();
        hr = LoadTextureFromMemory(data, size, kind, options, image, errors);
        if (FAILED(hr)) return hr;
        hr = CreateOf(device, image, usage, pool, &texture);
    }
    if (FAILED(hr)) {
        if (errors) *errors = cube ? "the device refused the cube texture" : "the device refused the texture";
        return hr;
    }
    // Face f is passed to the cube lock as a D3DCUBEMAP_FACES value, so the order of image.Faces
    // is the order of the cube faces.
    for (UINT f = 0; f < UINT(image.Faces.size()); ++f) {
        for (UINT l = 0; l < image.LevelCount(); ++l) {
            D3DLOCKED_RECT locked{};
            hr = LockOf(texture, f, l, &locked);
            if (SUCCEEDED(hr)) {
                hr = CopyLevel(image, image.Faces[f][l], locked, errors);
                // The level is unlocked before the copy's result is looked at, so a failed copy
                // still leaves it unlocked when the texture is released.
                UnlockOf(texture, f, l);
            } else if (errors) {
                *errors = cube ? "cube level cannot be locked" : "texture level cannot be locked";
            }
            if (FAILED(hr)) {
                texture->Release();
                return hr;
            }
        }
    }
    *out = texture;
    return D3D_OK;
}

} // namespace

// filter and mipFilter are not used; the loader does its own filtering.
HRESULT D3DXCreateTextureFromFileInMemoryEx(CDevice* device, const void* data, UINT size, UINT width,
                                            UINT height, UINT mipLevels, DWORD usage, D3DFORMAT format,
                                            D3DPOOL pool, DWORD /*filter*/, DWORD /*mipFilter*/,
                                            D3DCOLOR colorKey, D3DXIMAGE_INFO* info, CTexture** out,
                                            std::string* errors)
{
    return CreateFromFile(device, data, size, width, height, mipLevels, usage, format, pool, colorKey, info,
                          out, errors);
}

HRESULT D3DXCreateCubeTextureFromFileInMemoryEx(CDevice* device, const void* data, UINT size, UINT edge,
                                                UINT mipLevels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                                DWORD /*filter*/, DWORD /*mipFilter*/, D3DCOLOR colorKey,
                                                D3DXIMAGE_INFO* info, CCubeTexture** out, std::string* errors)
{
    // edge stands for both width and height, so it too must be 0 or D3DX_DEFAULT.
    return CreateFromFile(device, data, size, edge, edge, mipLevels, usage, format, pool, colorKey, info, out,
                          errors);
}

} // namespace plat
