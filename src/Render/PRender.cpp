/*
 * Drives the device for the whole game. Start measures the display, creates the Direct3D object
 * and the device, builds the main and static render blocks, installs the material registrar and
 * the device's default states, presents one black frame and creates the bloom resources.
 * ResetDevice passes device loss and reset through the listeners and the bloom, then sets the
 * states again. Stop takes everything down, releasing the device before the Direct3D object. A
 * file-wide pointer to the live renderer serves GetRender, the pixel aspect and material
 * registration. DrawLoadingScreen draws outside the frame with pretransformed quads and puts back
 * every state it touched through ScopedDeviceStates.
 */
#include "Render/PRender.h"

#include "Core/Log.h"
#include "Core/PDatorManager.h"
#include "Core/PFile.h"
#include "Core/PTaskManager.h"
#include "Platform/D3D9/Device.h"
#include "Platform/D3D9/Direct3D.h"
#include "Platform/D3DX/TextureCreate.h"
#include "Platform/Window/Window.h"
#include "Render/PBaseCamera.h"
#include "Render/PDeviceListener.h"
#include "Render/PMaterial.h"
#include "Render/PMaterialManager.h"
#include "Render/PRenderBlock.h"
#include "Render/RenderGlobals.h"
#include "Render/RenderLevel.h"
#include "Render/ScreenVertex.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

namespace {

CPRender* g_pRender = nullptr;

// Float render states such as fog start and end are passed to the device as the float's bit
// pattern in a DWORD.
DWORD FloatBits(float value)
{
    return std::bit_cast<DWORD>(value);
}

// Installed as the material registrar by Start; a material that registers while no renderer exists
// stays unregistered.
void RegisterWithRenderer(CPMaterial* material)
{
    if (g_pRender) g_pRender->RegisterMaterial(material);
}

// Device states set through it are put back as they were when it goes, last
// set first: a screen drawn between frames (the loading screen) leaves the
// next frame the depth test, lighting and culling it would have had.
class ScopedDeviceStates {
public:
    // The device pointer is not owned; it must outlive the object, which is destroyed before the
    // scene ends.
    explicit ScopedDeviceStates(plat::CDevice* device) : m_device(device) {}
    ~ScopedDeviceStates()
    {
        // Undoing in reverse order matters when a state is set twice: the first saved value, the
        // one the device had at the start, is applied last.
        for (auto undo = m_undo.rbegin(); undo != m_undo.rend(); ++undo)
            (*undo)();
    }
    // Not copyable: each undo step captures this, so a copy would restore through the wrong
    // object.
    ScopedDeviceStates(const ScopedDeviceStates&) = delete;
    ScopedDeviceStates& operator=(const ScopedDeviceStates&) = delete;

    void RenderState(plat::D3DRENDERSTATETYPE state, DWORD value)
    {
        DWORD old = 0;
        m_device->GetRenderState(state, &old);
        // The old value is read before the new one is set, so the undo step holds the value from
        // before this scope.
        m_undo.emplace_back([this, state, old] { m_device->SetRenderState(state, old); });
        m_device->SetRenderState(state, value);
    }
    void StageState(DWORD stage, plat::D3DTEXTURESTAGESTATETYPE type, DWORD value)
    {
        DWORD old = 0;
        m_device->GetTextureStageState(stage, type, &old);
        m_undo.emplace_back([this, stage, type, old] { m_device->SetTextureStageState(stage, type, old); });
        m_device->SetTextureStageState(stage, type, value);
    }
    void SamplerState(DWORD sampler, plat::D3DSAMPLERSTATETYPE type, DWORD value)
    {
        DWORD old = 0;
        m_device->GetSamplerState(sampler, type, &old);
        m_undo.emplace_back([this, sampler, type, old] { m_device->SetSamplerState(sampler, type, old); });
        m_device->SetSamplerState(sampler, type, value);
    }
    void Transform(plat::D3DTRANSFORMSTATETYPE type, const D3DXMATRIX& matrix)
    {
        D3DXMATRIX old;
        m_device->GetTransform(type, &old);
        m_undo.emplace_back([this, type, old] { m_device->SetTransform(type, &old); });
        m_device->SetTransform(type, &matrix);
    }
    // The stage's texture; the one it had is held until it is put back.
    void Texture(DWORD stage, plat::CBaseTexture* texture)
    {
        plat::CBaseTexture* old = nullptr;
        // The device's GetTexture adds a reference to the texture it returns; the undo step drops
        // that reference once the texture is set back.
        m_device->GetTexture(stage, &old);
        m_undo.emplace_back([this, stage, old] {
            m_device->SetTexture(stage, old);
            if (old) old->Release();
        });
        m_device->SetTexture(stage, texture);
    }
    void Fvf(DWORD fvf)
    {
        DWORD old = 0;
        m_device->GetFVF(&old);
        m_undo.emplace_back([this, old] { m_device->SetFVF(old); });
        m_device->SetFVF(fvf);
    }

private:
    plat::CDevice* m_device;
    std::vector<std::function<void()>> m_undo;
};

} // namespace

// The device that other systems draw with; Start sets it and Stop clears it only while it still
// names this renderer's device.
plat::CDevice* SharedDevice = nullptr;

CPRender* GetRender()
{
    return g_pRender;
}

float GetPixelAspectFactor()
{
    // Square pixels (factor 1) while no renderer exists.
    return g_pRender ? g_pRender->GetPixelAspect() : 1.0f;
}

CPRender::CPRender() : m_nVertexProcessing(plat::D3DCREATE_HARDWARE_VERTEXPROCESSING)
{
    g_pRender = this;
}

CPRender::~CPRender()
{
    // A renderer dropped without Stop still gives its device resources back.
    if (m_pDevice || m_pD3D) Stop();
    // A renderer that is no longer the live one leaves the global pointer and the registrar to the
    // one that is.
    if (g_pRender == this) {
        g_pRender = nullptr;
        SetMaterialRegistrar(nullptr);
    }
}

void CPRender::SetMotionBlur(float amount)
{
    // Any non-zero amount, negative ones included, turns the blur on; 0 turns it off and stores 0.
    m_bMotionBlur = amount != 0.0f;
    m_fMotionBlurAmount = m_bMotionBlur ? amount : 0.0f;
}

void CPRender::SetTransform(plat::D3DTRANSFORMSTATETYPE type, const D3DXMATRIX& matrix)
{
    m_pDevice->SetTransform(type, &matrix);
}

bool CPRender::Start()
{
    if (g_nFullScreen != 0) {
        // Taken before the device changes anything: the aspect of the
        // picture is the desktop's, the monitor stretches the mode over it.
        std::tie(m_nDisplayWidth, m_nDisplayHeight) = plat::DesktopSize();
    } else {
        const SPScreenSize screen = GetEffectiveScreenSize();
        m_nDisplayWidth = screen.width;
        m_nDisplayHeight = screen.height;
    }
    // Published before the device is created, so the cameras' projections use the same size from
    // the first frame.
    SetDisplaySize(m_nDisplayWidth, m_nDisplayHeight);
    // How much wider a pixel shows than it is tall. A zero display size
    // would give NaN or infinity: such a display counts as square pixels.
    {
        const SPScreenSize screen = GetEffectiveScreenSize();
        // Example: an 1920 x 1080 desktop with an 800 x 600 screen gives (1.778) / (1.333) =
        // 1.333; a windowed game uses the screen size itself, which gives 1.
        if (m_nDisplayWidth > 0 && m_nDisplayHeight > 0)
            m_fAspectFactor = (float(m_nDisplayWidth) / float(m_nDisplayHeight)) /
                              (float(screen.width) / float(screen.height));
        else
            m_fAspectFactor = 1.0f;
    }
    LogPrint(GetLogStream(), "Инициализация рендеринга");

    // A failure here or in CreateDevice returns before the task starts, leaving no device and no
    // render blocks.
    m_pD3D = plat::Direct3DCreate(plat::D3D_SDK_VERSION);
    if (!m_pD3D) return false;

    const HRESULT hr = CreateDevice();
    if (FAILED(hr)) {
        KV_LOG_DXERROR(hr, "CreateDevice");
        return false;
    }
    // Set as soon as the device exists, so the render blocks created next can find it.
    SetRenderDevice(m_pDevice);

    // The main block's ring holds 2 pairs when g_nStatic is set and 4 otherwise; counts of 0 take
    // the default capacities.
    m_mainBlock = new CPRenderBlock();
    m_mainBlock->SetLightQueue(&m_lightQueue);
    // Without its ring the block still draws static and animated objects;
    // the dynamic geometry is left out and the failure is logged.
    if (!m_mainBlock->CreateVertexBuffer(false, g_nStatic != 0 ? 2 : 4, 0, 0))
        KV_LOG_DXERROR(E_FAIL, "CreateVertexBuffer");
    m_staticBlock = new CPRenderBlock();
    // From here on, a material that receives its first batch registers with this renderer.
    SetMaterialRegistrar(&RegisterWithRenderer);

    plat::D3DCAPS9 caps{};
    m_pD3D->GetDeviceCaps(0, plat::D3DDEVTYPE_HAL, &caps);
    m_nMaxAnisotropy = int(caps.MaxAnisotropy);
    // Example: g_nAniso 16 on a device reporting 8 becomes 8; a smaller configured value stays as
    // it is.
    if (g_nAniso >= m_nMaxAnisotropy) g_nAniso = m_nMaxAnisotropy;

    InitDeviceStates();

    if (CPMaterialManager* materials = GetMaterialManager())
        m_shadowMaterial = materials->GetMaterial(16, "shad2.fx", {});

    // Clears and presents one black frame so the window shows black until the first real frame is
    // drawn.
    m_pDevice->Clear(0, nullptr, plat::D3DCLEAR_TARGET | plat::D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
    m_pDevice->BeginScene();
    m_pDevice->EndScene();
    m_pDevice->Present(nullptr, nullptr, nullptr, nullptr);

    SharedDevice = m_pDevice;
    // Missing bloom resources leave their passes out (see CPBloom).
    if (FAILED(m_bloom.Create(m_pDevice))) KV_LOG_DXERROR(E_FAIL, "CPBloom::Create");
    // The task is started only once all the device resources above exist.
    return IPTask::Start();
}

HRESULT CPRender::CreateDevice()
{
    // The configuration may hold any size; the back buffer gets one it can have.
    const SPScreenSize screen = GetEffectiveScreenSize();
    // Starts from all-zero parameters so every field not set below keeps the value 0.
    m_params = plat::D3DPRESENT_PARAMETERS{};
    m_params.EnableAutoDepthStencil = 1;
    m_params.AutoDepthStencilFormat = plat::D3DFMT_D16;
    m_params.BackBufferCount = 1;

    CPTaskManager* kernel = CPTaskManager::GetInstance();
    const plat::WindowHandle window = kernel ? kernel->GetWindow() : nullptr;
    // Multithreaded creation is requested only when g_nMulti is set.
    const DWORD flags = m_nVertexProcessing | (g_nMulti != 0 ? plat::D3DCREATE_MULTITHREADED : 0);
    const bool fullScreen = g_nFullScreen != 0;

    // Windowed mode uses a 32-bit back buffer of the configured size; ListVideoModes returns at
    // once in this case.
    if (!fullScreen) {
        m_params.Windowed = 1;
        m_params.SwapEffect = plat::D3DSWAPEFFECT_DISCARD;
        m_params.BackBufferFormat = plat::D3DFMT_A8R8G8B8;
        m_params.BackBufferWidth = UINT(screen.width);
        m_params.BackBufferHeight = UINT(screen.height);
        m_params.PresentationInterval = plat::D3DPRESENT_INTERVAL_IMMEDIATE;
        m_params.hDeviceWindow = window;
        ListVideoModes();
    } else {
        // The 16-bit format is kept only when the HAL device accepts A1R5G5B5 as both display and
        // back-buffer format; otherwise it is D3DFMT_UNKNOWN.
        m_format16 = SUCCEEDED(m_pD3D->CheckDeviceType(0, plat::D3DDEVTYPE_HAL, plat::D3DFMT_A1R5G5B5,
                                                       plat::D3DFMT_A1R5G5B5, 0))
                         ? plat::D3DFMT_A1R5G5B5
                         : plat::D3DFMT_UNKNOWN;
        m_format32 = plat::D3DFMT_A8R8G8B8;
        m_bMultisampling = false;
        ListVideoModes();
        const plat::D3DFORMAT format = g_nScreenBPP == 16 ? m_format16 : m_format32;
        m_nQualityLevels = 0;
        // Multisampling is marked available only when the check succeeds and g_nContrast is
        // non-zero.
        if (SUCCEEDED(m_pD3D->CheckDeviceMultiSampleType(
                0, plat::D3DDEVTYPE_HAL, format, 0, plat::D3DMULTISAMPLE_NONMASKABLE, &m_nQualityLevels)) &&
            g_nContrast != 0)
            m_bMultisampling = true;
        if (m_bMultisampling && g_nFsaa != 0 && g_nQuality > 0) {
            // Example: g_nQuality 5 with 3 quality levels gives quality 2, the highest the device
            // offers.
            m_params.MultiSampleType = plat::D3DMULTISAMPLE_NONMASKABLE;
            // Compared unsigned, as the quality-level count is.
            m_params.MultiSampleQuality = std::min(DWORD(g_nQuality), m_nQualityLevels - 1);
        } else {
            m_params.MultiSampleType = plat::D3DMULTISAMPLE_NONE;
        }
        m_params.PresentationInterval = plat::D3DPRESENT_INTERVAL_IMMEDIATE;
        m_params.Windowed = 0;
        m_params.SwapEffect = plat::D3DSWAPEFFECT_DISCARD;
        m_params.BackBufferWidth = UINT(screen.width);
        m_params.BackBufferHeight = UINT(screen.height);
        m_params.BackBufferFormat = format;
        m_params.Flags = plat::D3DPRESENTFLAG_DISCARD_DEPTHSTENCIL;
        m_params.FullScreen_RefreshRateInHz = 0;
        m_params.hDeviceWindow = window;
    }

    // Uses the parameters kept in m_params; ResetDevice passes the same structure to Reset later.
    const HRESULT hr = m_pD3D->CreateDevice(0, plat::D3DDEVTYPE_HAL, window, flags, &m_params, &m_pDevice);
    if (FAILED(hr)) {
        // On failure the device pointer is left null, and Start then returns false.
        m_pDevice = nullptr;
        KV_LOG_DXERROR(hr, "CreateDevice");
        return hr;
    }
    // In full screen, multisample antialiasing is switched off after creation, even when a
    // multisample type was requested.
    if (fullScreen) m_pDevice->SetRenderState(plat::D3DRS_MULTISAMPLEANTIALIAS, 0);
    return S_OK;
}

void CPRender::ListVideoModes()
{
    // Only full-screen mode lists modes; the list from the previous call is kept in windowed mode.
    if (g_nFullScreen == 0) return;
    m_videoModes.clear();
    // Only these four sizes are kept, whatever else the adapter reports.
    static constexpr UINT kSizes[][2] = {{640, 480}, {800, 600}, {1024, 768}, {1280, 1024}};
    for (const plat::D3DFORMAT format : {m_format16, m_format32}) {
        const UINT count = m_pD3D->GetAdapterModeCount(0, format);
        for (UINT i = 0; i < count; ++i) {
            plat::D3DDISPLAYMODE mode{};
            // A mode that cannot be read is skipped and the others are still listed.
            if (FAILED(m_pD3D->EnumAdapterModes(0, format, i, &mode))) continue;
            const bool standard = std::any_of(std::begin(kSizes), std::end(kSizes), [&](const UINT(&s)[2]) {
                return mode.Width == s[0] && mode.Height == s[1];
            });
            if (!standard) continue;
            // The record has no refresh rate, so modes that differ only in refresh rate are kept
            // once.
            const SPVideoMode record{mode.Height, mode.Width, format};
            if (std::find(m_videoModes.begin(), m_videoModes.end(), record) == m_videoModes.end())
                m_videoModes.push_back(record);
        }
    }
    std::string text = "\nДоступные видеорежимы";
    for (const SPVideoMode& m : m_videoModes) {
        char entry[48];
        // Each mode is written as width x height x bits, for example 800x600x32, with 16 for the
        // 16-bit format and 32 otherwise.
        std::snprintf(entry, sizeof entry, "%ux%ux%d", m.width, m.height, m.format == m_format16 ? 16 : 32);
        text += entry;
    }
    text += "\n";
    LogPrint(GetLogStream(), "%s", text.c_str());
}

void CPRender::InitDeviceStates()
{
    // Called after creation and after each reset, since a reset returns the device states to their
    // defaults.
    if (!m_pDevice) return;
    plat::CDevice* d = m_pDevice;
    // The anisotropy limit has already been clamped to the device's maximum in Start.
    d->SetSamplerState(0, plat::D3DSAMP_MAXANISOTROPY, DWORD(g_nAniso));
    d->SetSamplerState(1, plat::D3DSAMP_MAXANISOTROPY, DWORD(g_nAniso));

    // A fixed default view from (0, 0, 14.5) toward the origin with z up, and a 4:3 projection,
    // until cameras set their own.
    D3DXMATRIX view, projection;
    const D3DXVECTOR3 eye(0, 0, 14.5f), at(0, 0, 0), up(0, 0, 1);
    D3DXMatrixLookAtLH(&view, &eye, &at, &up);
    SetTransform(plat::D3DTS_VIEW, view);
    D3DXMatrixPerspectiveFovLH(&projection, 1.0995574f, 4.0f / 3.0f, 0.1f, 1000.0f);
    SetTransform(plat::D3DTS_PROJECTION, projection);

    d->SetRenderState(plat::D3DRS_SPECULARENABLE, 0);
    d->SetRenderState(plat::D3DRS_LIGHTING, 1);
    d->SetRenderState(plat::D3DRS_ALPHABLENDENABLE, 0);
    d->SetRenderState(plat::D3DRS_ZENABLE, 1);
    d->SetRenderState(plat::D3DRS_ZWRITEENABLE, 1);
    d->SetRenderState(plat::D3DRS_SRCBLEND, plat::D3DBLEND_SRCALPHA);
    d->SetRenderState(plat::D3DRS_DESTBLEND, plat::D3DBLEND_INVSRCALPHA);

    // Set after the blend states so both samplers use the filter chosen by the current anisotropy
    // setting.
    SetTextureFilters();

    // Stage 0 modulates the texture colour by the vertex diffuse colour, with alpha operations
    // switched off.
    d->SetTextureStageState(0, plat::D3DTSS_COLOROP, plat::D3DTOP_MODULATE);
    d->SetTextureStageState(0, plat::D3DTSS_COLORARG1, plat::D3DTA_TEXTURE);
    d->SetTextureStageState(0, plat::D3DTSS_COLORARG2, plat::D3DTA_DIFFUSE);
    d->SetSamplerState(0, plat::D3DSAMP_ADDRESSU, plat::D3DTADDRESS_WRAP);
    d->SetSamplerState(0, plat::D3DSAMP_ADDRESSV, plat::D3DTADDRESS_WRAP);
    d->SetTextureStageState(0, plat::D3DTSS_ALPHAOP, plat::D3DTOP_DISABLE);
    d->SetTextureStageState(0, plat::D3DTSS_ALPHAARG1, plat::D3DTA_TEXTURE);
    d->SetTextureStageState(0, plat::D3DTSS_ALPHAARG2, plat::D3DTA_DIFFUSE);

    d->SetRenderState(plat::D3DRS_ZFUNC, plat::D3DCMP_LESSEQUAL);
    d->SetRenderState(plat::D3DRS_DITHERENABLE, 1);
    d->SetRenderState(plat::D3DRS_CLIPPING, 1);
    d->SetRenderState(plat::D3DRS_CULLMODE, plat::D3DCULL_CCW);
    d->SetRenderState(plat::D3DRS_AMBIENT, m_ambientColor);

    // The default vertex format for the geometry of the render blocks.
    d->SetFVF(SPVERTEX_FVF);

    // Stage 1 is disabled and clamped and stage 2 is disabled, so only stage 0 draws until an
    // effect turns the others on.
    d->SetTextureStageState(1, plat::D3DTSS_COLOROP, plat::D3DTOP_DISABLE);
    d->SetTextureStageState(1, plat::D3DTSS_ALPHAOP, plat::D3DTOP_DISABLE);
    d->SetTextureStageState(1, plat::D3DTSS_COLORARG1, plat::D3DTA_TEXTURE);
    d->SetTextureStageState(1, plat::D3DTSS_COLORARG2, plat::D3DTA_CURRENT);
    d->SetTextureStageState(1, plat::D3DTSS_ALPHAARG1, plat::D3DTA_TEXTURE);
    d->SetTextureStageState(1, plat::D3DTSS_ALPHAARG2, plat::D3DTA_CURRENT);
    d->SetSamplerState(1, plat::D3DSAMP_ADDRESSU, plat::D3DTADDRESS_CLAMP);
    d->SetSamplerState(1, plat::D3DSAMP_ADDRESSV, plat::D3DTADDRESS_CLAMP);
    d->SetTextureStageState(2, plat::D3DTSS_COLOROP, plat::D3DTOP_DISABLE);
    d->SetTextureStageState(2, plat::D3DTSS_ALPHAOP, plat::D3DTOP_DISABLE);

    // A white material that takes lighting from the material rather than from vertex colours, with
    // a weak specular term that stays unused while specular is off.
    plat::D3DMATERIAL9 material{};
    material.Diffuse = {1, 1, 1, 1};
    material.Ambient = {1, 1, 1, 1};
    material.Specular = {0.3f, 0.3f, 0.3f, 1};
    material.Emissive = {0, 0, 0, 0};
    material.Power = 10;
    d->SetMaterial(&material);
    d->SetRenderState(plat::D3DRS_DIFFUSEMATERIALSOURCE, plat::D3DMCS_MATERIAL);
    d->SetRenderState(plat::D3DRS_SPECULARMATERIALSOURCE, plat::D3DMCS_MATERIAL);
    d->SetRenderState(plat::D3DRS_AMBIENTMATERIALSOURCE, plat::D3DMCS_MATERIAL);

    d->SetRenderState(plat::D3DRS_FOGENABLE, 0);
    d->SetRenderState(plat::D3DRS_FOGVERTEXMODE, plat::D3DFOG_LINEAR);
    // Linear fog is configured but left switched off here.
    d->SetRenderState(plat::D3DRS_FOGDENSITY, FloatBits(0.0f));
    d->SetRenderState(plat::D3DRS_FOGSTART, FloatBits(50.0f));
    // Fog ends 10 per cent short of the draw distance: a distance of 1000 gives a fog end of 900.
    d->SetRenderState(plat::D3DRS_FOGEND, FloatBits(float(g_nDistance) - float(g_nDistance) * 0.1f));
    d->SetRenderState(plat::D3DRS_FOGCOLOR, m_fogColor);

    SmartPtr<CPBaseCamera> screenCamera = new CPBaseCamera();
    D3DXMATRIX ortho;
    const SPScreenSize screen = GetEffectiveScreenSize();
    // Bottom is the screen height and top is 0, so layer 195 draws in pixel coordinates with the
    // origin top left.
    D3DXMatrixOrthoOffCenterLH(&ortho, 0.0f, float(screen.width), float(screen.height), 0.0f, 0.0f, 1.0f);
    screenCamera->SetMatrix(ortho);
    SetLayerCamera(195, screenCamera);
}

void CPRender::SetTextureFilters()
{
    if (!m_pDevice) return;
    // Anisotropic filtering only when g_nAniso is above 1; otherwise linear. The mip filter is
    // left unchanged.
    const DWORD filter = g_nAniso > 1 ? plat::D3DTEXF_ANISOTROPIC : plat::D3DTEXF_LINEAR;
    for (DWORD sampler = 0; sampler < 2; ++sampler) {
        m_pDevice->SetSamplerState(sampler, plat::D3DSAMP_MINFILTER, filter);
        m_pDevice->SetSamplerState(sampler, plat::D3DSAMP_MAGFILTER, filter);
    }
}

plat::CTexture* CPRender::LoadLogo(const char* path)
{
    // The texture is created from the file's bytes in memory, in the managed pool, so it survives
    // device resets.
    CPFile file(path, false);
    if (FAILED(file.Load())) {
        KV_LOG_DXERROR(E_FAIL, path);
        file.TraceNotLoaded("nothing: the loading screen goes without it");
        return nullptr;
    }
    plat::CTexture* texture = nullptr;
    // Size and format are taken from the file itself (0 and D3DFMT_UNKNOWN).
    const HRESULT hr = plat::D3DXCreateTextureFromFileInMemoryEx(
        m_pDevice, file.GetData(), file.GetSize(), 0, 0, 0, 0, plat::D3DFMT_UNKNOWN, plat::D3DPOOL_MANAGED,
        plat::D3DX_FILTER_TRIANGLE | plat::D3DX_FILTER_DITHER, 0x80004, 0, nullptr, &texture);
    if (FAILED(hr)) {
        KV_LOG_DXERROR(hr, path);
        return nullptr;
    }
    // The caller keeps this reference; Stop releases both logos.
    return texture;
}

void CPRender::DrawLoadingScreen(int percent)
{
    if (!m_pDevice) return;
    plat::CDevice* d = m_pDevice;
    // Example: percent 0 gives 38, percent 50 gives 57 (57.5 truncated), and percent 100 gives 23
    // + 39 + 38 = 100.
    const int red = int((percent == 100 ? 23 : 0) + percent * 0.39 + 38.0);

    const SPScreenSize screen = GetEffectiveScreenSize();
    const float screenW = float(screen.width), screenH = float(screen.height);
    const float f = m_fAspectFactor;

    // A logo that fails to load is tried again on the next call; until then stage 0 draws with no
    // texture.
    if (!m_pLogo) m_pLogo = LoadLogo("data\\textures\\logo.tga");
    if (!m_pRedLogo) m_pRedLogo = LoadLogo("data\\textures\\logo_red.tga");

    // Everything set here, stage 0's texture included, is put back once the
    // screen is presented: a frame that follows is drawn with depth whether
    // or not a screen pass of its own turns depth back on, and finds the
    // texture it left.
    ScopedDeviceStates states(d);
    // Set before the scene begins; they too are put back when the scope ends after Present.
    states.SamplerState(0, plat::D3DSAMP_MAGFILTER, plat::D3DTEXF_LINEAR);
    states.SamplerState(0, plat::D3DSAMP_MINFILTER, plat::D3DTEXF_LINEAR);
    states.SamplerState(0, plat::D3DSAMP_MIPFILTER, plat::D3DTEXF_LINEAR);
    // Only depth is cleared; the background quad then covers the whole target.
    d->Clear(0, nullptr, plat::D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
    d->BeginScene();
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    states.Transform(plat::D3DTS_WORLD, identity);
    states.Transform(plat::D3DTS_VIEW, identity);
    states.Transform(plat::D3DTS_PROJECTION, identity);

    // The logo spans the full width and half of it, times the pixel aspect factor, in height,
    // centred vertically: 800 x 600 with factor 1 gives h 400 and t 100.
    const float h = screenW * f * 0.5f;
    const float t = (screenH - h) * 0.5f;

    states.StageState(0, plat::D3DTSS_COLOROP, plat::D3DTOP_SELECTARG1);
    states.StageState(0, plat::D3DTSS_ALPHAOP, plat::D3DTOP_SELECTARG1);
    states.StageState(0, plat::D3DTSS_COLORARG1, plat::D3DTA_TEXTURE);
    states.RenderState(plat::D3DRS_ZWRITEENABLE, 0);
    states.RenderState(plat::D3DRS_ZENABLE, 0);
    states.RenderState(plat::D3DRS_LIGHTING, 0);
    states.RenderState(plat::D3DRS_CULLMODE, plat::D3DCULL_NONE);
    states.RenderState(plat::D3DRS_ALPHABLENDENABLE, 1);
    states.RenderState(plat::D3DRS_FOGENABLE, 0);
    states.Fvf(kScreenFvf);
    states.Texture(0, m_pLogo);

    const float W = screenW, H = screenH;
    // The background takes the colour of the logo's first texel.
    const ScreenVertex background[4] = {{W - 0.5f, -0.5f, 1, 1, 0, 0, 0},
                                        {W - 0.5f, H - 0.5f, 1, 1, 0, 0, 0},
                                        {-0.5f, -0.5f, 1, 1, 0, 0, 0},
                                        {-0.5f, H - 0.5f, 1, 1, 0, 0, 0}};
    d->DrawPrimitiveUP(plat::D3DPT_TRIANGLESTRIP, 2, background, sizeof(ScreenVertex));

    // Pretransformed vertices are shifted by half a pixel so that texels fall on pixel centres; u
    // runs 0 to 1 across and v 0 to 1 down.
    const ScreenVertex logo[4] = {{W - 0.5f, t - 0.5f, 1, 1, 0, 1, 0},
                                  {W - 0.5f, t + h - 0.5f, 1, 1, 0, 1, 1},
                                  {-0.5f, t - 0.5f, 1, 1, 0, 0, 0},
                                  {-0.5f, t + h - 0.5f, 1, 1, 0, 0, 1}};
    d->DrawPrimitiveUP(plat::D3DPT_TRIANGLESTRIP, 2, logo, sizeof(ScreenVertex));

    if (red != 0) {
        // The red logo covers the lower r per cent of the logo.
        const float c = float(100 - red) * 0.01f;
        // Texture v starts at c, so the red logo shows the matching lower part of its image; red
        // 38 with h 400 and t 100 gives c 0.62 and a top of 347.5.
        const float top = c * h + t - 0.5f, bottom = t + h - 0.5f;
        states.StageState(0, plat::D3DTSS_ALPHAARG1, plat::D3DTA_TEXTURE);
        states.StageState(0, plat::D3DTSS_COLORARG1, plat::D3DTA_TEXTURE);
        // The second texture change is also recorded, so the undo steps put back the logo first
        // and then the texture the stage had before.
        states.Texture(0, m_pRedLogo);
        const ScreenVertex redLogo[4] = {{W - 0.5f, top, 1, 1, 0, 1, c},
                                         {W - 0.5f, bottom, 1, 1, 0, 1, 1},
                                         {-0.5f, top, 1, 1, 0, 0, c},
                                         {-0.5f, bottom, 1, 1, 0, 0, 1}};
        d->DrawPrimitiveUP(plat::D3DPT_TRIANGLESTRIP, 2, redLogo, sizeof(ScreenVertex));
    }
    d->EndScene();
    // Present runs while the changed states are still set; they are put back when the function
    // returns.
    d->Present(nullptr, nullptr, nullptr, nullptr);
}

void CPRender::ResetDevice()
{
    // The listeners release their default-pool resources before Reset, which cannot succeed while
    // any of them remain.
    NotifyDeviceLost();
    m_bloom.OnLostDevice();
    if (!m_pDevice) return;
    const HRESULT hr = m_pDevice->Reset(&m_params);
    if (FAILED(hr)) {
        // The renderer does not try again by itself; the next window message
        // that restores the window does.
        KV_LOG_DXERROR(hr, "Reset");
        // After a failed reset the frame's geometry and lights are dropped, so nothing drawn
        // before the loss is drawn from stale buffers.
        if (m_mainBlock) m_mainBlock->Clear();
        m_lightQueue.Clear();
        return;
    }
    // Listeners recreate their resources first; the device states and then the bloom follow.
    NotifyDeviceReset();
    InitDeviceStates();
    if (FAILED(m_bloom.Create(m_pDevice))) KV_LOG_DXERROR(E_FAIL, "CPBloom::Create");
}

void CPRender::Stop()
{
    // The task is stopped before any resource it draws with is released.
    IPTask::Stop();
    // The render targets go as well as the loaded files: nothing else would
    // ever release them.
    m_bloom.OnLostDevice();
    // The frame's references go before the device they were made on; their
    // materials join a layer afresh should a renderer start again.
    for (auto& [id, layer] : m_layers)
        for (auto& [effect, entry] : layer.effects)
            for (auto& [block, material] : entry.materials)
                if (material.material) material.material->SetRegistered(false);
    // The layers go only after their materials have been marked unregistered.
    m_layers.clear();
    m_sky.reset();
    // These are the references kept by LoadLogo.
    if (m_pLogo) m_pLogo->Release(), m_pLogo = nullptr;
    if (m_pRedLogo) m_pRedLogo->Release(), m_pRedLogo = nullptr;
    m_mainBlock = nullptr;
    m_staticBlock = nullptr;
    m_staticBuffers.ReleaseStaticBuffers();
    m_shadowMaterial = nullptr;
    // Globals are cleared only while they still name this renderer's device.
    if (SharedDevice == m_pDevice) SharedDevice = nullptr;
    if (GetRenderDevice() == m_pDevice) SetRenderDevice(nullptr);
    // The device is released before the Direct3D object that created it.
    if (m_pDevice) m_pDevice->Release(), m_pDevice = nullptr;
    if (m_pD3D) m_pD3D->Release(), m_pD3D = nullptr;
}

void CPRender::LoadSkyscape(int number)
{
    // The old sky is dropped first, so a missing factory or a failed creation leaves the renderer
    // with no sky.
    m_sky.reset();
    const SkyscapeFactory make = GetSkyscapeFactory();
    if (!make) return;
    m_sky = make();
    if (!m_sky) return;
    char name[32];
    // Example: number 3 loads skyscape3.txt.
    std::snprintf(name, sizeof name, "skyscape%d.txt", number);
    m_sky->Load(name);
}

void CPRender::EvictManagedResources()
{
    // Does nothing while there is no device.
    if (m_pDevice) m_pDevice->EvictManagedResources();
}
