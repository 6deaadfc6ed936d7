#include "Platform/D3DX/TextureCreate.h"

#include "Platform/D3D9/Device.h"

#include <algorithm>
#include <cstring>

namespace plat {

namespace {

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
    const UINT rows = RowCount(image.Format, level.Height);
    const UINT rowBytes = RowPitch(image.Format, level.Width);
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

} // namespace

HRESULT D3DXCreateTextureFromFileInMemoryEx(CDevice* device, const void* data, UINT size, UINT width,
                                            UINT height, UINT mipLevels, DWORD usage, D3DFORMAT format,
                                            D3DPOOL pool, DWORD /*filter*/, DWORD /*mipFilter*/,
                                            D3DCOLOR colorKey, D3DXIMAGE_INFO* info, CTexture** out,
                                            std::string* errors)
{
    if (!out) return D3DERR_INVALIDCALL;
    *out = nullptr;
    HRESULT hr = CheckArguments(device, data, size, width, height, colorKey, errors);
    if (FAILED(hr)) return hr;
    if (info) {
        hr = GetImageInfoFromMemory(data, size, *info, errors);
        if (FAILED(hr)) return hr;
    }
    TextureLoadOptions options;
    options.MipLevels = mipLevels;
    options.Format = format;
    TextureImage image;
    hr = LoadTextureFromMemory(data, size, options, image, errors);
    if (FAILED(hr)) return hr;
    if (image.Faces.size() != 1 || image.LevelCount() == 0) {
        if (errors) *errors = "decoded texture has no levels";
        return D3DERR_INVALIDCALL;
    }

    CTexture* texture = nullptr;
    hr = device->CreateTexture(image.Width(), image.Height(), image.LevelCount(), usage, image.Format, pool,
                               &texture);
    if (hr == D3DERR_NOTAVAILABLE && format != D3DFMT_UNKNOWN) {
        // A format the device does not take gives way to the file's own, as
        // the creators pick the nearest format the device supports.
        options.Format = D3DFMT_UNKNOWN;
        image = TextureImage();
        hr = LoadTextureFromMemory(data, size, options, image, errors);
        if (FAILED(hr)) return hr;
        hr = device->CreateTexture(image.Width(), image.Height(), image.LevelCount(), usage, image.Format,
                                   pool, &texture);
    }
    if (FAILED(hr)) {
        if (errors) *errors = "the device refused the texture";
        return hr;
    }
    for (UINT l = 0; l < image.LevelCount(); ++l) {
        D3DLOCKED_RECT locked{};
        hr = texture->LockRect(l, &locked, nullptr, 0);
        if (SUCCEEDED(hr)) {
            hr = CopyLevel(image, image.Faces[0][l], locked, errors);
            texture->UnlockRect(l);
        } else if (errors) {
            *errors = "texture level cannot be locked";
        }
        if (FAILED(hr)) {
            texture->Release();
            return hr;
        }
    }
    *out = texture;
    return D3D_OK;
}

HRESULT D3DXCreateCubeTextureFromFileInMemoryEx(CDevice* device, const void* data, UINT size, UINT edge,
                                                UINT mipLevels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                                DWORD /*filter*/, DWORD /*mipFilter*/, D3DCOLOR colorKey,
                                                D3DXIMAGE_INFO* info, CCubeTexture** out, std::string* errors)
{
    if (!out) return D3DERR_INVALIDCALL;
    *out = nullptr;
    HRESULT hr = CheckArguments(device, data, size, edge, edge, colorKey, errors);
    if (FAILED(hr)) return hr;
    if (info) {
        hr = GetImageInfoFromMemory(data, size, *info, errors);
        if (FAILED(hr)) return hr;
    }
    TextureLoadOptions options;
    options.MipLevels = mipLevels;
    options.Format = format;
    TextureImage image;
    hr = LoadCubeTextureFromMemory(data, size, options, image, errors);
    if (FAILED(hr)) return hr;
    if (image.Faces.size() != 6 || image.LevelCount() == 0 || image.Width() != image.Height()) {
        if (errors) *errors = "decoded cube map is not six square faces";
        return D3DERR_INVALIDCALL;
    }
    for (const auto& face : image.Faces)
        if (face.size() != image.LevelCount()) {
            if (errors) *errors = "cube faces differ in their levels";
            return D3DERR_INVALIDCALL;
        }

    CCubeTexture* texture = nullptr;
    hr = device->CreateCubeTexture(image.Width(), image.LevelCount(), usage, image.Format, pool, &texture);
    if (hr == D3DERR_NOTAVAILABLE && format != D3DFMT_UNKNOWN) {
        options.Format = D3DFMT_UNKNOWN;
        image = TextureImage();
        hr = LoadCubeTextureFromMemory(data, size, options, image, errors);
        if (FAILED(hr)) return hr;
        hr =
            device->CreateCubeTexture(image.Width(), image.LevelCount(), usage, image.Format, pool, &texture);
    }
    if (FAILED(hr)) {
        if (errors) *errors = "the device refused the cube texture";
        return hr;
    }
    for (UINT f = 0; f < 6; ++f) {
        for (UINT l = 0; l < image.LevelCount(); ++l) {
            const auto face = static_cast<D3DCUBEMAP_FACES>(f);
            D3DLOCKED_RECT locked{};
            hr = texture->LockRect(face, l, &locked, nullptr, 0);
            if (SUCCEEDED(hr)) {
                hr = CopyLevel(image, image.Faces[f][l], locked, errors);
                texture->UnlockRect(face, l);
            } else if (errors) {
                *errors = "cube level cannot be locked";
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

} // namespace plat
