/*
 * Builds an explosion that also throws debris. Setup loads up to MAX_DEBRIS_PIECES models as
 * children and passes the rest of the row to CPShotSExplosion. Four per-piece vectors (angle, spin
 * rate, offset, velocity) are sized from the child count and must keep one length, because Launch
 * and Update index them together. Launch draws each piece's motion again. Update integrates that
 * motion every frame and, about every TRAIL_INTERVAL seconds, drops a trail particle at each
 * offset carried through the explosion's world matrix.
 */
#include "Weapons/PShotGExplosion.h"

#include "Core/PGlobalTimer.h"
#include "Core/PTokenizer.h"
#include "Core/Utils.h"
#include "Particles/ParticleDesc.h"
#include "Render/PSprite.h"
#include "Weapons/Limits.h"
#include "World/PRenderObjectLoader.h"

namespace {

constexpr std::int32_t DEBRIS_LAYER = 20;
constexpr float SPIN_RANGE = 10.0f;
constexpr float MIN_SPEED = 2.5f;
constexpr float SPEED_RANGE = 3.0f;
constexpr float TRAIL_SIZE = 0.15f;
constexpr float TRAIL_LIFETIME = 0.3f;

// Each axis gets (ShotRandom() - 0.5) times range, so the vector is centred on zero; a draw of
// 0.75 with a range of 10 gives 2.5.
D3DXVECTOR3 Centred(float range)
{
    const float x = (ShotRandom() - 0.5f) * range;
    const float y = (ShotRandom() - 0.5f) * range;
    const float z = (ShotRandom() - 0.5f) * range;
    return D3DXVECTOR3(x, y, z);
}

} // namespace

CPShotGExplosion::CPShotGExplosion(const std::string& prototypeName) : CPShotSExplosion(prototypeName, false)
{
}

void CPShotGExplosion::SizePieces(std::size_t count)
{
    m_angles.assign(count, D3DXVECTOR3(0, 0, 0));
    m_spinRates.assign(count, D3DXVECTOR3(0, 0, 0));
    m_offsets.assign(count, D3DXVECTOR3(0, 0, 0));
    m_velocities.assign(count, D3DXVECTOR3(0, 0, 0));
}

bool CPShotGExplosion::Setup(const std::vector<std::string>& parameters)
{
    if (CPRenderObjectLoader* loader = CPRenderObjectLoader::GetInstance()) {
        CPTokenizer names(ShotParameter(parameters, 1), ",", true);
        std::string name;
        // Parameter 1 is split on commas; at MAX_DEBRIS_PIECES the loop traces the row once and
        // loads no further names.
        for (int count = 0; names.NextToken(name); ++count) {
            if (count == MAX_DEBRIS_PIECES) {
                TraceWeaponsRow(GetPrototypeName(), "debris",
                                "debris models held to " + std::to_string(MAX_DEBRIS_PIECES));
                break;
            }
            SmartPtr<CPGameObject> piece;
            loader->LoadRenderObject(piece, name + ".rdf", DEBRIS_LAYER, false, 0.0f, 0.0f);
            AppendUnnamedChild(piece);
        }
    }
    SizePieces(GetChildren().size());
    // Drops parameter 1 (the debris list) so the base sees its own row layout; an empty row yields
    // an empty vector instead of starting past the end. The base result is not returned.
    const std::vector<std::string> explosion(parameters.empty() ? parameters.end() : parameters.begin() + 1,
                                             parameters.end());
    CPShotSExplosion::Setup(explosion);
    return true;
}

SmartPtr<CPShot> CPShotGExplosion::Clone()
{
    SmartPtr<CPShotGExplosion> clone = new CPShotGExplosion(GetPrototypeName());
    CloneInto(*clone, m_offsets.size());
    // Every child of the copy counts as a piece, the explosion's sprites
    // and glow included.
    clone->SizePieces(GetChildren().size());
    return clone;
}

void CPShotGExplosion::Launch(const D3DXVECTOR3& position, const D3DXVECTOR3& direction, float value,
                              const SmartPtr<CPGameObject>&, void*)
{
    CPShotSExplosion::Launch(position, direction, value, nullptr, nullptr);
    m_timer = 0;
    const auto& children = GetChildren();
    for (std::size_t i = 0; i < m_offsets.size(); ++i) {
        m_spinRates[i] = Centred(SPIN_RANGE);
        m_angles[i] = Centred(D3DX_PI);
        m_offsets[i] = D3DXVECTOR3(0, 0, 0);
        // Speed is MIN_SPEED plus SPEED_RANGE times a draw, laid along x and then turned at
        // random.
        m_velocities[i] = RandomlyTurned(D3DXVECTOR3(MIN_SPEED + SPEED_RANGE * ShotRandom(), 0, 0));
        if (i < children.size()) children[i]->UpdateTransform();
    }
}

bool CPShotGExplosion::Update()
{
    m_timer += g_fDeltaTime;
    // The timer resets to 0 instead of subtracting the interval; at 60 frames a second it passes
    // 0.04 on the third frame (0.05), so trails drop every third frame.
    const bool trail = m_timer > TRAIL_INTERVAL;
    if (trail) m_timer = 0;
    ParticleDesc particle;
    particle.name = "gib1";
    particle.size = TRAIL_SIZE;
    particle.lifetime = TRAIL_LIFETIME;
    particle.fade = true;
    // The world matrix of the last frame: the explosion moves after its
    // pieces.
    const D3DXMATRIX& world = GetWorldMatrix();
    for (std::size_t i = 0; i < m_offsets.size(); ++i) {
        m_angles[i] += m_spinRates[i] * g_fDeltaTime;
        m_offsets[i] += m_velocities[i] * g_fDeltaTime;
        if (!trail) continue;
        D3DXVec3TransformCoord(&particle.position, &m_offsets[i], &world);
        IPParticleEmitter::Emit(particle);
    }
    return CPShotSExplosion::Update();
}
