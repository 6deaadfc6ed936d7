/*
 * Plays a video file through two multimedia streams, one for the picture and one for the sound,
 * and shows the picture through a texture. Open calls Reset to build the streams, reads the
 * video's format, makes a surface and a sample for it, and sizes a power-of-two texture that the
 * texture cache publishes. Start runs the streams. Each Update pulls one frame into the surface,
 * and CopyFrame copies it into the texture. Stop drops the streams but keeps the texture, and
 * Close also releases the texture and publishes null. s_instance points at the most recently
 * constructed player.
 */
#include "Render/PAVIPlayer.h"

#include "Core/PDatorManager.h"
#include "Core/PTaskManager.h"
#include "Core/Volume.h"
#include "Render/PTextureCache.h"
#include "Render/RenderGlobals.h"
#include "Script/PScriptManager.h"

#include <algorithm>
#include <climits>
#include <cstring>

CPAVIPlayer* CPAVIPlayer::s_instance = nullptr;

CPAVIPlayer::CPAVIPlayer()
{
    s_instance = this;
}

CPAVIPlayer::~CPAVIPlayer()
{
    Close();
    // The pointer is cleared only if it still names this player, so destroying an older player
    // leaves a newer one reachable.
    if (s_instance == this) s_instance = nullptr;
}

int CPAVIPlayer::PowerOfTwoAbove(int v)
{
    // The size doubles from 2 while it is at most v: for v = 300 it goes 2, 4, …, 256, then 512.
    // The INT_MAX / 2 check comes before each doubling so the int never overflows, and MakeTexture
    // refuses the 0 it returns.
    int size = 2;
    while (size <= v) {
        if (size > INT_MAX / 2) return 0;
        size *= 2;
    }
    return size;
}

void CPAVIPlayer::ReleaseStreams()
{
    // The sample goes first because it was made from the media stream and the surface. The media
    // and graph pointers come from the streams and are not owned, so they are cleared before the
    // streams that hold them go.
    m_sample.reset();
    m_videoMedia = nullptr;
    m_videoGraph = nullptr;
    m_audioGraph = nullptr;
    m_videoStream.reset(); // joins a streaming thread
    m_audioStream.reset();
    m_surface.reset();
    m_directDraw.reset();
}

void CPAVIPlayer::Publish()
{
    if (CPTextureCache* cache = CPTextureCache::GetInstance()) cache->PublishVideoTexture(m_texture);
}

void CPAVIPlayer::ReleaseTexture()
{
    if (!m_texture) return;
    // The cache's entry lets go of the texture before it is released.
    plat::CTexture* texture = m_texture;
    m_texture = nullptr;
    Publish();
    texture->Release();
    // A depth of -1 never matches the screen depth, so the next MakeTexture always creates a new
    // texture.
    m_textureWidth = m_textureHeight = 0;
    m_textureDepth = -1;
}

void CPAVIPlayer::Reset()
{
    ReleaseStreams();
    // Each step runs only if all the steps before it succeeded. Without a task manager the
    // cooperative level is set with no window.
    HRESULT hr = plat::video::DirectDrawCreate(g_nScreenBPP, m_directDraw);
    if (SUCCEEDED(hr)) {
        CPTaskManager* kernel = CPTaskManager::GetInstance();
        hr = m_directDraw->SetCooperativeLevel(kernel ? kernel->GetWindow() : nullptr,
                                               plat::video::DDSCL_NORMAL);
    }
    if (SUCCEEDED(hr)) hr = plat::video::CreateMultiMediaStream(m_videoStream);
    if (SUCCEEDED(hr))
        hr = m_videoStream->Initialize(plat::video::STREAMTYPE_READ, plat::video::AMMSF_NOGRAPHTHREAD);
    if (SUCCEEDED(hr))
        hr = m_videoStream->AddMediaStream(m_directDraw.get(), plat::video::MSPID::PrimaryVideo, 0);
    // A silent player gets no audio in the video stream, but the separate audio stream below
    // always adds the default audio renderer.
    if (SUCCEEDED(hr) && !m_silent)
        hr = m_videoStream->AddMediaStream(nullptr, plat::video::MSPID::PrimaryAudio,
                                           plat::video::AMMSF_ADDDEFAULTRENDERER);
    if (SUCCEEDED(hr)) hr = plat::video::CreateMultiMediaStream(m_audioStream);
    if (SUCCEEDED(hr))
        hr = m_audioStream->Initialize(plat::video::STREAMTYPE_READ, plat::video::AMMSF_NOGRAPHTHREAD);
    if (SUCCEEDED(hr))
        hr = m_audioStream->AddMediaStream(nullptr, plat::video::MSPID::PrimaryAudio,
                                           plat::video::AMMSF_ADDDEFAULTRENDERER);
    // Only the first failure is logged, and Open detects a missing stream from its null pointer.
    if (FAILED(hr)) KV_LOG_MEDIA_ERROR(hr);
}

bool CPAVIPlayer::MakeTexture(int width, int height)
{
    const int textureWidth = PowerOfTwoAbove(width), textureHeight = PowerOfTwoAbove(height);
    // An existing texture is reused only when the screen depth and both padded sizes match. For
    // example, 320×240 video needs 512×256 in every case.
    if (m_texture && m_textureDepth == g_nScreenBPP && m_textureWidth == textureWidth &&
        m_textureHeight == textureHeight)
        return true;
    ReleaseTexture();
    // hr starts out failed, so a missing device, failed caps, a 0 size from PowerOfTwoAbove or a
    // size above the card's limit all end in the failure branch below.
    HRESULT hr = plat::D3DERR_INVALIDCALL;
    plat::D3DCAPS9 caps{};
    // A size from a broken file is refused rather than wrapped or allocated.
    if (m_device && SUCCEEDED(m_device->GetDeviceCaps(&caps)) && textureWidth && textureHeight &&
        textureWidth <= int(caps.MaxTextureWidth) && textureHeight <= int(caps.MaxTextureHeight)) {
        hr = m_device->CreateTexture(UINT(textureWidth), UINT(textureHeight), 1, 0,
                                     g_nScreenBPP == 32 ? plat::D3DFMT_X8R8G8B8 : plat::D3DFMT_R5G6B5,
                                     plat::D3DPOOL_MANAGED, &m_texture);
    }
    if (FAILED(hr)) {
        m_texture = nullptr;
        KV_LOG_DXERROR(hr, "The video texture could not be created.");
        return false;
    }
    // The depth is recorded so that a change of g_nScreenBPP forces a new texture, whose format
    // depends on it (32 gives X8R8G8B8, any other depth gives R5G6B5).
    m_textureDepth = g_nScreenBPP;
    m_textureWidth = textureWidth;
    m_textureHeight = textureHeight;
    return true;
}

HRESULT CPAVIPlayer::Open(const std::string& name, bool silent)
{
    m_silent = silent;
    // The device is fetched again on each Open, because MakeTexture creates the texture on it.
    m_device = GetRenderDevice();
    Reset();
    // Reset returns nothing, so a stream it failed to make is only seen here as a null pointer.
    if (!m_videoStream || !m_audioStream) return E_FAIL;

    const std::string path = "Data\\Video\\" + name;
    HRESULT hr = m_videoStream->OpenFile(path, 0);
    if (SUCCEEDED(hr)) hr = m_audioStream->OpenFile(path, 0);
    plat::video::DDSURFACEDESC desc;
    if (SUCCEEDED(hr)) hr = m_videoStream->GetMediaStream(plat::video::MSPID::PrimaryVideo, &m_videoMedia);
    if (SUCCEEDED(hr)) hr = m_videoMedia->GetFormat(&desc);
    if (SUCCEEDED(hr)) {
        m_sample.reset();
        hr = m_directDraw->CreateSurface(&desc, m_surface);
    }
    if (SUCCEEDED(hr)) {
        // The rectangle from the video's format is used for the sample now and is reused as the
        // lock rectangle in CopyFrame.
        m_rect = {0, 0, LONG(desc.dwWidth), LONG(desc.dwHeight)};
        hr = m_videoMedia->CreateSample(m_surface, &m_rect, 0, m_sample);
    }
    if (FAILED(hr)) {
        KV_LOG_MEDIA_ERROR(hr);
        TraceMediaFile(path, hr, "nothing: the video texture stays empty");
        return hr;
    }

    // If no texture can be made, the streams stay open but no graphs are fetched and nothing is
    // published. CopyFrame then skips every frame.
    if (!MakeTexture(int(desc.dwWidth), int(desc.dwHeight))) return S_OK;

    m_videoStream->GetFilterGraph(&m_videoGraph);
    m_audioStream->GetFilterGraph(&m_audioGraph);
    // A video without sound has no volume to set; it is shown all the same.
    const long volume = VolumeToHundredthsDb(g_fSoundVolume);
    // The video graph carries sound only when the player is not silent, so only then does it get a
    // volume.
    if (!m_silent && m_videoGraph && FAILED(hr = m_videoGraph->put_Volume(volume))) KV_LOG_MEDIA_ERROR(hr);
    if (m_audioGraph && FAILED(hr = m_audioGraph->put_Volume(volume))) KV_LOG_MEDIA_ERROR(hr);

    m_videoStream->SetState(plat::video::STREAMSTATE_STOP);
    m_audioStream->SetState(plat::video::STREAMSTATE_STOP);
    // Leaving m_playing false lets the next Start rewind and run the streams.
    m_playing = false;
    Publish();
    return S_OK;
}

bool CPAVIPlayer::Start()
{
    // The streams are rewound and run only if they are not already playing.
    if (m_videoStream && !m_playing) {
        if (m_videoGraph) m_videoGraph->put_CurrentPosition(0);
        if (m_audioGraph) m_audioGraph->put_CurrentPosition(0);
        m_videoStream->SetState(plat::video::STREAMSTATE_RUN);
        if (m_audioStream) m_audioStream->SetState(plat::video::STREAMSTATE_RUN);
        m_playing = true;
    }
    // Joining the kernel is separate from playing. A loop restart from Update happens while
    // m_running is still true, so it reruns the streams but returns false without joining the
    // kernel again.
    if (m_running) return false;
    m_running = true;
    m_kill = false;
    return true;
}

void CPAVIPlayer::Update()
{
    if (!m_sample || !m_playing) return;
    // Any result other than S_OK, whether the end of the file or a failure, is treated as the end
    // of the video.
    if (m_sample->Update(0) != S_OK) {
        if (CPScriptManager* scripts = CPScriptManager::GetInstance())
            scripts->SendCommandByCategory("interface", "video_end", "");
        if (m_videoStream) m_videoStream->SetState(plat::video::STREAMSTATE_STOP);
        if (m_audioStream) m_audioStream->SetState(plat::video::STREAMSTATE_STOP);
        m_playing = false;
        // m_playing is already false here, so Start rewinds both streams and runs them again.
        if (m_loop) Start();
        return;
    }
    CopyFrame();
}

// The surface's rows into the texture's top-left corner: the smaller of the
// two pitches a row, and no more rows than the texture holds.
void CPAVIPlayer::CopyFrame()
{
    if (!m_texture || !m_surface) return;
    plat::video::DDSURFACEDESC surface;
    // DDLOCK_WAIT waits until the surface can be locked. If the texture lock fails, the surface is
    // still unlocked below.
    if (FAILED(m_surface->Lock(&m_rect, &surface, plat::video::DDLOCK_WAIT, nullptr))) return;
    plat::D3DLOCKED_RECT locked{};
    if (SUCCEEDED(m_texture->LockRect(0, &locked, &m_rect, 0))) {
        const int rows = std::min(int(surface.dwHeight), m_textureHeight);
        // For a 320-wide 32-bit surface with pitch 1280 and a 512-wide texture with pitch 2048,
        // each row copies 1280 bytes.
        const std::size_t bytes = std::size_t(std::min<LONG>(surface.lPitch, LONG(locked.Pitch)));
        const auto* source = static_cast<const BYTE*>(surface.lpSurface);
        auto* destination = static_cast<BYTE*>(locked.pBits);
        for (int y = 0; y < rows; ++y)
            std::memcpy(destination + std::size_t(y) * std::size_t(locked.Pitch),
                        source + std::size_t(y) * std::size_t(surface.lPitch), bytes);
        m_texture->UnlockRect(0);
    }
    m_surface->Unlock(&m_rect);
}

void CPAVIPlayer::Stop()
{
    if (m_videoStream) m_videoStream->SetState(plat::video::STREAMSTATE_STOP);
    if (m_audioStream) m_audioStream->SetState(plat::video::STREAMSTATE_STOP);
    m_playing = false;
    // These flags take the task out of the kernel. Because the streams are released, a later Start
    // without Open runs nothing.
    m_kill = true;
    m_running = false;
    ReleaseStreams();
}

void CPAVIPlayer::Close()
{
    if (m_videoStream) m_videoStream->SetState(plat::video::STREAMSTATE_STOP);
    if (m_audioStream) m_audioStream->SetState(plat::video::STREAMSTATE_STOP);
    m_playing = false;
    ReleaseStreams();
    // This also releases the texture, which publishes null to the cache.
    ReleaseTexture();
}
