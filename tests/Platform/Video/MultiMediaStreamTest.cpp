// Multimedia streaming over the filter graph: frames pulled one by one into
// system-memory surfaces in the display's format, upright; the end of the
// stream and a rewind; the sound stream on its own thread; refused files,
// sizes and calls out of order.
#include "Platform/Audio/AudioDevice.h"
#include "Platform/System/System.h"
#include "Platform/Video/MediaEncoder.h"
#include "Platform/Video/MultiMediaStream.h"
#include "Platform/Video/TestClock.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace plat::video;
namespace audio = plat::audio;

// A 5×3 clip of 4 frames at 10 fps, so 0.4 s in all.
constexpr int WIDTH = 5, HEIGHT = 3, FPS = 10, FRAMES = 4;

// Every pixel of every frame differs; channels are multiples of 8 so that
// 16-bit surfaces hold them within one step.
std::uint32_t Colour(int frame, int x, int y)
{
    // Each channel is masked with 0xF8, which clears its low 3 bits. For example frame 1, x 2, y 1
    // gives red (80+8)&0xF8 = 0x58, green (80+16)&0xF8 = 0x60 and blue (56+8)&0xF8 = 0x40, that is
    // 0x586040.
    return std::uint32_t((x * 40 + frame * 8) & 0xF8) << 16 | std::uint32_t((y * 80 + 16) & 0xF8) << 8 |
           std::uint32_t((frame * 56 + 8) & 0xF8);
}

using kvtest::g_now;

class MultiMediaStream : public ::testing::Test {
protected:
    void SetUp() override
    {
        audio::SelectDeviceKind(audio::DeviceKind::Loopback);
        ASSERT_TRUE(audio::AcquireDevice(audio::LOOPBACK_RATE));
        std::filesystem::create_directories(dir.Path() / "Data/Video");
        g_now = 0.0;
        // Streaming and frame timing follow g_now, which the tests move by hand.
        CFilterGraph::SetTestClock([] { return g_now.load(); });
    }
    void TearDown() override
    {
        // The sample is released before the stream that made it, and the clock is cleared only
        // after the stream is gone.
        sample.reset();
        stream.reset();
        CFilterGraph::SetTestClock(nullptr);
        audio::ReleaseDevice();
        audio::SelectDeviceKind(audio::DeviceKind::Playback);
        EXPECT_EQ(CFilterGraph::LiveThreadCount(), 0);
    }

    static EncodeSpec Clip(bool sound)
    {
        EncodeSpec spec;
        spec.width = WIDTH;
        spec.height = HEIGHT;
        spec.fps = FPS;
        spec.frames = FRAMES;
        // Pixels are written as three bytes, red, green then blue, in rows from the top, so an
        // upright result shows that no bottom-up flip is left in the output.
        spec.paint = [](int frame, std::vector<std::uint8_t>& rgb) {
            for (int y = 0; y < HEIGHT; ++y)
                for (int x = 0; x < WIDTH; ++x) {
                    const std::uint32_t c = Colour(frame, x, y);
                    std::uint8_t* p = &rgb[std::size_t(y * WIDTH + x) * 3];
                    p[0] = std::uint8_t(c >> 16), p[1] = std::uint8_t(c >> 8), p[2] = std::uint8_t(c);
                }
        };
        if (sound) {
            spec.sampleRate = 22050;
            // The sound lasts exactly as long as the pictures: 4 / 10 = 0.4 s.
            spec.seconds = double(FRAMES) / FPS;
            spec.sound = [](int, double t) { return 0.5 * std::sin(2 * M_PI * 441 * t); };
        }
        return spec;
    }

    void Encode(const std::string& name, const EncodeSpec& spec)
    {
        ASSERT_TRUE(EncodeMedia((dir.Path() / "Data/Video" / name).string(), spec));
    }

    // A stream with the streams asked for, the file opened.
    HRESULT Open(const std::string& name, bool video, bool sound)
    {
        // Each Open creates a fresh stream into stream, which destroys the previous one.
        EXPECT_EQ(CreateMultiMediaStream(stream), S_OK);
        EXPECT_EQ(stream->Initialize(STREAMTYPE_READ, AMMSF_NOGRAPHTHREAD), S_OK);
        if (video) {
            // The video stream is bound to the current display object, whose bit depth sets the
            // surface format.
            EXPECT_EQ(stream->AddMediaStream(directDraw.get(), MSPID::PrimaryVideo, 0), S_OK);
        }
        if (sound) {
            EXPECT_EQ(stream->AddMediaStream(nullptr, MSPID::PrimaryAudio, AMMSF_ADDDEFAULTRENDERER), S_OK);
        }
        return stream->OpenFile("Data\\Video\\" + name, 0);
    }

    kvtest::TempDir dir;
    kvtest::ScopedChdir chdir{dir.Path()};
    std::unique_ptr<CDirectDraw> directDraw;
    std::unique_ptr<CMultiMediaStream> stream;
    std::shared_ptr<CDirectDrawSurface> surface;
    std::unique_ptr<CDirectDrawStreamSample> sample;
};

TEST_F(MultiMediaStream, FramesArriveUprightInTheDisplayFormatThenTheEnd)
{
    Encode("clip.mkv", Clip(false));
    for (int bits : {32, 16}) {
        SCOPED_TRACE(bits);
        ASSERT_EQ(DirectDrawCreate(bits, directDraw), S_OK);
        ASSERT_EQ(directDraw->SetCooperativeLevel(nullptr, DDSCL_NORMAL), S_OK);
        ASSERT_EQ(Open("clip.mkv", true, false), S_OK);
        CDirectDrawMediaStream* video = nullptr;
        ASSERT_EQ(stream->GetMediaStream(MSPID::PrimaryVideo, &video), S_OK);
        // Asking for a stream that was not added gives MS_E_NOSTREAM and must not disturb the
        // video stream, which is asked for again.
        EXPECT_EQ(stream->GetMediaStream(MSPID::PrimaryAudio, &video), MS_E_NOSTREAM);
        ASSERT_EQ(stream->GetMediaStream(MSPID::PrimaryVideo, &video), S_OK);
        DDSURFACEDESC desc;
        ASSERT_EQ(video->GetFormat(&desc), S_OK);
        EXPECT_EQ(desc.dwWidth, DWORD(WIDTH));
        EXPECT_EQ(desc.dwHeight, DWORD(HEIGHT));
        EXPECT_EQ(desc.ddpfPixelFormat.dwRGBBitCount, DWORD(bits));
        // The format describes a surface in system memory, at the display's depth and the clip's
        // size.
        EXPECT_TRUE(desc.dwCaps & DDSCAPS_SYSTEMMEMORY);
        ASSERT_EQ(directDraw->CreateSurface(&desc, surface), S_OK);
        const plat::RECT rect{0, 0, WIDTH, HEIGHT};
        ASSERT_EQ(video->CreateSample(surface, &rect, 0, sample), S_OK);
        // Before the stream is set to run, Update is refused.
        EXPECT_EQ(sample->Update(0), MS_E_NOTRUNNING);

        CFilterGraph* graph = nullptr;
        ASSERT_EQ(stream->GetFilterGraph(&graph), S_OK);
        ASSERT_EQ(stream->SetState(STREAMSTATE_RUN), S_OK);
        // A video-only stream is read on demand by Update, so no streaming thread is started.
        EXPECT_EQ(CFilterGraph::LiveThreadCount(), 0); // frames are pulled; nothing streams
        for (int pass = 0; pass < 2; ++pass) {
            for (int frame = 0; frame < FRAMES; ++frame) {
                SCOPED_TRACE(frame);
                ASSERT_EQ(sample->Update(0), S_OK);
                // The clock moves on by one frame period after each picture is taken.
                g_now = g_now + 1.0 / FPS;
                DDSURFACEDESC locked;
                ASSERT_EQ(surface->Lock(nullptr, &locked, DDLOCK_WAIT, nullptr), S_OK);
                // While the surface is locked, Update refuses with DDERR_SURFACEBUSY instead of
                // writing into it.
                EXPECT_EQ(sample->Update(0), DDERR_SURFACEBUSY);
                for (int y = 0; y < HEIGHT; ++y)
                    for (int x = 0; x < WIDTH; ++x) {
                        const std::uint32_t want = Colour(frame, x, y);
                        // Rows are lPitch bytes apart, and row y is compared with picture row y,
                        // which checks that the picture is upright.
                        const BYTE* row = static_cast<const BYTE*>(locked.lpSurface) + y * locked.lPitch;
                        if (bits == 32) {
                            std::uint32_t got;
                            std::memcpy(&got, row + x * 4, 4);
                            // The low 24 bits hold red, green and blue from high to low; the top
                            // byte is ignored.
                            ASSERT_EQ(got & 0xFFFFFF, want) << x << "," << y;
                        } else {
                            std::uint16_t got;
                            std::memcpy(&got, row + x * 2, 2);
                            // The pixel is split as 5-6-5 and compared with the top 5, 6 and 5
                            // bits of the colour; a difference of 1 is allowed for rounding.
                            const int r = got >> 11, g = (got >> 5) & 63, b = got & 31;
                            ASSERT_LE(std::abs(r - int(want >> 19)), 1) << x << "," << y;
                            ASSERT_LE(std::abs(g - int((want >> 10) & 63)), 1) << x << "," << y;
                            ASSERT_LE(std::abs(b - int((want >> 3) & 31)), 1) << x << "," << y;
                        }
                    }
                ASSERT_EQ(surface->Unlock(nullptr), S_OK);
            }
            // After the 4th frame Update reports the end of the stream, and it keeps reporting it
            // on later calls.
            EXPECT_EQ(sample->Update(0), MS_S_ENDOFSTREAM);
            EXPECT_EQ(sample->Update(0), MS_S_ENDOFSTREAM);
            // Rewinding through the graph makes the second pass see frames 0 to 3 again.
            ASSERT_EQ(graph->put_CurrentPosition(0), S_OK); // and once more from the start
        }
        EXPECT_EQ(stream->SetState(STREAMSTATE_STOP), S_OK);
        // Once the stream is stopped, Update is refused again.
        EXPECT_EQ(sample->Update(0), MS_E_NOTRUNNING);
        // The sample is released before its stream, the same order that TearDown keeps.
        sample.reset();
        stream.reset();
    }
}

TEST_F(MultiMediaStream, SoundPlaysOnItsOwnThreadAndAFileWithoutSoundIsASilentStream)
{
    Encode("clip.mkv", Clip(true));
    Encode("mute.mkv", Clip(false));

    ASSERT_EQ(Open("clip.mkv", false, true), S_OK);
    CFilterGraph* graph = nullptr;
    ASSERT_EQ(stream->GetFilterGraph(&graph), S_OK);
    // Asking for the audio stream with a default renderer gives the graph an audio renderer, so
    // the volume call is accepted.
    EXPECT_TRUE(graph->HasAudioRenderer());
    EXPECT_EQ(graph->put_Volume(0), S_OK);
    CDirectDrawMediaStream* video = nullptr;
    EXPECT_EQ(stream->GetMediaStream(MSPID::PrimaryVideo, &video), MS_E_NOSTREAM);
    ASSERT_EQ(stream->SetState(STREAMSTATE_RUN), S_OK);
    // Sound is pushed to the device by one streaming thread, unlike video frames, which are
    // pulled.
    EXPECT_EQ(CFilterGraph::LiveThreadCount(), 1);
    std::vector<float> mix(std::size_t(audio::LOOPBACK_RATE / 10) * 2);
    float peak = 0;
    // Three tenths of a second are rendered, each waited on until the thread has refilled; a peak
    // above 0.3 of the 0.5 amplitude shows the tone was played.
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(audio::RenderSamples(mix.data(), audio::LOOPBACK_RATE / 10));
        CFilterGraph::WaitAllIdle();
        for (float s : mix) peak = std::max(peak, std::fabs(s));
    }
    EXPECT_GT(peak, 0.3f);
    ASSERT_EQ(stream->SetState(STREAMSTATE_STOP), S_OK);
    EXPECT_EQ(CFilterGraph::LiveThreadCount(), 0);

    ASSERT_EQ(Open("mute.mkv", false, true), S_OK);
    ASSERT_EQ(stream->GetFilterGraph(&graph), S_OK);
    EXPECT_FALSE(graph->HasAudioRenderer());
    // The file has no sound, so there is no audio renderer: volume returns E_NOTIMPL and running
    // starts no thread.
    EXPECT_EQ(graph->put_Volume(0), E_NOTIMPL);
    EXPECT_EQ(stream->SetState(STREAMSTATE_RUN), S_OK);
    EXPECT_EQ(CFilterGraph::LiveThreadCount(), 0);

    // Released while its sound plays: the thread ends with it.
    ASSERT_EQ(Open("clip.mkv", false, true), S_OK);
    ASSERT_EQ(stream->SetState(STREAMSTATE_RUN), S_OK);
    // Destroying the stream while its sound plays must join the thread, which TearDown checks
    // through LiveThreadCount.
    stream.reset();
}

TEST_F(MultiMediaStream, RefusedFilesSizesAndCallsOutOfOrder)
{
    Encode("clip.mkv", Clip(true));
    EncodeSpec soundOnly = Clip(true);
    // A width and height of 0 produce a sound-only file; asked for video, it fails with
    // VFW_E_CANNOT_RENDER.
    soundOnly.width = soundOnly.height = 0;
    Encode("tone.mkv", soundOnly);
    dir.Write("Data/Video/garbage.avi", std::string(4000, '\x33'));
    dir.Write("Data/Video/folder.avi/x", "x");
    // Data/clip.mkv exists, so "..\\clip.mkv" is refused for leaving Data/Video and not because
    // the file is missing.
    dir.Write("Data/clip.mkv", "x");
    ASSERT_EQ(DirectDrawCreate(32, directDraw), S_OK);

    const struct {
        std::string name;
        HRESULT expected;
    } cases[] = {
        {"missing.avi", VFW_E_NOT_FOUND},
        {"folder.avi", VFW_E_NOT_FOUND},
        {"..\\clip.mkv", VFW_E_NOT_FOUND},
        {std::string(300, 'v') + ".avi", VFW_E_NOT_FOUND},
        {"garbage.avi", VFW_E_UNKNOWN_FILE_TYPE},
        {"tone.mkv", VFW_E_CANNOT_RENDER},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name.substr(0, 40));
        // The second Open only supplies the error name for the failure message.
        EXPECT_EQ(Open(c.name, true, true), c.expected) << MediaErrorName(Open(c.name, true, true));
        CDirectDrawMediaStream* video = nullptr;
        // After a failed open no video stream can be had, even though one was asked for.
        EXPECT_EQ(stream->GetMediaStream(MSPID::PrimaryVideo, &video), MS_E_NOSTREAM);
        // A stream with no file still accepts the run state and starts no thread.
        EXPECT_EQ(stream->SetState(STREAMSTATE_RUN), S_OK); // nothing to run
        EXPECT_EQ(CFilterGraph::LiveThreadCount(), 0);
    }

    // Calls before Initialize and a second file.
    ASSERT_EQ(CreateMultiMediaStream(stream), S_OK);
    // Before Initialize, both OpenFile and AddMediaStream return MS_E_NOTINIT.
    EXPECT_EQ(stream->OpenFile("Data\\Video\\clip.mkv", 0), MS_E_NOTINIT);
    EXPECT_EQ(stream->AddMediaStream(directDraw.get(), MSPID::PrimaryVideo, 0), MS_E_NOTINIT);
    EXPECT_EQ(Open("clip.mkv", true, false), S_OK);
    // A stream holds one file; opening a second one returns E_UNEXPECTED.
    EXPECT_EQ(stream->OpenFile("Data\\Video\\clip.mkv", 0), E_UNEXPECTED);

    // Surfaces of no size or beyond any texture are refused.
    for (DWORD side : {0u, DWORD(MAX_SURFACE_SIDE + 1)}) {
        DDSURFACEDESC desc;
        desc.dwFlags = DDSD_WIDTH | DDSD_HEIGHT;
        desc.dwWidth = side;
        desc.dwHeight = 4;
        // A width of 0, or one more than MAX_SURFACE_SIDE, is refused.
        EXPECT_TRUE(FAILED(directDraw->CreateSurface(&desc, surface)));
        // The refusal leaves the surface pointer empty.
        EXPECT_EQ(surface, nullptr);
    }
    // A sample must fit its surface.
    DDSURFACEDESC small;
    small.dwFlags = DDSD_WIDTH | DDSD_HEIGHT;
    // The surface is one column narrower than the 5-wide picture, so a sample covering the picture
    // cannot fit on it.
    small.dwWidth = WIDTH - 1;
    small.dwHeight = HEIGHT;
    ASSERT_EQ(directDraw->CreateSurface(&small, surface), S_OK);
    CDirectDrawMediaStream* video = nullptr;
    ASSERT_EQ(stream->GetMediaStream(MSPID::PrimaryVideo, &video), S_OK);
    EXPECT_EQ(video->CreateSample(surface, nullptr, 0, sample), E_INVALIDARG);
    EXPECT_STREQ(MediaErrorName(MS_S_ENDOFSTREAM), "MS_S_ENDOFSTREAM");
}

TEST_F(MultiMediaStream, DamagedFilesFailOrEndEarlyWithinTheSurface)
{
    Encode("clip.mkv", Clip(true));
    const std::string clip = kvtest::ReadWholeFile(dir.Path() / "Data/Video/clip.mkv");
    // The damaged files are the clip cut at 60 bytes, the clip cut in half, and 16 seeded copies
    // with 1 to 5 bytes overwritten.
    std::vector<std::string> files = {clip.substr(0, 60), clip.substr(0, clip.size() / 2)};
    plat::SRand(11);
    for (int i = 0; i < 16; ++i) {
        std::string damaged = clip;
        for (int n = 0; n < 1 + i % 5; ++n)
            damaged[std::size_t(plat::Rand()) * 7919 % damaged.size()] = char(plat::Rand());
        files.push_back(damaged);
    }
    // A 16-bit display, so every frame goes through the 5-6-5 conversion.
    ASSERT_EQ(DirectDrawCreate(16, directDraw), S_OK);
    for (std::size_t i = 0; i < files.size(); ++i) {
        SCOPED_TRACE(i);
        dir.Write("Data/Video/damaged.mkv", files[i]);
        HRESULT hr = Open("damaged.mkv", true, false);
        CDirectDrawMediaStream* video = nullptr;
        DDSURFACEDESC desc;
        if (SUCCEEDED(hr)) hr = stream->GetMediaStream(MSPID::PrimaryVideo, &video);
        if (SUCCEEDED(hr)) hr = video->GetFormat(&desc);
        if (SUCCEEDED(hr)) hr = directDraw->CreateSurface(&desc, surface);
        if (SUCCEEDED(hr)) hr = video->CreateSample(surface, nullptr, 0, sample);
        if (FAILED(hr)) {
            EXPECT_STRNE(MediaErrorName(hr), "Unknown") << std::hex << hr;
            continue;
        }
        ASSERT_EQ(stream->SetState(STREAMSTATE_RUN), S_OK);
        int frames = 0;
        // At most 100 updates are tried; moving the clock by 1000 s each time means timing never
        // holds a frame back, so only the file decides when the end comes.
        while (frames < 100 && sample->Update(0) != MS_S_ENDOFSTREAM) {
            g_now = g_now + 1000.0;
            ++frames;
        }
        // A damaged file that opens must reach its end well within 100 updates, without reading
        // outside the surface.
        EXPECT_LT(frames, 100);
        sample.reset();
        stream.reset();
    }
}

} // namespace
