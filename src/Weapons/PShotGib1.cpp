#include "Weapons/PShotGib1.h"

#include "Core/PGlobalTimer.h"
#include "Core/Utils.h"
#include "Particles/ParticleDesc.h"
#include "Platform/System/System.h"

namespace {

// How far above the ground a piece that would reach into it starts.
constexpr float GROUND_CLEARANCE = 0.01f;
// Sizes and lifetimes of the particles vary up to this share upwards.
constexpr float PARTICLE_SPREAD = 0.2f;

} // namespace

CPShotGib1::CPShotGib1(const std::string& prototypeName) : CPShotDebris(prototypeName)
{
}

bool CPShotGib1::Setup(const std::vector<std::string>& parameters)
{
    LoadShotModel(*this, ShotParameter(parameters, 1));
    m_number = ShotNumber(parameters, 2);
    m_particleName = ShotParameter(parameters, 3);
    m_particleSize = ShotNumber(parameters, 4);
    m_particleLifetime = ShotNumber(parameters, 5);
    m_interval = ShotNumber(parameters, 6);
    m_drift = ShotInteger(parameters, 7);
    m_lifetime = ShotNumber(parameters, 8);
    return true;
}

SmartPtr<CPShot> CPShotGib1::Clone()
{
    SmartPtr<CPShotGib1> clone = new CPShotGib1(GetPrototypeName());
    CopyDebrisTo(*clone);
    clone->m_number = m_number;
    clone->m_particleLifetime = m_particleLifetime;
    clone->m_particleSize = m_particleSize;
    clone->m_interval = m_interval;
    clone->m_drift = m_drift;
    clone->m_particleName = m_particleName;
    return clone;
}

void CPShotGib1::Launch(const D3DXVECTOR3& position, const D3DXVECTOR3& direction, float value,
                        const SmartPtr<CPGameObject>&, void*)
{
    m_timer = 0;
    const CPAxisBox& bounds = GetCollisionBounds();
    // A model without boxes has empty bounds: no height to keep clear.
    const float halfHeight = bounds.minimum.z <= bounds.maximum.z ? bounds.halfSize.z : 0.0f;
    D3DXVECTOR3 start = position;
    if (start.z < halfHeight) start.z = halfHeight + GROUND_CLEARANCE;
    Throw(position, start, direction, value);
}

void CPShotGib1::Fly()
{
    m_timer += g_fDeltaTime;
    if (!(m_timer < m_interval)) {
        m_timer = 0;
        if (GetPosition().z >= 0.0f) Emit();
    }
}

void CPShotGib1::Emit()
{
    ParticleDesc particle;
    particle.name = m_particleName;
    particle.position = GetPosition();
    // Without a positive drift there is no sideways speed to draw.
    const float drift = m_drift > 0 ? float(plat::Rand() % m_drift) : 0.0f;
    particle.velocity = D3DXVECTOR3(drift, 0, TWO_PI * ShotRandom());
    particle.size = (1.0f + PARTICLE_SPREAD * ShotRandom()) * m_particleSize;
    particle.lifetime = (1.0f + PARTICLE_SPREAD * ShotRandom()) * m_particleLifetime;
    particle.fade = true;
    IPParticleEmitter::Emit(particle);
}
