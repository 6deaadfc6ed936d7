/*
 * Draws one sky body as a square on a circle around the origin. Build makes the geometry and loads
 * the first texture and effect 1. SelectEffect, NextTexture and SetAlpha change the look between
 * frames. Update works out the orbit point from baseAngle, currentAngle and the axis matrix, turns
 * and scales the square to face the origin, then uploads and draws it. baseRotation, orbitDistance
 * and the angles must be set before Update, as Skyscape's reader does.
 */
#include "VuzeridEvu/SkyBody.h"

#include "Core/Utils.h"

#include <cmath>

namespace {


} // namespace

D3DXMATRIX TurnAbout(const D3DXVECTOR3& axis, float angle)
{
    D3DXMATRIX m;
    // A near-zero axis, as the cross product of parallel vectors gives, or a NaN or infinite
    // angle, falls back to the identity.
    if (D3DXVec3LengthSq(&axis) < 1e-12f || !std::isfinite(angle))
        D3DXMatrixIdentity(&m);
    else
        D3DXMatrixRotationAxis(&m, &axis, angle);
    return m;
}

SkyBody::SkyBody() { D3DXMatrixIdentity(&baseRotation); }

void SkyBody::SetEffectNames(const std::string& effect0, const std::string& effect1)
{
    effectNames[0] = effect0;
    effectNames[1] = effect1;
}

void SkyBody::AddTexture(const std::string& name) { textureNames.push_back(name); }

void SkyBody::Build(float s)
{
    // The square lies in the y = 0 plane with corners at ±s in x and z. The texture corners follow
    // in the same order, and the two triangles are 0-1-2 and 0-2-3.
    const D3DXVECTOR3 corners[4] = {{-s, 0, -s}, {s, 0, -s}, {s, 0, s}, {-s, 0, s}};
    const float uv[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    std::vector<SPVertex> vertices(4);
    for (int i = 0; i < 4; ++i) {
        SPVertex& v = vertices[std::size_t(i)];
        v.x = corners[i].x, v.y = corners[i].y, v.z = corners[i].z;
        v.nx = v.ny = v.nz = 1;
        v.diffuse = 0xFF000014u;
        v.u0 = uv[i][0], v.v0 = uv[i][1];
    }
    SetGeometry(vertices, {0, 1, 2, 0, 2, 3}, false);
    // A body without texture names stays untextured.
    if (std::size_t(textureIndex) < textureNames.size()) LoadTexture(textureNames[std::size_t(textureIndex)]);
    LoadEffect(effectNames[1]);
}

void SkyBody::SelectEffect(int index)
{
    if (index != 0 && index != 1) return;
    effectIndex = index;
    LoadEffect(effectNames[index]);
}

void SkyBody::NextTexture()
{
    if (textureNames.empty()) return;
    textureIndex = textureIndex + 1 < std::int32_t(textureNames.size()) ? textureIndex + 1 : 0;
    LoadTexture(textureNames[std::size_t(textureIndex)]);
}

void SkyBody::SetAlpha(int alpha)
{
    for (SPVertex& v : m_drawnVertices)
        v.diffuse = (DWORD(alpha) << 24) + 0x14u;
}

void SkyBody::Update(float /*unused*/)
{
    // The place on the orbit.
    const float a = baseAngle - currentAngle + D3DX_PI;
    // With an identity baseRotation and currentAngle equal to baseAngle, a = π, and the point
    // (orbitDistance, 0, 0) turns half round the axis.
    const D3DXMATRIX orbit = baseRotation * TurnAbout(orbitAxis, a);
    position = TransformPoint(D3DXVECTOR3(orbitDistance, 0, 0), orbit);

    // Turn the square's normal (0, 1, 0) towards the viewer.
    const D3DXVECTOR3 n = Normalized(-position);
    // The axis (n.z, 0, -n.x) is (0, 1, 0) crossed with n, and the angle is acos(n.y). A body
    // straight above or below has a zero axis, so r1 is the identity.
    const D3DXMATRIX r1 = TurnAbout(D3DXVECTOR3(n.z, 0, -n.x), float(ClampedAcos(n.y)));

    D3DXMATRIX scale;
    D3DXMatrixScaling(&scale, currentScale, currentScale, currentScale);

    // Roll it so that its third axis points along u, the viewer's "up" on
    // the orbit.
    const D3DXVECTOR3 v = Normalized(D3DXVECTOR3(-position.x, 0, -position.z));
    D3DXMATRIX quarterY;
    D3DXMatrixRotationY(&quarterY, D3DX_PI / 2);
    const D3DXVECTOR3 vTurned = TransformPoint(v, quarterY);
    // v is the horizontal direction to the origin, and vTurned is that direction turned a quarter
    // about y. A quarter turn of -position about vTurned gives u, which is square to the line of
    // sight in its vertical plane.
    const D3DXVECTOR3 u = Normalized(TransformPoint(-position, TurnAbout(vTurned, D3DX_PI / 2)));
    const D3DXVECTOR3 zTurned = TransformPoint(D3DXVECTOR3(0, 0, 1), r1);
    D3DXVECTOR3 rollAxis;
    D3DXVec3Cross(&rollAxis, &zTurned, &u);
    // The roll takes the square's turned third axis onto u by the angle between them, about their
    // cross product.
    const D3DXMATRIX r3 = TurnAbout(rollAxis, float(ClampedAcos(D3DXVec3Dot(&zTurned, &u))));

    D3DXMATRIX translation;
    D3DXMatrixTranslation(&translation, position.x, position.y, position.z);
    // Applied in this order to each corner: scale first, then face the viewer, then roll, then
    // move to the orbit point.
    const D3DXMATRIX m = scale * r1 * r3 * translation;

    TransformVertices(m);
    SetGeometry(m_baseVertices, m_indices, true);
    Draw();
}
