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
    // Spawning stops while MAX_ACTIVE_SHOTS objects are active, when
    // launches nest deeper than MAX_LAUNCH_DEPTH, after
    // MAX_SHOT_SPAWNS_PER_FRAME launches in a frame, or when a clone would
    // take the clones' heap bytes past the budget: a row that feeds itself
    // must not run away (Weapons/Limits.h).

    CPWeaponsSystem();
    ~CPWeaponsSystem() override;

    std::uint32_t GetSize() override { return sizeof(*this); }
    const char* GetClassName() override { return "CPWeaponsSystem"; }
    std::int32_t GetKind() override { return 1; }

    // Reads "Data\weapons.dat" and builds every row it can; rows it cannot
    // build are logged with their line. False, building nothing, when the
    // file cannot be read.
    bool Start() override;
    void Update() override;

    // Null when the kind is not known (or its class is not part of the game
    // yet) or its set-up refuses the parameters. The parameter text is split at ";", quotes honoured.
    SmartPtr<CPShot> CreatePrototype(const std::string& name, const std::string& kind,
                                     const std::string& parameters);
    // Launches a pooled instance of the named row, or a clone of its
    // prototype when the pool holds only that. A name without a prototype
    // spawns nothing (and gets an empty pool).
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
    // Heap bytes the prototypes and the clones made so far hold (each clone
    // counted at what the first clone of its row measured), and the bound on
    // them; tests lower the bound to meet it quickly.
    std::uint64_t GetCloneBytes() const { return m_cloneBytes; }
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
    // Releases every pooled instance (not the prototypes) to make room.
    void ReleaseIdle();
    void Forget(const CPShot& shot);

    std::vector<SmartPtr<CPShot>> m_active;
    std::unordered_map<std::string, std::vector<SmartPtr<CPShot>>> m_pools;
    std::unordered_map<std::string, std::uint64_t> m_cloneCosts;
    std::size_t m_activeLimit = MAX_ACTIVE_SHOTS;
    std::uint64_t m_memoryBudget = SHOT_MEMORY_BUDGET;
    std::uint64_t m_cloneBytes = 0;
    std::int32_t m_spawnFrame = 0;
    int m_frameSpawns = 0;
    int m_launchDepth = 0;
    bool m_boundLogged = false;
    bool m_clearedDuringWalk = false;
    bool m_walking = false;
};

// The one weapons system, or null.
CPWeaponsSystem* GetWeaponsSystem();
