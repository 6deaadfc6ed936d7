// The loaded level: the player vehicle, every object the level file placed,
// the path splines and traffic lanes, the vehicle slots of traffic and
// opponents, the mission state and the spatial tree. One exists between the
// script calls InitLevel and DeleteLevel; everything else reaches it through
// GetLevel() and reads or writes its fields directly.
#pragma once

#include "Core/SmartPtr.h"
#include "Level/PLevelBranch.h"
#include "Level/PPlayer.h"
#include "Level/PSpline.h"
#include "Platform/D3D9/D3D9Types.h"
#include "Platform/D3DX/D3DXMath.h"
#include "Render/RenderLevel.h"
#include "VuzeridEvu/SkyLevel.h"
#include "Weapons/WeaponsLevel.h"
#include "World/PGameObject.h"
#include "World/POrientedBox.h"
#include "World/PPhysics.h"

#include <cstdint>
#include <list>
#include <string>
#include <unordered_map>
#include <vector>

class CPObjUpdater;
struct LevelRayQuery;

// A vehicle the level drives along a path spline: traffic, the chase car,
// trucks and shooting enemies. An empty slot has no vehicle.
struct LevelVehicleSlot {
    SmartPtr<CPGameObject> vehicle;
    CPLine* lineCursor = nullptr;
    float distance = 0.0f;
    float pitch = 0.0f;
    float yaw = 0.0f;
    float speed = 0.0f;
    std::int32_t lane = 0;
    float lateralOffset = 0.0f;
    float maxOffset = 0.0f;
    std::int32_t cellX = 0;
    std::int32_t cellY = 0;
    float contactRadius = 0.0f;
    float wobblePhase = 0.0f;
    float wobbleRate = 0.0f;
    float dustTimer = 0.0f;
    std::int32_t dying = 0;
    std::uint8_t active = 0;
    std::int32_t group = 0;
    std::uint8_t blockedLeft = 0;
    std::uint8_t blockedAhead = 0;
    std::uint8_t blockedRight = 0;
    float laneChangeTimer = 0.0f;
    D3DXVECTOR3 laneChangeOffset;
    float offsetWeight = 0.0f;
    float truckState[3] = {};
    float fighterHeight = 0.0f;
    float fighterValue = 0.0f;
    std::uint8_t big = 0;
};

// One mission checkpoint of the level file, in file order.
struct MissionCheckpoint {
    std::string digits;
    std::int32_t number = 0;
    SmartPtr<CPGameObject> object;
    float timer = 0.0f;
    float radius = 3.5f;
    bool helpShown = false;
};

class CPLevel : public IPRenderLevel, public IPPhysicsLevel, public IPSkyLevel, public IPWeaponsLevel {
public:
    static constexpr std::int32_t TRAFFIC_SLOTS = 1000;
    static constexpr std::int32_t TRUCK_SLOTS = 5;
    static constexpr std::int32_t FIGHTER_SLOTS = 10;

    // Becomes the level of GetLevel() and the renderer's and the physics
    // world's level.
    CPLevel();
    ~CPLevel() override;

    CPLevel(const CPLevel&) = delete;
    CPLevel& operator=(const CPLevel&) = delete;

    virtual const char* GetClassName() { return "CPLevel"; }
    // Formats the number with "%.3f" into the level's scratch text.
    virtual const char* FormatNumber(float value);

    std::int32_t GetLevelIndex() const override { return levelIndex; }
    SmartPtr<CPSpline> GetSpline() const { return pathSpline; }
    // Clears GetLevel() when it is this level.
    void ClearInstance();

    // Traffic cars per lane group, held within the 1000 slots of a group.
    std::int32_t GetCarsCount() const { return carsCount; }
    void SetCarsCount(std::int32_t count);

    // Puts the mission checkpoint cursor on the first checkpoint (the end
    // when there is none).
    void RewindMissionCheckpoints();

    // Segment tests. Each writes the query's end point (start + direction x
    // distance, the distance shortened by a hit) and hit vector (the hit
    // plane's normal, normalised; zero when no plane was hit).
    // The player's shots: the tree, and the opponents when the segment
    // passes near the player vehicle.
    bool RayTestEnemies(LevelRayQuery& query) override;
    // Shots at the player and line of sight: the tree, and the player
    // vehicle, the level objects and the boxes when near the player.
    bool RayTestPlayer(LevelRayQuery& query) override;
    // The racing cars in order, then the vehicle the camera follows.
    bool RayTestCars(LevelRayQuery& query) override;
    // The eye of the camera the frame is drawn from (the origin without one).
    D3DXVECTOR3 GetCameraEye() override;
    // Whether the segment passes the 20 x 20 square around the player
    // vehicle; false without one.
    bool IsNearPlayer(const LevelRayQuery& query) const;

    // Appends the objects whose collision boxes meet the sphere; an object
    // may come more than once.
    void FindObjectsInSphere(const D3DXVECTOR3& centre, float radius,
                             std::vector<SmartPtr<CPGameObject>>& out) override;
    // Appends the objects of extraObjects with a1 x + b1 y + c1 > 0 and
    // a2 x + b2 y + c2 < 0; each line is (a, b, c).
    void FindObjectsBetweenLines(const D3DXVECTOR3& line1, const D3DXVECTOR3& line2,
                                 std::vector<SmartPtr<CPGameObject>>& out) override;
    const std::vector<SmartPtr<CPGameObject>>& GetBoxes() override { return boxes; }
    bool AddPlayerArmour(float amount) override;
    bool AddMoney(float amount, float& total) override;
    void AddSmartBomb() override;
    // The collision part boxes of the collidable objects of the tree's root.
    void CollectCollisionBoxes(std::vector<CPOrientedBox>& out);
    bool IsPlayerMovingBackwards() const;

    // IPSkyLevel: the sky colours and points the level's sun light.
    bool IsStopped() const override { return levelStopped != 0; }
    bool GetViewPlayerPosition(D3DXVECTOR3* position) const override;
    D3DXVECTOR3 GetPlayerForward() const override { return startDirection; }
    void SetSunLight(const D3DXVECTOR3& direction, const plat::D3DCOLORVALUE& colour) override;
    // Queues sunLight for the frame while the renderer's queue has room.
    void SubmitSunLight() override;

    // IPRenderLevel.
    CPBaseCamera* GetSkyCamera() override { return nullptr; }
    bool GetBlurVelocity(D3DXVECTOR3* velocity) override;
    // IPPhysicsLevel.
    CPGameObject* GetPlayerVehicle() override { return player.Get(); }
    void SetImpactFlag(CPGameObject*) override {}
    void PlaySlam() override {}

    // The fields, in the order the rest of the game knows them.
    float levelTime = 0.0f;
    std::uint8_t nightMode = 0;
    std::int32_t laneCount = 0;
    std::int32_t enemyTarget = 0;
    float flyHeight = 0.0f;
    float aiSpeedFactor = 1.8f;
    LevelVehicleSlot trafficSlots[2][TRAFFIC_SLOTS];
    LevelVehicleSlot chaseSlot;
    LevelVehicleSlot truckSlots[TRUCK_SLOTS];
    float missionTime = 0.0f;
    std::uint8_t missionTimed = 0;
    float laneDirection[2][4] = {};
    float chaseTuning[2] = {};
    std::int32_t cameraMode = 0;
    // The lens-flare overlay (an interface screen) that SetLensFlare makes.
    SmartPtr<CPGameObject> lensFlare;
    float camera2Angle = 0.0f;
    float camera1Angle = 0.0f;
    float cameraAngle = 0.0f;
    float sideCameraSign = 1.0f;
    std::uint8_t rollingMode = 1;
    std::string playerModelName = "zil_130_";
    SmartPtr<CPSpline> pathSpline;
    SmartPtr<CPSpline> leftSpline;
    SmartPtr<CPSpline> rightSpline;
    SmartPtr<CPSpline> laneSplines[2][4];
    std::unordered_map<std::string, D3DXVECTOR3> sourcePositions;
    std::list<MissionCheckpoint> missionCheckpoints;
    std::list<MissionCheckpoint>::iterator missionCheckpointCursor;
    SmartPtr<CPGameObject> currentCheckpointObject;
    MissionCheckpoint* currentCheckpointRecord = nullptr;
    SmartPtr<CPObjUpdater> levelUpdater;
    SmartPtr<CPGameObject> levelModel;
    SmartPtr<CPGameObject> roadPhysics;
    SmartPtr<CPLevelBranch> levelTree;
    std::vector<SmartPtr<CPGameObject>> levelObjects;
    std::vector<SmartPtr<CPGameObject>> extraObjects;
    plat::D3DLIGHT9 sunLight{};
    float levelSizeX = 10.0f;
    float levelSizeY = 10.0f;
    float levelTimeLimit = 0.0f;
    float playerSpeed = 0.0f;
    float cameraTargetAngle = 0.0f;
    float cameraTargetDistance = 0.0f;
    float cameraTargetHeight = 0.0f;
    float cameraDistance = 7.0f;
    float cameraHeight = 2.0f;
    float camera2Distance = 0.0f;
    float camera2Height = 0.0f;
    float camera1Distance = 0.0f;
    float camera1Height = 0.0f;
    float camera3Distance = 0.0f;
    float camera3Height = 0.0f;
    float cameraAngleDiv = 0.0f;
    float cameraDistanceDiv = 0.0f;
    float camera2AngleDiv = 0.0f;
    float camera2DistanceDiv = 0.0f;
    float camera1AngleDiv = 0.0f;
    float camera1DistanceDiv = 0.0f;
    std::int32_t levelIndex = 0;
    SmartPtr<CPPlayer> player;
    CPGameObject* viewPlayer = nullptr;
    std::vector<SmartPtr<CPGameObject>> racingCars;
    float playerSplineAngle = 0.0f;
    std::int32_t cameraSubMode = 0;
    CPLine* splineCursor = nullptr;
    std::uint8_t raceStarted = 0;
    std::uint8_t levelFailed = 0;
    std::uint8_t levelStopped = 0;
    std::vector<SmartPtr<CPGameObject>> boxes;
    std::uint8_t chaseMode = 0;

private:
    std::int32_t carsCount = 0;

public:
    std::uint8_t transformCamera = 0;
    D3DXVECTOR3 startDirection;
    std::uint8_t singleMode = 0;
    float nearestLineAngle = 0.0f;
    float nearestLineDistance = 0.0f;
    std::uint8_t reversed = 0;
    std::int32_t placeToFinish = 0;
    float checkpointTime = 0.0f;
    LevelVehicleSlot fighterSlots[FIGHTER_SLOTS];
    std::int32_t fighterCount = 0;
    float listenerTimer = 0.0f;
    float fov1 = 50.0f;
    float fov2 = 50.0f;
    std::uint8_t fighterSequenceStarted = 0;
    std::uint8_t levelWon = 0;
    std::uint8_t levelPaused = 0;
    float stepAccumulator = 0.0f;
    std::uint8_t minimapShown = 0;
    float successCountdown = 0.0f;
    std::uint8_t anyKey = 0;

private:
    // Finishes a segment test: the end point and the hit vector.
    static bool Finish(LevelRayQuery& query, bool hit);

    char scratchText[64] = {};
};

// The level, null while there is none.
CPLevel* GetLevel();
