// CPRender's frame: the render layers in ascending id, each with its camera
// and world matrix, drawn per effect, per texture block, per effect pass;
// the screen passes, queued lines, the fade and Present around them.
#include "Render/PRender.h"

#include "Core/PDatorManager.h"
#include "Core/PGlobalTimer.h"
#include "Platform/D3D9/Device.h"
#include "Platform/Effect/Effect.h"
#include "Render/MainCamera.h"
#include "Render/PBaseCamera.h"
#include "Render/PEffect.h"
#include "Render/PEffectCache.h"
#include "Render/PIVBlock.h"
#include "Render/PMaterial.h"
#include "Render/PPerspectiveCamera.h"
#include "Render/PRenderBlock.h"
#include "Render/PRenderObject.h"
#include "Render/PStaticBufferTable.h"
#include "Render/PTextureBlock.h"
#include "Render/RenderGlobals.h"
#include "Render/RenderLevel.h"
#include "Render/ScreenVertex.h"

#include <algorithm>
#include <cmath>
#include <cstring>

// Written by TakeMainCamera on each frame that has a main camera; when there is none they keep
// their last values.
D3DXMATRIX CameraOrientation;
D3DXMATRIX CameraOrientationInverse;

namespace {

// Entries not drawn for more frames than this leave their layer.
constexpr std::int32_t kAgeLimit = 10;
// Debug lines wait for a frame that draws them for this many frames; older
// ones are dropped.
constexpr std::size_t kLineFramesKept = 2;

// Truncates toward zero and keeps the low 8 bits. Example: 255.9 gives 255, 300 gives 44, and -1
// gives 255, because the int32 -1 is all ones.
DWORD ColorByte(float value)
{
    // Out-of-range values have no integer to truncate to; they give 0.
    if (!(value > -2147483648.0f && value < 2147483648.0f)) return 0;
    return DWORD(std::int32_t(value)) & 0xFF;
}

} // namespace

// Wraps the elapsed time into the animation length, divides by the frame duration, truncates, and
// clamps to 0..frameCount-1. Example: length 1, duration 0.25, 4 frames, elapsed 1.6 wraps to 0.6,
// 0.6/0.25 = 2.4 gives frame 2.
int SelectAnimationFrame(double elapsed, float length, float frameDuration, int frameCount)
{
    // A non-finite elapsed time is refused: fmod could not wrap it into the length.
    if (frameCount <= 0 || !(length > 0.0f) || !(frameDuration > 0.0f) || !std::isfinite(elapsed)) return -1;
    double t = elapsed;
    // Exactly the length is not reduced: that shows the last frame.
    if (t > length) t = std::fmod(t, double(length));
    const double frame = std::trunc(t / double(frameDuration));
    // Negative elapsed times land here and show frame 0.
    if (!(frame > 0.0)) return 0;
    // Example: elapsed exactly 1 with the values above is not wrapped, 1/0.25 = 4, clamped to the
    // last frame, 3.
    if (frame >= double(frameCount - 1)) return frameCount - 1;
    return int(frame);
}

void SetFogColor(float r, float g, float b)
{
    // Alpha is always forced to 255; with no renderer the colour is dropped.
    const plat::D3DCOLOR color = 0xFF000000u | (ColorByte(r) << 16) | (ColorByte(g) << 8) | ColorByte(b);
    if (CPRender* render = GetRender()) render->SetFogColor(color);
}

void CPRender::SetFogColor(plat::D3DCOLOR color)
{
    m_fogColor = color;
    // The colour is kept either way; the device gets it only while one exists.
    if (m_pDevice) m_pDevice->SetRenderState(plat::D3DRS_FOGCOLOR, color);
}

void CPRender::RegisterMaterial(CPMaterial* material)
{
    // The layer comes from the material's layer id; each registration raises the layer's, the
    // effect's and the texture block's counts by one.
    SPRenderLayer& layer = m_layers[material->GetLayerId()];
    ++layer.useCount;
    layer.id = material->GetLayerId();
    CPEffect* effect = material->GetEffect();
    SPLayerEffect& effectEntry = layer.effects[effect];
    // The post-increment makes this true only on the effect's first registration in this layer
    // while no effect is stored yet.
    if (effectEntry.useCount++ == 0 && !effectEntry.effect) {
        effectEntry.effect = effect;
        effectEntry.frameStamp = g_nFrameNumber;
    }
    CPTextureBlock* block = material->GetTextureBlock();
    SPLayerMaterial& entry = effectEntry.materials[block];
    // Only the first material registered for this effect and texture block is stored; later ones
    // only raise the count. The stamp starts the age clock DrawLayer checks.
    if (entry.count++ == 0) {
        entry.textureBlock = block;
        entry.material = material;
        entry.frameStamp = g_nFrameNumber;
    }
}

void CPRender::SetLayerCamera(int layerId, const SmartPtr<CPBaseCamera>& camera)
{
    SPRenderLayer& layer = m_layers[layerId];
    // A camera alone counts as a use, so a layer with only a camera passes the use test in
    // DrawLayers.
    ++layer.useCount;
    layer.id = layerId;
    layer.camera = camera;
}

void CPRender::SetLayerWorldMatrix(const D3DXMATRIX& matrix, int layerId)
{
    // The id is not set here: a layer first created by this call has id 0 until RegisterMaterial
    // or SetLayerCamera sets it, and DrawLayers goes by that id.
    SPRenderLayer& layer = m_layers[layerId];
    ++layer.useCount;
    layer.hasWorld = true;
    layer.world = matrix;
}

void CPRender::SetFade(float level)
{
    // NaN and negatives become 0, values above 1 become 1. Example: maximum 256, level 0.5 gives
    // 128; level 1 gives 256, at which Update draws no fade.
    if (!(level >= 0.0f)) level = 0.0f;
    if (level > 1.0f) level = 1.0f;
    m_fFadeValue = std::clamp(float(m_nFadeMaximum) * level, 0.0f, float(m_nFadeMaximum));
}

void CPRender::AddLine(plat::D3DCOLOR color, const D3DXVECTOR3& from, const D3DXVECTOR3& to)
{
    SPVertex v{};
    v.diffuse = color;
    v.x = from.x, v.y = from.y, v.z = from.z;
    // Each line is two vertices, drawn as a line list by DrawLines.
    m_lines.push_back(v);
    v.x = to.x, v.y = to.y, v.z = to.z;
    m_lines.push_back(v);
    m_bLinesPending = true;
}

void CPRender::SetAmbientColor(plat::D3DCOLOR color, float r, float g, float b)
{
    m_ambientColor = color;
    // The float components go to the shared effect parameters, scaled there by the light
    // coefficient; the packed colour goes to the fixed-function ambient state.
    m_ambient[0] = r, m_ambient[1] = g, m_ambient[2] = b, m_ambient[3] = 1.0f;
    if (m_pDevice) m_pDevice->SetRenderState(plat::D3DRS_AMBIENT, color);
}

void CPRender::ApplyLights()
{
    if (!m_pDevice) return;
    const int count = m_lightQueue.GetCount();
    // Queue position is the device light index; the last directional light in the queue becomes
    // the shader light, which stays as it was when the queue has none.
    for (int i = 0; i < count; ++i) {
        const plat::D3DLIGHT9& light = m_lightQueue.Get(i);
        m_pDevice->SetLight(DWORD(i), &light);
        if (light.Type == plat::D3DLIGHT_DIRECTIONAL) m_shaderLight = light;
        m_pDevice->LightEnable(DWORD(i), 1);
    }
    // Slots beyond this frame's lights up to kMaxLights are switched off, so lights of earlier
    // frames do not linger.
    for (int j = count; j < CPLightQueue::kMaxLights; ++j)
        m_pDevice->LightEnable(DWORD(j), 0);
    // Emptying the queue means each frame must add its lights again before calling this.
    m_lightQueue.Clear();
}

D3DXVECTOR3 CPRender::ProjectToScreen(const D3DXVECTOR3& point) const
{
    const D3DXVECTOR4 p(point.x, point.y, point.z, 1.0f);
    D3DXVECTOR4 q;
    // Uses the direction-only view-projection from TakeMainCamera, with the camera at the origin,
    // not the camera's own matrices.
    D3DXVec4Transform(&q, &p, &m_mDirectionViewProjection);
    const SPScreenSize screen = GetEffectiveScreenSize();
    const float w = float(screen.width), h = float(screen.height);
    // Maps clip-space x from -1..1 to 0..w and flips y. Example: a point projecting to (0, 0)
    // lands at (w/2, h/2).
    return D3DXVECTOR3((q.x / q.w + 1.0f) * w * 0.5f, h * 0.5f - h * (q.y / q.w) * 0.5f, 0.0f);
}

void CPRender::DrawLines()
{
    // DrawPrimitiveUP replaces the stream-0 source, so the bound-buffer cache is dropped and the
    // next BindBuffers binds again.
    m_pBoundVertexBuffer = nullptr;
    m_pBoundIndexBuffer = nullptr;
    SetTransform(plat::D3DTS_WORLD, IdentityMatrix());
    // Depth test, depth writes and lighting are off so the lines show over everything; afterwards
    // all three are set back on, whatever they were before.
    m_pDevice->SetRenderState(plat::D3DRS_ZWRITEENABLE, 0);
    m_pDevice->SetRenderState(plat::D3DRS_ZENABLE, 0);
    m_pDevice->SetRenderState(plat::D3DRS_LIGHTING, 0);
    m_pDevice->SetFVF(SPVERTEX_FVF);
    if (m_lines.size() >= 2)
        m_pDevice->DrawPrimitiveUP(plat::D3DPT_LINELIST, UINT(m_lines.size() / 2), m_lines.data(),
                                   sizeof(SPVertex));
    m_pDevice->SetRenderState(plat::D3DRS_ZWRITEENABLE, 1);
    m_pDevice->SetRenderState(plat::D3DRS_ZENABLE, 1);
    m_pDevice->SetRenderState(plat::D3DRS_LIGHTING, 1);
    m_lines.clear();
    m_bLinesPending = false;
}

// Example: a frame queues 4 vertices and does not draw them, so 4 is pushed. The next frame adds
// 2, giving 6 against 4 counted, so 2 is pushed. A third adds none, so 0 is pushed. The deque now
// holds 3 entries, so the oldest 4 vertices are erased, leaving 2.
void CPRender::AgeLines()
{
    if (m_lines.empty()) {
        m_lineFrames.clear();
        return;
    }
    std::size_t counted = 0;
    for (std::size_t count : m_lineFrames)
        counted += count;
    m_lineFrames.push_back(m_lines.size() > counted ? m_lines.size() - counted : 0);
    while (m_lineFrames.size() > kLineFramesKept) {
        // The min keeps the erase inside the queue if the counts ever exceed its size.
        const std::size_t oldest = std::min(m_lineFrames.front(), m_lines.size());
        m_lines.erase(m_lines.begin(), m_lines.begin() + std::ptrdiff_t(oldest));
        m_lineFrames.pop_front();
    }
    m_bLinesPending = !m_lines.empty();
}

void CPRender::ClearSubmittedDrawLists()
{
    if (!m_mainBlock) return;
    // Only the main block's batches of this frame are in material draw lists, so those materials
    // are all that need emptying.
    for (const auto& entry : m_mainBlock->GetFrameBatches())
        entry.first->ClearDrawList();
}

void CPRender::DrawScreenPass(bool bloom)
{
    // Multisampling is off during the bloom and motion-blur passes and back on afterwards.
    if (m_bMultisampling) m_pDevice->SetRenderState(plat::D3DRS_MULTISAMPLEANTIALIAS, 0);
    // The passes run only with the bloom setting on and a level present.
    if (g_nBloom != 0 && GetRenderLevel()) {
        if (bloom)
            m_bloom.BloomPass();
        else
            m_bloom.MotionBlurPass();
    }
    // Whatever the pass left bound on the device is unknown to the cache, so the next BindBuffers
    // binds again.
    m_pBoundVertexBuffer = nullptr;
    m_pBoundIndexBuffer = nullptr;
    if (m_bMultisampling) m_pDevice->SetRenderState(plat::D3DRS_MULTISAMPLEANTIALIAS, 1);
}

// Binds the buffers unless they are bound already.
void CPRender::BindBuffers(plat::CVertexBuffer* vertices, plat::CIndexBuffer* indices)
{
    if (vertices == m_pBoundVertexBuffer && indices == m_pBoundIndexBuffer) return;
    m_pDevice->SetStreamSource(0, vertices, 0, sizeof(SPVertex));
    m_pDevice->SetIndices(indices);
    m_pBoundVertexBuffer = vertices;
    m_pBoundIndexBuffer = indices;
}

// One filled range of a batch, every pass of the effect, in the layer's world.
void CPRender::DrawBatchRange(const LayerPass& pass, const SPBatchRange& range)
{
    // Ranges that cannot hold one triangle or lack a buffer are skipped.
    if (range.vertexCount <= 0 || range.indexCount < 3 || !range.vertexBuffer || !range.indexBuffer) return;
    // Set after DrawSingleObjects changed the fixed-function world; the layer's world, or
    // identity, is put back before batched geometry.
    if (m_bRestoreWorld) {
        SetTransform(plat::D3DTS_WORLD, pass.layer.hasWorld ? pass.layer.world : pass.identity);
        m_bRestoreWorld = false;
    }
    BindBuffers(range.vertexBuffer, range.indexBuffer);
    plat::CEffect* fx = pass.fx;
    // Both names get the view-projection, with no world, so the effect treats batched vertices as
    // already in world space; the layer world reaches only the fixed-function transform.
    fx->SetMatrix("g_mWorldViewProjection", &pass.viewProjection);
    fx->SetMatrix("g_mViewProjection", &pass.viewProjection);
    fx->SetMatrix("g_mView", &pass.view);
    for (UINT p = 0; p < pass.passes; ++p) {
        // A pass that fails to begin is skipped without EndPass.
        if (FAILED(fx->BeginPass(p))) continue;
        const HRESULT hr = m_pDevice->DrawIndexedPrimitive(
            plat::D3DPT_TRIANGLELIST, 0, UINT(range.firstVertex), UINT(range.vertexCount),
            UINT(range.firstIndex), UINT(range.indexCount / 3));
        if (FAILED(hr)) KV_LOG_DXERROR(hr, "DrawIndexedPrimitive");
        fx->EndPass();
    }
}

// Objects drawn one by one from their own buffers, each in its world; pass
// by pass.
void CPRender::DrawSingleObjects(const LayerPass& pass, const std::vector<SmartPtr<IPRenderable>>& objects)
{
    plat::CEffect* fx = pass.fx;
    // Passes are the outer loop, so each object is drawn once per pass.
    for (UINT p = 0; p < pass.passes; ++p) {
        if (FAILED(fx->BeginPass(p))) continue;
        for (const SmartPtr<IPRenderable>& object : objects) {
            // Set before the buffer check, so even a skipped object makes the next batch range
            // restore the layer world.
            m_bRestoreWorld = true;
            // Objects whose buffers were refused or are gone are left out.
            SPStaticBuffer* buffer = object->GetDrawBuffer();
            if (!buffer || buffer->IsEmpty()) continue;
            const D3DXMATRIX& world = object->GetDrawWorldMatrix();
            const D3DXMATRIX worldViewProjection = world * pass.viewProjection;
            const D3DXMATRIX worldView = world * pass.view;
            fx->SetMatrix("g_mWorldViewProjection", &worldViewProjection);
            fx->SetMatrix("g_mWorldView", &worldView);
            fx->SetMatrix("g_mWorld", &world);
            // Inside an open pass, matrix changes reach the device only through CommitChanges.
            fx->CommitChanges();
            SetTransform(plat::D3DTS_WORLD, world);
            BindBuffers(buffer->GetVertexBuffer(), buffer->GetIndexBuffer());
            m_pDevice->DrawIndexedPrimitive(plat::D3DPT_TRIANGLELIST, 0, 0, UINT(buffer->GetVertexCount()), 0,
                                            UINT(buffer->GetTriangleCount()));
        }
        fx->EndPass();
    }
}

void CPRender::DrawLayer(SPRenderLayer& layer, const D3DXMATRIX& viewProjection, const D3DXMATRIX& view)
{
    const std::int32_t frame = g_nFrameNumber;
    const D3DXMATRIX identity = IdentityMatrix();

    for (auto it = layer.effects.begin(); it != layer.effects.end();) {
        SPLayerEffect& effectEntry = it->second;
        if (effectEntry.useCount < 1) {
            // An unused effect entry leaves the layer once more than kAgeLimit frames have passed
            // since its stamp. Example: frame 100, stamp 89 gives 11, erased; stamp 90 gives 10,
            // kept.
            if (frame - effectEntry.frameStamp > kAgeLimit)
                it = layer.effects.erase(it);
            else
                ++it;
            continue;
        }
        plat::CEffect* fx = effectEntry.effect ? effectEntry.effect->GetEffect() : nullptr;
        UINT passes = 0;
        if (!fx || FAILED(fx->Begin(&passes, 0))) {
            // Nothing is drawn with it this frame; its materials' draw lists
            // are emptied all the same, or they would grow every frame.
            for (auto& m : effectEntry.materials)
                if (m.second.material) m.second.material->ClearDrawList();
            ++it;
            continue;
        }
        // The stamp is refreshed only when the effect begins.
        effectEntry.frameStamp = frame;
        const LayerPass pass{fx, passes, layer, viewProjection, view, identity};

        for (auto mit = effectEntry.materials.begin(); mit != effectEntry.materials.end();) {
            SPLayerMaterial& entry = mit->second;
            CPMaterial* material = entry.material.Get();
            if (material->GetDrawList().empty()) {
                // The same age rule as for effects; the entry's removal also takes one off the
                // effect's and the layer's use counts and marks the material unregistered.
                if (frame - entry.frameStamp > kAgeLimit) {
                    material->SetRegistered(false);
                    mit = effectEntry.materials.erase(mit);
                    --effectEntry.useCount;
                    --layer.useCount;
                } else {
                    ++mit;
                }
                continue;
            }
            // Textures are set once per texture block, before any of its batches.
            effectEntry.effect->SetTextures(entry.textureBlock.Get());
            entry.frameStamp = frame;

            for (CPIVBlock* batch : material->GetDrawList()) {
                // Batches the fill did not reach, such as after a failed lock, are skipped this
                // frame.
                if (!batch->IsFilled()) continue;
                DrawBatchRange(pass, batch->GetFirstRange());
                for (const SPBatchRange& range : batch->GetContinuations())
                    DrawBatchRange(pass, range);
                const auto& objects = batch->GetObjectDrawList();
                if (!objects.empty()) DrawSingleObjects(pass, objects);
            }
            // Emptied after drawing so next frame's Submit starts from an empty list.
            material->ClearDrawList();
            ++mit;
        }
        fx->End();
        ++it;
    }
}

void CPRender::DrawFade()
{
    plat::CDevice* d = m_pDevice;
    // Both colour and alpha come from the vertex diffuse, untextured, blended over the frame by
    // source alpha.
    d->SetTextureStageState(0, plat::D3DTSS_COLORARG2, plat::D3DTA_DIFFUSE);
    d->SetTextureStageState(0, plat::D3DTSS_ALPHAARG2, plat::D3DTA_DIFFUSE);
    d->SetTextureStageState(0, plat::D3DTSS_ALPHAOP, plat::D3DTOP_SELECTARG2);
    d->SetRenderState(plat::D3DRS_ZENABLE, 0);
    d->SetRenderState(plat::D3DRS_FOGENABLE, 0);
    d->SetRenderState(plat::D3DRS_LIGHTING, 0);
    d->SetRenderState(plat::D3DRS_ZWRITEENABLE, 0);
    d->SetFVF(kScreenFvf);
    d->SetTextureStageState(0, plat::D3DTSS_COLOROP, plat::D3DTOP_SELECTARG2);
    d->SetRenderState(plat::D3DRS_CULLMODE, plat::D3DCULL_NONE);
    d->SetRenderState(plat::D3DRS_ALPHABLENDENABLE, 1);
    d->SetRenderState(plat::D3DRS_SRCBLEND, plat::D3DBLEND_SRCALPHA);
    d->SetRenderState(plat::D3DRS_DESTBLEND, plat::D3DBLEND_INVSRCALPHA);
    const SPScreenSize screen = GetEffectiveScreenSize();
    const float W = float(screen.width), H = float(screen.height);
    // The quad is black with alpha 255 minus the fade value. Example: fade 56 gives alpha 199;
    // fade 0 gives an opaque black screen.
    const plat::D3DCOLOR color = DWORD(std::int32_t(255.0f - m_fFadeValue)) << 24;
    // The half-pixel offsets align the quad's corners with the pixel grid under the Direct3D 9
    // rasterisation rules.
    const ScreenVertex quad[4] = {{W - 0.5f, -0.5f, 1, 1, color, 1, 0},
                                  {W - 0.5f, H - 0.5f, 1, 1, color, 1, 1},
                                  {-0.5f, -0.5f, 1, 1, color, 0, 0},
                                  {-0.5f, H - 0.5f, 1, 1, color, 0, 1}};
    d->DrawPrimitiveUP(plat::D3DPT_TRIANGLESTRIP, 2, quad, sizeof(ScreenVertex));
    d->SetRenderState(plat::D3DRS_ZENABLE, 1);
    // Fog is left disabled after the fade.
    d->SetRenderState(plat::D3DRS_FOGENABLE, 0);
    d->SetRenderState(plat::D3DRS_LIGHTING, 1);
    d->SetRenderState(plat::D3DRS_ZWRITEENABLE, 1);
    d->SetFVF(SPVERTEX_FVF);
    d->SetTextureStageState(0, plat::D3DTSS_COLOROP, plat::D3DTOP_MODULATE);
    d->SetTextureStageState(0, plat::D3DTSS_ALPHAOP, plat::D3DTOP_MODULATE);
    d->SetRenderState(plat::D3DRS_ALPHABLENDENABLE, 0);
    d->SetRenderState(plat::D3DRS_CULLMODE, plat::D3DCULL_CCW);
}

void CPRender::Update()
{
    if (!m_pDevice) return;
    plat::CDevice* d = m_pDevice;
    CPRenderBlock* block = m_mainBlock.Get();
    if (block) {
        // Submit and fill run before the cooperative-level test, so they run even on frames whose
        // device is lost.
        block->Submit(g_nFrameNumber);
        block->FillBuffers();
    }

    if (FAILED(d->TestCooperativeLevel())) {
        // The batches were already handed to their materials; left there,
        // they would all be drawn once per lost frame after the device is
        // back.
        ClearSubmittedDrawLists();
        // On a lost frame nothing is drawn; the block, the light queue and the line queue are
        // still reset or aged as at a normal frame's end.
        if (block) block->Clear();
        m_lightQueue.Clear();
        AgeLines();
        return;
    }

    m_pBoundVertexBuffer = nullptr;
    m_pBoundIndexBuffer = nullptr;
    d->BeginScene();
    // Clears the target to colour 0 and the depth buffer to 1.
    d->Clear(0, nullptr, plat::D3DCLEAR_TARGET | plat::D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
    d->SetRenderState(plat::D3DRS_CULLMODE, plat::D3DCULL_CCW);

    // Without a main camera (menus before the first level) the effects see
    // identity matrices and a camera at the origin.
    D3DXMATRIX view = IdentityMatrix(), projection = IdentityMatrix(), viewInverse = IdentityMatrix();
    D3DXVECTOR4 cameraPosition(0.0f, 0.0f, 0.0f, 1.0f);
    TakeMainCamera(view, projection, viewInverse, cameraPosition);
    // Row-vector convention: view first, then projection.
    const D3DXMATRIX viewProjection = view * projection;

    SetSharedEffectParameters(viewInverse, cameraPosition);

    if (m_bMultisampling) d->SetRenderState(plat::D3DRS_MULTISAMPLEANTIALIAS, 1);

    DrawSky();

    // After the sky, the fixed-function transforms are set to the main camera; layers without a
    // camera of their own draw with these.
    d->SetFVF(SPVERTEX_FVF);
    SetTransform(plat::D3DTS_WORLD, IdentityMatrix());
    SetTransform(plat::D3DTS_VIEW, view);
    SetTransform(plat::D3DTS_PROJECTION, projection);

    DrawLayers(viewProjection, view);

    m_pBoundVertexBuffer = nullptr;
    m_pBoundIndexBuffer = nullptr;
    // Lights that were queued but not applied by ApplyLights are dropped here.
    m_lightQueue.Clear();

    // Drawn only while the fade is below its maximum.
    if (m_fFadeValue < float(m_nFadeMaximum)) DrawFade();

    d->EndScene();
    d->Present(nullptr, nullptr, nullptr, nullptr);
    // Cleared after Present; the batches stay in the block and are reused next frame.
    if (block) block->Clear();
    AgeLines();
}

// The main camera's matrices and place, and the direction-only view the
// sky and the screen passes use; left as they are without a main camera.
void CPRender::TakeMainCamera(D3DXMATRIX& view, D3DXMATRIX& projection, D3DXMATRIX& viewInverse,
                              D3DXVECTOR4& cameraPosition)
{
    if (CPPerspectiveCamera* camera = MainCamera.Get()) {
        // The orientation uses only the viewing direction, with the eye at the origin, so it
        // rotates but never translates.
        D3DXVECTOR3 direction = camera->GetTarget() - camera->GetEye();
        D3DXVec3Normalize(&direction, &direction);
        const D3DXVECTOR3 origin(0.0f, 0.0f, 0.0f);
        D3DXMatrixLookAtLH(&CameraOrientation, &origin, &direction, &camera->GetUp());
        D3DXMatrixInverse(&CameraOrientationInverse, nullptr, &CameraOrientation);
        D3DXMATRIX directionProjection;
        // A fixed field of view and 4:3 aspect, independent of the camera's own projection; the
        // result feeds ProjectToScreen.
        D3DXMatrixPerspectiveFovLH(&directionProjection, 1.0471976f, 4.0f / 3.0f, 1.0f, 2000.0f);
        m_mDirectionViewProjection = CameraOrientation * directionProjection;
        view = camera->GetView();
        projection = camera->GetProjection();
        viewInverse = camera->GetInverseView();
        const D3DXVECTOR3& eye = camera->GetEye();
        cameraPosition = D3DXVECTOR4(eye.x, eye.y, eye.z, 1.0f);
    }
}

// The light, the ambient colour and the camera, set once a frame on the
// effect that holds the shared parameters.
void CPRender::SetSharedEffectParameters(const D3DXMATRIX& viewInverse, const D3DXVECTOR4& cameraPosition)
{
    if (CPEffectCache* effects = CPEffectCache::GetInstance()) {
        // Every shared parameter is set on the one effect that holds them, and only when the cache
        // has a handle for it.
        if (CPEffect* shared = effects->GetSharedParameterEffect(); shared && shared->GetEffect()) {
            plat::CEffect* fx = shared->GetEffect();
            const float k = m_fLightCoefficient;
            const D3DXVECTOR4 light(m_shaderLight.Direction.x, m_shaderLight.Direction.y,
                                    m_shaderLight.Direction.z, 1.0f);
            // The light coefficient scales the colour and is the alpha. Example: k 0.5 with a
            // white diffuse gives (0.5, 0.5, 0.5, 0.5).
            const D3DXVECTOR4 lightColor(m_shaderLight.Diffuse.r * k, m_shaderLight.Diffuse.g * k,
                                         m_shaderLight.Diffuse.b * k, k);
            // The ambient alpha is scaled too: m_ambient[3] is always 1, so it equals k.
            const D3DXVECTOR4 ambient(m_ambient[0] * k, m_ambient[1] * k, m_ambient[2] * k, m_ambient[3] * k);
            auto handle = [&](CPEffectCache::SharedParameter which) {
                return effects->GetSharedHandle(which);
            };
            if (handle(CPEffectCache::ViewInverse))
                fx->SetMatrix(handle(CPEffectCache::ViewInverse), &viewInverse);
            if (handle(CPEffectCache::Light)) fx->SetVector(handle(CPEffectCache::Light), &light);
            if (handle(CPEffectCache::LightColor))
                fx->SetVector(handle(CPEffectCache::LightColor), &lightColor);
            if (handle(CPEffectCache::Ambient)) fx->SetVector(handle(CPEffectCache::Ambient), &ambient);
            if (handle(CPEffectCache::CameraPosition))
                fx->SetVector(handle(CPEffectCache::CameraPosition), &cameraPosition);
        }
    }
}

void CPRender::DrawSky()
{
    if (IPRenderLevel* level = GetRenderLevel()) {
        SetTransform(plat::D3DTS_WORLD, IdentityMatrix());
        // Without a sky camera the view and projection keep whatever was set before.
        if (CPBaseCamera* skyCamera = level->GetSkyCamera()) {
            SetTransform(plat::D3DTS_VIEW, skyCamera->GetOrientationView());
            SetTransform(plat::D3DTS_PROJECTION, skyCamera->GetSkyProjection());
        }
        // Only LoadSkyscape makes a sky; a level may well come without one.
        if (m_sky) m_sky->Render(g_fDeltaTime);
    }
}

// The layers in order, with the screen passes between them at layers 120
// (before bloom) and 195 (bloom); layers not drawn drop what their
// materials were handed.
void CPRender::DrawLayers(const D3DXMATRIX& viewProjection, const D3DXMATRIX& view)
{
    // The pass checks come before the use test, so even a skipped layer can trigger a screen pass.
    bool firstPassDone = false, secondPassDone = false;
    int cameraLayers = 0;
    m_bRestoreWorld = false;
    for (auto& [key, layer] : m_layers) {
        if (layer.id >= 120 && !firstPassDone) {
            firstPassDone = true;
            DrawScreenPass(false);
        } else if (layer.id >= 195 && !secondPassDone) {
            secondPassDone = true;
            DrawScreenPass(true);
        }
        // Layers are ordered by map key, but these tests use the stored id.
        if (layer.useCount <= 0 || layer.id < 0) {
            // Not drawn, but what was handed to its materials must not pile
            // up from frame to frame.
            for (auto& effectEntry : layer.effects)
                for (auto& entry : effectEntry.second.materials)
                    if (entry.second.material) entry.second.material->ClearDrawList();
            continue;
        }
        if (layer.camera) {
            ++cameraLayers;
            // The camera's transforms stay set for the layers after it; the effect matrices still
            // come from the main camera's view-projection.
            SetTransform(plat::D3DTS_VIEW, layer.camera->GetView());
            SetTransform(plat::D3DTS_PROJECTION, layer.camera->GetProjection());
        }
        if (layer.hasWorld) SetTransform(plat::D3DTS_WORLD, layer.world);
        DrawLayer(layer, viewProjection, view);
        // Lines are drawn only after layer 20 when it is the first layer drawn with a camera;
        // otherwise they wait and AgeLines ages them.
        if (layer.id == 20 && cameraLayers == 1 && m_bLinesPending) DrawLines();
    }
}
