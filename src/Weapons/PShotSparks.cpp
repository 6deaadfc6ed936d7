/*
 * Reads a sparks row and, at launch, emits all of its particles at once. Each spark gets a random
 * heading within the cone about the launch direction, and a speed and a lifetime of 1 to 1.4 times
 * the row's values. All sparks share the row's name, size, fade and the same downward pull. The
 * constructor clears the render object, so the shot itself draws nothing.
 */
#include "Weapons/PShotSparks.h"

#include "Core/Utils.h"
#include "Particles/ParticleDesc.h"
#include "Platform/System/System.h"
#include "Weapons/Limits.h"

#include <cmath>

CPShotSparks::CPShotSparks(const std::string& prototypeName) : CPShot(prototypeName)
{
    ClearRenderObject();
}

bool CPShotSparks::Setup(const std::vector<std::string>& parameters)
{
    m_particleName = ShotParameter(parameters, 1);
    // The count is passed through CappedCount with the burst limit before it is kept.
    m_count =
        CappedCount(GetPrototypeName(), "sparks count", ShotInteger(parameters, 2), MAX_SHOT_BURST_PARTICLES);
    m_size = ShotNumber(parameters, 3);
    m_speed = ShotNumber(parameters, 4);
    m_cone = ShotNumber(parameters, 5);
    m_fade = ShotInteger(parameters, 6) != 0;
    m_lifetime = ShotNumber(parameters, 7);
    return CPShot::Setup(parameters);
}

SmartPtr<CPShot> CPShotSparks::Clone()
{
    SmartPtr<CPShotSparks> clone = new CPShotSparks(GetPrototypeName());
    CopySound(*clone);
    clone->m_particleName = m_particleName;
    clone->m_count = m_count;
    clone->m_size = m_size;
    clone->m_speed = m_speed;
    clone->m_cone = m_cone;
    clone->m_fade = m_fade;
    clone->m_lifetime = m_lifetime;
    return clone;
}

void CPShotSparks::Launch(const D3DXVECTOR3& position, const D3DXVECTOR3& direction, float value,
                          const SmartPtr<CPGameObject>& owner, void* extra)
{
    CPShot::Launch(position, direction, value, owner, extra);
    // The base launch stores the direction, and it is normalized here so that d.z is the cosine of
    // its angle from +z, which is what the rotation below needs.
    D3DXVec3Normalize(&m_direction, &m_direction);
    const D3DXVECTOR3& d = m_direction;
    // The turn that takes +z onto the direction. Along z the axis is zero
    // and the turn is cos(angle) times the identity: +z stays, -z flips.
    const D3DXVECTOR3 axis(-d.y, d.x, 0.0f);
    D3DXMATRIX turn;
    D3DXMatrixRotationAxis(&turn, &axis, float(ClampedAcos(d.z)));

    ParticleDesc spark;
    spark.name = m_particleName;
    spark.position = position;
    spark.acceleration = D3DXVECTOR3(0, 0, -9.0f);
    spark.size = m_size;
    spark.fade = m_fade;
    for (int i = 0; i < m_count; ++i) {
        // phi is one of 360 whole degrees around the cone's axis. theta is a fraction of the
        // cone's angle: a random 0.5 with a 30 degree cone gives 15 degrees.
        const float phi = float(plat::Rand() % 360) * SHOT_DEGREES;
        const float theta = ShotRandom() * m_cone * SHOT_DEGREES;
        const float speed = (1.0f + 0.4f * ShotRandom()) * m_speed;
        // The velocity is built about +z in spherical form, so its length is the speed; it is then
        // turned onto the launch direction.
        const D3DXVECTOR3 cone(std::sin(theta) * std::cos(phi) * speed,
                               std::sin(theta) * std::sin(phi) * speed, std::cos(theta) * speed);
        // TransformNormal applies only the rotation part of the matrix.
        D3DXVec3TransformNormal(&spark.velocity, &cone, &turn);
        spark.lifetime = (1.0f + 0.4f * ShotRandom()) * m_lifetime;
        IPParticleEmitter::Emit(spark);
    }
}
