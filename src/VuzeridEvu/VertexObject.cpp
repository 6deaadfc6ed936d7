/*
 * Holds the GPU side of one object the sky draws: it loads a texture and two effects from data
 * files, keeps a base vertex list, a drawn vertex list and an index list, and copies them into
 * fixed-size default-pool buffers. SetGeometry stores the lists, creates any missing buffer and
 * uploads. TransformVertices rewrites drawn positions from base ones. Draw binds the buffers and
 * draws through the passes of the chosen effect. A lost device drops the buffers and clears the
 * uploaded flag, so Draw fails until the next SetGeometry recreates and refills them.
 */
#include "VuzeridEvu/VertexObject.h"

#include "Core/Log.h"
#include "Core/PFile.h"
#include "Platform/D3D9/Device.h"
#include "Platform/D3DX/TextureCreate.h"
#include "Platform/Effect/Effect.h"
#include "Render/RenderGlobals.h"
#include "VuzeridEvu/SkySharedState.h"

#include <algorithm>
#include <cstring>

namespace {

// Failed creations are logged under the source name and line the game's own
// logs have always used for them.
constexpr const char* kSourceName = "VuzeridEvu\\VertexObject";
// Line numbers passed to LogDXError for texture, first-effect and second-effect failures;
// LoadEffectInto receives the effect's number from its caller.
constexpr int kTextureLine = 50;
constexpr int kEffectLine = 114;
constexpr int kSecondEffectLine = 149;

// Releases the object if there is one and always leaves the pointer null, so a later release or
// reload cannot release it a second time.
template <class T> void ReleaseInto(T*& object)
{
    if (object) object->Release();
    object = nullptr;
}

} // namespace

VertexObject::VertexObject() = default;

VertexObject::~VertexObject()
{
    // Buffers go through ReleaseBuffers so the uploaded flag is cleared along with them.
    ReleaseInto(m_texture);
    ReleaseInto(m_effect);
    ReleaseInto(m_secondEffect);
    ReleaseBuffers();
}

// Default-pool buffers are released here and OnResetDevice does not recreate them; the effects
// keep their objects and only receive the lost and reset calls.
void VertexObject::OnLostDevice()
{
    ReleaseBuffers();
    if (m_effect) m_effect->OnLostDevice();
    if (m_secondEffect) m_secondEffect->OnLostDevice();
}

void VertexObject::OnResetDevice()
{
    if (m_effect) m_effect->OnResetDevice();
    if (m_secondEffect) m_secondEffect->OnResetDevice();
}

void VertexObject::LoadTexture(const std::string& path)
{
    // The file is read before the old texture is released, so an unreadable file leaves the
    // current texture in place.
    CPFile file(path, false);
    if (FAILED(file.Load())) {
        file.TraceNotLoaded("nothing: the sky keeps the texture it had");
        return;
    }
    ReleaseInto(m_texture);
    std::string errors;
    const HRESULT hr = plat::D3DXCreateTextureFromFileInMemoryEx(
        GetSkySharedState().Device(), file.GetData(), file.GetSize(), 0, 0, 0, 0, plat::D3DFMT_UNKNOWN,
        plat::D3DPOOL_MANAGED, plat::D3DX_DEFAULT, plat::D3DX_FILTER_TRIANGLE | plat::D3DX_FILTER_DITHER, 0, nullptr,
        &m_texture, &errors);
    if (FAILED(hr)) {
        // The out pointer is cleared on failure, so the object ends with no texture rather than
        // whatever the call wrote.
        m_texture = nullptr;
        LogDXError(kSourceName, kTextureLine, hr, errors.c_str());
    }
}

void VertexObject::LoadEffect(const std::string& path) { LoadEffectInto(path, m_effect, kEffectLine); }

void VertexObject::LoadSecondEffect(const std::string& path)
{
    LoadEffectInto(path, m_secondEffect, kSecondEffectLine);
}

void VertexObject::LoadEffectInto(const std::string& path, plat::CEffect*& effect, int line)
{
    // The old effect is released before the file is read, so after any failure, including an
    // unreadable file, this slot is empty.
    ReleaseInto(effect);
    CPFile file(path, false);
    if (FAILED(file.Load())) {
        file.TraceNotLoaded("nothing: the sky draws this part without it");
        return;
    }
    std::string errors;
    const HRESULT hr = plat::D3DXCreateEffect(GetSkySharedState().Device(), file.GetData(), file.GetSize(), nullptr,
                                              &effect, &errors);
    if (FAILED(hr)) {
        effect = nullptr;
        LogDXError(kSourceName, line, hr, errors.c_str());
        return;
    }
    plat::D3DXHANDLE technique = nullptr;
    // The first valid technique is selected; if none is found, SetTechnique is not called.
    if (SUCCEEDED(effect->FindNextValidTechnique(nullptr, &technique))) effect->SetTechnique(technique);
}

bool VertexObject::CreateBuffers()
{
    plat::CDevice* device = GetSkySharedState().Device();
    if (!device) return false;
    // Each buffer is created only when it is missing and is sized to the maximum, not to the
    // geometry, so later SetGeometry calls reuse it. A failed creation leaves that pointer null
    // and makes the result false.
    if (!m_vertexBuffer &&
        FAILED(device->CreateVertexBuffer(UINT(kMaxVertices * sizeof(SPVertex)), plat::D3DUSAGE_WRITEONLY,
                                          SPVERTEX_FVF, plat::D3DPOOL_DEFAULT, &m_vertexBuffer)))
        m_vertexBuffer = nullptr;
    if (!m_indexBuffer &&
        FAILED(device->CreateIndexBuffer(UINT(kMaxIndices * sizeof(SPIndex)), plat::D3DUSAGE_WRITEONLY,
                                         plat::D3DFMT_INDEX16, plat::D3DPOOL_DEFAULT, &m_indexBuffer)))
        m_indexBuffer = nullptr;
    return HasBuffers();
}

void VertexObject::ReleaseBuffers()
{
    ReleaseInto(m_vertexBuffer);
    ReleaseInto(m_indexBuffer);
    m_uploaded = false;
}

void VertexObject::SetGeometry(const std::vector<SPVertex>& vertices, const std::vector<SPIndex>& indices,
                               bool keepDrawn)
{
    m_baseVertices = vertices;
    if (!keepDrawn) m_drawnVertices = vertices;
    m_indices = indices;
    // Marked not uploaded first, so a failed buffer creation or upload makes Draw refuse rather
    // than draw stale buffer contents.
    m_uploaded = false;
    if (CreateBuffers()) m_uploaded = Upload();
}

bool VertexObject::Upload()
{
    // Only vertices present in both lists are uploaded. For example, 6 drawn and 4 base vertices
    // upload 4, and any index of 4 or more then fails the fit check.
    const std::size_t vertexCount = std::min(m_drawnVertices.size(), m_baseVertices.size());
    const bool fits = vertexCount <= kMaxVertices && m_indices.size() <= kMaxIndices &&
                      std::all_of(m_indices.begin(), m_indices.end(),
                                  [vertexCount](SPIndex index) { return index < vertexCount; });
    if (!fits) {
        // Logged once per object, however many later calls send geometry that does not fit.
        if (!m_refusalLogged) {
            LogPrint(GetLogStream(), "VertexObject: %zu vertices and %zu indices do not fit its buffers\n",
                     vertexCount, m_indices.size());
            m_refusalLogged = true;
        }
        return false;
    }
    const UINT vertexBytes = UINT(vertexCount * sizeof(SPVertex));
    const UINT indexBytes = UINT(m_indices.size() * sizeof(SPIndex));
    void* data = nullptr;
    // Empty lists skip locking; the counts then become 0 and Draw issues no primitive.
    if (vertexBytes) {
        if (FAILED(m_vertexBuffer->Lock(0, vertexBytes, &data, 0))) return false;
        std::memcpy(data, m_drawnVertices.data(), vertexBytes);
        if (FAILED(m_vertexBuffer->Unlock())) return false;
    }
    if (indexBytes) {
        if (FAILED(m_indexBuffer->Lock(0, indexBytes, &data, 0))) return false;
        std::memcpy(data, m_indices.data(), indexBytes);
        if (FAILED(m_indexBuffer->Unlock())) return false;
    }
    // Counts are recorded only after both copies succeed; a failed lock or unlock returns false
    // and keeps the previous counts.
    m_uploadedVertices = UINT(vertexCount);
    m_uploadedIndices = UINT(m_indices.size());
    return true;
}

void VertexObject::TransformVertices(const D3DXMATRIX& matrix)
{
    // Positions are always recomputed from the base list, so repeated calls do not accumulate. The
    // buffers see the result only at the next upload.
    const std::size_t count = std::min(m_drawnVertices.size(), m_baseVertices.size());
    for (std::size_t i = 0; i < count; ++i) {
        const SPVertex& base = m_baseVertices[i];
        const D3DXVECTOR3 position(base.x, base.y, base.z);
        D3DXVECTOR3 moved;
        D3DXVec3TransformCoord(&moved, &position, &matrix);
        SPVertex& drawn = m_drawnVertices[i];
        drawn.x = moved.x;
        drawn.y = moved.y;
        drawn.z = moved.z;
    }
}

HRESULT VertexObject::Draw()
{
    plat::CDevice* device = GetSkySharedState().Device();
    if (!device || !HasBuffers()) return E_FAIL;
    if (!m_uploaded) return E_FAIL;
    device->SetFVF(SPVERTEX_FVF);
    device->SetIndices(m_indexBuffer);
    device->SetStreamSource(0, m_vertexBuffer, 0, sizeof(SPVertex));

    // With the second effect chosen there is no fallback. With the first chosen but missing, the
    // geometry is drawn once under whatever state the device already has.
    plat::CEffect* effect = m_useSecondEffect ? m_secondEffect : m_effect;
    if (!effect && m_useSecondEffect) return E_FAIL;

    // Only whole triangles are drawn: 7 indices give 2 triangles and the last index is ignored.
    const UINT primitives = m_uploadedIndices / 3;
    auto drawOnce = [&]() -> HRESULT {
        if (primitives == 0) return plat::D3D_OK;
        return device->DrawIndexedPrimitive(plat::D3DPT_TRIANGLELIST, 0, 0, m_uploadedVertices, 0, primitives);
    };
    if (!effect) return drawOnce();

    effect->SetTexture(effect->GetParameterByName(nullptr, "tex0"), m_texture);
    // Returns the result of the last pass. A failed Begin or an effect reporting zero passes
    // returns E_FAIL.
    HRESULT result = E_FAIL;
    UINT passes = 0;
    if (FAILED(effect->Begin(&passes, 0))) return E_FAIL;
    for (UINT pass = 0; pass < passes; ++pass) {
        effect->BeginPass(pass);
        result = drawOnce();
        effect->EndPass();
    }
    effect->End();
    return result;
}
