/*
 * Implements a Direct3D 9 style device on OpenGL through SDL. Create validates the present
 * parameters, makes a GL context, and generates the shared GL objects: a VAO, four framebuffers,
 * per-stage samplers and stream buffers. It then builds the back buffer and the optional automatic
 * depth-stencil as renderbuffer surfaces. Setters mostly record state and raise dirty flags in
 * m_gl, which BindTargets and the draw path consume later; FullDirty puts GL back into the values
 * its cache assumes. Reset requires every default-pool object to be released first. Present,
 * StretchRect and ReadSurface read through ResolvedReadFramebuffer, which resolves multisampled
 * surfaces into a scratch renderbuffer.
 */
#include "Platform/D3D9/DeviceGl.h"

#include "Platform/D3D9/Direct3D.h"
#include "Platform/Window/SdlWindow.h"
#include "Platform/Window/Window.h"

#include <algorithm>
#include <cstring>

namespace plat {

namespace {

// Only these four colour formats pass ValidateParams as a back buffer format.
bool IsBackBufferFormat(D3DFORMAT f)
{
    return f == D3DFMT_A8R8G8B8 || f == D3DFMT_X8R8G8B8 || f == D3DFMT_R5G6B5 || f == D3DFMT_A1R5G5B5;
}

// Returns 0 for any format it does not know, which ValidateParams rejects. D24X8 maps to the
// stencil-capable format too, so BindTargets attaches it as depth-stencil and Clear accepts a
// stencil clear on it.
GLenum DepthFormat(D3DFORMAT f)
{
    switch (f) {
    case D3DFMT_D16:
    case D3DFMT_D16_LOCKABLE:
        return GL_DEPTH_COMPONENT16;
    case D3DFMT_D24S8:
    case D3DFMT_D24X8:
    case D3DFMT_D24X4S4:
        return GL_DEPTH24_STENCIL8;
    default:
        return 0;
    }
}

} // namespace

// ---------------------------------------------------------------------------
// Creation, destruction

CDevice::CDevice() : m_gl(std::make_unique<Gl>())
{
}

CDevice::~CDevice()
{
    // Without its window the context cannot be made current: the GL objects
    // go with the context.
    if (m_gl->context && !NativeWindow(m_window)) {
        SDL_GL_DeleteContext(m_gl->context);
        m_gl->context = nullptr;
    }
    // Made current first so the GL deletions below act on this device's context and not on another
    // one.
    if (m_gl->context) MakeCurrent();
    // Bindings go first so the back buffer's references from the target bindings are dropped
    // before the device drops its own.
    ReleaseBindings();
    ReleaseBackBuffer();
    // Objects the game still holds outlive the device as empty shells.
    for (CDeviceObject* o : m_gl->objects) {
        // GL data is freed only while a context exists. Objects counted against Reset give back
        // their count, and clearing m_device detaches them from this device.
        if (m_gl->context) o->FreeGl();
        if (o->m_holdsReset) --m_defaultPoolObjects;
        o->m_device = nullptr;
    }
    m_gl->objects.clear();
    if (m_gl->context) {
        m_gl->ffCache.Clear();
        glDeleteSamplers(GLsizei(kSamplerCount), m_gl->samplers);
        GLuint fbos[] = {m_gl->drawFbo, m_gl->readFbo, m_gl->blitFbo, m_gl->resolveFbo};
        glDeleteFramebuffers(4, fbos);
        glDeleteRenderbuffers(1, &m_gl->resolveColor);
        glDeleteTextures(1, &m_gl->feedbackTexture);
        GLuint buffers[] = {m_gl->streamVbo, m_gl->streamIbo};
        glDeleteBuffers(2, buffers);
        glDeleteVertexArrays(1, &m_gl->vao);
        // The context is unbound before it is deleted.
        SDL_GL_MakeCurrent(m_gl->window, nullptr);
        SDL_GL_DeleteContext(m_gl->context);
    }
}

UINT CDevice::Release()
{
    // The count is taken before the delete, so nothing touches the object after it is freed.
    const UINT left = --m_refs;
    if (left == 0) delete this;
    return left;
}

void CDevice::MakeCurrent()
{
    // Skips the SDL call when this context is already current, and does nothing when there is no
    // context.
    if (m_gl->context && SDL_GL_GetCurrentContext() != m_gl->context)
        SDL_GL_MakeCurrent(m_gl->window, m_gl->context);
}

HRESULT CDevice::Create(WindowHandle focusWindow, const D3DPRESENT_PARAMETERS& params, CDevice** device)
{
    // On failure Release destroys the half-built device, and its destructor frees whatever Init
    // managed to create; *device is left untouched.
    auto* d = new CDevice;
    const HRESULT hr = d->Init(params.hDeviceWindow ? params.hDeviceWindow : focusWindow, params);
    if (FAILED(hr)) {
        d->Release();
        return hr;
    }
    *device = d;
    return D3D_OK;
}

// Checks the parameters and fills in the defaults a zero asks for.
static HRESULT ValidateParams(WindowHandle window, D3DPRESENT_PARAMETERS* p)
{
    // A zero size is only allowed windowed, where it becomes the client size with at least 1
    // pixel. A 0x0 client area (for example a minimised window) gives 1x1.
    if (p->BackBufferWidth == 0 || p->BackBufferHeight == 0) {
        if (!p->Windowed) return D3DERR_INVALIDCALL;
        int w = 0, h = 0;
        GetClientSize(window, &w, &h);
        if (p->BackBufferWidth == 0) p->BackBufferWidth = UINT(std::max(w, 1));
        if (p->BackBufferHeight == 0) p->BackBufferHeight = UINT(std::max(h, 1));
    }
    // An unknown format becomes X8R8G8B8 only when windowed; full screen it fails the check that
    // follows.
    if (p->BackBufferFormat == D3DFMT_UNKNOWN && p->Windowed) p->BackBufferFormat = D3DFMT_X8R8G8B8;
    if (!IsBackBufferFormat(p->BackBufferFormat)) return D3DERR_INVALIDCALL;
    if (p->BackBufferFormat == D3DFMT_A1R5G5B5 && GetCapabilityProfile().noA1R5G5B5)
        return D3DERR_NOTAVAILABLE;
    // A count of 0 means one buffer. Counts above 3 and sizes above 16384 fail.
    if (p->BackBufferCount == 0) p->BackBufferCount = 1;
    if (p->BackBufferCount > 3 || p->BackBufferWidth > 16384 || p->BackBufferHeight > 16384)
        return D3DERR_INVALIDCALL;
    if (p->EnableAutoDepthStencil && !DepthFormat(p->AutoDepthStencilFormat)) return D3DERR_INVALIDCALL;
    // For NONMASKABLE, the quality must lie below the level count CDirect3D reports. For counted
    // types, the quality must be 0 and the count within the GL limit: 4 samples pass with
    // maxSamples 8, while 16 fail.
    if (p->MultiSampleType == D3DMULTISAMPLE_NONMASKABLE) {
        DWORD levels = 0;
        CDirect3D probe;
        if (FAILED(probe.CheckDeviceMultiSampleType(0, D3DDEVTYPE_HAL, p->BackBufferFormat, p->Windowed,
                                                    D3DMULTISAMPLE_NONMASKABLE, &levels)) ||
            p->MultiSampleQuality >= levels)
            return D3DERR_INVALIDCALL;
    } else if (p->MultiSampleType != D3DMULTISAMPLE_NONE) {
        if (p->MultiSampleType > D3DMULTISAMPLE_16_SAMPLES || p->MultiSampleQuality != 0 ||
            int(p->MultiSampleType) > QueryGlLimits().maxSamples)
            return D3DERR_INVALIDCALL;
    }
    return D3D_OK;
}

static int SamplesOf(const D3DPRESENT_PARAMETERS& p)
{
    // For the counted types the enum value is the sample count itself. NONE gives 0, which the
    // callers treat like 1 because they only test samples > 1.
    if (p.MultiSampleType == D3DMULTISAMPLE_NONMASKABLE) return SamplesForQuality(p.MultiSampleQuality);
    if (p.MultiSampleType >= D3DMULTISAMPLE_2_SAMPLES) return int(p.MultiSampleType);
    return 0;
}

HRESULT CDevice::Init(WindowHandle window, const D3DPRESENT_PARAMETERS& params)
{
    SDL_Window* sdl = NativeWindow(window);
    if (!sdl) return D3DERR_INVALIDCALL;
    // m_params keeps the chosen window so Reset can compare against it, and ValidateParams writes
    // its defaults into this copy.
    m_window = window;
    m_params = params;
    m_params.hDeviceWindow = window;
    HRESULT hr = ValidateParams(window, &m_params);
    if (FAILED(hr)) return hr;

    // Whatever another window or probe set since, the context gets the
    // attributes its window was made with.
    SetGlAttributes();
    m_gl->window = sdl;
    m_gl->context = SDL_GL_CreateContext(sdl);
    if (!m_gl->context) return D3DERR_NOTAVAILABLE;
    SDL_GL_MakeCurrent(sdl, m_gl->context);
    // epoxy reports 3.3 as 33, so older contexts are refused.
    if (epoxy_gl_version() < 33) return D3DERR_NOTAVAILABLE;
    // Interval 0 means buffer swaps do not wait for vertical sync.
    SDL_GL_SetSwapInterval(0);

    // Clip control gives D3D's 0..1 depth range, unless the capability profile disables it;
    // clipZeroToOne records whether it took effect.
    if (!GetCapabilityProfile().noClipControl &&
        (epoxy_gl_version() >= 45 || epoxy_has_gl_extension("GL_ARB_clip_control"))) {
        glClipControl(GL_LOWER_LEFT, GL_ZERO_TO_ONE);
        m_state.clipZeroToOne = true;
    }
    if (epoxy_has_gl_extension("GL_EXT_texture_filter_anisotropic") ||
        epoxy_has_gl_extension("GL_ARB_texture_filter_anisotropic"))
        glGetFloatv(GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT, &m_gl->maxAnisotropy);
    m_gl->s3tc = epoxy_has_gl_extension("GL_EXT_texture_compression_s3tc") && !GetCapabilityProfile().noS3tc;

    // A single VAO stays bound for the whole life of the context, since a core profile draws only
    // with one bound.
    glGenVertexArrays(1, &m_gl->vao);
    glBindVertexArray(m_gl->vao);
    glGenFramebuffers(1, &m_gl->drawFbo);
    glGenFramebuffers(1, &m_gl->readFbo);
    glGenFramebuffers(1, &m_gl->blitFbo);
    glGenFramebuffers(1, &m_gl->resolveFbo);
    // Each sampler object is bound to its own texture unit once here.
    glGenSamplers(GLsizei(kSamplerCount), m_gl->samplers);
    for (DWORD i = 0; i < kSamplerCount; ++i)
        glBindSampler(i, m_gl->samplers[i]);
    glGenBuffers(1, &m_gl->streamVbo);
    glGenBuffers(1, &m_gl->streamIbo);
    glDisable(GL_DITHER);
    glDisable(GL_FRAMEBUFFER_SRGB);
    glFrontFace(GL_CCW);

    // The back buffer must exist before ResetStates, which binds it as the render target and sizes
    // the viewport from it.
    hr = CreateBackBuffer();
    if (FAILED(hr)) return hr;
    ResetStates();
    // Any GL error raised during setup fails creation as NOTAVAILABLE.
    return glGetError() == GL_NO_ERROR ? D3D_OK : D3DERR_NOTAVAILABLE;
}

HRESULT CDevice::CreateBackBuffer()
{
    const int samples = SamplesOf(m_params);
    const GLsizei w = GLsizei(m_params.BackBufferWidth), h = GLsizei(m_params.BackBufferHeight);
    // Drains earlier GL errors so the check at the end reports only failures from these
    // allocations.
    while (glGetError() != GL_NO_ERROR) {
    }

    auto* color = new CSurface(this, D3DPOOL_DEFAULT);
    // The constructor's count is undone here. With m_holdsReset false, the destructor loop does
    // not take it off a second time.
    --m_defaultPoolObjects; // the device's own surfaces do not hold up Reset
    color->m_holdsReset = false;
    // The colour surface is always A8R8G8B8 with RGBA8 storage, whatever BackBufferFormat says.
    color->m_desc = {D3DFMT_A8R8G8B8,          D3DRTYPE_SURFACE,         D3DUSAGE_RENDERTARGET,
                     D3DPOOL_DEFAULT,          m_params.MultiSampleType, m_params.MultiSampleQuality,
                     m_params.BackBufferWidth, m_params.BackBufferHeight};
    color->m_samples = samples;
    glGenRenderbuffers(1, &color->m_renderbuffer);
    glBindRenderbuffer(GL_RENDERBUFFER, color->m_renderbuffer);
    // A sample count of 0 or 1 gets plain, single-sample storage.
    if (samples > 1)
        glRenderbufferStorageMultisample(GL_RENDERBUFFER, samples, GL_RGBA8, w, h);
    else
        glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, w, h);
    m_backBuffer = color;

    if (m_params.EnableAutoDepthStencil) {
        auto* depth = new CSurface(this, D3DPOOL_DEFAULT);
        --m_defaultPoolObjects;
        depth->m_holdsReset = false;
        depth->m_desc = {m_params.AutoDepthStencilFormat, D3DRTYPE_SURFACE,
                         D3DUSAGE_DEPTHSTENCIL,           D3DPOOL_DEFAULT,
                         m_params.MultiSampleType,        m_params.MultiSampleQuality,
                         m_params.BackBufferWidth,        m_params.BackBufferHeight};
        depth->m_samples = samples;
        depth->m_depth = true;
        glGenRenderbuffers(1, &depth->m_renderbuffer);
        glBindRenderbuffer(GL_RENDERBUFFER, depth->m_renderbuffer);
        const GLenum format = DepthFormat(m_params.AutoDepthStencilFormat);
        if (samples > 1)
            glRenderbufferStorageMultisample(GL_RENDERBUFFER, samples, format, w, h);
        else
            glRenderbufferStorage(GL_RENDERBUFFER, format, w, h);
        m_autoDepth = depth;
    }
    glBindRenderbuffer(GL_RENDERBUFFER, 0);
    // Any GL error from the allocations is reported as out of video memory.
    return glGetError() == GL_NO_ERROR ? D3D_OK : D3DERR_OUTOFVIDEOMEMORY;
}

void CDevice::ReleaseBackBuffer()
{
    // Drops the device's own reference and nulls the pointer, so a second call does nothing.
    for (CSurface** s : {&m_backBuffer, &m_autoDepth}) {
        if (*s) {
            (*s)->Release();
            *s = nullptr;
        }
    }
}

void CDevice::ReleaseSourceBindings()
{
    // Leaves the render target and depth bindings alone; ResetStates sets those itself afterwards.
    for (auto& t : m_textures)
        t.Reset(nullptr);
    m_stream.Reset(nullptr);
    m_indices.Reset(nullptr);
}

void CDevice::ReleaseBindings()
{
    m_renderTarget.Reset(nullptr);
    m_depthStencil.Reset(nullptr);
    ReleaseSourceBindings();
}

void CDevice::ResetStates()
{
    m_state.SetDefaults(m_params.EnableAutoDepthStencil != 0);
    ReleaseSourceBindings();
    m_streamOffset = m_streamStride = 0;
    m_externalProgram = 0;
    m_shaderStage = nullptr;
    m_gl->stageProgram = nullptr;
    // The targets must be set before SetDefaultViewport, which takes its size from the render
    // target.
    m_renderTarget.Reset(m_backBuffer);
    m_depthStencil.Reset(m_autoDepth);
    SetDefaultViewport();
    FullDirty();
}

void CDevice::FullDirty()
{
    m_gl->outputDirty = m_gl->targetsDirty = m_gl->viewportDirty = m_gl->texturesDirty = m_gl->keyDirty =
        true;
    // All-ones layout and zeroed sampler serials reset the cached layout and sampler records along
    // with the output cache.
    m_gl->layoutFvf = 0xFFFFFFFF;
    for (auto& s : m_gl->samplerSerial)
        s = 0;
    // Force every GL output state to be set again.
    m_gl->output = GlOutputState{};
    // All ones matches the value Clear stores after enabling every colour channel.
    m_gl->output.colorMask = 0xFFFFFFFF;
    // These calls put GL into fixed values whatever earlier code left, so the real state matches
    // the freshly reset cache.
    glDisable(GL_DEPTH_TEST);
    glDepthFunc(GL_LESS);
    glDepthMask(GL_TRUE);
    glDisable(GL_BLEND);
    glBlendFuncSeparate(GL_ONE, GL_ZERO, GL_ONE, GL_ZERO);
    glBlendEquationSeparate(GL_FUNC_ADD, GL_FUNC_ADD);
    glBlendColor(0, 0, 0, 0);
    glDisable(GL_CULL_FACE);
    glCullFace(GL_BACK);
    glEnable(GL_MULTISAMPLE);
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    glDisable(GL_POLYGON_OFFSET_FILL);
    glPolygonOffset(0, 0);
    glDisable(GL_DEPTH_CLAMP);
    glDisable(GL_SCISSOR_TEST);
}

void CDevice::SetDefaultViewport()
{
    D3DSURFACE_DESC desc{};
    // With no render target, desc stays zeroed: the viewport and target size become 0x0, and
    // SetViewport then rejects every viewport.
    if (m_renderTarget.Get()) desc = m_renderTarget.Get()->m_desc;
    m_state.viewport = {0, 0, desc.Width, desc.Height, 0.0f, 1.0f};
    m_state.targetWidth = desc.Width;
    m_state.targetHeight = desc.Height;
    ++m_state.serial[kGroupTarget];
    m_gl->viewportDirty = true;
}

HRESULT CDevice::GetDeviceCaps(D3DCAPS9* caps) const
{
    // The caps come from a fresh CDirect3D for adapter 0, not from this device's context.
    CDirect3D probe;
    return probe.GetDeviceCaps(0, D3DDEVTYPE_HAL, caps);
}

// ---------------------------------------------------------------------------
// Cooperative level, Reset, Present

bool CDevice::IsLost() const
{
    // Lost when the profile forces it, when the window is gone or minimised, or when a full-screen
    // device has lost input focus. A windowed device without focus is not lost.
    if (GetCapabilityProfile().deviceLost) return true;
    // A window destroyed by another program takes no more pictures.
    if (WindowGone(m_window)) return true;
    const Uint32 flags = SDL_GetWindowFlags(m_gl->window);
    if (flags & SDL_WINDOW_MINIMIZED) return true;
    return !m_params.Windowed && !(flags & SDL_WINDOW_INPUT_FOCUS);
}

HRESULT CDevice::TestCooperativeLevel()
{
    if (IsLost()) {
        m_needsReset = true;
        return D3DERR_DEVICELOST;
    }
    // After a loss this keeps returning DEVICENOTRESET, even once the window is back, until a
    // Reset succeeds.
    return m_needsReset ? D3DERR_DEVICENOTRESET : D3D_OK;
}

HRESULT CDevice::Reset(D3DPRESENT_PARAMETERS* params)
{
    if (!params) return D3DERR_INVALIDCALL;
    MakeCurrent();
    if (IsLost()) {
        m_needsReset = true;
        return D3DERR_DEVICELOST;
    }
    // Reset gives up every binding, then insists that nothing of the default
    // pool and no reference to its own surfaces is left outstanding.
    m_inScene = false;
    ReleaseBindings();
    // A count above 1 means someone besides the device still holds the surface, because the
    // bindings were released just above. A surface from GetBackBuffer that has not been released
    // blocks Reset this way.
    const bool heldSurfaces =
        (m_backBuffer && m_backBuffer->m_refs > 1) || (m_autoDepth && m_autoDepth->m_refs > 1);
    if (m_defaultPoolObjects > 0 || heldSurfaces) {
        m_needsReset = true;
        return D3DERR_INVALIDCALL;
    }
    // The capability profile can make Reset fail with a chosen HRESULT.
    const HRESULT injected = GetCapabilityProfile().resetFailure;
    if (FAILED(injected)) {
        m_needsReset = true;
        return injected;
    }
    D3DPRESENT_PARAMETERS next = *params;
    next.hDeviceWindow = params->hDeviceWindow ? params->hDeviceWindow : m_window;
    // The context belongs to one SDL window, so Reset cannot move the device to another one.
    if (NativeWindow(next.hDeviceWindow) != m_gl->window) {
        m_needsReset = true;
        return D3DERR_INVALIDCALL;
    }
    HRESULT hr = ValidateParams(next.hDeviceWindow, &next);
    if (FAILED(hr)) {
        m_needsReset = true;
        return hr;
    }
    // Only size, multisampling and depth settings rebuild the surfaces. A change of format or
    // count keeps them, since the colour storage is always RGBA8.
    const bool rebuild = next.BackBufferWidth != m_params.BackBufferWidth ||
                         next.BackBufferHeight != m_params.BackBufferHeight ||
                         next.MultiSampleType != m_params.MultiSampleType ||
                         next.MultiSampleQuality != m_params.MultiSampleQuality ||
                         next.EnableAutoDepthStencil != m_params.EnableAutoDepthStencil ||
                         next.AutoDepthStencilFormat != m_params.AutoDepthStencilFormat;
    // Written back so the caller sees the filled-in defaults, such as a zero width replaced by the
    // client width.
    m_params = next;
    *params = next;
    if (rebuild) {
        ReleaseBackBuffer();
        hr = CreateBackBuffer();
        if (FAILED(hr)) {
            m_needsReset = true;
            return hr;
        }
    }
    ResetStates();
    m_needsReset = false;
    return D3D_OK;
}

HRESULT CDevice::BeginScene()
{
    // Scenes only track pairing: a nested BeginScene or an unmatched EndScene fails, and Reset
    // clears the flag.
    if (m_inScene) return D3DERR_INVALIDCALL;
    m_inScene = true;
    return D3D_OK;
}

HRESULT CDevice::EndScene()
{
    if (!m_inScene) return D3DERR_INVALIDCALL;
    m_inScene = false;
    return D3D_OK;
}

// Puts a colour surface (a device renderbuffer or a texture level) on the
// bound framebuffer of the target.
void CDevice::AttachSurface(unsigned target, CSurface* s)
{
    // Device surfaces own a renderbuffer; any other surface is a level of its container's texture,
    // attached through the container's face target.
    if (s->m_renderbuffer) {
        glFramebufferRenderbuffer(target, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, s->m_renderbuffer);
    } else {
        CBaseTexture* t = s->m_container;
        glFramebufferTexture2D(target, GL_COLOR_ATTACHMENT0, t->FaceTarget(s->m_face), t->m_name,
                               GLint(s->m_level));
    }
}

// Binds a surface for reading; a multisampled one is resolved into the
// scratch buffer first. Returns the framebuffer bound to READ.
GLuint CDevice::ResolvedReadFramebuffer(CSurface* s)
{
    glBindFramebuffer(GL_READ_FRAMEBUFFER, m_gl->readFbo);
    AttachSurface(GL_READ_FRAMEBUFFER, s);
    if (s->m_samples <= 1) return m_gl->readFbo;
    const UINT w = s->m_desc.Width, h = s->m_desc.Height;
    // The scratch renderbuffer is reallocated only when the size changes, so repeated 800x600
    // reads reuse it.
    if (!m_gl->resolveColor || m_gl->resolveWidth != w || m_gl->resolveHeight != h) {
        if (!m_gl->resolveColor) glGenRenderbuffers(1, &m_gl->resolveColor);
        glBindRenderbuffer(GL_RENDERBUFFER, m_gl->resolveColor);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, GLsizei(w), GLsizei(h));
        glBindRenderbuffer(GL_RENDERBUFFER, 0);
        m_gl->resolveWidth = w;
        m_gl->resolveHeight = h;
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, m_gl->resolveFbo);
        glFramebufferRenderbuffer(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER,
                                  m_gl->resolveColor);
    }
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, m_gl->resolveFbo);
    // A same-size blit from the multisampled buffer into the single-sample scratch buffer performs
    // the resolve.
    glBlitFramebuffer(0, 0, GLint(w), GLint(h), 0, 0, GLint(w), GLint(h), GL_COLOR_BUFFER_BIT, GL_NEAREST);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, m_gl->resolveFbo);
    // The DRAW framebuffer binding was changed, so the next BindTargets must rebind the targets.
    m_gl->targetsDirty = true;
    return m_gl->resolveFbo;
}

static bool RectInside(const RECT& r, UINT w, UINT h)
{
    // The rectangle must be non-empty and lie within w by h. {0,0,800,600} fits 800x600, while
    // {0,0,801,600} does not. Negative edges fail before the UINT casts.
    return r.left >= 0 && r.top >= 0 && r.left < r.right && r.top < r.bottom && UINT(r.right) <= w &&
           UINT(r.bottom) <= h;
}

HRESULT CDevice::Present(const RECT* source, const RECT* dest, WindowHandle overrideWindow, const void*)
{
    // Rectangles only mean something to a copying swap chain.
    if ((source || dest) && m_params.SwapEffect != D3DSWAPEFFECT_COPY) return D3DERR_INVALIDCALL;
    // Overriding the window is allowed only when it names the device's own SDL window.
    if (overrideWindow && NativeWindow(overrideWindow) != m_gl->window) return D3DERR_INVALIDCALL;
    MakeCurrent();
    if (IsLost()) {
        m_needsReset = true;
        return D3DERR_DEVICELOST;
    }
    int cw = 0, ch = 0;
    // The drawable size is in pixels and can differ from the window size on high-DPI displays.
    SDL_GL_GetDrawableSize(m_gl->window, &cw, &ch);
    const RECT s =
        source ? *source : RECT{0, 0, LONG(m_params.BackBufferWidth), LONG(m_params.BackBufferHeight)};
    const RECT d = dest ? *dest : RECT{0, 0, cw, ch};
    // Only the source is bounds-checked; the destination just has to be non-empty, and it may
    // reach past the drawable.
    if (!RectInside(s, m_params.BackBufferWidth, m_params.BackBufferHeight) || d.left >= d.right ||
        d.top >= d.bottom)
        return D3DERR_INVALIDCALL;
    ResolvedReadFramebuffer(m_backBuffer);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    // Targets are stored upside down; this is the one place that turns the
    // picture the right way up, scaling it over the client area.
    glBlitFramebuffer(s.left, s.top, s.right, s.bottom, d.left, ch - d.top, d.right, ch - d.bottom,
                      GL_COLOR_BUFFER_BIT, GL_LINEAR);
    SDL_GL_SwapWindow(m_gl->window);
    // Framebuffer 0 was bound for drawing, so the targets must be rebound before the next draw.
    m_gl->targetsDirty = true;
    return D3D_OK;
}

// ---------------------------------------------------------------------------
// Targets

void CDevice::BindTargets()
{
    // Targets are rebound only after something marked them dirty.
    if (!m_gl->targetsDirty) return;
    m_gl->targetsDirty = false;
    glBindFramebuffer(GL_FRAMEBUFFER, m_gl->drawFbo);
    CSurface* rt = m_renderTarget.Get();
    if (rt)
        AttachSurface(GL_FRAMEBUFFER, rt);
    else
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, 0);
    CSurface* ds = m_depthStencil.Get();
    // A depth buffer with another sample count than the colour target, or a
    // smaller one, cannot share a framebuffer with it (GL would shrink the
    // drawn area to the smaller size); the draws that do that have the depth
    // test off.
    const int rtSamples = rt ? std::max(rt->m_samples, 1) : 1;
    const bool attach = ds && rt && std::max(ds->m_samples, 1) == rtSamples &&
                        ds->m_desc.Width >= rt->m_desc.Width && ds->m_desc.Height >= rt->m_desc.Height;
    const bool stencil = attach && DepthFormat(ds->m_desc.Format) == GL_DEPTH24_STENCIL8;
    // Both depth points are cleared first, so a depth-stencil attachment cannot linger when a
    // depth-only buffer, or none, follows.
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, 0);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, 0);
    if (attach)
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, stencil ? GL_DEPTH_STENCIL_ATTACHMENT : GL_DEPTH_ATTACHMENT,
                                  GL_RENDERBUFFER, ds->m_renderbuffer);
    if (m_gl->depthAttached != attach) m_gl->outputDirty = true; // the depth test needs a depth buffer
    m_gl->depthAttached = attach;
}

// Only swap chain 0, index 0 exists. The caller owns a reference it must release before Reset will
// succeed.
HRESULT CDevice::GetBackBuffer(UINT swapChain, UINT index, CSurface** out)
{
    if (!out) return D3DERR_INVALIDCALL;
    *out = nullptr;
    if (swapChain != 0 || index != 0 || !m_backBuffer) return D3DERR_INVALIDCALL;
    m_backBuffer->AddRef();
    *out = m_backBuffer;
    return D3D_OK;
}

HRESULT CDevice::GetRenderTarget(DWORD index, CSurface** out)
{
    if (!out) return D3DERR_INVALIDCALL;
    *out = nullptr;
    if (index != 0) return D3DERR_INVALIDCALL;
    // With no render target bound, the result is NOTFOUND and *out stays null.
    if (!m_renderTarget.Get()) return D3DERR_NOTFOUND;
    *out = m_renderTarget.Get();
    (*out)->AddRef();
    return D3D_OK;
}

HRESULT CDevice::SetRenderTarget(DWORD index, CSurface* surface)
{
    if (index != 0 || !surface || surface->m_depth || surface->m_device != this) return D3DERR_INVALIDCALL;
    // Accepts a device renderbuffer or a level of a texture whose container is a render target.
    if (!surface->m_renderbuffer && !(surface->m_container && surface->m_container->IsRenderTarget()))
        return D3DERR_INVALIDCALL;
    m_renderTarget.Reset(surface);
    m_gl->targetsDirty = true;
    // Setting a target resets the viewport to cover the whole new target.
    SetDefaultViewport();
    return D3D_OK;
}

HRESULT CDevice::GetDepthStencilSurface(CSurface** out)
{
    if (!out) return D3DERR_INVALIDCALL;
    *out = m_depthStencil.Get();
    // *out is written before the check, so on NOTFOUND it holds null.
    if (!*out) return D3DERR_NOTFOUND;
    (*out)->AddRef();
    return D3D_OK;
}

HRESULT CDevice::SetDepthStencilSurface(CSurface* surface)
{
    // A null surface is accepted and unbinds the depth buffer.
    if (surface && (!surface->m_depth || surface->m_device != this)) return D3DERR_INVALIDCALL;
    m_depthStencil.Reset(surface);
    m_gl->targetsDirty = true;
    return D3D_OK;
}

HRESULT CDevice::StretchRect(CSurface* source, const RECT* sourceRect, CSurface* dest, const RECT* destRect,
                             D3DTEXTUREFILTERTYPE filter)
{
    if (!source || !dest || source == dest || source->m_device != this || dest->m_device != this ||
        source->m_depth || dest->m_depth)
        return D3DERR_INVALIDCALL;
    const bool destIsTarget =
        dest->m_renderbuffer || (dest->m_container && dest->m_container->IsRenderTarget());
    if (!destIsTarget) return D3DERR_INVALIDCALL;
    const RECT sr =
        sourceRect ? *sourceRect : RECT{0, 0, LONG(source->m_desc.Width), LONG(source->m_desc.Height)};
    const RECT dr = destRect ? *destRect : RECT{0, 0, LONG(dest->m_desc.Width), LONG(dest->m_desc.Height)};
    if (!RectInside(sr, source->m_desc.Width, source->m_desc.Height) ||
        !RectInside(dr, dest->m_desc.Width, dest->m_desc.Height))
        return D3DERR_INVALIDCALL;
    const bool scaled = sr.right - sr.left != dr.right - dr.left || sr.bottom - sr.top != dr.bottom - dr.top;
    // Scaling into a multisampled destination is refused, because GL cannot blit to it with a size
    // change.
    if (dest->m_samples > 1 && scaled) return D3DERR_INVALIDCALL;
    MakeCurrent();
    if (source->m_container) source->m_container->Upload();
    // GL cannot resolve and scale in one blit: resolve a multisampled source
    // whole first, then copy from the resolved pixels.
    if (source->m_samples > 1 && (scaled || dest->m_samples <= 1)) {
        ResolvedReadFramebuffer(source);
    } else {
        glBindFramebuffer(GL_READ_FRAMEBUFFER, m_gl->readFbo);
        AttachSurface(GL_READ_FRAMEBUFFER, source);
    }
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, m_gl->blitFbo);
    AttachSurface(GL_DRAW_FRAMEBUFFER, dest);
    // Both sides are stored top row first, so the rectangles carry over as
    // they are.
    glBlitFramebuffer(sr.left, sr.top, sr.right, sr.bottom, dr.left, dr.top, dr.right, dr.bottom,
                      GL_COLOR_BUFFER_BIT, (filter == D3DTEXF_LINEAR && scaled) ? GL_LINEAR : GL_NEAREST);
    // The destination is detached so blitFbo keeps no attachment after the copy.
    glFramebufferRenderbuffer(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, 0);
    m_gl->targetsDirty = true;
    return D3D_OK;
}

HRESULT CDevice::SetViewport(const D3DVIEWPORT9* viewport)
{
    if (!viewport) return D3DERR_INVALIDCALL;
    const D3DVIEWPORT9& v = *viewport;
    // The sums are 64-bit so they cannot wrap. X = 0xFFFFFFF0 with Width = 0x20 would wrap to 0x10
    // in 32 bits and pass.
    if (v.Width == 0 || v.Height == 0 || std::uint64_t(v.X) + v.Width > m_state.targetWidth ||
        std::uint64_t(v.Y) + v.Height > m_state.targetHeight)
        return D3DERR_INVALIDCALL;
    // Only a changed viewport bumps the target serial and marks the viewport dirty.
    if (std::memcmp(&v, &m_state.viewport, sizeof v) != 0) {
        m_state.viewport = v;
        ++m_state.serial[kGroupTarget];
        m_gl->viewportDirty = true;
    }
    return D3D_OK;
}

HRESULT CDevice::GetViewport(D3DVIEWPORT9* viewport) const
{
    if (!viewport) return D3DERR_INVALIDCALL;
    *viewport = m_state.viewport;
    return D3D_OK;
}

HRESULT CDevice::Clear(DWORD count, const RECT* rects, DWORD flags, D3DCOLOR color, float z, DWORD stencil)
{
    if ((count != 0 && !rects) || (flags & ~(D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL)))
        return D3DERR_INVALIDCALL;
    CSurface* ds = m_depthStencil.Get();
    if ((flags & (D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL)) && !ds) return D3DERR_INVALIDCALL;
    // ds is not null here, because the check above already requires it for any stencil clear.
    if ((flags & D3DCLEAR_STENCIL) && DepthFormat(ds->m_desc.Format) != GL_DEPTH24_STENCIL8)
        return D3DERR_INVALIDCALL;
    // Zero flags succeed only after the arguments have been checked.
    if (flags == 0) return D3D_OK;
    MakeCurrent();
    BindTargets();
    GLbitfield mask = 0;
    if (flags & D3DCLEAR_TARGET) {
        float c[4];
        ColorToFloats(color, c);
        glClearColor(c[0], c[1], c[2], c[3]);
        // The clear must write all channels, so the colour mask is opened and the cache updated to
        // match.
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        m_gl->output.colorMask = 0xFFFFFFFF;
        mask |= GL_COLOR_BUFFER_BIT;
    }
    // When BindTargets left the depth buffer detached (sample count or size mismatch), depth and
    // stencil clears are skipped without an error.
    if ((flags & D3DCLEAR_ZBUFFER) && m_gl->depthAttached) {
        // Unlike GL, a clear writes depth whatever the write mask says.
        glClearDepth(std::clamp(z, 0.0f, 1.0f));
        glDepthMask(GL_TRUE);
        m_gl->output.depthWrite = true;
        mask |= GL_DEPTH_BUFFER_BIT;
    }
    if ((flags & D3DCLEAR_STENCIL) && m_gl->depthAttached) {
        glClearStencil(GLint(stencil));
        glStencilMask(0xFF);
        mask |= GL_STENCIL_BUFFER_BIT;
    }
    // The masks changed under the cache's feet, so the output state is reapplied before the next
    // draw.
    m_gl->outputDirty = true;
    if (!mask) return D3D_OK;
    // The cleared area is the viewport, cut by the rectangles when given.
    const D3DVIEWPORT9& v = m_state.viewport;
    const RECT vp = {LONG(v.X), LONG(v.Y), LONG(v.X + v.Width), LONG(v.Y + v.Height)};
    glEnable(GL_SCISSOR_TEST);
    if (count == 0) {
        glScissor(vp.left, vp.top, vp.right - vp.left, vp.bottom - vp.top);
        glClear(mask);
    } else {
        for (DWORD i = 0; i < count; ++i) {
            // Each rectangle is cut to the viewport, and empty results are skipped. A viewport of
            // 800x600 and the rectangle {-10,50,100,700} clear {0,50,100,600}.
            const LONG l = std::max(rects[i].left, vp.left), t = std::max(rects[i].top, vp.top);
            const LONG r = std::min(rects[i].right, vp.right), b = std::min(rects[i].bottom, vp.bottom);
            if (l >= r || t >= b) continue;
            glScissor(l, t, r - l, b - t);
            glClear(mask);
        }
    }
    // The scissor test is switched off again after the clears.
    glDisable(GL_SCISSOR_TEST);
    return D3D_OK;
}

HRESULT CDevice::ReadSurface(CSurface* surface, std::vector<D3DCOLOR>* pixels)
{
    if (!surface || !pixels || surface->m_device != this || surface->m_depth) return D3DERR_INVALIDCALL;
    if (surface->m_container) {
        const D3DFORMAT f = surface->m_container->Format();
        // Texture levels must be 32-bit ARGB or XRGB. Device renderbuffers always have RGBA8
        // storage.
        if (f != D3DFMT_A8R8G8B8 && f != D3DFMT_X8R8G8B8) return D3DERR_INVALIDCALL;
    }
    MakeCurrent();
    if (surface->m_container) surface->m_container->Upload();
    ResolvedReadFramebuffer(surface);
    const UINT w = surface->m_desc.Width, h = surface->m_desc.Height;
    pixels->assign(std::size_t(w) * h, 0);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    // BGRA with the reversed 8888 packing gives each pixel as one 32-bit value in D3DCOLOR's ARGB
    // order, and alignment 1 keeps the rows tightly packed.
    glReadPixels(0, 0, GLsizei(w), GLsizei(h), GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, pixels->data());
    m_gl->targetsDirty = true;
    // Any GL error from the read is reported as a driver internal error.
    return glGetError() == GL_NO_ERROR ? D3D_OK : D3DERR_DRIVERINTERNALERROR;
}

} // namespace plat
