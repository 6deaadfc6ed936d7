// The particle request every part of the game fills to emit a particle, the
// live particle record, and the emitter interface the particle manager
// installs. Header-only, so that callers need not link the particle library.
#pragma once

#include "Core/PMMObject.h"
#include "Core/SmartPtr.h"
#include "Platform/D3DX/D3DXMath.h"

#include <memory>
#include <string>
#include <utility>

struct SPParticle;

// Called every frame while a particle lives, with the callback object and
// the live record. It may change the record; an age of 1000 ends it.
using ParticleCallback = void (*)(IPMMObject* object, SPParticle& particle);

// An emission request. Created empty; copying it copies the child chain.
struct ParticleDesc {
    std::string name;          // a template of the particle or spot files
    D3DXVECTOR3 position;      // world position; a child's is an offset from its parent
    D3DXVECTOR3 velocity;      // units per second; a spot's rotation angles about x, y, z
    D3DXVECTOR3 acceleration;  // units per second squared
    float size = 0;            // half the edge of the square
    float growth = 0;          // size change per second
    float lifetime = 0;        // seconds
    bool fade = false;         // fades out over the lifetime
    bool streak = false;       // drawn stretched along the motion
    float roll = 0;            // turn about the view axis, radians
    ParticleCallback callback = nullptr;
    SmartPtr<IPMMObject> callbackObject;
    // Emitted once when the particle passes half of its lifetime. Destroyed
    // before the callback object is released.
    std::unique_ptr<ParticleDesc> child;

    ParticleDesc() = default;
    ParticleDesc(const ParticleDesc& other) { *this = other; }
    ParticleDesc(ParticleDesc&&) noexcept = default;
    ParticleDesc& operator=(ParticleDesc&&) noexcept = default;
    // Chains come from data files and may be long: they are copied and
    // destroyed link by link, not by recursion.
    ParticleDesc& operator=(const ParticleDesc& other)
    {
        if (this == &other) return *this;
        std::unique_ptr<ParticleDesc> chain;
        ParticleDesc* tail = nullptr;
        for (const ParticleDesc* from = other.child.get(); from; from = from->child.get()) {
            auto link = std::make_unique<ParticleDesc>();
            link->CopyOwnFields(*from);
            ParticleDesc* next = link.get();
            (tail ? tail->child : chain) = std::move(link);
            tail = next;
        }
        CopyOwnFields(other);
        child = std::move(chain);
        return *this;
    }
    ~ParticleDesc()
    {
        std::unique_ptr<ParticleDesc> next = std::move(child);
        while (next)
            next = std::move(next->child);
    }

private:
    void CopyOwnFields(const ParticleDesc& other)
    {
        name = other.name;
        position = other.position;
        velocity = other.velocity;
        acceleration = other.acceleration;
        size = other.size;
        growth = other.growth;
        lifetime = other.lifetime;
        fade = other.fade;
        streak = other.streak;
        roll = other.roll;
        callback = other.callback;
        callbackObject = other.callbackObject;
    }
};

// One live particle. The first two fields are the position and the
// position it had when it was last drawn with time running; callbacks rely
// on that order.
struct SPParticle {
    D3DXVECTOR3 position;
    D3DXVECTOR3 previousPosition;
    D3DXVECTOR3 velocity;
    D3DXVECTOR3 savedVelocity; // last velocity without a zero component (streaks)
    D3DXVECTOR3 acceleration;
    float growth = 0;
    float size = 0;
    float age = 0;
    float lifetime = 0;
    bool fade = false;
    float frameRate = 0; // texture frames per second
    float roll = 0;
    bool streak = false;
    ParticleCallback callback = nullptr;
    SmartPtr<IPMMObject> callbackObject;
    std::unique_ptr<ParticleDesc> child;

    SPParticle() = default;
    // Everything of the request but its name; age 0.
    explicit SPParticle(const ParticleDesc& desc)
        : position(desc.position), previousPosition(desc.position), velocity(desc.velocity),
          acceleration(desc.acceleration), growth(desc.growth), size(desc.size), lifetime(desc.lifetime),
          fade(desc.fade), roll(desc.roll), streak(desc.streak), callback(desc.callback),
          callbackObject(desc.callbackObject),
          child(desc.child ? std::make_unique<ParticleDesc>(*desc.child) : nullptr)
    {
    }
    SPParticle(const SPParticle& other) { *this = other; }
    SPParticle(SPParticle&&) noexcept = default;
    SPParticle& operator=(SPParticle&&) noexcept = default;
    SPParticle& operator=(const SPParticle& other)
    {
        if (this == &other) return *this;
        position = other.position;
        previousPosition = other.previousPosition;
        velocity = other.velocity;
        savedVelocity = other.savedVelocity;
        acceleration = other.acceleration;
        growth = other.growth;
        size = other.size;
        age = other.age;
        lifetime = other.lifetime;
        fade = other.fade;
        frameRate = other.frameRate;
        roll = other.roll;
        streak = other.streak;
        callback = other.callback;
        callbackObject = other.callbackObject;
        child = other.child ? std::make_unique<ParticleDesc>(*other.child) : nullptr;
        return *this;
    }
};

// Where weapons, the player vehicle and the level emit particles. The
// particle manager installs itself; with nothing installed a request is
// dropped.
class IPParticleEmitter {
public:
    static IPParticleEmitter* GetInstance() { return s_instance; }
    static void SetInstance(IPParticleEmitter* emitter) { s_instance = emitter; }

    // Reads the request and keeps nothing of it: the caller may change or
    // reuse it at once.
    virtual void EmitParticle(const ParticleDesc& request) = 0;

    // Emits through the installed emitter, if any.
    static void Emit(const ParticleDesc& request)
    {
        if (s_instance) s_instance->EmitParticle(request);
    }

protected:
    ~IPParticleEmitter() = default;

private:
    static inline IPParticleEmitter* s_instance = nullptr;
};
