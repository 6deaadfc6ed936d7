// The multimedia-streaming video player: a video stream reads the file frame
// by frame into a system-memory surface, which is copied into the player's
// own texture (handed out by the texture cache as "video"); a second stream
// plays the file's sound. The texture is kept from one video to the next
// while the size and the screen depth stay the same. Scripts add the player
// to the task kernel while a video plays; each end of the video reaches the
// "interface" scripts as "video_end", and a looping player starts again.
#pragma once

#include "Core/PTask.h"
#include "Platform/D3D9/Device.h"
#include "Platform/Video/MultiMediaStream.h"

#include <memory>
#include <string>

class CPAVIPlayer : public IPTask {
public:
    CPAVIPlayer();
    ~CPAVIPlayer() override;

    static CPAVIPlayer* GetInstance() { return s_instance; }

    std::uint32_t GetSize() override { return sizeof(*this); }
    const char* GetClassName() override { return "CPAVIPlayer"; }
    std::int32_t GetKind() override { return 3; }

    // Releases the stream objects and makes them anew; a failure is logged
    // and leaves the objects made so far.
    void Reset();
    // Opens "Data\Video\" + name in both streams and publishes the texture;
    // the first failing step's result (E_FAIL when a stream is missing). A
    // texture that cannot be made is logged and answered with S_OK.
    HRESULT Open(const std::string& name, bool silent);
    // Stops, releases the streams and the texture and publishes the empty
    // texture: for the texture cache going away. Safe to repeat.
    void Close();

    // Rewinds and runs both streams, then joins the kernel as a task does.
    bool Start() override;
    // The next frame into the texture; the end posts "video_end".
    void Update() override;
    // Stops both streams, leaves the kernel and releases the streams; the
    // texture stays for the next video. Safe to repeat.
    void Stop() override;

    void SetLoop(bool loop) { m_loop = loop; }
    bool IsLooping() const { return m_loop; }
    bool IsSilent() const { return m_silent; }
    bool IsPlaying() const { return m_playing; }
    plat::CTexture* GetTexture() const { return m_texture; }
    int GetTextureWidth() const { return m_textureWidth; }
    int GetTextureHeight() const { return m_textureHeight; }
    const plat::RECT& GetVideoRect() const { return m_rect; }
    bool HasStreams() const { return m_videoStream || m_audioStream; }

    // The smallest power of two above v, and 2 below 2 (255 gives 256, 256
    // gives 512); 0 when it would pass the largest int.
    static int PowerOfTwoAbove(int v);

private:
    void ReleaseStreams();
    void Publish();
    void ReleaseTexture();
    bool MakeTexture(int width, int height);
    void CopyFrame();

    static CPAVIPlayer* s_instance;

    std::unique_ptr<plat::video::CDirectDraw> m_directDraw;
    std::shared_ptr<plat::video::CDirectDrawSurface> m_surface;
    std::unique_ptr<plat::video::CMultiMediaStream> m_videoStream;
    plat::video::CDirectDrawMediaStream* m_videoMedia = nullptr;
    std::unique_ptr<plat::video::CDirectDrawStreamSample> m_sample;
    plat::video::CFilterGraph* m_videoGraph = nullptr; // media control, position and basic audio
    std::unique_ptr<plat::video::CMultiMediaStream> m_audioStream;
    plat::video::CFilterGraph* m_audioGraph = nullptr;
    plat::RECT m_rect{};
    plat::CTexture* m_texture = nullptr;
    plat::CDevice* m_device = nullptr;
    int m_textureWidth = 0;
    int m_textureHeight = 0;
    int m_textureDepth = -1;
    bool m_playing = false;
    bool m_loop = false;
    bool m_silent = false;
};
