// The physics world of a level: a task that owns the rigid-body kit's
// simulator, makes and frees the bodies of game objects, steps at a fixed
// 1/150 s of simulated time (which runs 1.25 times faster than frame time),
// copies body poses back into the objects, feeds the kit the level's ground
// triangles from a grid of 10-unit cells, and answers collisions with sparks
// and the impact sound.
#pragma once

#include "Core/PTask.h"
#include "Core/SmartPtr.h"
#include "Platform/D3DX/D3DXMath.h"
#include "Platform/Physics/PhysicsKit.h"
#include "World/Limits.h"

#include <cstdint>
#include <memory>
#include <span>
#include <unordered_map>
#include <utility>
#include <vector>

class CPCar;
class CPGameObject;
class CPPhysicData;
class CPRenderObject;

// What collisions need of the level and the player. The level installs it;
// without it there is no player (so no flight test and no sound) and contacts
// move no impact flags.
class IPPhysicsLevel {
public:
    static IPPhysicsLevel* GetInstance() { return s_instance; }
    static void SetInstance(IPPhysicsLevel* level) { s_instance = level; }

    // The level's player vehicle, or null.
    virtual CPGameObject* GetPlayerVehicle() = 0;
    // Sets the impact flag when the object is a driven vehicle.
    virtual void SetImpactFlag(CPGameObject* object) = 0;
    // "slam": skipped while playing, otherwise restarted.
    virtual void PlaySlam() = 0;

protected:
    ~IPPhysicsLevel() = default;

private:
    static inline IPPhysicsLevel* s_instance = nullptr;
};

// One spark ("iskra") for the particle manager.
struct SPSpark {
    D3DXVECTOR3 position;
    D3DXVECTOR3 velocity;
    D3DXVECTOR3 direction; // from the contact towards the body
    D3DXVECTOR3 acceleration{0, 0, -9.8f};
    D3DXVECTOR3 angles;
    float size = 0;
    float lifetime = 0;
};

// The particle side installs it; without it collisions make no sparks.
class IPSparkEmitter {
public:
    static IPSparkEmitter* GetInstance() { return s_instance; }
    static void SetInstance(IPSparkEmitter* emitter) { s_instance = emitter; }

    virtual void EmitSpark(const SPSpark& spark) = 0;

protected:
    ~IPSparkEmitter() = default;

private:
    static inline IPSparkEmitter* s_instance = nullptr;
};

class CPPhysics : public IPTask {
public:
    // Largest share of the per-frame particle budget collisions may take.
    static constexpr std::int32_t FRAME_SPARK_BUDGET = 40;
    // The physics' clock runs TIME_SCALE times as fast as the frame's, in
    // steps of plat::PHYSICS_STEP, and counts at most MOST_FRAME of a frame.
    static constexpr float TIME_SCALE = 1.25f;
    static constexpr float MOST_FRAME = 0.05f;

    CPPhysics();
    explicit CPPhysics(std::unique_ptr<plat::PhysicsKit> kit);
    ~CPPhysics() override;

    // The level's world, or null.
    static CPPhysics* GetInstance() { return s_instance; }

    std::uint32_t GetSize() override { return sizeof(*this); }
    const char* GetClassName() override { return "CPPhysics"; }
    std::int32_t GetKind() override { return 1; }
    void Update() override;
    // Destroys the world at once; the kernel drops the task on its next visit.
    void Stop() override;

    // The simulator with gravity (0, 0, -9.8), materials 1 (bodies) and 0
    // (ground) from "friction" and "restitution", and the callbacks. The
    // broadphase box and pool sizes some callers pass mean nothing to this kit.
    bool CreateWorld();
    bool CreateWorld(const D3DXVECTOR3& origin, const D3DXVECTOR3& extents, std::int32_t bodies,
                     std::int32_t animatedBodies, std::int32_t particles);
    // Frees every body, forgets every body handle the physics data holds,
    // empties the active set and the removal queue, and drops the ground.
    void DestroyWorld();
    bool HasWorld() const;

    // The ground from the level mesh. May run before CreateWorld. False, and
    // no ground, for a mesh with an index out of range, a coordinate that is
    // not finite, or an area beyond what the grid can hold.
    bool BuildTerrainGrid(CPRenderObject* mesh);
    bool BuildTerrainGrid(std::span<const D3DXVECTOR3> vertices, std::span<const int> indices);

    // Bodies.
    void AddObject(CPGameObject* object, std::int32_t material, bool active);
    void CreateBody(CPPhysicData* data, const D3DXVECTOR3& position, const D3DXQUATERNION& rotation,
                    std::int32_t material, bool active);
    // Parks the body below the level and frees it in the third update after.
    void RemoveBody(CPPhysicData* data);
    // Makes the object's car on its rigid body and stores it as the object's
    // car; the flag marks the player's car, which also gets its sounds. Null,
    // and no car, when the object has no rigid body in this world.
    SmartPtr<CPCar> CreateCar(CPGameObject* object, bool withSound);
    void SetCarControls(CPGameObject* object, float throttle, float steering);
    void ActivateObject(CPGameObject* object);
    void DeactivateObject(CPGameObject* object);
    bool IsObjectActive(CPGameObject* object) const;
    std::size_t GetActiveObjectCount() const { return m_activeObjects.size(); }

    // Ground queries.
    float GetNearestVertexHeight(const D3DXVECTOR3& point) const;
    // Extents (x, y) of the level mesh and the centre of its box.
    D3DXVECTOR2 GetTerrainExtents() const;
    D3DXVECTOR3 GetTerrainCentre() const;
    std::int32_t GetGridColumns() const { return m_nColumns; }
    std::int32_t GetGridRows() const { return m_nRows; }
    std::span<const int> GetCellTriangles(std::int32_t column, std::int32_t row) const;
    // The simulator's ground arrays, which candidate indices refer to; empty
    // while there is no world.
    std::span<const D3DXVECTOR3> GetTerrainVertices() const;
    std::span<const plat::PhysicsTerrainTriangle> GetTerrainTriangles() const;
    // Fills the data's candidate buffer with the triangles of the cells the
    // box covers, in row-major order, while the cells fit.
    std::span<const int> QueryTerrainTriangles(const D3DXVECTOR3& minBound, const D3DXVECTOR3& maxBound,
                                               CPPhysicData* data);

    // Collision handling, as the kit reports contacts after each step.
    void OnCollision(const plat::PhysicsCollision& collision);
    void SpawnSparks(const D3DXVECTOR3& point, const D3DXVECTOR3& velocity, const D3DXVECTOR3& direction,
                     std::int32_t count);
    void CopyTransforms();

    plat::PhysicsKit* GetKit() const { return m_kit.get(); }
    float GetStepRemainder() const { return m_fStepRemainder; }
    // How many steps a frame of this length takes from where the clock
    // stands now.
    std::int32_t StepsIn(float frameTime) const;
    float GetParkDepth() const { return m_fParkDepth; }
    std::size_t GetRemovalQueueSize() const { return m_removals.size(); }

private:
    // The time left over once a frame of this length has taken its steps,
    // and how many it takes.
    float Carried(float frameTime, std::int32_t& steps) const;

    struct SPRemoval {
        plat::PhysicsBodyHandle rigidBody;
        plat::PhysicsBodyHandle animatedBody;
        std::int32_t framesLeft = 2;
    };

    std::int32_t CellColumn(float x) const;
    std::int32_t CellRow(float y) const;
    // The ground grid's cells a triangle's bounding rectangle covers.
    struct SPCellSpan {
        std::int32_t c0, c1, r0, r1;
    };
    void MeasureMesh();
    std::int64_t MeasureCellSpans(std::vector<SPCellSpan>& spans) const;
    std::vector<std::pair<std::uint32_t, int>> GatherCellPairs(const std::vector<SPCellSpan>& spans) const;
    std::int32_t LayOutCells(const std::vector<std::pair<std::uint32_t, int>>& pairs);
    void ClearTerrain();
    // AddObject for data that need not be the owner's own (yet).
    void AddData(CPPhysicData* data, std::int32_t material, bool active);
    std::span<const int> QueryForBody(const D3DXVECTOR3& minBound, const D3DXVECTOR3& maxBound,
                                      plat::PhysicsBodyHandle body);
    std::int32_t GatherCandidates(const D3DXVECTOR3& minBound, const D3DXVECTOR3& maxBound,
                                  int* buffer) const;
    void RegisterBody(plat::PhysicsBodyHandle body, CPPhysicData* data);
    // Called by the data when it dies or loses its bodies some other way.
    void ForgetData(CPPhysicData* data);
    CPPhysicData* DataOfBody(plat::PhysicsBodyHandle body) const;
    void ClearAllHandles();
    void AdvanceRemovals();
    void SparksForGround(const plat::PhysicsCollision& collision, bool vertical);
    void SparksForPair(const plat::PhysicsCollision& collision);

    friend class CPPhysicData;

    static inline CPPhysics* s_instance = nullptr;

    std::unique_ptr<plat::PhysicsKit> m_kit;
    D3DXVECTOR2 m_vGridOrigin;
    float m_fParkDepth = -1000.0f;
    std::vector<SPRemoval> m_removals;
    // Held by reference, in activation order so the copy-back is repeatable.
    std::vector<SmartPtr<CPGameObject>> m_activeObjects;
    float m_fStepRemainder = 0;
    std::int32_t m_nColumns = 0;
    std::int32_t m_nRows = 0;
    // Cell c lists m_cellTriangles[m_cellStart[c] .. m_cellStart[c + 1]).
    std::vector<std::uint32_t> m_cellStart;
    std::vector<int> m_cellTriangles;
    std::vector<D3DXVECTOR3> m_vertices;
    std::vector<plat::PhysicsTerrainTriangle> m_triangles;
    D3DXVECTOR3 m_vMeshMin, m_vMeshMax;
    // The data of every body this world made, by body slot.
    std::unordered_map<std::uint32_t, CPPhysicData*> m_bodyData;
    float m_fSparkTimer = 0;
    // Candidate buffers of bodies without physics data, by body slot, and of
    // queries made without data.
    static constexpr std::uint32_t LOOSE_QUERY = 0xFFFFFFFFu;
    std::unordered_map<std::uint32_t, std::vector<int>> m_looseCandidates;
};

// The level's physics world, or null.
inline CPPhysics* GetPhysics()
{
    return CPPhysics::GetInstance();
}
