// A camera that computes its matrices from an eye point, a target, an up
// vector, a vertical field of view and near and far planes, and keeps the six
// planes of its view frustum for visibility tests.
//
// Whoever changes eye, target or up marks the view dirty; whoever changes the
// field of view or the planes marks the projection dirty (the setters do
// both). UpdateMatrices then recomputes what is dirty; the frustum is that of
// the last update.
#pragma once

#include "Render/PBaseCamera.h"

class CPPerspectiveCamera : public CPBaseCamera {
public:
    enum Plane { Near, Far, Left, Right, Top, Bottom, PlaneCount };

    CPPerspectiveCamera();

    std::uint32_t GetSize() override { return sizeof(*this); }
    const char* GetClassName() override { return "CPPerspectiveCamera"; }

    void SetEye(const D3DXVECTOR3& eye) { m_vEye = eye, m_bViewDirty = true; }
    void SetTarget(const D3DXVECTOR3& target) { m_vTarget = target, m_bViewDirty = true; }
    void SetUp(const D3DXVECTOR3& up) { m_vUp = up, m_bViewDirty = true; }
    void SetFieldOfView(float fov) { m_fFov = fov, m_bProjectionDirty = true; }
    void SetPlanes(float nearPlane, float farPlane)
    {
        m_fNear = nearPlane;
        m_fFar = farPlane;
        m_bProjectionDirty = true;
    }
    void SetViewDirty() { m_bViewDirty = true; }
    void SetProjectionDirty() { m_bProjectionDirty = true; }
    bool IsViewDirty() const { return m_bViewDirty; }
    bool IsProjectionDirty() const { return m_bProjectionDirty; }

    const D3DXVECTOR3& GetEye() const { return m_vEye; }
    const D3DXVECTOR3& GetTarget() const { return m_vTarget; }
    const D3DXVECTOR3& GetUp() const { return m_vUp; }
    float GetFieldOfView() const { return m_fFov; }
    float GetNearPlane() const { return m_fNear; }
    float GetFarPlane() const { return m_fFar; }

    void UpdateMatrices();

    // False when the box lies wholly on the outer side of one plane (a box
    // that only touches a plane is outside it). Conservative near edges.
    bool IsBoxVisible(const D3DXVECTOR3& minimum, const D3DXVECTOR3& maximum) const;
    // Pixels of the configured screen size, origin top left, z 0. Points
    // behind the camera are not treated specially.
    D3DXVECTOR3 ProjectToScreen(const D3DXVECTOR3& point) const;
    // (p1 - p0) x (p2 - p0), not normalised, through p0.
    static D3DXPLANE PlaneFromPoints(const D3DXVECTOR3& p0, const D3DXVECTOR3& p1, const D3DXVECTOR3& p2);

    const D3DXPLANE& GetPlane(Plane which) const { return m_planes[which]; }
    const D3DXMATRIX& GetViewProjection() const { return m_mViewProjection; }
    const D3DXMATRIX& GetInverseView() const { return m_mInverseView; }
    const D3DXMATRIX& GetInverseViewProjection() const { return m_mInverseViewProjection; }
    const D3DXMATRIX& GetOrientationViewProjection() const { return m_mOrientationViewProjection; }

private:
    D3DXPLANE m_planes[PlaneCount];
    D3DXVECTOR3 m_vTarget;
    D3DXVECTOR3 m_vEye;
    D3DXVECTOR3 m_vUp;
    float m_fFov = 0;
    float m_fNear = 0;
    float m_fFar = 0;
    bool m_bProjectionDirty = false;
    bool m_bViewDirty = false;
    D3DXMATRIX m_mViewProjection;
    D3DXMATRIX m_mInverseView;
    D3DXMATRIX m_mInverseViewProjection;
    D3DXMATRIX m_mOrientationViewProjection;
};
