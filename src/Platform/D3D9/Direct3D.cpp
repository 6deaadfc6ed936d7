/*
 * Implements the Direct3D 9 adapter object on top of SDL and OpenGL, for a single HAL adapter 0.
 * It answers capability, format and display-mode queries and hands device creation to CDevice. A
 * process-wide CapabilityProfile, set directly or for a scope, can override single answers: each
 * query checks the profile's optional fields before it falls back to measured values. OpenGL
 * limits come from a throwaway hidden window and context, measured once on first use, so later
 * queries never touch GL again.
 */
#include "Platform/D3D9/Direct3D.h"

#include "Platform/D3D9/Device.h"
#include "Platform/Window/SdlWindow.h"
#include "Platform/Window/Window.h"

#include <SDL2/SDL.h>
#include <epoxy/gl.h>

#include <algorithm>
#include <tuple>

namespace plat {

namespace {

// A function-local static, built on first use and shared by every query, by the setters and by
// ScopedCapabilityProfile.
CapabilityProfile& Profile()
{
    static CapabilityProfile profile;
    return profile;
}

// Formats a back buffer may have: everything renders 32-bit underneath, so
// the 16-bit ones start as well.
bool IsBackBufferFormat(D3DFORMAT f)
{
    return f == D3DFMT_A8R8G8B8 || f == D3DFMT_X8R8G8B8 || f == D3DFMT_R5G6B5 || f == D3DFMT_A1R5G5B5;
}

bool IsTextureFormat(D3DFORMAT f)
{
    switch (f) {
    case D3DFMT_A8R8G8B8:
    case D3DFMT_X8R8G8B8:
    case D3DFMT_R5G6B5:
    case D3DFMT_A1R5G5B5:
    case D3DFMT_X1R5G5B5:
    case D3DFMT_A4R4G4B4:
    case D3DFMT_L8:
    case D3DFMT_A8:
    case D3DFMT_A8L8:
    case D3DFMT_DXT1:
    case D3DFMT_DXT3:
    case D3DFMT_DXT5:
        return true;
    default:
        return false;
    }
}

// Creates a hidden 16x16 GL window and context only to read limits. Before deleting its own
// context it makes the caller's previous window and context current again, so a context the caller
// had bound stays bound. If video setup, the window or the context fails, the limits come back
// default-constructed and valid is not set.
GlLimits MeasureGl()
{
    GlLimits limits;
    if (!InitVideo()) return limits;
    SetGlAttributes();
    SDL_Window* window = SDL_CreateWindow("", 0, 0, 16, 16, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    if (!window) return limits;
    SDL_Window* previousWindow = SDL_GL_GetCurrentWindow();
    SDL_GLContext previousContext = SDL_GL_GetCurrentContext();
    SDL_GLContext context = SDL_GL_CreateContext(window);
    if (context) {
        limits.valid = true;
        glGetIntegerv(GL_MAX_SAMPLES, &limits.maxSamples);
        glGetIntegerv(GL_MAX_TEXTURE_SIZE, &limits.maxTextureSize);
        // Anisotropy is queried only when one of the two extensions is present; otherwise
        // maxAnisotropy keeps its default.
        if (epoxy_has_gl_extension("GL_EXT_texture_filter_anisotropic") ||
            epoxy_has_gl_extension("GL_ARB_texture_filter_anisotropic"))
            glGetFloatv(GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT, &limits.maxAnisotropy);
        limits.s3tc = epoxy_has_gl_extension("GL_EXT_texture_compression_s3tc");
        // Clip control is core from GL 4.5 on; epoxy reports the version as major*10+minor, so 45
        // means 4.5.
        limits.clipControl = epoxy_gl_version() >= 45 || epoxy_has_gl_extension("GL_ARB_clip_control");
        SDL_GL_MakeCurrent(previousWindow, previousContext);
        SDL_GL_DeleteContext(context);
    }
    SDL_DestroyWindow(window);
    return limits;
}

} // namespace

void SetCapabilityProfile(const CapabilityProfile& profile)
{
    Profile() = profile;
}
const CapabilityProfile& GetCapabilityProfile()
{
    return Profile();
}

std::pair<int, int> DesktopSize()
{
    if (Profile().desktopSize) return *Profile().desktopSize;
    return {GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
}

// Saves the current profile and installs the new one; the destructor puts the saved copy back.
// Nested scopes therefore unwind in reverse order, and any SetCapabilityProfile call made inside
// the scope is undone when the scope ends.
ScopedCapabilityProfile::ScopedCapabilityProfile(const CapabilityProfile& profile) : m_previous(Profile())
{
    Profile() = profile;
}
ScopedCapabilityProfile::~ScopedCapabilityProfile()
{
    Profile() = m_previous;
}

// Measured at most once per process, on the first call, and never refreshed; C++11 guarantees the
// static is initialised only once, even with concurrent first calls.
const GlLimits& QueryGlLimits()
{
    static const GlLimits limits = MeasureGl();
    return limits;
}

// Counts how many times the sample maximum halves before it reaches 1. For example, maxSamples 8
// gives 8, 4, 2, so 3 levels, and a maximum of 1 or less gives 0. A profile value replaces the
// count.
static DWORD QualityLevels()
{
    if (Profile().multisampleLevels) return *Profile().multisampleLevels;
    DWORD levels = 0;
    for (int s = QueryGlLimits().maxSamples; s > 1; s >>= 1)
        ++levels;
    return levels;
}

// Maps a quality index q to 2^(q+1) samples, with q clamped to 5, then caps the result at the
// driver maximum, treated as at least 1. Quality 0 gives 2 and quality 2 gives 8, but with
// maxSamples 4, quality 2 gives 4.
int SamplesForQuality(DWORD quality)
{
    const int cap = std::max(QueryGlLimits().maxSamples, 1);
    const DWORD q = std::min<DWORD>(quality, 5);
    return std::min(1 << (q + 1), cap);
}

// Deletes the object when the count reaches zero; the caller must not touch it after a return of
// 0.
UINT CDirect3D::Release()
{
    const UINT left = --m_refs;
    if (left == 0) delete this;
    return left;
}

HRESULT CDirect3D::CheckDeviceType(UINT adapter, D3DDEVTYPE type, D3DFORMAT displayFormat,
                                   D3DFORMAT backBufferFormat, BOOL) const
{
    if (adapter != 0) return D3DERR_INVALIDCALL;
    if (type != D3DDEVTYPE_HAL) return D3DERR_NOTAVAILABLE;
    // The display format and the back-buffer format must each be one of the four back-buffer
    // formats, and the profile can refuse A1R5G5B5; the windowed flag is ignored.
    for (D3DFORMAT f : {displayFormat, backBufferFormat}) {
        if (!IsBackBufferFormat(f)) return D3DERR_NOTAVAILABLE;
        if (f == D3DFMT_A1R5G5B5 && Profile().noA1R5G5B5) return D3DERR_NOTAVAILABLE;
    }
    return D3D_OK;
}

HRESULT CDirect3D::CheckDeviceMultiSampleType(UINT adapter, D3DDEVTYPE type, D3DFORMAT surfaceFormat, BOOL,
                                              D3DMULTISAMPLE_TYPE multiSample, DWORD* qualityLevels) const
{
    // Cleared before any check, so a failing call still leaves 0 in qualityLevels.
    if (qualityLevels) *qualityLevels = 0;
    if (adapter != 0) return D3DERR_INVALIDCALL;
    if (type != D3DDEVTYPE_HAL || !IsBackBufferFormat(surfaceFormat)) return D3DERR_NOTAVAILABLE;
    // For a sample count N, the check below accepts any N up to 2^levels; for example, levels 3
    // accepts 2 to 8 samples and refuses 16.
    const DWORD levels = QualityLevels();
    switch (multiSample) {
    case D3DMULTISAMPLE_NONE:
        if (qualityLevels) *qualityLevels = 1;
        return D3D_OK;
    case D3DMULTISAMPLE_NONMASKABLE:
        // Non-maskable multisampling reports one quality level per available doubling, and is
        // refused when the driver cannot multisample at all.
        if (levels == 0) return D3DERR_NOTAVAILABLE;
        if (qualityLevels) *qualityLevels = levels;
        return D3D_OK;
    default:
        // N samples: available when the driver has that many (levels count doublings).
        if (multiSample > 16 || levels == 0 || (1u << levels) < DWORD(multiSample))
            return D3DERR_NOTAVAILABLE;
        if (qualityLevels) *qualityLevels = 1;
        return D3D_OK;
    }
}

HRESULT CDirect3D::CheckDeviceFormat(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat, DWORD usage,
                                     D3DRESOURCETYPE resourceType, D3DFORMAT checkFormat) const
{
    if (adapter != 0) return D3DERR_INVALIDCALL;
    if (type != D3DDEVTYPE_HAL || !IsBackBufferFormat(adapterFormat)) return D3DERR_NOTAVAILABLE;
    // Usage flags are checked in order, depth-stencil first and then render target, and either one
    // decides the result alone. Depth formats are offered only as surfaces, and render targets
    // only in the two 32-bit formats, whatever the resource type.
    if (usage & D3DUSAGE_DEPTHSTENCIL)
        return (resourceType == D3DRTYPE_SURFACE &&
                (checkFormat == D3DFMT_D16 || checkFormat == D3DFMT_D24S8 || checkFormat == D3DFMT_D24X8))
                   ? D3D_OK
                   : D3DERR_NOTAVAILABLE;
    if (usage & D3DUSAGE_RENDERTARGET)
        return (checkFormat == D3DFMT_A8R8G8B8 || checkFormat == D3DFMT_X8R8G8B8) ? D3D_OK
                                                                                  : D3DERR_NOTAVAILABLE;
    // Other resources must be a texture, cube texture or surface; the profile can then refuse DXT5
    // before the format list is consulted.
    if (resourceType != D3DRTYPE_TEXTURE && resourceType != D3DRTYPE_CUBETEXTURE &&
        resourceType != D3DRTYPE_SURFACE)
        return D3DERR_NOTAVAILABLE;
    if (checkFormat == D3DFMT_DXT5 && Profile().noDxt5) return D3DERR_NOTAVAILABLE;
    return IsTextureFormat(checkFormat) ? D3D_OK : D3DERR_NOTAVAILABLE;
}

HRESULT CDirect3D::GetDeviceCaps(UINT adapter, D3DDEVTYPE type, D3DCAPS9* caps) const
{
    if (!caps || adapter != 0) return D3DERR_INVALIDCALL;
    if (type != D3DDEVTYPE_HAL) return D3DERR_NOTAVAILABLE;
    const GlLimits& gl = QueryGlLimits();
    *caps = D3DCAPS9{};
    // The caps were zeroed first, so every field not set below reports 0, meaning no capability.
    caps->DeviceType = D3DDEVTYPE_HAL;
    caps->AdapterOrdinal = 0;
    caps->MaxTextureWidth = caps->MaxTextureHeight = DWORD(gl.maxTextureSize);
    // A profile value wins; otherwise GL's float maximum is truncated, so 16.0 gives 16.
    caps->MaxAnisotropy = Profile().maxAnisotropy ? *Profile().maxAnisotropy : DWORD(gl.maxAnisotropy);
    caps->MaxActiveLights = kMaxActiveLights;
    caps->MaxTextureBlendStages = kTextureStageCount;
    caps->MaxSimultaneousTextures = kTextureStageCount;
    caps->MaxPrimitiveCount = 0xFFFFF;
    caps->MaxVertexIndex = 0xFFFFFF;
    caps->MaxStreams = 1;
    caps->NumSimultaneousRTs = 1;
    caps->VertexShaderVersion = D3DVS_VERSION(2, 0);
    caps->PixelShaderVersion =
        Profile().pixelShaderVersion ? *Profile().pixelShaderVersion : D3DPS_VERSION(2, 0);
    // Power-of-two textures are required only when the profile says so; otherwise TextureCaps
    // stays 0.
    caps->TextureCaps = Profile().pow2Textures ? D3DPTEXTURECAPS_POW2 : 0;
    return D3D_OK;
}

std::vector<D3DDISPLAYMODE> CDirect3D::Modes(D3DFORMAT format) const
{
    // Every format the adapter accepts for full screen has the display's
    // modes: the settings probe lists the modes of the first format that
    // passes, and with alpha formats passing, they must not come up empty.
    std::vector<D3DDISPLAYMODE> modes;
    // A format outside the back-buffer set yields an empty list, which GetAdapterModeCount reports
    // as 0.
    if (!IsBackBufferFormat(format)) return modes;
    // A profile list replaces the SDL query entirely. SDL modes with a non-positive size are
    // dropped, while duplicates from SDL are kept.
    if (Profile().displayModes) {
        modes = *Profile().displayModes;
    } else {
        const int count = SDL_GetNumDisplayModes(0);
        for (int i = 0; i < count; ++i) {
            SDL_DisplayMode m;
            if (SDL_GetDisplayMode(0, i, &m) == 0 && m.w > 0 && m.h > 0)
                modes.push_back({UINT(m.w), UINT(m.h), UINT(m.refresh_rate), format});
        }
    }
    const auto [desktopW, desktopH] = DesktopSize();
    // The standard sizes are offered wherever they fit, so the usual choices
    // exist even on a display that lists only its native mode.
    static constexpr UINT kStandard[][2] = {{640, 480}, {800, 600}, {1024, 768}, {1280, 1024}};
    // Example: a 1024x768 desktop that lists only 1024x768@60 gains 640x480 and 800x600 at refresh
    // 0. 1024x768 is already listed and 1280x1024 does not fit, so the sorted list is 640x480@0,
    // 800x600@0, 1024x768@60.
    for (const auto& s : kStandard) {
        if (int(s[0]) > desktopW || int(s[1]) > desktopH) continue;
        const bool listed = std::any_of(modes.begin(), modes.end(), [&](const D3DDISPLAYMODE& m) {
            return m.Width == s[0] && m.Height == s[1];
        });
        if (!listed) modes.push_back({s[0], s[1], 0, format});
    }
    // The requested format is stamped on every mode, including the modes that came from the
    // profile.
    for (D3DDISPLAYMODE& m : modes)
        m.Format = format;
    // From the smallest up, by width, height and refresh rate, as adapters
    // list them: the first mode is the cheapest one (the display itself lists
    // its largest first).
    std::stable_sort(modes.begin(), modes.end(), [](const D3DDISPLAYMODE& a, const D3DDISPLAYMODE& b) {
        // The sort is stable, so equal entries keep their listed order.
        return std::tie(a.Width, a.Height, a.RefreshRate) < std::tie(b.Width, b.Height, b.RefreshRate);
    });
    return modes;
}

// The list is rebuilt on each call, as it is in EnumAdapterModes, so an index taken from this
// count matches only while the display modes and the profile stay unchanged.
UINT CDirect3D::GetAdapterModeCount(UINT adapter, D3DFORMAT format) const
{
    return adapter == 0 ? UINT(Modes(format).size()) : 0;
}

HRESULT CDirect3D::EnumAdapterModes(UINT adapter, D3DFORMAT format, UINT mode, D3DDISPLAYMODE* out) const
{
    if (adapter != 0 || !out || !IsBackBufferFormat(format)) return D3DERR_INVALIDCALL;
    const std::vector<D3DDISPLAYMODE> modes = Modes(format);
    if (mode >= modes.size()) return D3DERR_INVALIDCALL;
    *out = modes[mode];
    return D3D_OK;
}

// Reports SDL's desktop mode for display 0, always labelled X8R8G8B8 whatever SDL's own pixel
// format is.
HRESULT CDirect3D::GetAdapterDisplayMode(UINT adapter, D3DDISPLAYMODE* out) const
{
    if (adapter != 0 || !out) return D3DERR_INVALIDCALL;
    SDL_DisplayMode m{};
    if (SDL_GetDesktopDisplayMode(0, &m) != 0) return D3DERR_NOTAVAILABLE;
    *out = {UINT(m.w), UINT(m.h), UINT(m.refresh_rate), D3DFMT_X8R8G8B8};
    return D3D_OK;
}

HRESULT CDirect3D::CreateDevice(UINT adapter, D3DDEVTYPE type, WindowHandle focusWindow, DWORD,
                                D3DPRESENT_PARAMETERS* params, CDevice** device)
{
    // *device is set to null before the remaining checks, so each failure returned here leaves it
    // null.
    if (!device) return D3DERR_INVALIDCALL;
    *device = nullptr;
    if (adapter != 0 || !params) return D3DERR_INVALIDCALL;
    if (type != D3DDEVTYPE_HAL) return D3DERR_NOTAVAILABLE;
    // A failure code in the profile is returned as it is, before any device is made.
    if (FAILED(Profile().createDeviceFailure)) return Profile().createDeviceFailure;
    return CDevice::Create(focusWindow, *params, device);
}

CDirect3D* Direct3DCreate(UINT sdkVersion)
{
    // Returns null on an SDK version mismatch, when the profile disables Direct3D, or when video
    // setup fails.
    if (sdkVersion != D3D_SDK_VERSION || Profile().noDirect3D || !InitVideo()) return nullptr;
    return new CDirect3D;
}

} // namespace plat
