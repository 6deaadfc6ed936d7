/*
 * Plays music through a media filter graph. Play either opens a track at once or fades the current
 * one out first. Update advances the fade each frame, swaps in the pending track when a fade-out
 * ends, and restarts looping tracks. The fade multiplies the stored volume without changing it.
 */
#include "Sound/PMusic.h"

#include "Core/Log.h"
#include "Core/PDatorManager.h"
#include "Core/PGlobalTimer.h"
#include "Core/Volume.h"
#include "Render/RenderGlobals.h"

#include <algorithm>

CPMusic* CPMusic::s_instance = nullptr;

namespace {

// Caps the fade step per update, so a full fade takes at least ten updates even after a long
// frame.
constexpr float MAX_FADE_STEP = 0.1f;

} // namespace

CPMusic::CPMusic() : m_volume(g_fMusicVolume)
{
    s_instance = this;
}

CPMusic::~CPMusic()
{
    ReleaseGraph();
    if (s_instance == this) s_instance = nullptr;
}

void CPMusic::ReleaseGraph()
{
    // Aborting before release stops any playback the graph is still running.
    if (m_graph) m_graph->Abort();
    m_graph.reset();
    m_open = false;
}

void CPMusic::Play(const std::string& name, bool loop)
{
    m_pendingName = name;
    // No track yet: open it now and fade in from silence.
    if (m_name.empty()) {
        OpenFile(name, loop);
        m_fadingIn = true;
        m_fade = 0.0f;
        return;
    }
    m_fadingOut = true;
    m_fade = 1.0f;
}

HRESULT CPMusic::OpenFile(const std::string& name, bool loop)
{
    ReleaseGraph();
    m_name = name;
    m_loop = loop;

    HRESULT hr = plat::video::CreateFilterGraph(m_graph);
    const std::string path = "Data\\Music\\" + name;
    if (SUCCEEDED(hr)) hr = m_graph->RenderFile(path);
    if (FAILED(hr)) {
        KV_LOG_MEDIA_ERROR(hr);
        TraceMediaFile(path, hr, "nothing: no music plays");
        ReleaseGraph();
        // After a failure m_open stays false and the graph is gone, so Start and Update skip all
        // graph calls.
        return 0;
    }
    m_open = true;
    SetVolume(m_volume);
    return hr;
}

bool CPMusic::Start()
{
    bool ok = true;
    if (m_open) {
        const HRESULT hr = m_graph->Run();
        if (FAILED(hr)) {
            KV_LOG_MEDIA_ERROR(hr);
            ok = false;
        }
    }
    // Applied even when nothing is open; ApplyVolume returns at once without a graph.
    SetVolume(m_volume);
    return ok;
}

void CPMusic::ApplyVolume(float level)
{
    if (!m_graph || !m_graph->HasAudioRenderer()) return;
    const HRESULT hr = m_graph->put_Volume(VolumeToHundredthsDb(level));
    if (FAILED(hr)) KV_LOG_MEDIA_ERROR(hr);
}

void CPMusic::SetVolume(float volume)
{
    m_volume = volume;
    ApplyVolume(volume);
}

void CPMusic::Update()
{
    // At 0.02 s per frame the fade moves 0.02 per update, so a full fade takes 50 updates.
    const float dt = std::min(g_fDeltaTime, MAX_FADE_STEP);
    bool fading = true;
    if (m_fadingIn) {
        m_fade += dt;
        if (m_fade >= 1.0f) {
            m_fade = 1.0f;
            m_fadingIn = false;
        }
    } else if (m_fadingOut) {
        m_fade -= dt;
        if (m_fade <= 0.0f) {
            m_fade = 0.0f;
            m_fadingOut = false;
            m_fadingIn = true;
            // The pending track opens with looping on, whatever loop value Play was given.
            OpenFile(m_pendingName, true);
        }
    } else {
        fading = false;
    }
    if (fading) ApplyVolume(m_fade * m_volume);

    if (!m_open) return;
    long code = 0;
    std::intptr_t param1 = 0, param2 = 0;
    // A zero timeout polls without waiting; the parameters are freed for every event fetched.
    if (SUCCEEDED(m_graph->GetEvent(&code, &param1, &param2, 0))) {
        if (code == plat::video::EC_COMPLETE) {
            HRESULT hr = m_graph->Stop();
            if (SUCCEEDED(hr)) hr = m_graph->put_CurrentPosition(0);
            if (FAILED(hr)) KV_LOG_MEDIA_ERROR(hr);
        }
        m_graph->FreeEventParams(code, param1, param2);
    }
    plat::video::FILTER_STATE state = plat::video::State_Stopped;
    HRESULT hr = m_graph->GetState(1, &state);
    if (FAILED(hr)) {
        KV_LOG_MEDIA_ERROR(hr);
        return;
    }
    // A looping track stopped by the completion above is rewound and run again in this same
    // update.
    if (state == plat::video::State_Running || !m_loop) return;
    hr = m_graph->put_CurrentPosition(0);
    if (SUCCEEDED(hr)) hr = m_graph->Run();
    if (FAILED(hr)) KV_LOG_MEDIA_ERROR(hr);
}

void CPMusic::Close()
{
    ReleaseGraph();
    m_fadingIn = false;
    m_fadingOut = false;
    m_pendingName.clear();
}

void CPMusic::Stop()
{
    if (m_open) {
        HRESULT hr = m_graph->Stop();
        if (SUCCEEDED(hr)) hr = m_graph->put_CurrentPosition(0);
        if (FAILED(hr)) KV_LOG_MEDIA_ERROR(hr);
    }
    m_loop = false;
    m_pendingName.clear();
    m_fadingIn = false;
    m_fadingOut = false;
    m_open = false;
}
