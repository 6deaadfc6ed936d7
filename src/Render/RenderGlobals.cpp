/*
 * Holds the renderer's process-wide settings in file-local variables behind getters and setters,
 * writes device and media errors to the log, and checks file names taken from data. The display
 * size falls back to the configured screen size until SetDisplaySize is first called. After that
 * call nothing returns to the fallback.
 */
#include "Render/RenderGlobals.h"

#include "Core/Log.h"
#include "Core/PDatorManager.h"
#include "Platform/D3D9/D3D9Types.h"
#include "Platform/System/FileSystem.h"
#include "Platform/System/Trace.h"
#include "Platform/Video/FilterGraph.h"

namespace {

plat::CDevice* g_pRenderDevice = nullptr;
bool g_bDisplaySizeSet = false;
SPDisplaySize g_displaySize{0, 0};
DWORD g_defaultVertexColor = 0xFFFFFFFFu;

} // namespace

plat::CDevice* GetRenderDevice()
{
    return g_pRenderDevice;
}

void SetRenderDevice(plat::CDevice* device)
{
    g_pRenderDevice = device;
}

SPDisplaySize GetDisplaySize()
{
    if (g_bDisplaySizeSet) return g_displaySize;
    const SPScreenSize screen = GetEffectiveScreenSize();
    return {screen.width, screen.height};
}

void SetDisplaySize(int width, int height)
{
    g_displaySize = {width, height};
    g_bDisplaySizeSet = true;
}

DWORD GetDefaultVertexColor()
{
    return g_defaultVertexColor;
}

void SetDefaultVertexColor(DWORD color)
{
    g_defaultVertexColor = color;
}

void LogDXError(const char* file, int line, HRESULT hr, const char* description)
{
    LogPrint(GetLogStream(), "DXError if %s on line %d\n%s\n%s\n", file, line, plat::D3DErrorName(hr),
             description ? description : "");
}

void LogMediaError(const char* file, int line, HRESULT hr)
{
    LogPrint(GetLogStream(), "DXError if %s on line %d\n%s\n%s\n", file, line, plat::video::MediaErrorName(hr),
             plat::video::MediaErrorDescription(hr));
}

void TraceMediaFile(const std::string& path, HRESULT hr, std::string_view standIn)
{
    // A description is passed only when the path resolves to a file, so an empty one marks the
    // file as not found.
    plat::TraceMissingFile(path, plat::ResolvePath(path) ? plat::video::MediaErrorDescription(hr) : "", standIn);
}

namespace {

bool RefuseDataFileName(const std::string& name)
{
    if (!name.empty() && plat::Tracing(plat::kTraceFiles))
        plat::TraceLine(plat::kTraceFiles, name, "refused: a data file name must stay below its data folder");
    // The result is always false, so callers can return this call directly as their refusal.
    return false;
}

} // namespace

bool IsDataFileName(const std::string& name)
{
    if (name.empty() || name[0] == '\\' || name[0] == '/' || name.find(':') != std::string::npos)
        return RefuseDataFileName(name);
    std::size_t start = 0;
    // The loop compares each component between separators with "..", including an empty last one
    // after a trailing separator. "a/../b" is refused, but "a..b/c" passes, because only a whole
    // component of ".." counts.
    while (start <= name.size()) {
        std::size_t end = name.find_first_of("\\/", start);
        if (end == std::string::npos) end = name.size();
        if (name.compare(start, end - start, "..") == 0) return RefuseDataFileName(name);
        start = end + 1;
    }
    return true;
}
