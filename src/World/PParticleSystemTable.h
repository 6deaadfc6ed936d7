// What game objects need of particle systems and of the particle manager's
// table of particle-system prototypes. The particle side implements these;
// game objects hold particle systems as render objects of kind 4 and run
// them as tasks.
#pragma once

#include "Core/PTask.h"
#include "Core/SmartPtr.h"

#include <cstdint>
#include <string>
#include <vector>

class CPGameObject;

// A particle system: a task that draws, bound to the game object it belongs to.
class IPParticleRenderObject : public IPTask {
public:
    virtual void SetOwner(CPGameObject* owner) = 0;
    // Seconds between steps. An interval of 0 or less must not make the
    // stepping loop run without end: such a system steps once per update.
    virtual void SetInterval(float interval) = 0;
};

class IPParticleSystemTable {
public:
    // The table in use, or null while there is no particle manager.
    static IPParticleSystemTable* GetInstance() { return s_instance; }
    static void SetInstance(IPParticleSystemTable* table) { s_instance = table; }

    virtual std::int32_t GetPrototypeCount() = 0;
    // The prototype at the index; null for an empty entry.
    virtual IPParticleRenderObject* GetPrototype(std::int32_t index) = 0;
    // A new particle system bound to the owner, with the emitters of the
    // names (the model loader's particle-system objects).
    virtual SmartPtr<IPParticleRenderObject> CreateParticleSystem(CPGameObject* owner,
                                                                  const std::vector<std::string>& emitterNames) = 0;

protected:
    ~IPParticleSystemTable() = default;

private:
    static inline IPParticleSystemTable* s_instance = nullptr;
};
