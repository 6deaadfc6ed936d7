/*
 * Returns the light record with its position copied from the translation row of the owner's world
 * matrix.
 */
#include "Render/PLight.h"

#include "Render/PRenderOwner.h"

const plat::D3DLIGHT9* CPLight::GetLight()
{
    if (m_pOwner) {
        const D3DXMATRIX& world = m_pOwner->GetWorldMatrix();
        m_light.Position.x = world._41;
        m_light.Position.y = world._42;
        m_light.Position.z = world._43;
    }
    return &m_light;
}
