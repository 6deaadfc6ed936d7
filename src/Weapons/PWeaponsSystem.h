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

#include <cstddef>
#include <string>
#include <unordered_map>
#include <vector>

class CPWeaponsSystem : public IPTask {
public:
    // Spawning stops while this many objects are active, or when launches
    // nest deeper than this: a row that feeds itself must not run away.
    static constexpr std::size_t ACTIVE_LIMIT = 65536;
    static constexpr int LAUNCH_DEPTH_LIMIT = 16;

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

private:
    void LoadRows(const char* data, std::int32_t size);

    std::vector<SmartPtr<CPShot>> m_active;
    std::unordered_map<std::string, std::vector<SmartPtr<CPShot>>> m_pools;
    std::size_t m_activeLimit = ACTIVE_LIMIT;
    int m_launchDepth = 0;
    bool m_boundLogged = false;
    bool m_clearedDuringWalk = false;
    bool m_walking = false;
};

// The one weapons system, or null.
CPWeaponsSystem* GetWeaponsSystem();
