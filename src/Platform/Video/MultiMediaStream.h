// Multimedia streaming in the shape the engine's second video player was
// written against: a DirectDraw object with system-memory surfaces, and a
// multimedia stream that reads a file into them one frame at a time on the
// caller's thread, its sound (when asked for) playing on its own. Both stand
// on the filter graph: the same file rules, decoding and sound output.
#pragma once

#include "Platform/Video/FilterGraph.h"
#include "Platform/Window/Window.h"

#include <memory>
#include <string>
#include <vector>

namespace plat::video {

constexpr HRESULT MS_S_ENDOFSTREAM = static_cast<HRESULT>(0x00040003u);
constexpr HRESULT MS_E_NOSTREAM = static_cast<HRESULT>(0x80040403u);
constexpr HRESULT MS_E_NOTINIT = static_cast<HRESULT>(0x80040407u);
constexpr HRESULT MS_E_NOTRUNNING = static_cast<HRESULT>(0x8004040Au);
constexpr HRESULT DDERR_INVALIDPARAMS = E_INVALIDARG;
constexpr HRESULT DDERR_OUTOFMEMORY = E_OUTOFMEMORY;
constexpr HRESULT DDERR_SURFACEBUSY = static_cast<HRESULT>(0x887601AEu);
constexpr HRESULT DDERR_NOTLOCKED = static_cast<HRESULT>(0x88760248u);

// DirectDraw.
constexpr DWORD DDSCL_NORMAL = 0x00000008;
constexpr DWORD DDSD_CAPS = 0x00000001;
constexpr DWORD DDSD_HEIGHT = 0x00000002;
constexpr DWORD DDSD_WIDTH = 0x00000004;
constexpr DWORD DDSD_PITCH = 0x00000008;
constexpr DWORD DDSD_PIXELFORMAT = 0x00001000;
constexpr DWORD DDSCAPS_OFFSCREENPLAIN = 0x00000040;
constexpr DWORD DDSCAPS_SYSTEMMEMORY = 0x00000800;
constexpr DWORD DDLOCK_WAIT = 0x00000001;

// Surfaces larger than this on a side are refused.
constexpr int MAX_SURFACE_SIDE = 8192;

struct DDPIXELFORMAT {
    DWORD dwRGBBitCount = 0;
    DWORD dwRBitMask = 0, dwGBitMask = 0, dwBBitMask = 0;
};

struct DDSURFACEDESC {
    DWORD dwFlags = 0;
    DWORD dwHeight = 0;
    DWORD dwWidth = 0;
    LONG lPitch = 0;
    void* lpSurface = nullptr;
    DWORD dwCaps = 0;
    DDPIXELFORMAT ddpfPixelFormat;
};

// A surface in system memory, rows top-down, X8R8G8B8 or R5G6B5.
class CDirectDrawSurface {
public:
    CDirectDrawSurface(int width, int height, D3DFORMAT format);
    // The whole surface; DDERR_SURFACEBUSY while it is locked.
    HRESULT Lock(const RECT* rect, DDSURFACEDESC* desc, DWORD flags, void* event);
    HRESULT Unlock(const RECT* rect);

    int Width() const { return m_width; }
    int Height() const { return m_height; }
    int Pitch() const { return m_pitch; }
    D3DFORMAT Format() const { return m_format; }

private:
    friend class CDirectDrawStreamSample;
    int m_width, m_height, m_pitch;
    D3DFORMAT m_format;
    std::vector<BYTE> m_bits;
    bool m_locked = false;
};

class CDirectDraw {
public:
    explicit CDirectDraw(D3DFORMAT displayFormat) : m_displayFormat(displayFormat) {}
    HRESULT SetCooperativeLevel(WindowHandle window, DWORD flags);
    // A system-memory surface of the description's size and pixel format
    // (the display's when the description names none).
    HRESULT CreateSurface(const DDSURFACEDESC* desc, std::shared_ptr<CDirectDrawSurface>& surface);
    D3DFORMAT GetDisplayFormat() const { return m_displayFormat; }
    // The pixel format block of a surface format.
    static DDPIXELFORMAT PixelFormatOf(D3DFORMAT format);

private:
    D3DFORMAT m_displayFormat;
};

// The display's format follows the colour depth the game runs at: 32 bits
// give X8R8G8B8, any other depth R5G6B5.
HRESULT DirectDrawCreate(int displayBitsPerPixel, std::unique_ptr<CDirectDraw>& directDraw);

// Multimedia streams.
enum STREAM_TYPE { STREAMTYPE_READ = 0, STREAMTYPE_WRITE = 1, STREAMTYPE_TRANSFORM = 2 };
enum STREAM_STATE { STREAMSTATE_STOP = 0, STREAMSTATE_RUN = 1 };
enum class MSPID { PrimaryVideo, PrimaryAudio };
constexpr DWORD AMMSF_ADDDEFAULTRENDERER = 0x00000001;
constexpr DWORD AMMSF_NOGRAPHTHREAD = 0x00000004;

class CMultiMediaStream;
class CDirectDrawStreamSample;

// The primary video stream: its format and the samples that receive frames.
class CDirectDrawMediaStream {
public:
    // The video's size in the DirectDraw object's display format, system memory.
    HRESULT GetFormat(DDSURFACEDESC* desc) const;
    // A sample that updates the rectangle of the surface (the whole surface
    // when rect is null) with the stream's frames.
    HRESULT CreateSample(std::shared_ptr<CDirectDrawSurface> surface, const RECT* rect, DWORD flags,
                         std::unique_ptr<CDirectDrawStreamSample>& sample);

private:
    friend class CMultiMediaStream;
    explicit CDirectDrawMediaStream(CMultiMediaStream* owner) : m_owner(owner) {}
    CMultiMediaStream* m_owner;
};

class CDirectDrawStreamSample {
public:
    // Decodes the next frame into the surface, waiting for its time (at most
    // one frame and 100 ms). S_OK, MS_S_ENDOFSTREAM at the end,
    // MS_E_NOTRUNNING while the stream is stopped.
    HRESULT Update(DWORD flags);

private:
    friend class CDirectDrawMediaStream;
    CDirectDrawStreamSample(CMultiMediaStream* owner, std::shared_ptr<CDirectDrawSurface> surface)
        : m_owner(owner), m_surface(std::move(surface))
    {
    }
    CMultiMediaStream* m_owner;
    std::shared_ptr<CDirectDrawSurface> m_surface;
};

// A stream reader over one file. Its media control, position and basic audio
// are its filter graph's. Without AMMSF_NOGRAPHTHREAD it would run frames on
// a thread of its own; this reader only pulls them, so the flag is taken as
// given. The sound of an audio stream with the default renderer plays on the
// graph's streaming thread.
class CMultiMediaStream {
public:
    ~CMultiMediaStream();

    HRESULT Initialize(STREAM_TYPE type, DWORD flags);
    // The primary video stream on a DirectDraw object (which must outlive
    // the stream), or the primary audio stream, which only plays with
    // AMMSF_ADDDEFAULTRENDERER.
    HRESULT AddMediaStream(CDirectDraw* directDraw, MSPID purpose, DWORD flags);
    // "Data\Video\..." and the like, under the filter graph's file rules. A
    // file without sound opens as a silent audio stream.
    HRESULT OpenFile(const std::string& dataPath, DWORD flags);
    // The video stream once a file is open; MS_E_NOSTREAM otherwise.
    HRESULT GetMediaStream(MSPID purpose, CDirectDrawMediaStream** stream);
    HRESULT GetFilterGraph(CFilterGraph** graph);
    HRESULT SetState(STREAM_STATE state);

private:
    friend HRESULT CreateMultiMediaStream(std::unique_ptr<CMultiMediaStream>& stream);
    friend class CDirectDrawMediaStream;
    friend class CDirectDrawStreamSample;
    CMultiMediaStream() = default;

    bool m_initialized = false;
    bool m_opened = false;
    bool m_running = false;
    CDirectDraw* m_directDraw = nullptr;
    bool m_video = false;
    bool m_sound = false;
    std::unique_ptr<CFilterGraph> m_graph;
    std::unique_ptr<CDirectDrawMediaStream> m_videoStream;
};

HRESULT CreateMultiMediaStream(std::unique_ptr<CMultiMediaStream>& stream);

} // namespace plat::video
