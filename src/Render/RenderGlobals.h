// What every render resource needs of the renderer: the device to create on,
// the display size the perspective cameras take their aspect ratio from, and
// the log line of a failed device call. The renderer publishes the device and
// the display size when it creates its device.
#pragma once

#include "Platform/System/Types.h"

#include <string>
#include <string_view>

namespace plat {
class CDevice;
}

// Null until the renderer has a device (and again after it released it).
plat::CDevice* GetRenderDevice();
void SetRenderDevice(plat::CDevice* device);

struct SPDisplaySize {
    int width;
    int height;
};
// The configured screen size until the renderer sets its own.
SPDisplaySize GetDisplaySize();
void SetDisplaySize(int width, int height);

// The diffuse colour every vertex read from a mesh stream or an animation
// frame gets. Opaque white until the render-object loader sets it.
DWORD GetDefaultVertexColor();
void SetDefaultVertexColor(DWORD color);

// Whether a file name taken from data (model descriptions, weapons.dat) may
// be looked up under its data folder: subfolders are fine, but no ".."
// component, no root and no drive prefix.
bool IsDataFileName(const std::string& name);

// "DXError if <file> on line <line>" with the error's name and a description,
// to the log sink.
void LogDXError(const char* file, int line, HRESULT hr, const char* description);
#define KV_LOG_DXERROR(hr, description) LogDXError(__FILE__, __LINE__, (hr), (description))
// The same line for a result of the media layer, with its name and meaning.
void LogMediaError(const char* file, int line, HRESULT hr);
#define KV_LOG_MEDIA_ERROR(hr) LogMediaError(__FILE__, __LINE__, (hr))
// A media file (music, video) the media layer could not open, told under the
// data trace as a needed file: not found when the path leads to no file,
// otherwise not read, with the meaning of hr.
void TraceMediaFile(const std::string& path, HRESULT hr, std::string_view standIn);
