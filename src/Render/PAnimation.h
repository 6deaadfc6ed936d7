// A frame animation: a sequence of complete meshes, one per frame, each
// uploaded into a named static buffer pair, with the frame timing and the
// box around every frame. Animations are shared by name through the
// animation manager.
#pragma once

#include "Core/PMMObject.h"
#include "Core/SmartPtr.h"
#include "Platform/D3DX/D3DXMath.h"
#include "Render/PStaticBufferTable.h"
#include "Render/Vertex.h"

#include <cstdint>
#include <string>
#include <vector>

class CPFile;

struct SPAnimationFrame {
    // Empty once loaded: the geometry lives in the buffer pair.
    std::vector<SPVertex> vertices;
    std::vector<SPIndex> indices;
    std::int32_t number = 0;
    std::string bufferName;
    SmartPtr<SPStaticBuffer> buffer;
};

class CPAnimation : public IPMMObject {
public:
    // Enters the manager's table under the name unless the name is there.
    explicit CPAnimation(const std::string& name);
    // Leaves the manager's table when the entry is this animation.
    ~CPAnimation() override;

    std::uint32_t GetSize() override { return sizeof(*this); }
    const char* GetClassName() override { return "CPAnimation"; }

    // Reads the frame data at the reader's cursor: the frame count, the frame
    // time in 1/2400 s, then per frame the vertices and the 16-bit indices.
    // Positions are scaled; every vertex takes the default vertex colour.
    // False on a damaged stream: the animation keeps the frames read whole
    // before the fault.
    bool Load(CPFile& reader, float scale);

    // The frame shown t seconds after the start of a play, -1 for none (no
    // frames, or a length that is not positive).
    int GetFrameIndex(double t) const;
    const SPAnimationFrame* GetFrame(double t) const;
    SPStaticBuffer* GetFramePair(double t) const;

    const std::string& GetName() const { return m_name; }
    float GetLength() const { return m_fLength; }
    std::int32_t GetFrameCount() const { return m_nFrameCount; }
    float GetFrameDuration() const { return m_fFrameDuration; }
    std::vector<SPAnimationFrame>& Frames() { return m_frames; }
    const std::vector<SPAnimationFrame>& Frames() const { return m_frames; }
    // The axis-aligned box around every frame's scaled positions; a zero box
    // at the origin when no frame has a vertex.
    const D3DXVECTOR3& GetBoxCentre() const { return m_vBoxCentre; }
    const D3DXVECTOR3& GetBoxHalfExtents() const { return m_vBoxHalfExtents; }

private:
    std::string m_name;
    float m_fLength = 0.0f;
    std::int32_t m_nFrameCount = 0;
    float m_fFrameDuration = 0.0f;
    std::vector<SPAnimationFrame> m_frames;
    D3DXVECTOR3 m_vBoxCentre{0, 0, 0};
    D3DXVECTOR3 m_vBoxHalfExtents{0, 0, 0};
};
