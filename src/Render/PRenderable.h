// What the batching asks of everything it draws: how many vertices and
// indices it brings this frame, how to write them, and the material it is
// drawn with.
#pragma once

#include "Core/PMMObject.h"
#include "Core/SmartPtr.h"
#include "Platform/D3DX/D3DXMath.h"
#include "Render/Vertex.h"

#include <cstdint>

class CPMaterial;
class SPStaticBuffer;

// How a render object reaches the buffers.
enum RenderMode : std::int32_t {
    RENDERMODE_DYNAMIC = 0,  // written into the shared dynamic buffers every frame
    RENDERMODE_STATIC = 1,   // drawn alone from its own static buffer pair
    RENDERMODE_ANIMATED = 2, // drawn alone from the static pair of its current frame
};

class IPRenderable : public IPMMObject {
public:
    virtual std::int32_t GetRenderMode() = 0;
    virtual void SetRenderMode(std::int32_t mode) = 0;
    // What FillBuffers writes this frame.
    virtual std::int32_t GetVertexCount() = 0;
    virtual std::int32_t GetIndexCount() = 0;
    // Writes the counted vertices and indices; every index is the object's
    // own plus baseVertex, in 16 bits. The last argument is unused.
    virtual void FillBuffers(SPVertex* vertices, SPIndex* indices, SPIndex baseVertex,
                             std::int32_t reserved) = 0;
    virtual void CopyIndices(SPIndex* destination, std::int32_t reserved, SPIndex* firstOut,
                             SPIndex* lastOut) = 0;
    virtual SmartPtr<CPMaterial> GetMaterial() = 0;

    // The static pair the object is drawn from when it is not dynamic (for an
    // animated object, that of its current frame); the batch groups its
    // object draws by it. Dynamic objects have none.
    virtual SPStaticBuffer* GetDrawBuffer() { return nullptr; }
    // The world matrix the draw from that pair uses.
    virtual const D3DXMATRIX& GetDrawWorldMatrix()
    {
        static const D3DXMATRIX identity(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1);
        return identity;
    }
};
