// What shots need of the level: its segment tests, the objects within a
// blast and the eye of the camera the frame is drawn from. The level installs itself while it exists;
// without one, shots that test the level end at their first update.
#pragma once

#include "Platform/D3DX/D3DXMath.h"
#include "World/LevelRayQuery.h"

#include <limits>
#include <vector>

class IPWeaponsLevel {
public:
    static IPWeaponsLevel* GetInstance() { return s_instance; }
    static void SetInstance(IPWeaponsLevel* level) { s_instance = level; }

    // The test of the player's side: the level and the opponents, never the
    // player's own vehicle. On a hit the query's out fields are filled.
    virtual bool RayTestEnemies(LevelRayQuery& query) = 0;
    // The test of the opponents' side: the level and the player's vehicle.
    virtual bool RayTestPlayer(LevelRayQuery& query) = 0;
    // Each racing car of the level, then the player's car.
    virtual bool RayTestCars(LevelRayQuery& query) = 0;
    // The eye of the level camera's render camera, in world coordinates.
    virtual D3DXVECTOR3 GetCameraEye() = 0;
    // Appends the objects whose collision boxes meet the sphere to the
    // caller's list, which is not cleared; an object may come more than once.
    virtual void FindObjectsInSphere(const D3DXVECTOR3& centre, float radius,
                                     std::vector<SmartPtr<CPGameObject>>& out) = 0;

    // How far a player's shot at `from`, flying along the unit direction,
    // stays where the test of the player's side can still meet an opponent;
    // 0 once it has left that place for good. Without such a bound, no end.
    virtual float PlayerShotReach(const D3DXVECTOR3& from, const D3DXVECTOR3& direction) const
    {
        (void)from;
        (void)direction;
        return std::numeric_limits<float>::infinity();
    }

    // The player's vehicle, or null while there is none.
    virtual CPGameObject* GetPlayerVehicle() { return nullptr; }
    // The level objects whose model is the box.
    virtual const std::vector<SmartPtr<CPGameObject>>& GetBoxes()
    {
        static const std::vector<SmartPtr<CPGameObject>> none;
        return none;
    }
    // Appends the searched objects with a1 x + b1 y + c1 > 0 and
    // a2 x + b2 y + c2 < 0; each line is (a, b, c).
    virtual void FindObjectsBetweenLines(const D3DXVECTOR3&, const D3DXVECTOR3&,
                                         std::vector<SmartPtr<CPGameObject>>&)
    {
    }

    // The player vehicle's armour raised by the amount, at most to its
    // maximum; false without a player vehicle.
    virtual bool AddPlayerArmour(float) { return false; }
    // The profile's money raised by the amount; false without a profile,
    // else the new total is written.
    virtual bool AddMoney(float, float&) { return false; }
    // One more smart bomb for the active car while it holds fewer than
    // three.
    virtual void AddSmartBomb() {}

protected:
    ~IPWeaponsLevel() = default;

private:
    static inline IPWeaponsLevel* s_instance = nullptr;
};
