// Media playback in the shape the engine's music code was written against: a
// filter graph that renders a file, is run and stopped, seeks, reports the end
// of the stream as an event and takes a volume in hundredths of a decibel.
// Built on FFmpeg for decoding and on the shared OpenAL device for output.
//
// Files are loose files under the working directory only (no pack archives):
// a data path ("Data\Music\menu.ogg") resolved case-insensitively, no ".."
// component, no absolute name, a regular file. Nothing but the opened file is
// read: the demuxer gets the file through our own reader and every further
// file or address it asks for (playlists, references) is refused.
//
// A running graph has one streaming thread that decodes, resamples to 16-bit
// stereo at the device's rate and keeps four buffers of about 100 ms queued
// on one listener-relative voice. A graph whose pictures are pulled by the
// caller and that plays no sound runs without one.
#pragma once

#include "Platform/System/Types.h"
#include "Platform/Video/VideoRenderer.h"

#include <cstdint>
#include <memory>
#include <string>

namespace plat::video {

// The event posted once per playthrough when the stream has been played out.
constexpr long EC_COMPLETE = 1;

enum FILTER_STATE { State_Stopped = 0, State_Paused = 1, State_Running = 2 };

// The name of a result ("VFW_E_NOT_FOUND") and a sentence on what it means;
// "Unknown" and a general sentence for a result of another family.
const char* MediaErrorName(HRESULT hr);
const char* MediaErrorDescription(HRESULT hr);

// Data paths longer than this (without the terminator) are refused.
constexpr std::size_t MAX_MEDIA_PATH = 259;

// The source filter a graph made for a file; its one pin is "Output".
class CPin;
class CSourceFilter {
public:
    // VFW_E_NOT_FOUND for any other pin name.
    HRESULT FindPin(const std::string& id, CPin** pin);

private:
    friend class CFilterGraph;
    CPin* m_pin = nullptr;
};

class CFilterGraph {
public:
    ~CFilterGraph();
    CFilterGraph(const CFilterGraph&) = delete;
    CFilterGraph& operator=(const CFilterGraph&) = delete;

    // Graph building. Opens the file and its best audio stream (other streams
    // are ignored) and takes a user of the shared audio device.
    // VFW_E_NOT_FOUND: no such regular file, or a name that must not be
    // opened; VFW_E_UNKNOWN_FILE_TYPE: not a format FFmpeg reads;
    // VFW_E_CANNOT_RENDER: no decodable audio stream; VFW_E_NO_AUDIO_HARDWARE:
    // no sound device. A graph renders one file; a second call fails with
    // E_UNEXPECTED.
    HRESULT RenderFile(const std::string& dataPath);
    // Nothing is ever in progress between calls.
    HRESULT Abort() { return S_OK; }
    // A video renderer (not owned; it must outlive the graph's streaming).
    // One per graph: E_UNEXPECTED for a second.
    HRESULT AddFilter(CBaseVideoRenderer* renderer, const std::string& name);
    // Opens the file as RenderFile does, without choosing streams yet.
    HRESULT AddSourceFilter(const std::string& dataPath, const std::string& name, CSourceFilter** source);
    // Connects the source's streams: the best video stream to the renderer
    // (offering the decoder's format, then RGB24) and the best audio stream
    // to the device. VFW_S_AUDIO_NOT_RENDERED when the file has sound and no
    // device plays it; VFW_E_CANNOT_RENDER when nothing could be connected or
    // the renderer refused every format (its last answer for a size it cannot
    // take).
    HRESULT Render(CPin* pin);

    // For multimedia streaming: opens the file as AddSourceFilter does and
    // connects, when asked, the best video stream for PullVideoFrame (no
    // renderer shows it) and the best audio stream on the device. A file
    // without sound plays as a silent stream; one without a decodable video
    // stream asked for is VFW_E_CANNOT_RENDER. VFW_S_AUDIO_NOT_RENDERED when
    // the file has sound that no device plays.
    HRESULT RenderStreams(const std::string& dataPath, bool video, bool sound);
    // The pulled video's size and the length of one frame in seconds.
    HRESULT GetVideoFormat(int* width, int* height, double* frameSeconds) const;
    // The next picture at the video's size into rows top-down, pitch bytes
    // apart, as X8R8G8B8 or R5G6B5. On a running graph it first waits for
    // the picture's time, at most one frame and 100 ms. S_FALSE at the end of
    // the stream.
    HRESULT PullVideoFrame(BYTE* bits, int pitch, D3DFORMAT format);

    // Media control. Run primes the sound queue before it returns and starts
    // the streaming thread; on a running graph it does nothing. Stop joins the
    // thread and keeps the position. After the end of the stream the graph
    // stays running until stopped. GetState answers at once.
    HRESULT Run();
    HRESULT Stop();
    HRESULT GetState(long timeoutMs, FILTER_STATE* state);

    // Media position, seconds: a seek that drops what is queued; the end may
    // be reported again afterwards.
    HRESULT put_CurrentPosition(double seconds);

    // Media event: E_ABORT when none is waiting (only a zero timeout is
    // honoured: the call never waits). Stop and a new position drop an event
    // not yet taken.
    HRESULT GetEvent(long* code, std::intptr_t* param1, std::intptr_t* param2, long timeoutMs);
    HRESULT FreeEventParams(long code, std::intptr_t param1, std::intptr_t param2);

    // Basic audio: -10000..0 hundredths of a decibel (E_INVALIDARG outside);
    // E_NOTIMPL without an audio renderer.
    HRESULT put_Volume(long volume);
    HRESULT get_Volume(long* volume) const;
    bool HasAudioRenderer() const;

    // Stops every graph of the process as Stop does, joining its streaming
    // thread: the process is about to end without the normal shutdown.
    static void StopAll();

    // Test hooks: the number of streaming threads alive in the process; a
    // wait until every running graph's thread has refilled its queue and
    // presented what is due; and a clock (seconds since Run) that replaces
    // the counter of graphs without sound, null for the counter.
    static int LiveThreadCount();
    static void WaitAllIdle();
    static void SetTestClock(double (*clock)());
    // Benchmark aid: the thread CPU time all graphs have spent decoding,
    // queueing and presenting, in seconds.
    static double StreamingCpuSeconds();

    struct Impl;

private:
    friend HRESULT CreateFilterGraph(std::unique_ptr<CFilterGraph>& graph);
    CFilterGraph();
    std::unique_ptr<Impl> m_impl;
};

HRESULT CreateFilterGraph(std::unique_ptr<CFilterGraph>& graph);

} // namespace plat::video
