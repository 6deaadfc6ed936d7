// The owner of every particle template and the one entry through which the
// game emits particles. A task (run just before the renderer) that reads
// the four particle files when it starts, ages the batches that hold
// particles every frame and hands them to the renderer.
//
// It installs itself as the particle emitter, as the table of particle-
// system prototypes of game objects, as the physics world's spark emitter
// and as the cars' dust emitter, and takes itself out again when it goes.
#pragma once

#include "Core/PTask.h"
#include "Core/SmartPtr.h"
#include "Particles/PParticleBatch.h"
#include "Particles/ParticleDesc.h"
#include "World/PCar.h"
#include "World/PParticleSystemTable.h"
#include "World/PPhysics.h"

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

class CPParticleSystem;

// One line of the emitter file, copied into each particle system.
struct EmitterDesc {
    float lifetime = 0;
    float growth = 0;
    D3DXVECTOR3 direction;
    float speed = 0;
    D3DXVECTOR3 acceleration;
    float size = 0;
    bool fade = false;
    std::string particle; // template name
    std::int32_t coneAngle = 0; // full opening angle, degrees
    D3DXVECTOR3 jitter;
    bool streak = false;
};

class CPParticlesManager : public IPTask,
                           public IPParticleEmitter,
                           public IPParticleSystemTable,
                           public IPSparkEmitter,
                           public IPCarParticles {
public:
    CPParticlesManager();
    ~CPParticlesManager() override;

    static CPParticlesManager* GetInstance() { return s_instance; }

    std::uint32_t GetSize() override { return sizeof(*this); }
    const char* GetClassName() override { return "CPParticlesManager"; }
    std::int32_t GetKind() override { return 1; }

    // Reads "Data\particles.dat", "Data\spots.dat", "Data\particlesystems.dat"
    // and "Data\flames.dat" in that order; false at the first file that
    // cannot be loaded. Until a start succeeds, emissions are dropped.
    bool Start() override;
    // Ages the live batches and hands them to the main render block.
    void Update() override;

    void EmitParticle(const ParticleDesc& request) override;
    // Empties every batch and the active list; the tables stay.
    void ClearAll();
    // The table entry (systems normalise its direction in place), or null.
    EmitterDesc* FindEmitterDesc(const std::string& name);
    // A new system cloned from the flame prototype, or null for an index
    // outside the list.
    SmartPtr<CPParticleSystem> CloneFlame(std::int32_t index);

    // IPParticleSystemTable: the flame prototypes.
    std::int32_t GetPrototypeCount() override { return std::int32_t(m_flames.size()); }
    IPParticleRenderObject* GetPrototype(std::int32_t index) override;
    SmartPtr<IPParticleRenderObject> CreateParticleSystem(CPGameObject* owner,
                                                          const std::vector<std::string>& emitterNames) override;

    // IPSparkEmitter: an "iskra" particle.
    void EmitSpark(const SPSpark& spark) override;
    // IPCarParticles: the named particle with position, size and lifetime.
    void EmitParticle(const SPCarParticle& particle) override;

    // The template of that name (particle or spot batch), or null.
    CPParticleBatch* FindTemplate(const std::string& name) const;
    const std::vector<SmartPtr<CPParticleBatch>>& GetActiveBatches() const { return m_active; }
    const std::unordered_map<std::string, SmartPtr<CPParticleBatch>>& GetTemplates() const { return m_templates; }
    const std::unordered_map<std::string, EmitterDesc>& GetEmitters() const { return m_emitters; }
    const std::vector<SmartPtr<CPParticleSystem>>& GetFlames() const { return m_flames; }

private:
    bool LoadTemplates(const char* path, bool spots);
    bool LoadEmitters(const char* path);
    bool LoadFlames(const char* path);

    static CPParticlesManager* s_instance;

    std::unordered_map<std::string, SmartPtr<CPParticleBatch>> m_templates;
    std::vector<SmartPtr<CPParticleBatch>> m_active;
    std::unordered_map<std::string, EmitterDesc> m_emitters;
    std::vector<SmartPtr<CPParticleSystem>> m_flames;
    bool m_bLoaded = false;
    // Counts ClearAll calls, so that the walk notices one made meanwhile.
    std::uint32_t m_nClears = 0;
};
