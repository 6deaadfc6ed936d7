// The graphics adapter: what the display and the GL driver can do, and the
// factory of the device. Every capability and failure the game reacts to can
// be replaced through a capability profile, so those paths run headless.
#pragma once

#include "Platform/D3D9/D3D9Types.h"

#include <optional>
#include <utility>
#include <vector>

namespace plat {

class CDevice;

// Overrides of what the adapter and the device report. An unset field means
// "as the machine has it".
struct CapabilityProfile {
    bool noDirect3D = false;            // the factory returns null
    HRESULT createDeviceFailure = S_OK; // CreateDevice fails with this
    HRESULT resetFailure = S_OK;        // Reset fails with this
    bool deviceLost = false;            // the device reports itself lost
    bool noA1R5G5B5 = false;            // the 16-bit display format is refused
    bool noDxt5 = false;                // DXT5 textures are refused
    bool noS3tc = false;                // the driver lacks S3TC: DXT levels are decoded on upload
    bool noClipControl = false;         // the driver lacks clip control: programs remap depth themselves
    bool pow2Textures = false;          // the caps ask for power-of-two texture sizes
    std::optional<DWORD> maxAnisotropy;
    std::optional<DWORD> multisampleLevels;                  // quality levels of NONMASKABLE; 0 = none
    std::optional<std::vector<D3DDISPLAYMODE>> displayModes; // the display's own list
    std::optional<DWORD> pixelShaderVersion;
    std::optional<std::pair<int, int>> desktopSize;
};

void SetCapabilityProfile(const CapabilityProfile& profile);
const CapabilityProfile& GetCapabilityProfile();

// The desktop's size: the profile's when it names one, else the first
// display's (0 x 0 when there is no display).
std::pair<int, int> DesktopSize();

// Installs a profile for a scope and puts the previous one back.
class ScopedCapabilityProfile {
public:
    explicit ScopedCapabilityProfile(const CapabilityProfile& profile);
    ~ScopedCapabilityProfile();
    ScopedCapabilityProfile(const ScopedCapabilityProfile&) = delete;
    ScopedCapabilityProfile& operator=(const ScopedCapabilityProfile&) = delete;

private:
    CapabilityProfile m_previous;
};

// The limits of the GL driver, measured once on a hidden context.
struct GlLimits {
    bool valid = false;
    int maxSamples = 0;
    float maxAnisotropy = 1.0f;
    int maxTextureSize = 2048;
    bool s3tc = false;
    bool clipControl = false;
};
const GlLimits& QueryGlLimits();

// Samples a NONMASKABLE quality level asks for: 2^(q+1), capped by the driver.
int SamplesForQuality(DWORD quality);

class CDirect3D {
public:
    CDirect3D() = default;
    ~CDirect3D() = default;
    CDirect3D(const CDirect3D&) = delete;
    CDirect3D& operator=(const CDirect3D&) = delete;

    void AddRef() { ++m_refs; }
    UINT Release();

    UINT GetAdapterCount() const { return 1; }
    HRESULT CheckDeviceType(UINT adapter, D3DDEVTYPE type, D3DFORMAT displayFormat,
                            D3DFORMAT backBufferFormat, BOOL windowed) const;
    HRESULT CheckDeviceMultiSampleType(UINT adapter, D3DDEVTYPE type, D3DFORMAT surfaceFormat, BOOL windowed,
                                       D3DMULTISAMPLE_TYPE multiSample, DWORD* qualityLevels) const;
    HRESULT CheckDeviceFormat(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat, DWORD usage,
                              D3DRESOURCETYPE resourceType, D3DFORMAT checkFormat) const;
    HRESULT GetDeviceCaps(UINT adapter, D3DDEVTYPE type, D3DCAPS9* caps) const;
    // The display's modes and the standard sizes that fit the desktop, from
    // the smallest up (by width, then height, then refresh rate).
    UINT GetAdapterModeCount(UINT adapter, D3DFORMAT format) const;
    HRESULT EnumAdapterModes(UINT adapter, D3DFORMAT format, UINT mode, D3DDISPLAYMODE* out) const;
    HRESULT GetAdapterDisplayMode(UINT adapter, D3DDISPLAYMODE* out) const;

    // Creates the device on the window's GL context. The present parameters
    // are copied; zero back-buffer sizes take the window's client size.
    HRESULT CreateDevice(UINT adapter, D3DDEVTYPE type, WindowHandle focusWindow, DWORD behaviorFlags,
                         D3DPRESENT_PARAMETERS* params, CDevice** device);

private:
    std::vector<D3DDISPLAYMODE> Modes(D3DFORMAT format) const;

    UINT m_refs = 1;
};

// Null when there is no display to draw on (or the profile says so), or when
// the version is not the one the engine was built against.
CDirect3D* Direct3DCreate(UINT sdkVersion);

} // namespace plat
