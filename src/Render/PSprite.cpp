/*
 * Builds the one quad a camera-facing sprite adds to a dynamic batch. UpdateVisibility uses the
 * owner, the cone and the second brightness to decide whether the sprite shows, and sets its grey
 * colour. GetVertexCount, GetIndexCount and FillBuffers each run UpdateVisibility again, so the
 * counts of 4 and 6, or 0 and 0, agree with what FillBuffers writes as long as nothing changes in
 * between. FillBuffers then turns a square of half-width m_fSize into the view plane at the
 * owner's position, lets the vertex effects alter it and writes two triangles.
 */
#include "Render/PSprite.h"

#include "Render/MainCamera.h"
#include "Render/PMaterial.h"
#include "Render/PPerspectiveCamera.h"
#include "Render/PRenderOwner.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

namespace {

// Puts the low byte of grey into all four channels, alpha included: 200 gives 0xC8C8C8C8.
DWORD GreyColour(int grey)
{
    const DWORD g = DWORD(grey) & 0xFFu;
    return (g << 24) | (g << 16) | (g << 8) | g;
}

// The low 8 bits of the truncation: brightness below -1 wraps round, which
// the data relies on for flicker.
int LowByteOfTruncation(float value)
{
    // NaN and infinities give 0, so a broken brightness cannot reach the integer conversion.
    if (!std::isfinite(value)) return 0;
    // A cone of -1.5 gives 382.5, which truncates to 382 and wraps to 126; negative remainders are
    // moved up by 256.
    double wrapped = std::fmod(std::trunc(double(value)), 256.0);
    if (wrapped < 0) wrapped += 256.0;
    return int(wrapped);
}

D3DXVECTOR3 NormalizeOrZero(const D3DXVECTOR3& v)
{
    const float length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    // A zero or NaN length gives the zero vector, so a camera straight above or below the sprite
    // gets a dot product of 0 and sees it at 90 degrees.
    if (!(length > 0.0f)) return D3DXVECTOR3(0, 0, 0);
    return v / length;
}

D3DXVECTOR3 WorldPosition(const IPRenderOwner& owner)
{
    const D3DXMATRIX& world = owner.GetWorldMatrix();
    // The translation row of the owner's world matrix.
    return D3DXVECTOR3(world._41, world._42, world._43);
}

} // namespace

CPSprite::CPSprite(float size) : m_fSize(size)
{
}

CPSprite::~CPSprite() = default;

SmartPtr<CPMaterial> CPSprite::GetMaterial()
{
    return m_material;
}

void CPSprite::SetMaterial(const SmartPtr<CPMaterial>& material)
{
    m_material = material;
}

bool CPSprite::UpdateVisibility()
{
    if (!m_pOwner) {
        m_bVisible = false;
        return false;
    }
    // Stays 255 for a cone of 0, so there a negative second brightness alone sets the colour.
    int grey = 255;
    if (m_fCone < 0.0f) {
        // Cones between -0.1 and 0 hide the sprite; from -0.1 down the brightness is fixed, -0.5
        // giving grey 127.
        if (m_fCone > -0.1f) {
            m_bVisible = false;
            return false;
        }
        m_bVisible = true;
        grey = LowByteOfTruncation(-m_fCone * 255.0f);
        m_colour = GreyColour(grey);
    } else if (m_fCone == 0.0f) {
        // A cone of 0 shows the sprite and keeps whatever colour it already had.
        m_bVisible = true;
    } else {
        if (!MainCamera) {
            m_bVisible = false;
            return false;
        }
        const D3DXVECTOR3 position = WorldPosition(*m_pOwner);
        const D3DXVECTOR3& eye = MainCamera->GetEye();
        // Only the horizontal direction to the camera counts.
        const D3DXVECTOR3 toCamera =
            NormalizeOrZero(D3DXVECTOR3(eye.x - position.x, eye.y - position.y, 0.0f));
        const D3DXQUATERNION rotation = m_pOwner->GetRootRotation();
        D3DXMATRIX turn;
        D3DXMatrixRotationQuaternion(&turn, &rotation);
        D3DXVECTOR3 axis;
        D3DXVec3TransformCoord(&axis, &m_vFacing, &turn);
        axis = NormalizeOrZero(axis);
        // Clamped so rounding cannot push acos out of its domain; the angle runs from 0 to pi.
        const float dot = std::clamp(D3DXVec3Dot(&axis, &toCamera), -1.0f, 1.0f);
        const float angle = std::fabs(std::acos(dot));
        // Written as a negation so a NaN angle also hides the sprite.
        if (!(angle <= m_fCone)) {
            m_bVisible = false;
            return false;
        }
        m_bVisible = true;
        // Full 255 on the axis, falling to 76 at the cone's edge: cone 1 and angle 0.5 give (1 -
        // 0.35) * 255 = 165.
        grey = int((1.0f - (angle / m_fCone) * 0.7f) * 255.0f);
        m_colour = GreyColour(grey);
    }

    // Only a negative second brightness acts, by the same rules as a negative cone, and the darker
    // of the two greys wins.
    if (m_fSecondBrightness < 0.0f) {
        if (m_fSecondBrightness > -0.1f) {
            m_bVisible = false;
            return false;
        }
        const int grey2 = LowByteOfTruncation(-m_fSecondBrightness * 255.0f);
        if (grey2 < grey) grey = grey2;
        m_colour = GreyColour(grey);
    }
    return m_bVisible;
}

void CPSprite::FillBuffers(SPVertex* vertices, SPIndex* indices, SPIndex baseVertex, std::int32_t)
{
    // A hidden sprite writes nothing, matching the zero counts it reported.
    if (!UpdateVisibility()) return;
    // Oriented like the camera, so the square lies in the view plane; a
    // sprite that shows without a camera is drawn unturned.
    D3DXMATRIX orientation;
    if (MainCamera)
        orientation = MainCamera->GetInverseView();
    else
        D3DXMatrixIdentity(&orientation);
    const D3DXVECTOR3 position = WorldPosition(*m_pOwner);
    // The camera's turn, with the owner's position put in as translation.
    orientation._41 = position.x;
    orientation._42 = position.y;
    orientation._43 = position.z;
    D3DXMATRIX turn;
    D3DXMatrixRotationZ(&turn, m_fRotation);
    // With row vectors the spin about the view axis applies first, then the turn and the move.
    const D3DXMATRIX m = turn * orientation;

    const float s = m_fSize;
    // Corners run counter-clockwise from (-s, -s); the first gets the left and top texture
    // coordinates, the third right and bottom.
    const D3DXVECTOR3 corners[4] = {{-s, -s, 0}, {s, -s, 0}, {s, s, 0}, {-s, s, 0}};
    const float us[4] = {m_fTexLeft, m_fTexRight, m_fTexRight, m_fTexLeft};
    const float vs[4] = {m_fTexTop, m_fTexTop, m_fTexBottom, m_fTexBottom};
    SPVertex quad[4];
    std::memset(quad, 0, sizeof(quad));
    for (int i = 0; i < 4; ++i) {
        D3DXVECTOR3 p;
        D3DXVec3TransformCoord(&p, &corners[i], &m);
        quad[i].x = p.x;
        quad[i].y = p.y;
        quad[i].z = p.z;
        quad[i].diffuse = m_colour;
        quad[i].u0 = us[i];
        quad[i].v0 = vs[i];
    }
    // Effects change the four vertices in place; null entries are skipped.
    if (m_bHasVertexEffects) {
        for (const auto& effect : m_effects) {
            if (effect) effect->Apply(quad, quad, 4);
        }
    }
    std::memcpy(vertices, quad, sizeof(quad));
    // Two triangles, 0-2-1 and 0-3-2, offset by where this quad starts in the shared vertex
    // buffer.
    indices[0] = baseVertex;
    indices[1] = SPIndex(baseVertex + 2);
    indices[2] = SPIndex(baseVertex + 1);
    indices[3] = baseVertex;
    indices[4] = SPIndex(baseVertex + 3);
    indices[5] = SPIndex(baseVertex + 2);
}
