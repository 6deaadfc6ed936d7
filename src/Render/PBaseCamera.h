// The matrices a render layer is drawn with. A base camera computes nothing:
// its view is set directly (the screen camera gets its orthographic matrix
// that way) and its projection stays as it is.
#pragma once

#include "Core/PMMObject.h"
#include "Platform/D3DX/D3DXMath.h"

#include <cstdint>

class CPBaseCamera : public IPMMObject {
public:
    CPBaseCamera();

    std::uint32_t GetSize() override { return sizeof(*this); }
    const char* GetClassName() override { return "CPBaseCamera"; }

    void SetMatrix(const D3DXMATRIX& matrix) { m_mView = matrix; }

    const D3DXMATRIX& GetView() const { return m_mView; }
    const D3DXMATRIX& GetProjection() const { return m_mProjection; }
    // Perspective cameras only: the projection with its far plane at 1000.
    const D3DXMATRIX& GetSkyProjection() const { return m_mSkyProjection; }
    // The view without its translation, and its inverse.
    const D3DXMATRIX& GetOrientationView() const { return m_mOrientationView; }
    const D3DXMATRIX& GetInverseOrientationView() const { return m_mInverseOrientationView; }

protected:
    D3DXMATRIX m_mView;
    D3DXMATRIX m_mProjection;
    D3DXMATRIX m_mSkyProjection;
    D3DXMATRIX m_mOrientationView;
    D3DXMATRIX m_mInverseOrientationView;
};
