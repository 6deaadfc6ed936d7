/*
 * Recomputes a perspective camera's view and projection only where a dirty flag is set, then
 * rebuilds the combined matrix, its inverse and the six frustum planes. The planes come from
 * unprojecting the eight corners of the clip cube through the inverse view-projection, so the
 * frustum always matches the last matrices computed. A second pair of matrices keeps the camera's
 * rotation without its translation and uses a fixed far plane, for geometry drawn around the eye.
 * IsBoxVisible tests axis-aligned boxes against those planes, and ProjectToScreen maps world
 * points to pixels of the configured screen.
 */
#include "Render/PPerspectiveCamera.h"

#include "Core/PDatorManager.h"
#include "Render/RenderGlobals.h"

namespace {

// Far plane of the sky projection, whatever the camera's own far plane is.
constexpr float kSkyFarPlane = 1000.0f;

// Maps a clip-space point back to world space and divides by w; z 0 is the near plane and z 1 the
// far plane.
D3DXVECTOR3 Unproject(float x, float y, float z, const D3DXMATRIX& inverseViewProjection)
{
    D3DXVECTOR4 clip(x, y, z, 1.0f), world;
    D3DXVec4Transform(&world, &clip, &inverseViewProjection);
    return D3DXVECTOR3(world.x / world.w, world.y / world.w, world.z / world.w);
}

} // namespace

CPPerspectiveCamera::CPPerspectiveCamera()
{
    // Identity until the first update, so the getters return a usable matrix before any dirty flag
    // has been set.
    D3DXMatrixIdentity(&m_mViewProjection);
    D3DXMatrixIdentity(&m_mInverseView);
    D3DXMatrixIdentity(&m_mInverseViewProjection);
    D3DXMatrixIdentity(&m_mOrientationViewProjection);
}

void CPPerspectiveCamera::UpdateMatrices()
{
    bool changed = false;
    if (m_bViewDirty) {
        D3DXMatrixLookAtLH(&m_mView, &m_vEye, &m_vTarget, &m_vUp);
        m_bViewDirty = false;
        changed = true;
        D3DXMatrixInverse(&m_mInverseView, nullptr, &m_mView);
        D3DXVECTOR3 direction = m_vTarget - m_vEye;
        D3DXVec3Normalize(&direction, &direction);
        const D3DXVECTOR3 origin(0, 0, 0);
        // The same look direction and up vector from the origin, giving a view that rotates like
        // the camera but never moves with the eye.
        D3DXMatrixLookAtLH(&m_mOrientationView, &origin, &direction, &m_vUp);
        D3DXMatrixInverse(&m_mInverseOrientationView, nullptr, &m_mOrientationView);
    }
    if (m_bProjectionDirty) {
        // A display height of 0 would make every matrix infinite; such sizes
        // count as 640 x 480, as for the configured screen size.
        SPDisplaySize display = GetDisplaySize();
        if (display.width <= 0 || display.height <= 0) display = {640, 480};
        const float aspect = float(display.width) / float(display.height);
        D3DXMatrixPerspectiveFovLH(&m_mProjection, m_fFov, aspect, m_fNear, m_fFar);
        // Same field of view and aspect as the main projection but a far plane of 1000, so the sky
        // is never clipped by a short camera far plane.
        D3DXMatrixPerspectiveFovLH(&m_mSkyProjection, m_fFov, aspect, m_fNear, kSkyFarPlane);
        m_bProjectionDirty = false;
        changed = true;
    }
    // Nothing dirty: the matrices and planes from the last update stay as they are.
    if (!changed) return;

    m_mViewProjection = m_mView * m_mProjection;
    m_mOrientationViewProjection = m_mOrientationView * m_mSkyProjection;
    D3DXMatrixInverse(&m_mInverseViewProjection, nullptr, &m_mViewProjection);

    // Corner index bits: bit 0 chooses x = 1, bit 1 chooses y = 1 and bit 2 chooses z = 1 (far
    // plane), so c[5] is right, bottom, far.
    const D3DXVECTOR3 c[8] = {
        Unproject(-1, -1, 0, m_mInverseViewProjection), Unproject(1, -1, 0, m_mInverseViewProjection),
        Unproject(-1, 1, 0, m_mInverseViewProjection),  Unproject(1, 1, 0, m_mInverseViewProjection),
        Unproject(-1, -1, 1, m_mInverseViewProjection), Unproject(1, -1, 1, m_mInverseViewProjection),
        Unproject(-1, 1, 1, m_mInverseViewProjection),  Unproject(1, 1, 1, m_mInverseViewProjection),
    };
    // The order of the three points decides which side of each plane is positive, and IsBoxVisible
    // takes the positive side as the inside.
    m_planes[Near] = PlaneFromPoints(c[0], c[1], c[2]);
    m_planes[Far] = PlaneFromPoints(c[5], c[6], c[7]);
    m_planes[Left] = PlaneFromPoints(c[2], c[6], c[4]);
    m_planes[Right] = PlaneFromPoints(c[3], c[5], c[7]);
    m_planes[Top] = PlaneFromPoints(c[2], c[3], c[6]);
    m_planes[Bottom] = PlaneFromPoints(c[0], c[4], c[1]);
}

D3DXPLANE CPPerspectiveCamera::PlaneFromPoints(const D3DXVECTOR3& p0, const D3DXVECTOR3& p1,
                                               const D3DXVECTOR3& p2)
{
    const D3DXVECTOR3 u = p1 - p0, v = p2 - p0;
    // Cross product of the two edges; d makes p0 lie on the plane, so distances come out scaled by
    // the length of n.
    const D3DXVECTOR3 n(u.y * v.z - u.z * v.y, u.z * v.x - u.x * v.z, u.x * v.y - u.y * v.x);
    return D3DXPLANE(n.x, n.y, n.z, -(n.x * p0.x + n.y * p0.y + n.z * p0.z));
}

bool CPPerspectiveCamera::IsBoxVisible(const D3DXVECTOR3& minimum, const D3DXVECTOR3& maximum) const
{
    // A box is rejected as soon as one plane has all eight corners on its non-positive side; a box
    // that straddles several planes but lies outside the frustum can still pass.
    for (const D3DXPLANE& p : m_planes) {
        bool inside = false;
        // The corner bits pick minimum or maximum per axis; for example, corner 6 (binary 110)
        // takes the minimum x and the maximum y and z.
        for (int corner = 0; corner < 8 && !inside; ++corner) {
            const float x = corner & 1 ? maximum.x : minimum.x;
            const float y = corner & 2 ? maximum.y : minimum.y;
            const float z = corner & 4 ? maximum.z : minimum.z;
            // The loop stops at the first corner on the positive side of the plane.
            inside = p.a * x + p.b * y + p.c * z + p.d > 0.0f;
        }
        if (!inside) return false;
    }
    return true;
}

D3DXVECTOR3 CPPerspectiveCamera::ProjectToScreen(const D3DXVECTOR3& point) const
{
    D3DXVECTOR4 q;
    D3DXVec3Transform(&q, &point, &m_mViewProjection);
    const SPScreenSize screen = GetEffectiveScreenSize();
    const float width = float(screen.width), height = float(screen.height);
    // Normalised x from -1 to 1 maps to 0 to width; on an 800 x 600 screen, x 0 lands at 400 and x
    // 1 at 800.
    const float x = (q.x / q.w + 1.0f) * width * 0.5f;
    // y is flipped so that the top of the view is row 0: y 1 gives 0 and y -1 gives 600 on a
    // 600-row screen.
    const float y = height * 0.5f - (q.y / q.w) * height * 0.5f;
    return D3DXVECTOR3(x, y, 0.0f);
}
