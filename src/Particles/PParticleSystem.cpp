#include "Particles/PParticleSystem.h"

#include "Core/PGlobalTimer.h"
#include "Particles/Limits.h"
#include "Platform/System/System.h"
#include "Platform/System/Trace.h"
#include "World/PGameObject.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>

namespace {

constexpr float DEGREE = 0.017453292f;

} // namespace

CPParticleSystem::CPParticleSystem(CPGameObject* target, const std::vector<std::string>& emitterNames)
    : m_names(emitterNames), m_pTarget(target)
{
    CPParticlesManager* manager = CPParticlesManager::GetInstance();
    if (!manager) return;
    for (const std::string& name : emitterNames) {
        EmitterDesc* entry = manager->FindEmitterDesc(name);
        if (!entry) continue;
        D3DXVec3Normalize(&entry->direction, &entry->direction);
        m_emitters.push_back(*entry);
    }
}

SmartPtr<CPParticleSystem> CPParticleSystem::CloneSystem() const
{
    SmartPtr<CPParticleSystem> clone = new CPParticleSystem();
    clone->m_emitters = m_emitters;
    clone->m_names = m_names;
    clone->m_fInterval = m_fInterval;
    clone->m_fLifetime = m_fLifetime;
    clone->m_fDamage = m_fDamage;
    clone->m_pTarget = m_pTarget;
    return clone;
}

bool CPParticleSystem::Start()
{
    m_fAccumulator = 0;
    m_fAge = 0;
    return IPTask::Start();
}

void CPParticleSystem::Update()
{
    const float dt = g_fDeltaTime;
    const float ageBefore = m_fAge;
    const bool wasBelowHalf = m_fLifetime * 0.5f > ageBefore;

    m_fAccumulator += dt;
    if (m_fInterval > 0) {
        // At most MAX_EMISSIONS_PER_UPDATE emissions. The ticks due past
        // them, like those of an interval too small to take anything off the
        // accumulator, are taken at once.
        std::int32_t emissions = 0;
        while (m_fAccumulator > m_fInterval) {
            const float left = m_fAccumulator - m_fInterval;
            if (emissions == MAX_EMISSIONS_PER_UPDATE || left == m_fAccumulator) {
                SkipTicks();
                break;
            }
            m_fAccumulator = left;
            m_fAge += m_fInterval;
            ++emissions;
            if (!Tick()) break;
        }
    } else {
        // No interval to wait for: one emission per update.
        m_fAccumulator = 0;
        m_fAge = ageBefore + dt;
        Tick();
    }
    // The whole intervals above were provisional; the age is the time run.
    m_fAge = ageBefore + dt;

    if (wasBelowHalf && !(m_fLifetime * 0.5f > m_fAge) && m_fLifetime > 0 && m_pTarget)
        m_pTarget->FindScriptedRoot()->ApplyMaterial();
}

void CPParticleSystem::SkipTicks()
{
    // The ticks still due are the whole intervals that lie strictly below
    // the accumulator, so that an interval's worth stays, as the loop leaves
    // it. Counted in double: an interval too small to take anything off the
    // float accumulator still divides it.
    const double interval = m_fInterval;
    const double accumulator = m_fAccumulator;
    const double due = std::ceil(accumulator / interval) - 1;
    const bool counted = due <= double(MAX_DAMAGE_TICKS_PER_UPDATE); // not for infinity or NaN
    double ticks = due;

    // Only the ticks up to the one that carries the age past a positive
    // lifetime deal damage: that tick stops the system, and a stopped system
    // gets no further frames. Whether it comes in this frame is told by the
    // ticks due, however many: the bound below limits the damage one frame
    // deals, never the time it accounts.
    bool ends = false;
    if (m_fLifetime > 0) {
        const double lifetime = m_fLifetime;
        const double within = m_fAge > lifetime ? 0.0 : std::floor((lifetime - m_fAge) / interval) + 1;
        if (within <= due) {
            ticks = within;
            ends = true;
        }
    }
    if (!(ticks <= double(MAX_DAMAGE_TICKS_PER_UPDATE))) ticks = MAX_DAMAGE_TICKS_PER_UPDATE;
    if (ticks > 0 && m_pTarget) {
        const double most = std::numeric_limits<float>::max();
        const double damage = std::clamp(double(m_fDamage) * ticks, -most, most);
        m_pTarget->FindScriptedRoot()->ApplyDamage(D3DXVECTOR3(), D3DXVECTOR3(), float(damage), 0, false);
    }
    m_fAccumulator = counted ? float(std::clamp(accumulator - due * interval, 0.0, interval)) : 0.0f;
    if (ends) Stop();

    if (!plat::Tracing(plat::kTraceData)) return;
    std::string names;
    for (const std::string& name : m_names)
        names += (names.empty() ? "" : ",") + name;
    char text[200];
    std::snprintf(
        text, sizeof text,
        "interval %g s: more than %d emissions due in one frame, or an interval too small to count; "
        "the ticks past them emit nothing and deal their damage at once",
        double(m_fInterval), int(MAX_EMISSIONS_PER_UPDATE));
    plat::TraceLineOnce(plat::kTraceData, "CPParticleSystem steps", "particle system " + names, text);
}

bool CPParticleSystem::Tick()
{
    if (m_pTarget)
        m_pTarget->FindScriptedRoot()->ApplyDamage(D3DXVECTOR3(), D3DXVECTOR3(), m_fDamage, 0, false);
    Emit();
    if (!(m_fLifetime > 0 && m_fAge > m_fLifetime)) return true;
    Stop();
    return false;
}

void CPParticleSystem::Emit()
{
    ParticleDesc first;
    ParticleDesc* last = nullptr;
    for (std::size_t i = 0; i < m_emitters.size(); ++i) {
        ParticleDesc request = MakeRequest(m_emitters[i], i == 0);
        if (!last) {
            first = std::move(request);
            last = &first;
        } else {
            last->child = std::make_unique<ParticleDesc>(std::move(request));
            last = last->child.get();
        }
    }
    if (CPParticlesManager* manager = CPParticlesManager::GetInstance()) manager->EmitParticle(first);
}

ParticleDesc CPParticleSystem::MakeRequest(const EmitterDesc& emitter, bool addTargetPosition) const
{
    ParticleDesc request;
    request.name = emitter.particle;
    request.lifetime = emitter.lifetime;
    request.size = emitter.size;
    request.growth = emitter.growth;
    request.fade = emitter.fade;
    request.streak = emitter.streak;
    request.acceleration = emitter.acceleration;

    auto offset = [](float jitter) {
        return float(plat::Rand()) * (1.0f / 32767.0f) * 2.0f * jitter - jitter;
    };
    request.position.x = offset(emitter.jitter.x);
    request.position.y = offset(emitter.jitter.y);
    request.position.z = offset(emitter.jitter.z);

    D3DXMATRIX m;
    D3DXMatrixIdentity(&m);
    if (m_pTarget) m = m_pTarget->GetWorldMatrix();
    if (addTargetPosition) request.position += D3DXVECTOR3(m._41, m._42, m._43);

    const float phi = float(plat::Rand() % 360) * DEGREE;
    float theta = 0;
    if (emitter.coneAngle != 0) {
        // A cone of one degree has no whole half angle; the number is drawn
        // all the same, so that the sequence matches any other cone.
        const int half = std::abs(emitter.coneAngle / 2);
        const int draw = plat::Rand();
        theta = half > 0 ? float(draw % half) * DEGREE : 0.0f;
    }
    const D3DXVECTOR3 t(std::cos(phi) * std::sin(theta) * emitter.speed,
                        std::sin(phi) * std::sin(theta) * emitter.speed, std::cos(theta) * emitter.speed);

    const D3DXVECTOR3& d = emitter.direction;
    const D3DXVECTOR3 axis(-d.y, d.x, 0);
    const float z = d.z < -1 ? -1.0f : (d.z > 1 ? 1.0f : d.z);
    D3DXMATRIX turn;
    D3DXMatrixRotationAxis(&turn, &axis, std::acos(z));
    D3DXVECTOR3 turned;
    D3DXVec3TransformCoord(&turned, &t, &turn);
    D3DXVec3TransformNormal(&request.velocity, &turned, &m);
    return request;
}
