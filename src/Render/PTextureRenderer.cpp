/*
 * Receives RGB24 video frames and converts them into a managed device texture shared with the
 * player through SPVideoTexture. SetMediaType accepts a frame size, works out the 4-byte-aligned
 * source pitch and creates the texture. It rounds the texture up to powers of two when the device
 * requires it, and must run before any frame is copied. Depending on the critical setting,
 * DoRenderSample either copies each frame at once or keeps a reference to the latest one for
 * CopyKeptSample to convert later. The player's mutex guards the kept sample and the texture
 * between the two threads.
 */
#include "Render/PTextureRenderer.h"

#include "Core/PDatorManager.h"

#include <cstdlib>
#include <cstring>
#include <mutex>

namespace {

// Width 24-bit pixels (b, g, r) to 0xFFrrggbb, four at a time from three
// 32-bit words.
void ConvertRowX8R8G8B8(const BYTE* source, BYTE* destination, int width)
{
    int x = 0;
    // Each pass reads 12 bytes as three words and writes four pixels; with little-endian words,
    // pixel 1 takes blue from the top byte of the first word and green and red from the second. A
    // width of 6 makes one pass here and two pixels in the tail loop.
    for (; x + 4 <= width; x += 4, source += 12, destination += 16) {
        std::uint32_t w[3];
        std::memcpy(w, source, sizeof w);
        const std::uint32_t out[4] = {
            0xFF000000u | (w[0] & 0xFFFFFFu),
            0xFF000000u | (w[0] >> 24) | ((w[1] & 0xFFFFu) << 8),
            0xFF000000u | (w[1] >> 16) | ((w[2] & 0xFFu) << 16),
            0xFF000000u | (w[2] >> 8),
        };
        std::memcpy(destination, out, sizeof out);
    }
    for (; x < width; ++x, source += 3, destination += 4) {
        const std::uint32_t pixel = 0xFF000000u | std::uint32_t(source[2]) << 16 | std::uint32_t(source[1]) << 8 | source[0];
        std::memcpy(destination, &pixel, sizeof pixel);
    }
}

void ConvertRowA1R5G5B5(const BYTE* source, BYTE* destination, int width)
{
    for (int x = 0; x < width; ++x, source += 3, destination += 2) {
        // Each channel keeps its top 5 bits and the top bit is set as alpha.
        const std::uint16_t pixel =
            std::uint16_t(0x8000u | (source[2] >> 3) << 10 | (source[1] >> 3) << 5 | (source[0] >> 3));
        std::memcpy(destination, &pixel, sizeof pixel);
    }
}

// The smallest power of two from 2 up that is not below v; 0 when none fits
// in the device's maximum.
int PowerOfTwoAtLeast(int v, int maximum)
{
    // Starts at 2, so a width of 1 still gives 2; 640 gives 1024, and with a maximum of 512 it
    // gives 0.
    long long size = 2;
    while (size < v) size *= 2;
    return size <= maximum ? int(size) : 0;
}

} // namespace

CPTextureRenderer::CPTextureRenderer(SPVideoTexture* player, HRESULT* result) : m_player(player)
{
    // Construction cannot fail; the result only reports S_OK.
    if (result) *result = S_OK;
}

CPTextureRenderer::~CPTextureRenderer()
{
    // The kept frame is released under the same mutex the copying thread takes.
    std::lock_guard lock(m_player->critical.mutex);
    if (m_keptSample) m_keptSample->Release();
    m_keptSample = nullptr;
}

HRESULT CPTextureRenderer::CheckMediaType(const plat::video::AM_MEDIA_TYPE* type)
{
    if (!type) return plat::video::E_POINTER;
    // Checked in this order, each failure returns its own code.
    if (type->formattype != plat::video::MediaFormatType::VideoInfo) return E_INVALIDARG;
    if (type->majortype != plat::video::MediaMajorType::Video) return E_FAIL;
    return type->subtype == plat::video::MediaSubtype::RGB24 ? S_OK : E_FAIL;
}

void CPTextureRenderer::ReleaseTexture()
{
    if (m_player->texture) m_player->texture->Release();
    m_player->texture = nullptr;
}

HRESULT CPTextureRenderer::SetMediaType(const plat::video::AM_MEDIA_TYPE* type)
{
    // The format block must hold a whole VIDEOINFOHEADER before it is read.
    if (!type || !type->pbFormat || type->cbFormat < sizeof(plat::video::VIDEOINFOHEADER))
        return plat::video::E_POINTER;
    if (g_nCritical) {
        // Entering and leaving at once waits until a copy running under the section has finished.
        plat::video::EnterCriticalSection(&m_player->critical);
        plat::video::LeaveCriticalSection(&m_player->critical);
    }
    plat::video::VIDEOINFOHEADER info;
    std::memcpy(&info, type->pbFormat, sizeof info);
    const long long width = info.bmiHeader.biWidth;
    // Bitmap heights may be negative; only the size counts.
    const long long height = std::llabs(static_cast<long long>(info.bmiHeader.biHeight));
    if (!m_device) return plat::video::E_UNEXPECTED;

    plat::D3DCAPS9 caps{};
    HRESULT hr = m_device->GetDeviceCaps(&caps);
    if (FAILED(hr)) return hr;
    if (width <= 0 || height <= 0 || width > LONG(caps.MaxTextureWidth) || height > LONG(caps.MaxTextureHeight))
        return plat::video::VFW_E_TYPE_NOT_ACCEPTED;
    int textureWidth = int(width), textureHeight = int(height);
    if (caps.TextureCaps & plat::D3DPTEXTURECAPS_POW2) {
        textureWidth = PowerOfTwoAtLeast(int(width), int(caps.MaxTextureWidth));
        textureHeight = PowerOfTwoAtLeast(int(height), int(caps.MaxTextureHeight));
        if (!textureWidth || !textureHeight) return plat::video::VFW_E_TYPE_NOT_ACCEPTED;
    }
    m_width = int(width);
    m_height = int(height);
    // Source rows are padded to a multiple of 4 bytes: width 5 gives 15 bytes, rounded up to 16.
    m_pitch = int((width * 3 + 3) & ~3LL);

    std::lock_guard lock(m_player->critical.mutex);
    // The old texture goes only under the lock, so the game thread never copies into a released
    // one.
    ReleaseTexture();
    hr = m_device->CreateTexture(UINT(textureWidth), UINT(textureHeight), 1, 0, plat::D3DFMT_X8R8G8B8,
                                 plat::D3DPOOL_MANAGED, &m_player->texture);
    if (FAILED(hr)) {
        m_player->texture = nullptr;
        return hr;
    }
    plat::D3DSURFACE_DESC desc{};
    m_player->texture->GetLevelDesc(0, &desc);
    m_player->format = desc.Format;
    // The device may give another format; A1R5G5B5 is converted too, while any other is refused
    // and the texture is kept.
    return desc.Format == plat::D3DFMT_X8R8G8B8 || desc.Format == plat::D3DFMT_A1R5G5B5
               ? S_OK
               : plat::video::VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT CPTextureRenderer::DoRenderSample(plat::video::CMediaSample* sample)
{
    if (!g_nCritical) {
        // The game thread may be copying the kept frame: the swap waits.
        std::lock_guard lock(m_player->critical.mutex);
        // Taking the new reference before dropping the old one keeps the sample alive if the same
        // one arrives twice.
        if (sample) sample->AddRef();
        if (m_keptSample) m_keptSample->Release();
        m_keptSample = sample;
        return S_OK;
    }
    plat::video::EnterCriticalSection(&m_player->critical);
    const HRESULT hr = CopySampleToTexture(sample);
    plat::video::LeaveCriticalSection(&m_player->critical);
    return hr;
}

HRESULT CPTextureRenderer::CopyKeptSample()
{
    std::lock_guard lock(m_player->critical.mutex);
    if (!m_keptSample) return S_OK;
    plat::video::CMediaSample* sample = m_keptSample;
    // The copy holds its own reference for as long as it runs.
    sample->AddRef();
    const HRESULT hr = CopySampleToTexture(sample);
    sample->Release();
    return hr;
}

HRESULT CPTextureRenderer::CopySampleToTexture(plat::video::CMediaSample* sample)
{
    if (!sample) return plat::video::E_POINTER;
    plat::CTexture* texture = m_player->texture;
    if (!texture) return plat::video::E_UNEXPECTED;
    BYTE* source = nullptr;
    if (FAILED(sample->GetPointer(&source)) || m_pitch <= 0) return E_FAIL;

    plat::D3DSURFACE_DESC desc{};
    texture->GetLevelDesc(0, &desc);
    // Rows are limited by the frame height, the whole rows in the sample and the texture height: a
    // 640 by 480 frame has pitch 1920, so 921600 bytes give 480 rows.
    const int rows = std::min<long>({long(m_height), sample->GetActualDataLength() / m_pitch, long(desc.Height)});
    // A power-of-two texture wider than the frame keeps its extra columns untouched.
    const int width = std::min(m_width, int(desc.Width));

    plat::D3DLOCKED_RECT locked{};
    if (FAILED(texture->LockRect(0, &locked, nullptr, m_discard))) return E_FAIL;
    auto* destination = static_cast<BYTE*>(locked.pBits);
    if (m_player->format == plat::D3DFMT_X8R8G8B8) {
        // Each row starts m_pitch bytes apart in the sample and locked.Pitch bytes apart in the
        // texture.
        for (int y = 0; y < rows; ++y)
            ConvertRowX8R8G8B8(source + std::size_t(y) * m_pitch, destination + std::size_t(y) * locked.Pitch, width);
    } else if (m_player->format == plat::D3DFMT_A1R5G5B5) {
        for (int y = 0; y < rows; ++y)
            ConvertRowA1R5G5B5(source + std::size_t(y) * m_pitch, destination + std::size_t(y) * locked.Pitch, width);
    }
    // A texture in neither format is locked and unlocked without being written.
    return FAILED(texture->UnlockRect(0)) ? E_FAIL : S_OK;
}
