/*
 * Implements DirectDraw surfaces as plain byte vectors and a multimedia stream that stands on a
 * CFilterGraph. The stream expects Initialize, then AddMediaStream, then OpenFile, then
 * SetState(STREAMSTATE_RUN). Initialize creates the graph. AddMediaStream records which streams
 * are wanted. OpenFile renders them through the graph and creates the video stream object. A
 * sample's Update then pulls one frame from the graph straight into its surface's bytes, at the
 * surface's pitch and format.
 */
#include "Platform/Video/MultiMediaStream.h"

#include <algorithm>

namespace plat::video {

namespace {

// X8R8G8B8 takes 4 bytes per pixel and every other format 2.
int BytesPerPixel(D3DFORMAT format)
{
    return format == D3DFMT_X8R8G8B8 ? 4 : 2;
}

} // namespace

// The pitch is rounded up to a multiple of 4: a 33-pixel R5G6B5 row takes 66 bytes and gets a
// pitch of 68. The vector value-initializes, so a new surface is zeroed.
CDirectDrawSurface::CDirectDrawSurface(int width, int height, D3DFORMAT format)
    : m_width(width), m_height(height), m_pitch((width * BytesPerPixel(format) + 3) & ~3), m_format(format),
      m_bits(std::size_t(m_pitch) * std::size_t(height))
{
}

// The rectangle, flags and event are ignored and the whole surface is handed out. Only one lock
// may be held at a time.
HRESULT CDirectDrawSurface::Lock(const RECT*, DDSURFACEDESC* desc, DWORD, void*)
{
    if (!desc) return DDERR_INVALIDPARAMS;
    if (m_locked) return DDERR_SURFACEBUSY;
    m_locked = true;
    desc->dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_PITCH | DDSD_PIXELFORMAT;
    desc->dwWidth = DWORD(m_width);
    desc->dwHeight = DWORD(m_height);
    desc->lPitch = m_pitch;
    desc->lpSurface = m_bits.data();
    desc->dwCaps = DDSCAPS_OFFSCREENPLAIN | DDSCAPS_SYSTEMMEMORY;
    desc->ddpfPixelFormat = CDirectDraw::PixelFormatOf(m_format);
    return S_OK;
}

HRESULT CDirectDrawSurface::Unlock(const RECT*)
{
    if (!m_locked) return DDERR_NOTLOCKED;
    m_locked = false;
    return S_OK;
}

// Any format other than X8R8G8B8 is described as R5G6B5, with masks 5-6-5 from the top bit.
DDPIXELFORMAT CDirectDraw::PixelFormatOf(D3DFORMAT format)
{
    DDPIXELFORMAT pixel;
    if (format == D3DFMT_X8R8G8B8) {
        pixel.dwRGBBitCount = 32;
        pixel.dwRBitMask = 0xFF0000, pixel.dwGBitMask = 0xFF00, pixel.dwBBitMask = 0xFF;
    } else {
        pixel.dwRGBBitCount = 16;
        pixel.dwRBitMask = 0xF800, pixel.dwGBitMask = 0x07E0, pixel.dwBBitMask = 0x001F;
    }
    return pixel;
}

HRESULT CDirectDraw::SetCooperativeLevel(WindowHandle, DWORD)
{
    // Nothing here takes the screen: surfaces live in system memory.
    return S_OK;
}

HRESULT CDirectDraw::CreateSurface(const DDSURFACEDESC* desc, std::shared_ptr<CDirectDrawSurface>& surface)
{
    // Cleared first, so every failure leaves surface null.
    surface.reset();
    if (!desc || !(desc->dwFlags & DDSD_WIDTH) || !(desc->dwFlags & DDSD_HEIGHT)) return DDERR_INVALIDPARAMS;
    if (desc->dwWidth == 0 || desc->dwHeight == 0) return DDERR_INVALIDPARAMS;
    // Sides above MAX_SURFACE_SIDE are reported as out of memory, not as invalid.
    if (desc->dwWidth > DWORD(MAX_SURFACE_SIDE) || desc->dwHeight > DWORD(MAX_SURFACE_SIDE)) return DDERR_OUTOFMEMORY;
    D3DFORMAT format = m_displayFormat;
    // A named pixel format must be 32 or 16 bits. Masks are not checked.
    if (desc->dwFlags & DDSD_PIXELFORMAT) {
        if (desc->ddpfPixelFormat.dwRGBBitCount == 32)
            format = D3DFMT_X8R8G8B8;
        else if (desc->ddpfPixelFormat.dwRGBBitCount == 16)
            format = D3DFMT_R5G6B5;
        else
            return DDERR_INVALIDPARAMS;
    }
    surface = std::make_shared<CDirectDrawSurface>(int(desc->dwWidth), int(desc->dwHeight), format);
    return S_OK;
}

HRESULT DirectDrawCreate(int displayBitsPerPixel, std::unique_ptr<CDirectDraw>& directDraw)
{
    // Any depth other than 32 gives R5G6B5.
    directDraw = std::make_unique<CDirectDraw>(displayBitsPerPixel == 32 ? D3DFMT_X8R8G8B8 : D3DFMT_R5G6B5);
    return S_OK;
}

HRESULT CDirectDrawMediaStream::GetFormat(DDSURFACEDESC* desc) const
{
    if (!desc) return E_POINTER;
    int width = 0, height = 0;
    double frame = 0;
    const HRESULT hr = m_owner->m_graph->GetVideoFormat(&width, &height, &frame);
    // Any failure of the graph to give a video format becomes MS_E_NOSTREAM.
    if (FAILED(hr)) return MS_E_NOSTREAM;
    *desc = DDSURFACEDESC{};
    desc->dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_PIXELFORMAT;
    desc->dwWidth = DWORD(width);
    desc->dwHeight = DWORD(height);
    desc->dwCaps = DDSCAPS_OFFSCREENPLAIN | DDSCAPS_SYSTEMMEMORY;
    desc->ddpfPixelFormat = CDirectDraw::PixelFormatOf(m_owner->m_directDraw->GetDisplayFormat());
    return S_OK;
}

// The rectangle must be null or exactly 0,0,width,height. The surface may be larger than the video
// but not smaller.
HRESULT CDirectDrawMediaStream::CreateSample(std::shared_ptr<CDirectDrawSurface> surface, const RECT* rect, DWORD,
                                             std::unique_ptr<CDirectDrawStreamSample>& sample)
{
    sample.reset();
    if (!surface) return E_POINTER;
    int width = 0, height = 0;
    double frame = 0;
    if (FAILED(m_owner->m_graph->GetVideoFormat(&width, &height, &frame))) return MS_E_NOSTREAM;
    // The frame fills the rectangle at the video's own size.
    if (rect && (rect->left != 0 || rect->top != 0 || rect->right != width || rect->bottom != height))
        return E_INVALIDARG;
    if (surface->Width() < width || surface->Height() < height) return E_INVALIDARG;
    sample.reset(new CDirectDrawStreamSample(m_owner, std::move(surface)));
    return S_OK;
}

HRESULT CDirectDrawStreamSample::Update(DWORD)
{
    if (!m_owner->m_running) return MS_E_NOTRUNNING;
    // Refused while locked, because the frame is written straight into m_bits.
    if (m_surface->m_locked) return DDERR_SURFACEBUSY;
    const HRESULT hr = m_owner->m_graph->PullVideoFrame(m_surface->m_bits.data(), m_surface->m_pitch,
                                                        m_surface->m_format);
    // The graph's S_FALSE marks the end. Other results pass through unchanged.
    if (hr == S_FALSE) return MS_S_ENDOFSTREAM;
    return hr;
}

CMultiMediaStream::~CMultiMediaStream() = default;

HRESULT CreateMultiMediaStream(std::unique_ptr<CMultiMediaStream>& stream)
{
    stream.reset(new CMultiMediaStream());
    return S_OK;
}

HRESULT CMultiMediaStream::Initialize(STREAM_TYPE type, DWORD)
{
    if (type != STREAMTYPE_READ) return E_NOTIMPL;
    // A second Initialize is refused. The flag is set only once the graph exists.
    if (m_initialized) return E_UNEXPECTED;
    const HRESULT hr = CreateFilterGraph(m_graph);
    if (FAILED(hr)) return hr;
    m_initialized = true;
    return S_OK;
}

// Allowed only between Initialize and OpenFile, with each stream once. Any purpose other than
// PrimaryVideo is taken as audio.
HRESULT CMultiMediaStream::AddMediaStream(CDirectDraw* directDraw, MSPID purpose, DWORD flags)
{
    if (!m_initialized) return MS_E_NOTINIT;
    if (m_opened) return E_UNEXPECTED;
    if (purpose == MSPID::PrimaryVideo) {
        if (!directDraw) return E_POINTER;
        if (m_video) return E_UNEXPECTED;
        m_directDraw = directDraw;
        m_video = true;
        return S_OK;
    }
    if (m_sound) return E_UNEXPECTED;
    m_sound = (flags & AMMSF_ADDDEFAULTRENDERER) != 0;
    return S_OK;
}

HRESULT CMultiMediaStream::OpenFile(const std::string& dataPath, DWORD)
{
    if (!m_initialized) return MS_E_NOTINIT;
    if (m_opened) return E_UNEXPECTED;
    // The graph is asked for just the streams that were added.
    const HRESULT hr = m_graph->RenderStreams(dataPath, m_video, m_sound);
    if (FAILED(hr)) return hr;
    m_opened = true;
    // The video stream object exists only when video was added and the file opened.
    if (m_video) m_videoStream.reset(new CDirectDrawMediaStream(this));
    return hr;
}

HRESULT CMultiMediaStream::GetMediaStream(MSPID purpose, CDirectDrawMediaStream** stream)
{
    if (!stream) return E_POINTER;
    *stream = nullptr;
    // Only the video stream is ever returned.
    if (purpose != MSPID::PrimaryVideo || !m_videoStream) return MS_E_NOSTREAM;
    *stream = m_videoStream.get();
    return S_OK;
}

HRESULT CMultiMediaStream::GetFilterGraph(CFilterGraph** graph)
{
    if (!graph) return E_POINTER;
    *graph = m_initialized ? m_graph.get() : nullptr;
    return m_initialized ? S_OK : MS_E_NOTINIT;
}

HRESULT CMultiMediaStream::SetState(STREAM_STATE state)
{
    if (!m_initialized) return MS_E_NOTINIT;
    // Any state other than run stops the graph.
    const HRESULT hr = state == STREAMSTATE_RUN ? m_graph->Run() : m_graph->Stop();
    // Running is recorded only after a file is open, so Update before OpenFile still reports
    // MS_E_NOTRUNNING.
    if (SUCCEEDED(hr)) m_running = state == STREAMSTATE_RUN && m_opened;
    return hr;
}

} // namespace plat::video
