/*
 * Reads a spray row and, at launch, lays all of its droplet trails at once through the particle
 * emitter. Each droplet gets a heading within the spread about the launch direction, a size
 * between the row's minimum and maximum, and a trail length of 5 times a random value. Its trail
 * then steps outwards in random steps of up to the maximum size, and each particle is smaller in
 * proportion to the length still left. The constructor clears the render object, so the shot
 * itself draws nothing.
 */
#include "Weapons/PShotSpray.h"

#include "Core/Utils.h"
#include "Particles/ParticleDesc.h"
#include "Platform/System/System.h"

CPShotSpray::CPShotSpray(const std::string& prototypeName) : CPShot(prototypeName)
{
    ClearRenderObject();
}

bool CPShotSpray::Setup(const std::vector<std::string>& parameters)
{
    m_particleName = ShotParameter(parameters, 1);
    m_secondName = ShotParameter(parameters, 2);
    m_count = CappedCount(GetPrototypeName(), "droplet count", ShotInteger(parameters, 3),
                          MAX_SHOT_BURST_PARTICLES);
    m_minimumSize = ShotNumber(parameters, 4);
    m_maximumSize = ShotNumber(parameters, 5);
    m_spread = ShotNumber(parameters, 6);
    return true;
}

SmartPtr<CPShot> CPShotSpray::Clone()
{
    SmartPtr<CPShotSpray> clone = new CPShotSpray(GetPrototypeName());
    clone->CopyFrom(SmartPtr<CPGameObject>(this));
    clone->m_particleName = m_particleName;
    clone->m_secondName = m_secondName;
    clone->m_count = m_count;
    clone->m_minimumSize = m_minimumSize;
    clone->m_maximumSize = m_maximumSize;
    clone->m_spread = m_spread;
    CopySound(*clone);
    return clone;
}

void CPShotSpray::Launch(const D3DXVECTOR3& position, const D3DXVECTOR3& direction, float value,
                         const SmartPtr<CPGameObject>& owner, void*)
{
    CPShot::Launch(position, direction, value, owner, nullptr);
    // Steps of no length would never reach a trail's end.
    if (m_maximumSize <= 0.0f) return;
    D3DXVECTOR3 d;
    D3DXVec3Normalize(&d, &direction);
    int emitted = 0;
    // Both loops also stop once the launch has emitted MAX_PARTICLES, so droplets after that lay
    // nothing.
    for (int droplet = 0; droplet < m_count && emitted < MAX_PARTICLES; ++droplet) {
        ParticleDesc request;
        request.name = m_particleName;
        request.lifetime = 20.0f + 5.0f * ShotRandom();
        request.position = position;
        request.acceleration = D3DXVECTOR3(0, 0, -9.0f);
        request.fade = true;
        const float size = m_minimumSize + ShotRandom() * (m_maximumSize - m_minimumSize);
        D3DXMATRIX turn;
        // The spread is centred on the direction: a 60 degree spread turns it between -30 and +30
        // degrees about z, so the direction's z part is kept.
        D3DXMatrixRotationZ(&turn, (ShotRandom() * m_spread - m_spread * 0.5f) * SHOT_DEGREES);
        D3DXVECTOR3 e;
        D3DXVec3TransformCoord(&e, &d, &turn);
        const float length = 5.0f * ShotRandom();
        float travelled = 0;
        int laid = 0;
        for (; travelled < length && laid < MAX_TRAIL && emitted < MAX_PARTICLES; ++laid, ++emitted) {
            const float step = ShotRandom() * m_maximumSize;
            // The position moves before each emit, so no particle sits on the launch point itself.
            request.position += e * step;
            const float spin = float(plat::Rand() % 4);
            request.velocity = D3DXVECTOR3(spin, 0, ShotRandom() * TWO_PI);
            // Size shrinks linearly with the distance already covered: with length 4 and size 2, a
            // particle laid after 1 unit is (4 - 1) * 2 / 4 = 1.5.
            request.size = (length - travelled) * size / length;
            IPParticleEmitter::Emit(request);
            travelled += step;
        }
        // A trail that stopped short met one of the two limits. The trace names the trail limit
        // when this trail laid MAX_TRAIL particles, and the launch limit otherwise.
        if (travelled < length)
            TraceWeaponsRow(GetPrototypeName(), "spray trail",
                            "a spray launch held to " + std::to_string(laid == MAX_TRAIL ? MAX_TRAIL : MAX_PARTICLES) +
                                (laid == MAX_TRAIL ? " particles in one trail" : " particles in all"));
    }
}
