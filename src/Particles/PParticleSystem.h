// A task that emits particles at a fixed interval for a while: fire on a
// burning object, smoke, exhaust, the systems of model descriptions. Each
// emission turns its emitter descriptors into one chained request: the
// first emitter's particle is emitted at once, each further one when the
// previous particle passes half of its life. A flame also damages the
// object it burns.
#pragma once

#include "Particles/PParticlesManager.h"
#include "World/PParticleSystemTable.h"

#include <string>
#include <vector>

class CPGameObject;

class CPParticleSystem : public IPParticleRenderObject {
public:
    // Copies the manager's descriptors of the known names, making each
    // table entry's direction unit length first; unknown names are skipped.
    CPParticleSystem(CPGameObject* target, const std::vector<std::string>& emitterNames);

    std::uint32_t GetSize() override { return sizeof(*this); }
    const char* GetClassName() override { return "CPParticleSystem"; }
    std::int32_t GetKind() override { return 1; }

    bool Start() override;
    void Update() override;
    SmartPtr<IPTask> Clone() override { return CloneSystem(); }
    // Same target, names, interval, lifetime, damage and emitters.
    SmartPtr<CPParticleSystem> CloneSystem() const;

    // The object whose world matrix places the emission; not held. Its
    // owner clears it before the object goes.
    void SetOwner(CPGameObject* target) override { m_pTarget = target; }
    CPGameObject* GetOwner() const { return m_pTarget; }

    // Seconds between emissions; 0 or less (or not a number) emits once
    // per update. An update emits at most MAX_EMISSIONS_PER_UPDATE times
    // (Particles/Limits.h); the ticks due past them deal their damage at
    // once.
    void SetInterval(float interval) override { m_fInterval = interval; }
    // Seconds the system runs; 0 or less runs until stopped.
    void SetLifetime(float lifetime) { m_fLifetime = lifetime; }
    // Dealt to the burning object at every emission.
    void SetDamage(float damage) { m_fDamage = damage; }
    float GetInterval() const { return m_fInterval; }
    float GetLifetime() const { return m_fLifetime; }
    float GetDamage() const { return m_fDamage; }
    float GetAge() const { return m_fAge; }
    float GetAccumulator() const { return m_fAccumulator; }
    const std::vector<EmitterDesc>& GetEmitters() const { return m_emitters; }
    const std::vector<std::string>& GetEmitterNames() const { return m_names; }

    // The request of one emitter; with addTargetPosition the target's
    // position is added to the random offset.
    ParticleDesc MakeRequest(const EmitterDesc& emitter, bool addTargetPosition) const;
    void Emit();

private:
    CPParticleSystem() = default;
    // One emission with its damage, and the stop once a positive lifetime
    // has passed: false then, and the frame's ticks end with it, so the
    // damage a system deals does not grow with the length of its last frame.
    bool Tick();
    // The ticks due when more are due than one update emits: their damage
    // in one sum, up to the tick that ends a positive lifetime, and the
    // accumulator left with the rest of the last interval; told once.
    void SkipTicks();

    std::vector<EmitterDesc> m_emitters;
    std::vector<std::string> m_names;
    float m_fAccumulator = 0;
    float m_fInterval = 0.5f;
    float m_fLifetime = -1;
    float m_fAge = 0;
    float m_fDamage = 0;
    CPGameObject* m_pTarget = nullptr;
};
