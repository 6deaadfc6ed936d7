// Owns every projectile, beam, explosion, debris piece, spray and pickup.
// At start it reads "Data\weapons.dat", one named prototype a row; any part
// of the game then spawns objects by name. Finished objects go back to the
// pool of their name and are reused, the last returned first; once a frame,
// as a task, the system updates every active object and hands the living
// ones to the renderer's main block.
#pragma once

#include "Core/PTask.h"
#include "Core/SmartPtr.h"
#include "Platform/D3DX/D3DXMath.h"
#include "Weapons/PShot.h"
#include "Weapons/Limits.h"

#include <cstddef>
#include <string>
#include <unordered_map>
#include <vector>

class CPWeaponsSystem : public IPTask {
public:
    CPWeaponsSystem();
    ~CPWeaponsSystem() override;

    std::uint32_t GetSize() override { return sizeof(*this); }
    const char* GetClassName() override { return "CPWeaponsSystem"; }
    std::int32_t GetKind() override { return 1; }

    // Reads "Data\weapons.dat" and builds every row it can; rows it cannot
    // build, or whose prototype does not fit the prototypes' share of the
    // memory budget, are logged with their line. False, building nothing,
    // when the file cannot be read or the system is running already. Started
    // again after a stop, it reads the file afresh: the rows read before,
    // their pooled and their active objects are released first.
    bool Start() override;
    void Update() override;

    // Null when the kind is not known (or its class is not part of the game
    // yet) or its set-up refuses the parameters. The parameter text is split at ";", quotes honoured.
    SmartPtr<CPShot> CreatePrototype(const std::string& name, const std::string& kind,
                                     const std::string& parameters);
    // Launches a pooled instance of the named row, or a clone of its
    // prototype when the pool holds only that. A name without a prototype
    // spawns nothing (and gets an empty pool). Spawning stops while
    // MAX_ACTIVE_SHOTS objects are active, when launches nest deeper than
    // MAX_LAUNCH_DEPTH, after MAX_SHOT_SPAWNS_PER_FRAME launches in a frame,
    // or when a clone would take the heap bytes the system holds past the
    // memory budget: a row that feeds itself must not run away
    // (Weapons/Limits.h).
    void Spawn(const std::string& name, const D3DXVECTOR3& position, const D3DXVECTOR3& direction,
               float value, const SmartPtr<CPGameObject>& owner, void* extra);
    // Releases every active object; the pools stay as they are.
    void ClearActive();

    const std::vector<SmartPtr<CPShot>>& GetActive() const { return m_active; }
    // The pool of a name (prototype first), or null when the name was never
    // seen.
    const std::vector<SmartPtr<CPShot>>* GetPool(const std::string& name) const;
    // Tests lower the active bound to meet it quickly.
    void SetActiveLimit(std::size_t limit) { m_activeLimit = limit; }
    // Heap bytes the objects the system holds weigh together: the
    // prototypes kept and the clones, active and pooled. Each prototype
    // counts what it weighed when built, each clone what the first clone of
    // its row weighed.
    std::uint64_t GetHeldBytes() const { return m_heldBytes; }
    // What one object counts in that total; 0 for one the system does not
    // hold.
    std::uint64_t GetHeldWeight(const CPShot& shot) const;
    // The bound on the held bytes, a share of which the prototypes may take;
    // tests lower it (before Start for the prototypes) to meet it quickly.
    void SetMemoryBudget(std::uint64_t bytes) { m_memoryBudget = bytes; }

private:
    void LoadRows(const char* data, std::int32_t size);
    // Whether one more launch of the row may happen now; traces the bound
    // that refuses it once for the row.
    bool MaySpawn(const std::string& name);
    // A new clone of the pool's prototype within the memory budget, or null.
    SmartPtr<CPShot> MakeClone(const std::string& name, CPShot& prototype);
    // What one clone of the row holds, 0 when not yet measured.
    std::uint64_t CloneCost(const std::string& name) const;
    // Whether bytes more fit the budget, releasing the pooled clones to make
    // room when they do not.
    bool MakeRoom(std::uint64_t bytes);
    // Releases every pooled instance (not the prototypes) to make room.
    void ReleaseIdle();
    // Counts an object the system now holds at its weight, and takes the
    // weight off again when the system lets the object go.
    void Hold(const CPShot& shot, std::uint64_t weight);
    void Forget(const CPShot& shot);
    // Lets go of every row: active objects, pools and prototypes.
    void ReleaseRows();

    std::vector<SmartPtr<CPShot>> m_active;
    std::unordered_map<std::string, std::vector<SmartPtr<CPShot>>> m_pools;
    std::unordered_map<std::string, std::uint64_t> m_cloneCosts;
    // The weight counted for each object held; their sum is m_heldBytes.
    std::unordered_map<const CPShot*, std::uint64_t> m_weights;
    std::size_t m_activeLimit = MAX_ACTIVE_SHOTS;
    std::uint64_t m_memoryBudget = SHOT_MEMORY_BUDGET;
    std::uint64_t m_heldBytes = 0;
    std::int32_t m_spawnFrame = 0;
    int m_frameSpawns = 0;
    int m_launchDepth = 0;
    bool m_boundLogged = false;
    bool m_clearedDuringWalk = false;
    bool m_walking = false;
};

// The one weapons system, or null.
CPWeaponsSystem* GetWeaponsSystem();
