// The base of everything the sky draws by itself, outside the renderer's
// batching: one vertex and one index buffer of fixed size, the lists they are
// filled from, a texture and two effects. The buffers live in the default
// pool, so they are dropped when the device is lost and made again by the
// next SetGeometry.
#pragma once

#include "Platform/D3DX/D3DXMath.h"
#include "Platform/System/Types.h"
#include "Render/PDeviceListener.h"
#include "Render/Vertex.h"

#include <string>
#include <vector>

namespace plat {
class CEffect;
class CIndexBuffer;
class CTexture;
class CVertexBuffer;
} // namespace plat

class VertexObject : public IPDeviceListener {
public:
    // What one object can hold: 1,440,000 bytes of vertices, 180,000 of indices.
    static constexpr std::size_t kMaxVertices = 30000;
    static constexpr std::size_t kMaxIndices = 90000;

    VertexObject();
    ~VertexObject() override;

    void OnLostDevice() override;
    void OnResetDevice() override;

    // Each reads the whole file through the data folder. A file that cannot
    // be read changes nothing; a failed creation leaves no texture or effect.
    void LoadTexture(const std::string& path);
    void LoadEffect(const std::string& path);
    void LoadSecondEffect(const std::string& path);

    // Keeps the lists and uploads them (the drawn list, as many vertices as
    // the base list has). With keepDrawn the drawn list is left as it is.
    // Geometry that does not fit the buffers, or whose indices reach past the
    // uploaded vertices, stays in the lists but is not uploaded: the object
    // then draws nothing until an upload succeeds.
    void SetGeometry(const std::vector<SPVertex>& vertices, const std::vector<SPIndex>& indices,
                     bool keepDrawn);
    // Drawn position i := base position i through the matrix (with the
    // perspective divide); every other field of the drawn list stays.
    void TransformVertices(const D3DXMATRIX& matrix);

    // Draws the uploaded geometry with the chosen effect on the renderer's
    // device. E_FAIL without a device, without uploaded geometry, or with the
    // second effect chosen and missing.
    HRESULT Draw();

    void SetUseSecondEffect(bool use) { m_useSecondEffect = use ? 1 : 0; }

    const std::vector<SPVertex>& DrawnVertices() const { return m_drawnVertices; }
    const std::vector<SPVertex>& BaseVertices() const { return m_baseVertices; }
    const std::vector<SPIndex>& Indices() const { return m_indices; }
    plat::CTexture* Texture() const { return m_texture; }
    bool HasBuffers() const { return m_vertexBuffer && m_indexBuffer; }

protected:
    std::vector<SPVertex> m_drawnVertices;
    std::vector<SPVertex> m_baseVertices;
    std::vector<SPIndex> m_indices;
    plat::CTexture* m_texture = nullptr;
    plat::CEffect* m_effect = nullptr;
    plat::CEffect* m_secondEffect = nullptr;
    BYTE m_useSecondEffect = 0;
    plat::CVertexBuffer* m_vertexBuffer = nullptr;
    plat::CIndexBuffer* m_indexBuffer = nullptr;

private:
    void LoadEffectInto(const std::string& path, plat::CEffect*& effect, int line);
    bool CreateBuffers();
    void ReleaseBuffers();
    bool Upload();

    // What the buffers hold; nothing is drawn until an upload succeeded.
    bool m_uploaded = false;
    UINT m_uploadedVertices = 0;
    UINT m_uploadedIndices = 0;
    bool m_refusalLogged = false;
};
