/*
 * Owns the Direct3D 9 resources of the full-screen blur and bloom passes and runs those passes
 * each frame. Create loads the effect files and textures, takes references to the back buffer and
 * depth surface and sizes the render targets from the back buffer. OnLostDevice and the destructor
 * release all of it and forget the device, so both passes return at once until Create runs again.
 * Each pass checks the resources it needs, brackets its work with BeginPassState and EndPassState,
 * and draws through DrawQuad and RunEffect.
 */
#include "Render/PBloom.h"

#include "Core/PDatorManager.h"
#include "Core/PFile.h"
#include "Platform/D3D9/Device.h"
#include "Platform/D3DX/TextureCreate.h"
#include "Render/PRender.h"
#include "Render/RenderGlobals.h"
#include "Render/RenderLevel.h"
#include "Render/ScreenVertex.h"

#include <algorithm>

namespace {

// Releases one COM reference and nulls the pointer, so a second call, or a call on a resource
// never made, does nothing.
template <class T> void ReleaseRef(T*& p)
{
    if (p) p->Release();
    p = nullptr;
}

} // namespace

CPBloom::~CPBloom()
{
    // Everything goes through OnLostDevice, which ends in ReleaseAll; the device itself is only
    // forgotten, never released.
    OnLostDevice();
}

plat::CTexture* CPBloom::LoadTexture(const std::string& path)
{
    CPFile file(path, false);
    if (FAILED(file.Load())) {
        KV_LOG_DXERROR(E_FAIL, path.c_str());
        file.TraceNotLoaded("nothing: the screen pass goes without it");
        return nullptr;
    }
    plat::CTexture* texture = nullptr;
    // The triangle filter with dithering is used both when the image is resized and when its mip
    // levels are built.
    const HRESULT hr = plat::D3DXCreateTextureFromFileInMemoryEx(
        m_pDevice, file.GetData(), file.GetSize(), 0, 0, 0, 0, plat::D3DFMT_UNKNOWN, plat::D3DPOOL_MANAGED,
        plat::D3DX_FILTER_TRIANGLE | plat::D3DX_FILTER_DITHER,
        plat::D3DX_FILTER_TRIANGLE | plat::D3DX_FILTER_DITHER, 0, nullptr, &texture);
    if (FAILED(hr)) {
        KV_LOG_DXERROR(hr, path.c_str());
        return nullptr;
    }
    return texture;
}

plat::CEffect* CPBloom::LoadEffect(const std::string& path)
{
    CPFile file(path, false);
    if (FAILED(file.Load())) {
        KV_LOG_DXERROR(E_FAIL, path.c_str());
        file.TraceNotLoaded("nothing: the screen pass is left out");
        return nullptr;
    }
    plat::CEffect* effect = nullptr;
    std::string errors;
    const HRESULT hr =
        plat::D3DXCreateEffect(m_pDevice, file.GetData(), file.GetSize(), nullptr, &effect, &errors);
    if (FAILED(hr)) {
        // The compiler messages, not the path, are logged when the effect fails to build.
        KV_LOG_DXERROR(hr, errors.c_str());
        return nullptr;
    }
    plat::D3DXHANDLE technique = nullptr;
    // The first technique that validates on this device is chosen; when none does, SetTechnique is
    // not called.
    if (SUCCEEDED(effect->FindNextValidTechnique(nullptr, &technique)) && technique)
        effect->SetTechnique(technique);
    return effect;
}

void CPBloom::LoadPassEffect(Effect& effect, const std::string& path)
{
    // Releasing first lets a pass effect be reloaded without leaking the old one or keeping its
    // stale texture handles.
    ReleaseEffect(effect);
    effect.effect = LoadEffect(path);
    if (!effect.effect) return;
    plat::D3DXEFFECT_DESC desc{};
    effect.effect->GetDesc(&desc);
    // Every texture-typed parameter is recorded so RunEffect can bind the source texture to each
    // of them without knowing their names; a null handle ends the scan early.
    for (UINT i = 0; i < desc.Parameters; ++i) {
        const plat::D3DXHANDLE parameter = effect.effect->GetParameter(nullptr, i);
        if (!parameter) break;
        plat::D3DXPARAMETER_DESC pd{};
        if (SUCCEEDED(effect.effect->GetParameterDesc(parameter, &pd)) && pd.Type == plat::D3DXPT_TEXTURE)
            effect.textureParameters.push_back(parameter);
    }
}

void CPBloom::CreateTarget(Target& target, UINT width, UINT height, plat::D3DFORMAT format)
{
    ReleaseTarget(target);
    // Render targets have one level and live in the default pool, which is why OnLostDevice must
    // release them before a device reset.
    const HRESULT hr = m_pDevice->CreateTexture(width, height, 1, plat::D3DUSAGE_RENDERTARGET, format,
                                                plat::D3DPOOL_DEFAULT, &target.texture);
    if (FAILED(hr) || !target.texture) {
        KV_LOG_DXERROR(hr, "CreateTexture");
        target.texture = nullptr;
        return;
    }
    // A texture without its surface cannot be a target, so both are dropped and the passes see a
    // null surface and skip.
    if (FAILED(target.texture->GetSurfaceLevel(0, &target.surface))) ReleaseTarget(target);
}

void CPBloom::ReleaseTarget(Target& target)
{
    ReleaseRef(target.surface);
    ReleaseRef(target.texture);
}

void CPBloom::ReleaseEffect(Effect& effect)
{
    ReleaseRef(effect.effect);
    effect.textureParameters.clear();
}

HRESULT CPBloom::Create(plat::CDevice* device)
{
    if (!device) return E_FAIL;
    // A second Create without a device loss in between must not leak.
    OnLostDevice();
    // Set after OnLostDevice, whose ReleaseAll clears the device pointer.
    m_pDevice = device;

    LoadPassEffect(m_bloomEffect[0], "data/effects/bloom.fx");
    LoadPassEffect(m_bloomEffect[1], "data/effects/bloom2.fx");
    LoadPassEffect(m_bloomEffect[2], "data/effects/bloom3.fx");
    // The blur mask and effect are loaded only when blur is on; MotionBlurPass checks the same
    // setting as well as the pointers.
    if (g_nBlur != 0) {
        m_pBlurMask = LoadTexture("data/TEXTUREs/blurmask_2.tga");
        LoadPassEffect(m_blurEffect, "data/effects/blur.fx");
    }
    m_pNoise = LoadTexture("data/TEXTUREs/noise.tga");

    // Both calls add a reference, which OnLostDevice releases.
    device->GetRenderTarget(0, &m_pBackBuffer);
    device->GetDepthStencilSurface(&m_pDepthSurface);
    plat::D3DSURFACE_DESC desc{};
    if (m_pBackBuffer && SUCCEEDED(m_pBackBuffer->GetDesc(&desc))) {
        // The half-pixel shift lines texels up with pixels in Direct3D 9: a 1024×768 back buffer
        // gives quad edges at 1023.5 and 767.5, the other edges sitting at -0.5.
        m_fScreenWidth = float(desc.Width) - 0.5f;
        m_fScreenHeight = float(desc.Height) - 0.5f;
        // Targets take the back buffer's format; if its description cannot be read, no target is
        // made and both passes skip, while Create still returns S_OK.
        for (Target& small : m_smallTarget)
            CreateTarget(small, kSmallWidth, kSmallHeight, desc.Format);
        CreateTarget(m_blurTarget, desc.Width, desc.Height, desc.Format);
        CreateTarget(m_sceneCopy, desc.Width, desc.Height, desc.Format);
    }
    return S_OK;
}

void CPBloom::OnLostDevice()
{
    // The default-pool targets and the saved surfaces go first; ReleaseAll then drops the
    // file-loaded resources and the device pointer.
    for (Target& small : m_smallTarget)
        ReleaseTarget(small);
    ReleaseTarget(m_blurTarget);
    ReleaseTarget(m_sceneCopy);
    ReleaseRef(m_pBackBuffer);
    ReleaseRef(m_pDepthSurface);
    ReleaseAll();
}

void CPBloom::ReleaseAll()
{
    ReleaseRef(m_pBlurMask);
    ReleaseRef(m_pNoise);
    for (Effect& effect : m_bloomEffect)
        ReleaseEffect(effect);
    ReleaseEffect(m_blurEffect);
    m_pDevice = nullptr;
}

float CPBloom::SpeedRatio()
{
    IPRenderLevel* level = GetRenderLevel();
    D3DXVECTOR3 velocity;
    if (!level || !level->GetBlurVelocity(&velocity)) return 0.0f;
    // Example: a velocity of length 2.5 gives 0.4; a length of 10 gives 1.6, clamped to 1.
    const float ratio = D3DXVec3Length(&velocity) * 0.16f;
    // Written as !(ratio > 0) so that a NaN length also yields 0.
    if (!(ratio > 0.0f)) return 0.0f;
    return std::min(ratio, 1.0f);
}

void CPBloom::BeginPassState()
{
    plat::CDevice* d = m_pDevice;
    // Depth tests, fog, lighting and depth writes are off so each screen quad covers its whole
    // target unshaded; samplers 0 and 1 filter linearly for the shrinking and stretching.
    d->SetTextureStageState(0, plat::D3DTSS_ALPHAOP, plat::D3DTOP_MODULATE);
    d->SetRenderState(plat::D3DRS_ZENABLE, 0);
    d->SetRenderState(plat::D3DRS_FOGENABLE, 0);
    d->SetRenderState(plat::D3DRS_BLENDOP, plat::D3DBLENDOP_ADD);
    d->SetRenderState(plat::D3DRS_LIGHTING, 0);
    d->SetRenderState(plat::D3DRS_ZWRITEENABLE, 0);
    for (DWORD sampler = 0; sampler < 2; ++sampler) {
        d->SetSamplerState(sampler, plat::D3DSAMP_MAGFILTER, plat::D3DTEXF_LINEAR);
        d->SetSamplerState(sampler, plat::D3DSAMP_MINFILTER, plat::D3DTEXF_LINEAR);
        d->SetSamplerState(sampler, plat::D3DSAMP_MIPFILTER, plat::D3DTEXF_LINEAR);
    }
    d->SetFVF(kScreenFvf);
}

void CPBloom::EndPassState()
{
    plat::CDevice* d = m_pDevice;
    // Whatever was left out, the scene goes on in the back buffer.
    if (m_pDepthSurface) d->SetDepthStencilSurface(m_pDepthSurface);
    if (m_pBackBuffer) d->SetRenderTarget(0, m_pBackBuffer);
    d->SetSamplerState(0, plat::D3DSAMP_ADDRESSU, plat::D3DTADDRESS_WRAP);
    d->SetSamplerState(0, plat::D3DSAMP_ADDRESSV, plat::D3DTADDRESS_WRAP);
    d->SetRenderState(plat::D3DRS_ALPHABLENDENABLE, 0);
    d->SetRenderState(plat::D3DRS_ZENABLE, 1);
    d->SetRenderState(plat::D3DRS_FOGENABLE, 0);
    d->SetRenderState(plat::D3DRS_LIGHTING, 1);
    d->SetRenderState(plat::D3DRS_ZWRITEENABLE, 1);
    d->SetTextureStageState(0, plat::D3DTSS_ALPHAOP, plat::D3DTOP_DISABLE);
    d->SetFVF(0x2D2);
    // The renderer reapplies its own filters only when it drives this same device; otherwise the
    // fallback is anisotropic when g_nAniso is above 1, else linear.
    if (CPRender* render = GetRender(); render && render->GetDevice() == d)
        render->SetTextureFilters();
    else {
        const DWORD filter = g_nAniso > 1 ? plat::D3DTEXF_ANISOTROPIC : plat::D3DTEXF_LINEAR;
        for (DWORD sampler = 0; sampler < 2; ++sampler) {
            d->SetSamplerState(sampler, plat::D3DSAMP_MINFILTER, filter);
            d->SetSamplerState(sampler, plat::D3DSAMP_MAGFILTER, filter);
        }
    }
}

void CPBloom::DrawQuad(bool fullScreen)
{
    // The small quad covers the 512×384 targets, its edges running from -0.5 to 511.5 and 383.5.
    const float w = fullScreen ? m_fScreenWidth : float(kSmallWidth) - 0.5f;
    const float h = fullScreen ? m_fScreenHeight : float(kSmallHeight) - 0.5f;
    // Four vertices as a triangle strip: top right, bottom right, top left, bottom left, with
    // texture coordinates running from 0 to 1 across the quad.
    const ScreenVertex quad[4] = {{w, -0.5f, 1, 1, 0xFFFFFFFF, 1, 0},
                                  {w, h, 1, 1, 0xFFFFFFFF, 1, 1},
                                  {-0.5f, -0.5f, 1, 1, 0xFFFFFFFF, 0, 0},
                                  {-0.5f, h, 1, 1, 0xFFFFFFFF, 0, 1}};
    m_pDevice->DrawPrimitiveUP(plat::D3DPT_TRIANGLESTRIP, 2, quad, sizeof(ScreenVertex));
}

void CPBloom::RunEffect(Effect& effect, plat::CTexture* texture, bool fullScreen)
{
    if (!effect.effect) return;
    for (const plat::D3DXHANDLE parameter : effect.textureParameters)
        effect.effect->SetTexture(parameter, texture);
    UINT passes = 0;
    // If Begin fails nothing is drawn and End is not called; a failed BeginPass skips only that
    // pass, without EndPass.
    if (FAILED(effect.effect->Begin(&passes, 0))) return;
    for (UINT pass = 0; pass < passes; ++pass) {
        if (FAILED(effect.effect->BeginPass(pass))) continue;
        DrawQuad(fullScreen);
        effect.effect->EndPass();
    }
    effect.effect->End();
}

HRESULT CPBloom::MotionBlurPass()
{
    // Returns 0, which is S_OK, in every case, drawn or skipped.
    if (g_nBlur == 0) return 0;
    // Every piece of the blur is needed: without one of them the blur
    // target would hold nothing worth blending over the scene.
    if (!m_pDevice || !m_pBackBuffer || !m_sceneCopy.surface || !m_blurTarget.surface ||
        !m_blurEffect.effect || !m_pBlurMask)
        return 0;
    plat::CDevice* d = m_pDevice;
    BeginPassState();
    // The back buffer cannot be bound as a texture, so it is first copied into the scene copy.
    d->StretchRect(m_pBackBuffer, nullptr, m_sceneCopy.surface, nullptr, plat::D3DTEXF_LINEAR);
    d->SetRenderTarget(0, m_blurTarget.surface);

    plat::CEffect* fx = m_blurEffect.effect;
    UINT passes = 0;
    if (SUCCEEDED(fx->Begin(&passes, 0))) {
        // The names tex0, tex1, SpeedRatio and Forward must match the parameters of the blur
        // effect file.
        fx->SetTexture("tex0", m_sceneCopy.texture);
        fx->SetTexture("tex1", m_pBlurMask);
        fx->SetFloat("SpeedRatio", SpeedRatio());
        fx->SetInt("Forward", 0);
        for (UINT pass = 0; pass < passes; ++pass) {
            if (FAILED(fx->BeginPass(pass))) continue;
            DrawQuad(true);
            fx->EndPass();
        }
        fx->End();

        // The blur is laid over the scene only when the effect began; after a failed Begin the
        // scene stays as it was and EndPassState restores the render target.
        if (m_pDepthSurface) d->SetDepthStencilSurface(m_pDepthSurface);
        d->SetRenderTarget(0, m_pBackBuffer);
        // Blended with whatever factors the device has now.
        d->SetRenderState(plat::D3DRS_ALPHABLENDENABLE, 1);
        d->SetTexture(0, m_blurTarget.texture);
        DrawQuad(true);
    }
    EndPassState();
    return 0;
}

HRESULT CPBloom::BloomPass()
{
    // Both small targets are needed for the exchange between them; the scene copy and the third
    // bloom effect are optional and checked further down.
    if (!m_pDevice || !m_pBackBuffer || !m_smallTarget[0].surface || !m_smallTarget[1].surface) return 0;
    plat::CDevice* d = m_pDevice;
    BeginPassState();

    // The scene, shrunk, goes into one small target; each bloom effect reads
    // the one that holds the latest picture and draws into the other.
    d->StretchRect(m_pBackBuffer, nullptr, m_smallTarget[0].surface, nullptr, plat::D3DTEXF_LINEAR);
    int current = 0;
    bool bloomed = false;
    // With both effects, bloom.fx reads target 0 into 1 and bloom2.fx reads 1 into 0, so current
    // ends at 0; with only one of them the result lies in target 1.
    for (int i = 0; i < 2; ++i) {
        if (!m_bloomEffect[i].effect) continue;
        d->SetRenderTarget(0, m_smallTarget[1 - current].surface);
        RunEffect(m_bloomEffect[i], m_smallTarget[current].texture, false);
        current = 1 - current;
        bloomed = true;
    }

    if (m_pDepthSurface) d->SetDepthStencilSurface(m_pDepthSurface);
    d->SetRenderTarget(0, m_pBackBuffer);
    // Without a bloom effect the small target holds only the shrunk scene;
    // adding that would merely brighten the picture.
    if (bloomed) {
        d->SetRenderState(plat::D3DRS_ALPHABLENDENABLE, 1);
        // Source colour times itself plus the scene: an additive blend that brightens most where
        // the bloomed picture is bright.
        d->SetRenderState(plat::D3DRS_SRCBLEND, plat::D3DBLEND_SRCCOLOR);
        d->SetRenderState(plat::D3DRS_DESTBLEND, plat::D3DBLEND_ONE);
        d->SetTexture(0, m_smallTarget[current].texture);
        DrawQuad(true);
        d->SetRenderState(plat::D3DRS_ALPHABLENDENABLE, 0);
    }

    // bloom3.fx runs full screen over a fresh copy of the already bloomed back buffer and draws
    // into the back buffer, with alpha blending switched off at this point.
    if (m_sceneCopy.surface && m_bloomEffect[2].effect) {
        d->StretchRect(m_pBackBuffer, nullptr, m_sceneCopy.surface, nullptr, plat::D3DTEXF_LINEAR);
        RunEffect(m_bloomEffect[2], m_sceneCopy.texture, true);
    }

    // The factors switch to source-alpha blending whether or not the noise is drawn, so they are
    // what the device holds when the pass ends.
    d->SetRenderState(plat::D3DRS_SRCBLEND, plat::D3DBLEND_SRCALPHA);
    d->SetRenderState(plat::D3DRS_DESTBLEND, plat::D3DBLEND_INVSRCALPHA);
    if (m_pNoise) {
        d->SetRenderState(plat::D3DRS_ALPHABLENDENABLE, 1);
        d->SetTexture(0, m_pNoise);
        // The noise covers the whole screen, blended by its own alpha.
        DrawQuad(true);
    }
    EndPassState();
    return 0;
}
