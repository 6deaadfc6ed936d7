// The music task: one track at a time from "Data\Music", cross-faded over a
// second when another is asked for while one plays, looped when asked to.
// The application adds it early in the frame; scripts drive it through the
// instance pointer.
#pragma once

#include "Core/PTask.h"
#include "Platform/System/Types.h"
#include "Platform/Video/FilterGraph.h"

#include <memory>
#include <string>

class CPMusic : public IPTask {
public:
    CPMusic();
    ~CPMusic() override;

    static CPMusic* GetInstance() { return s_instance; }

    std::uint32_t GetSize() override { return sizeof(*this); }
    const char* GetClassName() override { return "CPMusic"; }
    std::int32_t GetKind() override { return 3; }

    // The first track opens at once and fades in; later ones fade the
    // current one out and take its place after a second.
    void Play(const std::string& name, bool loop);
    // Builds the graph of "Data\Music\" + name without starting it. The
    // graph's result, or 0 after a logged failure.
    HRESULT OpenFile(const std::string& name, bool loop);
    // Runs an open graph and applies the volume. True unless the run failed.
    bool Start() override;
    void Update() override;
    // Stops and rewinds the track; the name and the graph stay, the task
    // keeps running.
    void Stop() override;
    // 0..1 by the volume law.
    void SetVolume(float volume);
    // Lets go of the track and its graph, and with them of the sound device.
    // The application's shutdown calls it as it releases the task: no sweep
    // deletes the task after the main loop.
    void Close();

    const std::string& GetName() const { return m_name; }
    float GetVolume() const { return m_volume; }
    bool IsOpen() const { return m_open; }
    bool IsLooping() const { return m_loop; }
    bool IsFadingIn() const { return m_fadingIn; }
    bool IsFadingOut() const { return m_fadingOut; }
    float GetFade() const { return m_fade; }

private:
    void ReleaseGraph();
    void ApplyVolume(float level);

    static CPMusic* s_instance;

    std::unique_ptr<plat::video::CFilterGraph> m_graph;
    bool m_loop = false;
    std::string m_name;
    bool m_open = false;
    float m_volume;
    bool m_fadingOut = false;
    bool m_fadingIn = false;
    float m_fade = 0.0f;
    std::string m_pendingName;
};
