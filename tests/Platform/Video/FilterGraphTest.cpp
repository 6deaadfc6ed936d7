// The filter graph over FFmpeg and the shared device: which files render and
// with what failure, the mix a running graph gives on the loopback device,
// the end of the stream as one event per playthrough, seeking, stopping and
// the streaming thread's life.
#include "Platform/Audio/AudioDevice.h"
#include "Platform/System/System.h"
#include "Platform/Video/FilterGraph.h"
#include "Platform/Video/MediaEncoder.h"
#include "Platform/Video/TestClock.h"
#include "TestSupport.h"
#include "WavTestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <vector>
#include <memory>
#include <string>

namespace {

using namespace plat::video;
namespace audio = plat::audio;

// Frames per second of the loopback mix; Play, Rms and Frequency all count in frames at this rate.
constexpr int RATE = audio::LOOPBACK_RATE;

// Builds a 16-bit WAV holding a 441 Hz style tone at half amplitude; for example 2205 frames at
// 22050 Hz make 0.1 s.
std::string Tone(double frequency, int frames, unsigned channels = 1, std::uint32_t rate = 22050)
{
    const std::string mono = wavtest::Tone16(frequency, rate, frames, 0.5);
    if (channels == 1) return wavtest::Wav(1, rate, 16, mono);
    // Each 2-byte mono sample is followed by two zero bytes, so the left channel carries the tone
    // and the right is silent; 2205 frames give 8820 data bytes.
    std::string stereo; // the tone on the left, silence on the right
    for (std::size_t i = 0; i < mono.size(); i += 2) {
        stereo += mono.substr(i, 2);
        stereo += std::string(2, '\0');
    }
    return wavtest::Wav(2, rate, 16, stereo);
}

// Each test runs on the loopback device, and the fixture holds one device user from SetUp to
// TearDown, as the audio manager would.
class FilterGraph : public ::testing::Test {
protected:
    void SetUp() override
    {
        audio::SelectDeviceKind(audio::DeviceKind::Loopback);
        ASSERT_TRUE(audio::AcquireDevice(RATE)); // the mix's owner, as the audio manager is
    }
    void TearDown() override
    {
        // The graph is destroyed before the fixture's user is released, so its streaming thread is
        // joined and its own device user dropped first.
        graph.reset();
        audio::ReleaseDevice();
        audio::SelectDeviceKind(audio::DeviceKind::Playback);
        // Every test must leave no streaming thread behind, whatever state its graphs were left
        // in.
        EXPECT_EQ(CFilterGraph::LiveThreadCount(), 0);
    }

    void Write(const std::string& name, const std::string& bytes) { dir.Write("Data/Music/" + name, bytes); }

    HRESULT Render(const std::string& name)
    {
        // Each call creates a fresh graph into graph, so the previous one is destroyed and its
        // thread joined.
        EXPECT_EQ(CreateFilterGraph(graph), S_OK);
        return graph->RenderFile("Data\\Music\\" + name);
    }

    // Frames of the mix in steps of a 60th of a second, the streaming
    // threads refilling after each step.
    wavtest::Mix Play(int frames)
    {
        wavtest::Mix mix;
        mix.samples.resize(std::size_t(frames) * 2);
        for (int done = 0; done < frames;) {
            // The mix is rendered in chunks of RATE / 60 frames, and the last chunk is shortened
            // to whatever remains.
            const int step = std::min(RATE / 60, frames - done);
            EXPECT_TRUE(audio::RenderSamples(mix.samples.data() + std::size_t(done) * 2, step));
            // Waiting after each chunk lets every streaming thread refill before the next chunk is
            // rendered, so the mix does not depend on thread timing.
            CFilterGraph::WaitAllIdle();
            done += step;
        }
        return mix;
    }

    int TakeEvents()
    {
        int completions = 0;
        long code;
        std::intptr_t p1, p2;
        // A timeout of 0 drains the queued events without blocking; each one must be EC_COMPLETE
        // and has its parameters freed.
        while (graph->GetEvent(&code, &p1, &p2, 0) == S_OK) {
            EXPECT_EQ(code, EC_COMPLETE);
            graph->FreeEventParams(code, p1, p2);
            ++completions;
        }
        return completions;
    }

    kvtest::TempDir dir;
    kvtest::ScopedChdir chdir{dir.Path()};
    std::unique_ptr<CFilterGraph> graph;
};

TEST_F(FilterGraph, FilesThatDoNotRenderGiveTheirFailure)
{
    // The first 30 bytes of a valid file end before the format description is complete.
    const std::string cutHeader = Tone(441, 2205).substr(0, 30);
    // A RIFF file with a format chunk and no data chunk.
    std::string noAudio = wavtest::Riff(wavtest::Chunk("fmt ", wavtest::Format(1, 1, 22050, 16)));
    Write("garbage.wav", std::string(3000, '\x5A'));
    Write("empty.ogg", "");
    Write("cut.wav", cutHeader);
    Write("silent.wav", noAudio);
    // A format that declares zero channels: the file parses, but nothing can be rendered from it.
    Write("zero.wav", wavtest::Wav(0, 22050, 16, std::string(100, '\0')));
    // Writing a file inside folder.wav makes folder.wav a directory.
    dir.Write("Data/Music/folder.wav/x", "x");
    dir.Write("Data/tone.wav", Tone(441, 2205));
    // A FIFO is a path that exists but is not a regular file; it must be reported as not found
    // like the directory.
    ASSERT_EQ(mkfifo((dir.Path() / "Data/Music/pipe.wav").c_str(), 0600), 0);

    const struct {
        std::string name;
        HRESULT expected;
    } cases[] = {
        {"missing.wav", VFW_E_NOT_FOUND},
        {"folder.wav", VFW_E_NOT_FOUND},
        {"pipe.wav", VFW_E_NOT_FOUND},
        {"..\\tone.wav", VFW_E_NOT_FOUND},
        {"sub/../../tone.wav", VFW_E_NOT_FOUND},
        {std::string(300, 'a') + ".wav", VFW_E_NOT_FOUND},
        {"garbage.wav", VFW_E_UNKNOWN_FILE_TYPE},
        {"empty.ogg", VFW_E_UNKNOWN_FILE_TYPE},
        {"cut.wav", VFW_E_UNKNOWN_FILE_TYPE},
        {"silent.wav", VFW_E_UNKNOWN_FILE_TYPE},
        {"zero.wav", VFW_E_CANNOT_RENDER},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name.substr(0, 40));
        // Render creates a new graph on each call, so the second call only supplies the error name
        // for the failure message.
        EXPECT_EQ(Render(c.name), c.expected) << MediaErrorName(Render(c.name));
        EXPECT_FALSE(graph->HasAudioRenderer());
        EXPECT_EQ(graph->put_Volume(0), E_NOTIMPL);
        // A graph whose render failed still accepts Run, and GetEvent reports E_ABORT, meaning
        // that no event is queued.
        EXPECT_EQ(graph->Run(), S_OK); // nothing to run
        long code;
        std::intptr_t p1, p2;
        EXPECT_EQ(graph->GetEvent(&code, &p1, &p2, 0), E_ABORT);
    }
    EXPECT_STREQ(MediaErrorName(VFW_E_NOT_FOUND), "VFW_E_NOT_FOUND");
}

TEST_F(FilterGraph, WithoutASoundDeviceNothingRenders)
{
    Write("tone.wav", Tone(441, 2205));
    audio::ReleaseDevice();
    audio::SelectDeviceKind(audio::DeviceKind::Unavailable);
    // With the device kind set to unavailable, rendering fails with VFW_E_NO_AUDIO_HARDWARE
    // instead of a file error.
    EXPECT_EQ(Render("tone.wav"), VFW_E_NO_AUDIO_HARDWARE);
    // The loopback device is selected and reacquired so that the ReleaseDevice in TearDown
    // releases a user that exists.
    audio::SelectDeviceKind(audio::DeviceKind::Loopback);
    ASSERT_TRUE(audio::AcquireDevice(RATE));
}

TEST_F(FilterGraph, PlaysTheToneAtTheVolumeGivenMonoOnBothSides)
{
    Write("mono.wav", Tone(441, 22050));
    Write("STEREO.wav", Tone(441, 22050, 2, 44100));
    // Volumes are in hundredths of a decibel: -437 gives 10^(-4.37/20) ≈ 0.6046 and -1000 gives
    // 10^(-0.5) ≈ 0.3162. The names differ in case from the files written, and they still resolve.
    const struct {
        const char* name;
        long volume;
        double left, right;
    } cases[] = {
        {"Mono.WAV", 0, 1.0, 1.0},
        {"mono.wav", -437, 0.6046, 0.6046},
        {"stereo.wav", -1000, 0.3162, 0.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(Render(c.name), S_OK);
        EXPECT_EQ(graph->put_Volume(c.volume), S_OK);
        ASSERT_EQ(graph->Run(), S_OK);
        const wavtest::Mix mix = Play(RATE / 2);
        // A sine of amplitude 0.5 has an RMS of 0.5/√2 ≈ 0.354; each channel is compared with that
        // RMS times its gain, within 2%.
        const double rms = 0.5 / std::sqrt(2.0);
        EXPECT_NEAR(mix.Rms(0, RATE / 10), rms * c.left, rms * 0.02);
        EXPECT_NEAR(mix.Rms(1, RATE / 10), rms * c.right, rms * 0.02);
        EXPECT_NEAR(mix.Frequency(0, RATE), 441.0, 4.0);
        graph.reset();
        EXPECT_EQ(CFilterGraph::LiveThreadCount(), 0);
    }
    ASSERT_EQ(Render("mono.wav"), S_OK);
    // The accepted range is 0 down to -10000; 1 and -10001 lie just outside it.
    EXPECT_EQ(graph->put_Volume(1), E_INVALIDARG);
    EXPECT_EQ(graph->put_Volume(-10001), E_INVALIDARG);
}

TEST_F(FilterGraph, TheEndIsOneEventAndTheGraphStaysRunningUntilStopped)
{
    // Play(RATE / 2) covers 0.5 s, well past the end of the tone.
    Write("short.wav", Tone(441, 2205)); // 0.1 s
    ASSERT_EQ(Render("short.wav"), S_OK);
    ASSERT_EQ(graph->Run(), S_OK);
    EXPECT_EQ(CFilterGraph::LiveThreadCount(), 1);
    const wavtest::Mix mix = Play(RATE / 2);
    // The first twentieth of a second lies inside the tone, close to its full RMS of 0.354.
    EXPECT_GT(mix.Rms(0, 0, RATE / 20), 0.3);
    EXPECT_LT(mix.Rms(0, RATE / 5), 0.001);
    EXPECT_EQ(TakeEvents(), 1);
    // Playing on after the end adds no second completion event for the same playthrough.
    Play(RATE / 10);
    EXPECT_EQ(TakeEvents(), 0);
    FILTER_STATE state;
    ASSERT_EQ(graph->GetState(1, &state), S_OK);
    // Reaching the end does not stop the graph; it stays in the running state until Stop.
    EXPECT_EQ(state, State_Running);

    // A new position plays it again and ends it again.
    ASSERT_EQ(graph->put_CurrentPosition(0), S_OK);
    // Setting the position back to 0 restarts the sound and makes a new end event possible.
    EXPECT_GT(Play(RATE / 20).Rms(0), 0.3);
    Play(RATE / 5);
    EXPECT_EQ(TakeEvents(), 1);

    // An end not taken before Stop is dropped; Stop keeps the thread count.
    ASSERT_EQ(graph->put_CurrentPosition(0), S_OK);
    // 0.25 s is more than the 0.1 s tone, so an end event is queued before Stop.
    Play(RATE / 4);
    ASSERT_EQ(graph->Stop(), S_OK);
    // Stop joins the streaming thread, so no thread is live afterwards.
    EXPECT_EQ(CFilterGraph::LiveThreadCount(), 0);
    // The end event that was queued before Stop has been discarded.
    EXPECT_EQ(TakeEvents(), 0);
    ASSERT_EQ(graph->GetState(1, &state), S_OK);
    EXPECT_EQ(state, State_Stopped);
}

TEST_F(FilterGraph, StopKeepsThePositionAndRunGoesOn)
{
    // 0.2 s of tone, then 0.3 s of silence.
    Write("mark.wav", wavtest::Wav(1, 22050, 16,
                                   wavtest::Tone16(441, 22050, 4410, 0.5) + std::string(6615 * 2, '\0')));
    // The file has 4410 frames of tone (0.2 s) followed by 6615 frames of silence (0.3 s).
    ASSERT_EQ(Render("mark.wav"), S_OK);
    ASSERT_EQ(graph->Run(), S_OK);
    // Run on a graph that is already running succeeds and starts no second thread.
    EXPECT_EQ(graph->Run(), S_OK);
    EXPECT_EQ(CFilterGraph::LiveThreadCount(), 1);
    // 0.1 s plays, which is half of the tone.
    Play(RATE / 10);
    ASSERT_EQ(graph->Stop(), S_OK);
    // A stopped graph adds nothing to the mix, and Stop keeps the position.
    EXPECT_LT(Play(RATE / 10).Rms(0), 0.001);
    ASSERT_EQ(graph->Run(), S_OK);
    // Run continues from 0.1 s, so the first 0.1 s of this mix is the rest of the tone; from 0.15
    // s on only the silence remains.
    const wavtest::Mix rest = Play(RATE / 5);
    EXPECT_GT(rest.Rms(0, 0, RATE / 20), 0.3);       // the second half of the tone
    EXPECT_LT(rest.Rms(0, RATE * 3 / 20), 0.001);   // and then the silence
}

TEST_F(FilterGraph, AFileCutMidStreamPlaysWhatItHasAndEndsOnce)
{
    const std::string whole = Tone(441, 22050);
    // The first 44 bytes are kept as the header, followed by 4410 mono 16-bit frames (0.2 s),
    // while the header still declares the full 22050 frames.
    Write("cut.wav", whole.substr(0, 44 + 4410 * 2)); // the header promises a second
    ASSERT_EQ(Render("cut.wav"), S_OK);
    ASSERT_EQ(graph->Run(), S_OK);
    const wavtest::Mix mix = Play(RATE / 2);
    EXPECT_GT(mix.Rms(0, 0, RATE / 10), 0.3);
    // Sound stops where the data runs out, and the early end still produces exactly one completion
    // event.
    EXPECT_LT(mix.Rms(0, RATE * 3 / 10), 0.001);
    EXPECT_EQ(TakeEvents(), 1);
}

TEST_F(FilterGraph, ReleasingWhilePlayingOrAfterTheDeviceIsGoneEndsCleanly)
{
    Write("tone.wav", Tone(441, 22050));
    // A graph destroyed while running, with no Stop, joins its own thread; this is repeated three
    // times.
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(Render("tone.wav"), S_OK);
        ASSERT_EQ(graph->Run(), S_OK);
        graph.reset();
    }
    EXPECT_EQ(CFilterGraph::LiveThreadCount(), 0);

    // The graph holds its own user: the device stays open under it.
    ASSERT_EQ(Render("tone.wav"), S_OK);
    ASSERT_EQ(graph->Run(), S_OK);
    // The fixture drops its user, but the running graph holds its own, so the device stays open
    // and the tone is still heard.
    audio::ReleaseDevice();
    EXPECT_GT(Play(RATE / 10).Rms(0), 0.3);
    graph.reset();
    // With the last user gone the generation reads 0; reacquiring gives TearDown's ReleaseDevice a
    // user to release.
    EXPECT_EQ(audio::CurrentGeneration(), 0u);
    ASSERT_TRUE(audio::AcquireDevice(RATE));
}

// Takes every frame and checks what it is given against the format it took.
class CheckingRenderer : public CBaseVideoRenderer {
public:
    HRESULT CheckMediaType(const AM_MEDIA_TYPE* type) override
    {
        // Only RGB24 is accepted, so the graph has to deliver decoded pictures converted to 24-bit
        // RGB.
        return type->subtype == MediaSubtype::RGB24 ? S_OK : E_FAIL;
    }
    HRESULT SetMediaType(const AM_MEDIA_TYPE* type) override
    {
        VIDEOINFOHEADER info;
        std::memcpy(&info, type->pbFormat, sizeof info);
        // Rows of 24-bit pixels are padded to 4 bytes: a width of 5 gives 15 bytes, rounded up to
        // 16, times |height| 3 gives 48. The absolute value allows a negative height, which marks
        // a top-down picture.
        bytes = std::size_t((info.bmiHeader.biWidth * 3 + 3) & ~3) * std::size_t(std::abs(info.bmiHeader.biHeight));
        return S_OK;
    }
    HRESULT DoRenderSample(CMediaSample* sample) override
    {
        BYTE* data = nullptr;
        sample->GetPointer(&data);
        EXPECT_EQ(std::size_t(sample->GetActualDataLength()), bytes);
        // Every byte the sample reports is read, so the whole buffer is touched; volatile stops
        // the loop from being optimised away.
        volatile BYTE sum = 0;
        for (std::size_t i = 0; i < std::size_t(sample->GetActualDataLength()); ++i) sum = BYTE(sum + data[i]);
        ++frames;
        return S_OK;
    }
    std::size_t bytes = 0;
    int frames = 0;
};

TEST_F(FilterGraph, DamagedVideoFilesFailOrPlayShortened)
{
    // A 5×3 clip of 6 frames at 20 fps (0.3 s) with 0.3 s of 441 Hz sound.
    EncodeSpec spec;
    spec.width = 5;
    spec.height = 3;
    spec.fps = 20;
    spec.frames = 6;
    spec.paint = [](int frame, std::vector<std::uint8_t>& rgb) {
        for (std::size_t i = 0; i < rgb.size(); ++i) rgb[i] = std::uint8_t(i * 13 + std::size_t(frame) * 50);
    };
    spec.sampleRate = 22050;
    spec.seconds = 0.3;
    spec.sound = [](int, double t) { return 0.5 * std::sin(2 * M_PI * 441 * t); };
    std::filesystem::create_directories(dir.Path() / "Data/Music");
    ASSERT_TRUE(EncodeMedia((dir.Path() / "Data/Music/clip.mkv").string(), spec));
    const std::string clip = kvtest::ReadWholeFile(dir.Path() / "Data/Music/clip.mkv");

    // Whole, cut in the header, cut mid-stream, then seeded byte damage.
    std::vector<std::string> files = {clip, clip.substr(0, 40), clip.substr(0, clip.size() * 2 / 3)};
    // A fixed seed makes the damaged copies the same on every run; copy i gets 1 + i % 6 bytes
    // overwritten, so between 1 and 6, at positions taken from Rand() * 7919 modulo the size.
    plat::SRand(7);
    for (int i = 0; i < 24; ++i) {
        std::string damaged = clip;
        for (int n = 0; n < 1 + i % 6; ++n)
            damaged[std::size_t(plat::Rand()) * 7919 % damaged.size()] = char(plat::Rand());
        files.push_back(damaged);
    }
    for (std::size_t i = 0; i < files.size(); ++i) {
        SCOPED_TRACE(i);
        Write("damaged.mkv", files[i]);
        CheckingRenderer renderer;
        ASSERT_EQ(CreateFilterGraph(graph), S_OK);
        ASSERT_EQ(graph->AddFilter(&renderer, "TEXTURERENDERER"), S_OK);
        CSourceFilter* source = nullptr;
        HRESULT hr = graph->AddSourceFilter("Data\\Music\\damaged.mkv", "SOURCE", &source);
        CPin* pin = nullptr;
        if (SUCCEEDED(hr)) hr = source->FindPin("Output", &pin);
        if (SUCCEEDED(hr)) hr = graph->Render(pin);
        // A file may fail at any step of building the graph, but the failure must map to a named
        // error and never to "Unknown".
        if (FAILED(hr)) {
            EXPECT_STRNE(MediaErrorName(hr), "Unknown") << std::hex << hr;
            graph.reset();
            continue;
        }
        ASSERT_EQ(graph->Run(), S_OK);
        // 0.6 s of mix is twice the length of the clip, so every file that renders has time to
        // reach its end.
        Play(RATE * 3 / 5);
        const int ends = TakeEvents();
        // Only the intact file is required to deliver all its frames; index 2 is the copy cut to
        // two thirds, and every copy that plays may end at most once.
        if (i == 0) {
            EXPECT_EQ(renderer.frames, spec.frames);
        }
        EXPECT_LE(ends, 1);
        if (i == 0 || i == 2) {
            EXPECT_EQ(ends, 1); // whole or cut short, the end comes once
        }
        graph.reset();
    }
}

using kvtest::g_now; // read by the streaming threads

TEST_F(FilterGraph, PicturesThatOutlastTheSoundAreShownByTheCounterAndEndOnce)
{
    EncodeSpec spec;
    spec.width = 8;
    spec.height = 6;
    spec.fps = 10;
    spec.frames = 8;
    spec.sampleRate = 22050;
    spec.seconds = 0.3;
    spec.sound = [](int, double t) { return 0.5 * std::sin(2 * M_PI * 441 * t); };
    std::filesystem::create_directories(dir.Path() / "Data/Music");
    ASSERT_TRUE(EncodeMedia((dir.Path() / "Data/Music/long.mkv").string(), spec));
    // With a sample rate of 0 the same pictures are encoded with no sound, so the graph built from
    // this file has no audio renderer.
    spec.sampleRate = 0; // and the same pictures without sound
    ASSERT_TRUE(EncodeMedia((dir.Path() / "Data/Music/mute.mkv").string(), spec));

    // The streaming threads read g_now through this clock, so video timing follows the test's
    // steps instead of wall time.
    g_now = 0.0;
    CFilterGraph::SetTestClock([] { return g_now.load(); });
    for (const char* name : {"long.mkv", "mute.mkv"}) {
        SCOPED_TRACE(name);
        CheckingRenderer renderer;
        ASSERT_EQ(CreateFilterGraph(graph), S_OK);
        ASSERT_EQ(graph->AddFilter(&renderer, "TEXTURERENDERER"), S_OK);
        CSourceFilter* source = nullptr;
        ASSERT_EQ(graph->AddSourceFilter(std::string("Data\\Music\\") + name, "SOURCE", &source), S_OK);
        CPin* pin = nullptr;
        ASSERT_EQ(source->FindPin("Output", &pin), S_OK);
        // A source has no input pin; asking for one fails, and the output pin is then found again.
        EXPECT_EQ(source->FindPin("Input", &pin), VFW_E_NOT_FOUND);
        ASSERT_EQ(source->FindPin("Output", &pin), S_OK);
        ASSERT_EQ(graph->Render(pin), S_OK);
        EXPECT_EQ(graph->HasAudioRenderer(), std::string(name) == "long.mkv");
        ASSERT_EQ(graph->Run(), S_OK);
        int ends = 0;
        // 70 steps of 1/60 s make about 1.17 s, past the 0.8 s that 8 frames take at 10 fps.
        for (int step = 0; step < 70; ++step) {
            g_now = g_now + 1.0 / 60;
            Play(RATE / 60);
            ends += TakeEvents();
            // After 21 steps the clock reads 0.35 s: the 0.3 s of sound is over, but not all 8
            // pictures have been shown, so pictures are timed by the clock and not by the sound.
            if (step == 20) {
                EXPECT_LT(renderer.frames, spec.frames);
            }
        }
        // All 8 frames arrive in the end, and the single end event does not come early when the
        // sound runs out.
        EXPECT_EQ(renderer.frames, spec.frames);
        EXPECT_EQ(ends, 1);
        graph.reset();
    }
    CFilterGraph::SetTestClock(nullptr);
}

} // namespace

// The way out when the display is lost: every graph stops with its thread
// joined, then the device closes under its users; the graphs go silent and
// make no call on the closed device, and are destroyed safely later.
TEST_F(FilterGraph, StopAllThenTheDeviceClosedUnderItsUsers)
{
    Write("a.wav", Tone(441, 22050));
    Write("b.wav", Tone(882, 22050));
    ASSERT_EQ(Render("a.wav"), S_OK);
    std::unique_ptr<CFilterGraph> second;
    ASSERT_EQ(CreateFilterGraph(second), S_OK);
    ASSERT_EQ(second->RenderFile("Data\\Music\\b.wav"), S_OK);
    ASSERT_EQ(graph->Run(), S_OK);
    ASSERT_EQ(second->Run(), S_OK);
    EXPECT_EQ(CFilterGraph::LiveThreadCount(), 2);
    Play(RATE / 20);

    // StopAll stops both graphs and joins both threads before it returns.
    CFilterGraph::StopAll();
    EXPECT_EQ(CFilterGraph::LiveThreadCount(), 0);
    for (CFilterGraph* g : {graph.get(), second.get()}) {
        FILTER_STATE state;
        ASSERT_EQ(g->GetState(0, &state), S_OK);
        EXPECT_EQ(state, State_Stopped);
    }
    // With both graphs stopped, the mix is silent.
    EXPECT_LT(Play(RATE / 20).Rms(0), 0.001);

    // The device is closed even though both graphs and the fixture still hold users; the
    // generation reads 0.
    audio::CloseDeviceNow();
    EXPECT_EQ(audio::CurrentGeneration(), 0u);
    // After that, volume, Run and Stop still return S_OK on a graph whose device has been closed.
    EXPECT_EQ(graph->put_Volume(-100), S_OK);
    EXPECT_EQ(graph->Run(), S_OK);
    EXPECT_EQ(graph->Stop(), S_OK);
    second.reset();
    graph.reset();
    // The fixture's own user is gone with the device: a new one opens it.
    ASSERT_TRUE(audio::AcquireDevice(RATE));
}
