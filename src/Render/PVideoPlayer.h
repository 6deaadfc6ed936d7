// The video player task: a filter graph that decodes a file from
// "Data\Video" into the texture renderer filter, whose texture the texture
// cache hands out as "video". Scripts add it to the task kernel while a video
// plays; its end reaches the "interface" scripts as "video_end".
#pragma once

#include "Core/PTask.h"
#include "Platform/Video/FilterGraph.h"
#include "Render/PTextureRenderer.h"

#include <memory>
#include <string>

class CPVideoPlayer : public IPTask {
public:
    CPVideoPlayer();
    ~CPVideoPlayer() override;

    static CPVideoPlayer* GetInstance() { return s_instance; }

    std::uint32_t GetSize() override { return sizeof(*this); }
    const char* GetClassName() override { return "CPVideoPlayer"; }
    std::int32_t GetKind() override { return 3; }

    // Builds the graph for "Data\Video\" + name and publishes the texture;
    // the first failing step's result (the player stays without a graph).
    HRESULT Open(const std::string& name);
    // Tears the graph down and publishes the empty texture. Safe to repeat.
    void Close();

    // Rewinds and runs the graph, then joins the kernel as a task does.
    bool Start() override;
    // The kept frame into the texture ("critical" off), then one graph event.
    void Update() override;
    // Stops the graph, leaves the kernel and closes. Safe to repeat.
    void Stop() override;

    bool IsPlaying() const { return m_playing; }
    const std::string& GetFileName() const { return m_fileName; }
    plat::CTexture* GetTexture() const { return m_video.texture; }
    bool HasGraph() const { return m_graph != nullptr; }

private:
    void Publish();

    static CPVideoPlayer* s_instance;

    bool m_playing = false;
    std::string m_fileName;
    std::unique_ptr<plat::video::CFilterGraph> m_graph;
    std::unique_ptr<CPTextureRenderer> m_filter;
    SPVideoTexture m_video;
};
