// The video side of the filter graph: media types as a renderer is offered
// them, reference-counted frame samples, and the base a video renderer of the
// engine derives from. The graph offers the decoder's own format first, then
// 24-bit RGB through its converter: rows padded to 4 bytes, bottom-up with a
// positive height (row 0 is the picture's bottom line).
#pragma once

#include "Platform/D3D9/D3D9Types.h"
#include "Platform/System/Types.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

namespace plat::video {

constexpr HRESULT E_NOTIMPL = static_cast<HRESULT>(0x80004001u);
constexpr HRESULT E_POINTER = static_cast<HRESULT>(0x80004003u);
constexpr HRESULT E_ABORT = static_cast<HRESULT>(0x80004004u);
constexpr HRESULT E_UNEXPECTED = static_cast<HRESULT>(0x8000FFFFu);
constexpr HRESULT VFW_E_NOT_FOUND = static_cast<HRESULT>(0x80040216u);
constexpr HRESULT VFW_E_CANNOT_RENDER = static_cast<HRESULT>(0x80040218u);
constexpr HRESULT VFW_E_TYPE_NOT_ACCEPTED = static_cast<HRESULT>(0x8004022Au);
constexpr HRESULT VFW_E_UNKNOWN_FILE_TYPE = static_cast<HRESULT>(0x80040240u);
constexpr HRESULT VFW_E_NO_AUDIO_HARDWARE = static_cast<HRESULT>(0x80040256u);
constexpr HRESULT VFW_S_AUDIO_NOT_RENDERED = static_cast<HRESULT>(0x00040258u);

enum class MediaMajorType { Unknown, Video, Audio };
// The subtypes the graph names; Other is any format it has no name for.
enum class MediaSubtype { Unknown, RGB24, RGB32, RGB565, YV12, I420, YUY2, Other };
enum class MediaFormatType { None, VideoInfo, WaveFormatEx };

struct BITMAPINFOHEADER {
    DWORD biSize = sizeof(BITMAPINFOHEADER);
    LONG biWidth = 0;
    LONG biHeight = 0;
    WORD biPlanes = 1;
    WORD biBitCount = 0;
    DWORD biCompression = 0;
    DWORD biSizeImage = 0;
    LONG biXPelsPerMeter = 0;
    LONG biYPelsPerMeter = 0;
    DWORD biClrUsed = 0;
    DWORD biClrImportant = 0;
};

struct VIDEOINFOHEADER {
    RECT rcSource{};
    RECT rcTarget{};
    DWORD dwBitRate = 0;
    DWORD dwBitErrorRate = 0;
    std::int64_t AvgTimePerFrame = 0; // 100 ns units
    BITMAPINFOHEADER bmiHeader;
};

struct AM_MEDIA_TYPE {
    MediaMajorType majortype = MediaMajorType::Unknown;
    MediaSubtype subtype = MediaSubtype::Unknown;
    MediaFormatType formattype = MediaFormatType::None;
    std::uint32_t cbFormat = 0;
    const BYTE* pbFormat = nullptr;
};

// One frame's bytes. Starts with one reference.
class CMediaSample {
public:
    explicit CMediaSample(std::size_t size) : m_data(size) {}
    CMediaSample(const CMediaSample&) = delete;
    CMediaSample& operator=(const CMediaSample&) = delete;

    void AddRef() { m_references.fetch_add(1, std::memory_order_relaxed); }
    void Release()
    {
        if (m_references.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
    }

    HRESULT GetPointer(BYTE** data)
    {
        if (!data) return E_INVALIDARG;
        *data = m_data.data();
        return S_OK;
    }
    long GetActualDataLength() const { return long(m_length); }
    void SetActualDataLength(std::size_t length) { m_length = std::min(length, m_data.size()); }
    std::size_t GetSize() const { return m_data.size(); }

private:
    ~CMediaSample() = default;
    std::atomic<int> m_references{1};
    std::vector<BYTE> m_data;
    std::size_t m_length = 0;
};

// What the engine's video renderers implement. The graph calls CheckMediaType
// and SetMediaType while it connects (on the thread that builds the graph),
// and DoRenderSample on its streaming thread for every frame whose time has
// come.
class CBaseVideoRenderer {
public:
    virtual ~CBaseVideoRenderer() = default;
    virtual HRESULT CheckMediaType(const AM_MEDIA_TYPE* type) = 0;
    virtual HRESULT SetMediaType(const AM_MEDIA_TYPE* type) = 0;
    virtual HRESULT DoRenderSample(CMediaSample* sample) = 0;
};

// Critical sections over a recursive mutex.
struct CRITICAL_SECTION {
    std::recursive_mutex mutex;
};
inline void InitializeCriticalSection(CRITICAL_SECTION*) {}
inline void EnterCriticalSection(CRITICAL_SECTION* section) { section->mutex.lock(); }
inline void LeaveCriticalSection(CRITICAL_SECTION* section) { section->mutex.unlock(); }
inline void DeleteCriticalSection(CRITICAL_SECTION*) {}

} // namespace plat::video
