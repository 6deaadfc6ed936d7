/*
 * Drives one filter graph whose texture renderer writes into m_video, the state it shares with the
 * filter. Open closes any earlier graph and adds the renderer before it renders the source, so the
 * output is connected to it; then it publishes the texture to the cache. Close undoes this: it
 * waits for any copy still running under the section and takes the texture out of the cache before
 * releasing it. Start, Update and Stop do the task's work, with Update handling one graph event
 * per call.
 */
#include "Render/PVideoPlayer.h"

#include "Core/PDatorManager.h"
#include "Core/Volume.h"
#include "Render/PTextureCache.h"
#include "Render/RenderGlobals.h"
#include "Script/PScriptManager.h"

CPVideoPlayer* CPVideoPlayer::s_instance = nullptr;

CPVideoPlayer::CPVideoPlayer()
{
    // The filter uses the section, so it is set up here and deleted only after Close in the
    // destructor.
    plat::video::InitializeCriticalSection(&m_video.critical);
    // The newest player becomes the instance; the destructor clears it only while it still points
    // here.
    s_instance = this;
}

CPVideoPlayer::~CPVideoPlayer()
{
    Close();
    plat::video::DeleteCriticalSection(&m_video.critical);
    if (s_instance == this) s_instance = nullptr;
}

void CPVideoPlayer::Publish()
{
    if (CPTextureCache* cache = CPTextureCache::GetInstance()) cache->PublishVideoTexture(m_video.texture);
}

HRESULT CPVideoPlayer::Open(const std::string& name)
{
    Close();
    m_fileName = name;
    plat::CDevice* device = GetRenderDevice();

    HRESULT hr = plat::video::CreateFilterGraph(m_graph);
    if (FAILED(hr)) return E_FAIL;
    // The renderer reports its construction result through hr.
    m_filter = std::make_unique<CPTextureRenderer>(&m_video, &hr);
    if (FAILED(hr)) return E_FAIL;
    m_filter->SetDevice(device);
    hr = m_graph->AddFilter(m_filter.get(), "TEXTURERENDERER");
    if (FAILED(hr)) return hr;

    plat::video::CSourceFilter* source = nullptr;
    const std::string path = "Data\\Video\\" + name;
    hr = m_graph->AddSourceFilter(path, "SOURCE", &source);
    plat::video::CPin* pin = nullptr;
    if (SUCCEEDED(hr)) hr = source->FindPin("Output", &pin);
    if (SUCCEEDED(hr)) hr = m_graph->Render(pin);
    if (FAILED(hr)) {
        TraceMediaFile(path, hr, "nothing: the video texture stays empty");
        return hr;
    }

    // A video without sound has no volume to set; it is shown all the same.
    hr = m_graph->put_Volume(VolumeToHundredthsDb(g_fSoundVolume));
    if (FAILED(hr)) KV_LOG_DXERROR(hr, plat::video::MediaErrorDescription(hr));
    Publish();
    m_playing = false;
    return S_OK;
}

void CPVideoPlayer::Close()
{
    if (m_graph) m_graph->Stop(); // joins the streaming thread
    // Entering and leaving waits for a copy running under the section on another thread to end
    // before the graph is destroyed.
    if (g_nCritical) {
        plat::video::EnterCriticalSection(&m_video.critical);
        plat::video::LeaveCriticalSection(&m_video.critical);
    }
    m_graph.reset();
    if (!m_filter) return;
    // The cache's entry lets go of the texture before it is released.
    plat::CTexture* texture = m_video.texture;
    m_video.texture = nullptr;
    Publish();
    if (texture) texture->Release();
    m_filter.reset();
}

bool CPVideoPlayer::Start()
{
    if (m_graph) m_graph->put_CurrentPosition(0);
    // Run is skipped while the graph is already playing, so a repeated Start only rewinds.
    if (!m_playing && m_graph && FAILED(m_graph->Run())) return false;
    if (m_running) {
        m_playing = true;
        return false;
    }
    m_running = true;
    m_kill = false;
    m_playing = true;
    return true;
}

void CPVideoPlayer::Update()
{
    if (!m_playing) return;
    if (!g_nCritical && m_filter) m_filter->CopyKeptSample();
    if (g_nCritical) {
        plat::video::EnterCriticalSection(&m_video.critical);
        plat::video::LeaveCriticalSection(&m_video.critical);
    }
    if (!m_graph) return;
    long code = 0;
    std::intptr_t param1 = 0, param2 = 0;
    if (FAILED(m_graph->GetEvent(&code, &param1, &param2, 0))) return;
    // At the end of the stream the scripts get video_end and playing turns off, so later Updates
    // return at once.
    if (code == plat::video::EC_COMPLETE) {
        if (CPScriptManager* scripts = CPScriptManager::GetInstance())
            scripts->SendCommandByCategory("interface", "video_end", "");
        m_graph->Stop();
        m_playing = false;
    }
    // The parameters are freed for every event that was read, not only for the end event.
    m_graph->FreeEventParams(code, param1, param2);
}

void CPVideoPlayer::Stop()
{
    if (m_graph) m_graph->Stop();
    m_playing = false;
    m_kill = true;
    m_running = false;
    // Stop also closes, so the texture leaves the cache and the video must be opened again before
    // it can play.
    Close();
}
