// The loaded level: the player vehicle, every object the level file placed,
// the path splines and traffic lanes, the vehicle slots of traffic and
// opponents, the mission state and the spatial tree. One exists between the
// script calls InitLevel and DeleteLevel; everything else reaches it through
// GetLevel() and reads or writes its fields directly.
#pragma once

#include "Core/SmartPtr.h"
#include "Level/PCamera.h"
#include "Level/PCameraSequence.h"
#include "Level/PLevelBranch.h"
#include "Level/PMiniMap.h"
#include "Level/PPlayer.h"
#include "Level/PSpline.h"
#include "Platform/D3D9/D3D9Types.h"
#include "Platform/D3DX/D3DXMath.h"
#include "Render/RenderLevel.h"
#include "VuzeridEvu/SkyLevel.h"
#include "Weapons/WeaponsLevel.h"
#include "World/PCar.h"
#include "World/PGameObject.h"
#include "World/POrientedBox.h"
#include "World/PPhysics.h"

#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

class CPLevelFile;
class CPObjUpdater;
class CPRender;
class CPRenderBlock;
struct LevelObjectRecord;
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

class CPLevel : public IPRenderLevel,
                public IPPhysicsLevel,
                public IPSkyLevel,
                public IPWeaponsLevel,
                public IPCarLevel {
public:
    static constexpr std::int32_t TRAFFIC_SLOTS = 1000;
    static constexpr std::int32_t TRUCK_SLOTS = 5;
    static constexpr std::int32_t FIGHTER_SLOTS = 10;
    // The driven vehicles move by at most this much of a frame's time.
    static constexpr float MOST_VEHICLE_FRAME = 0.1f;
    // The shake of a rammed vehicle on the course path or a lane: its phase
    // runs up to SHAKE_PEAK and back to 0 at SHAKE_RATE units a second of the
    // level's time; its heading swings SHAKE_TURN radians each way, as the
    // sine of SHAKE_SWING times the phase. A wreck's phase runs on: it turns
    // WRECK_TURN radians for each unit, from where its shake stood, and goes
    // off once the phase passes WRECK_END (a lane vehicle at LANE_WRECK_END).
    static constexpr float SHAKE_RATE = 2.0f;
    static constexpr float SHAKE_PEAK = 1.0f;
    static constexpr float SHAKE_TURN = 0.1309f;
    static constexpr float SHAKE_SWING = 5.0f;
    static constexpr float WRECK_TURN = 3.0f;
    static constexpr float WRECK_END = 5.0f;
    static constexpr float LANE_WRECK_END = 3.0f;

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
    // How far from `from` along the direction a player's shot stays within
    // that square (0 once it is out and not coming in); without a player
    // vehicle, no bound.
    float PlayerShotReach(const D3DXVECTOR3& from, const D3DXVECTOR3& direction) const override;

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

    // Makes `mode` the camera mode and copies its settings into the active
    // camera values: 0 and 1 the targets of the first and second chase
    // settings, 2 the in-car view (the current values, so the camera jumps).
    // Other modes are only stored.
    void SetCameraMode(std::int32_t mode);
    CPCamera* GetCamera() const { return camera.Get(); }
    // Run the player vehicle's first or second weapon at the point and the
    // target (none for null); nothing without a player.
    void AimPlayerWeapon(const D3DXVECTOR3& point, CPGameObject* target);
    void AimPlayerWeapon2(const D3DXVECTOR3& point, CPGameObject* target);
    // Queues the mission's opening shots by levelIndex (none for other
    // levels) and starts the queue.
    void QueueIntroShots();
    // Mission 8, first fighter down: two shots on the player showing the
    // weapon, and the weapon command to "jeep". Once per level.
    void StartFighterKillSequence();

    // Play. The per-frame step, run by the level's updater task.
    void Update();
    // One frame of one vehicle on its lane: traffic, or the chase car.
    void DriveLaneVehicle(LevelVehicleSlot& slot, std::int32_t group, std::int32_t cellX, std::int32_t cellY,
                          float contactRadius, bool traffic);
    // Every traffic vehicle, then the chase car's sensors.
    void UpdateTraffic();
    void UpdateTruck(LevelVehicleSlot& slot, std::int32_t cellX, std::int32_t cellY, float contactRadius,
                     bool quiet);
    void UpdateFighter(LevelVehicleSlot& slot, std::int32_t cellX, std::int32_t cellY, float contactRadius);
    // True when one of the eight segments from the player vehicle to the
    // corners of its box meets the object; the first hit point is returned.
    bool TouchesPlayer(CPGameObject& object, D3DXVECTOR3* hitPoint);
    // Ends the mission once, won or failed, with its closing shots.
    void FinishMission(bool failed);
    // Makes the checkpoint under the cursor current, or ends the mission.
    void NextCheckpoint();
    void SetTransformCamera(bool on, bool countdown);
    // Ends a running level: tasks, scene, physics and opponents.
    void StopLevel();
    // How the level makes its models (file name, render layer): the model
    // loader unless a maker is installed (tests build models in memory).
    using ModelMaker = SmartPtr<CPGameObject> (*)(const std::string& file, std::int32_t layer);
    static void SetModelMaker(ModelMaker maker);
    // Null when nothing could be made. With showProgress the loader draws the
    // loading screen over the span from the start.
    static SmartPtr<CPGameObject> LoadModel(const std::string& file, std::int32_t layer,
                                            bool showProgress = false, float progressStart = 0.0f,
                                            float progressSpan = 0.0f);

    // Traffic of one lane group (0 left, 1 right), carsCount cars spread
    // over laneCount lanes.
    void PlaceTraffic(std::int32_t group);
    // The lane (groups 0 and 1, lanes 0 to 2) nearest the vehicle; false,
    // with the outputs untouched, when none is within 10000.
    bool FindNearestLane(CPGameObject& vehicle, std::int32_t& group, std::int32_t& lane);
    void SpawnChaseCar(const std::string& model, const D3DXVECTOR3& position, const D3DXQUATERNION& rotation);
    void SpawnTruck(const std::string& model, const D3DXVECTOR3& position, const D3DXQUATERNION& rotation,
                    std::int32_t slotIndex = 0);
    // A tractor and three trailers into truck slots 1 to 4.
    void SpawnLongTruck(const D3DXVECTOR3& position, const D3DXQUATERNION& rotation);
    void SpawnFighter(const std::string& model, const D3DXVECTOR3& position, const D3DXQUATERNION& rotation,
                      std::int32_t index, float height, float value);
    // Builds the level from "Data\Levels\<name>.lvl". False, with the
    // reason in GetLoadFault, when the file is missing or malformed; the
    // level then has no camera, paths, objects or queue, and every part of
    // it works without them.
    bool InitLevel(const std::string& name, bool single, bool reverse, std::int32_t cars, bool night,
                   std::int32_t lanes, float mission);
    const std::string& GetLoadFault() const { return m_loadFault; }
    // Tests: the loading-screen percentages of the following loads are
    // appended to the record (null stops recording).
    static void RecordLoadingScreen(std::vector<int>* record);
    // A mission checkpoint of the level file: the name is
    // "chk<number><any><model>,<timer>,<radius>" (radius 3.5 when missing);
    // the model is loaded hidden at the place and appended. Nothing is added
    // when the model cannot be loaded.
    void AddMissionCheckpoint(const std::string& name, float x, float y, float z, float qx, float qy,
                              float qz, float qw);
    // Puts the slot's vehicle at its distance on the spline, raised by
    // `raise`, nose along the spline and facing by the sign `facing`.
    void PlaceOnSpline(LevelVehicleSlot& slot, const CPSpline& spline, float facing, float raise);

    bool IsCameraSequencePlaying() const { return cameraSequence && cameraSequence->IsPlaying(); }

    // IPCarLevel.
    float GetViewYaw() override { return nearestLineAngle; }
    D3DXVECTOR3 GetViewDirection() override { return startDirection; }
    bool IsCameraSequenceRunning() override { return IsCameraSequencePlaying(); }
    float GetCameraHeight() override { return camera ? camera->roadHeight : 0.0f; }
    std::int32_t GetLevelKind() override { return levelIndex; }

    // IPRenderLevel.
    CPBaseCamera* GetSkyCamera() override { return camera ? camera->GetSecondRenderCamera() : nullptr; }
    bool GetBlurVelocity(D3DXVECTOR3* velocity) override;
    // IPPhysicsLevel.
    CPGameObject* GetPlayerVehicle() override { return player.Get(); }
    // Driven vehicles (players) take the impact flag; other objects nothing.
    void SetImpactFlag(CPGameObject* object) override;
    // The named sound "slam": left alone while it plays, otherwise restarted
    // from its beginning; nothing without the sound.
    void PlaySlam() override;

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
    // The follow camera's angle over the horizontal, in degrees (the car
    // description's "angle"); the camera turns it into radians.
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
    SmartPtr<CPCamera> camera;
    // The physics world InitLevel makes.
    SmartPtr<CPPhysics> physics;
    plat::D3DLIGHT9 sunLight{};
    float levelSizeX = 10.0f;
    float levelSizeY = 10.0f;
    float levelTimeLimit = 0.0f;
    float playerSpeed = 0.0f;
    float cameraTargetAngle = 0.0f; // degrees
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
    // Divisors of the follow camera: the camera's speed lift over the angle
    // divisor is degrees; the speed over the distance divisor is distance.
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
    SmartPtr<CPMiniMap> minimap;
    CPLine* splineCursor = nullptr;
    std::uint8_t raceStarted = 0;
    std::uint8_t levelFailed = 0;
    std::uint8_t levelStopped = 0;
    // The intro and cut-scene queue; StopLevel deletes it.
    std::unique_ptr<CPCameraSequence> cameraSequence;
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
    // The player vehicle from its model at the start (lifted by 2), with
    // its camera settings, physics body and car; none when no model loads.
    void CreatePlayer(const D3DXVECTOR3& position, const D3DXQUATERNION& rotation);
    // The "camera", "camera2" and "camera3" elements of the description.
    void ReadCameraSettings(const CPGameObject& description);
    // One model object of the level file, placed and in levelObjects; null
    // when none was made.
    // "road" models advance the loading screen by the step from the value.
    SmartPtr<CPGameObject> LoadLevelObject(const std::string& levelName, const LevelObjectRecord& record,
                                           float progress, float progressStep);
    // Loads "<model>.rdf" into the emptied slot, activates it, hides its
    // headlights by day and puts it at the record's place.
    bool LoadSlotVehicle(LevelVehicleSlot& slot, const std::string& model, const D3DXVECTOR3& position,
                         const D3DXQUATERNION& rotation);
    bool SpawnOnPath(LevelVehicleSlot& slot, const std::string& model, const D3DXVECTOR3& position,
                     const D3DXQUATERNION& rotation, float speed, float raise);
    void TrackWithMarker(CPGameObject* object, int marker);
    // Five shots on fighters 0 to 4; the caption on the first.
    void AddFighterShots(CPCameraSequence& queue, float duration, const char* caption);
    // Three shots on the player: from eye1, eye2 and (0, 4, 3).
    void AddPlayerShots(CPCameraSequence& queue, float duration, const D3DXVECTOR3& eye1,
                        const D3DXVECTOR3& eye2, bool waitLast = false);
    // Empties the cut-scene queue and plays the one shot (look-at the origin,
    // up +z, 60 degrees, no wait); nothing without a queue.
    void StartShot(const char* caption, float duration, CPGameObject* target, const D3DXVECTOR3& eyeOffset,
                   float rotationSpeed);
    // Parts of the per-frame step: the current checkpoint (seen from the
    // followed vehicle's position, none without one), the traffic and
    // opponents with their goals, and the lens flare.
    void UpdateCheckpoint(float dtc, const D3DXVECTOR3* viewPosition, CPRenderBlock* block,
                          CPPerspectiveCamera* view);
    void UpdateOpponents();
    // Steps of InitLevel, in its order: the per-run state reset, the race
    // rules (modes, lanes, cars, the level's index and sky), the camera and
    // its settings, the sun and the shadow projection, the level file's
    // object records, its splines by their names, the level and road models
    // with the terrain grid, the minimap, the physics world and spatial
    // tree, the opponents, the player's equipment and view, and the paths
    // laid on the terrain.
    struct LevelSpawns;
    void ResetRunState(float mission);
    void SetUpRace(CPRender* render, const std::string& name, bool single, bool reverse, std::int32_t cars,
                   std::int32_t lanes);
    void SetUpCamera();
    void SetUpLighting(CPRender* render);
    void ReadObjectRecords(const std::string& name, const CPLevelFile& file, LevelSpawns& spawns);
    void TakePaths(const CPLevelFile& file);
    void LoadLevelModels(const std::string& name);
    void CreateMinimap(const std::string& name);
    void BuildWorld(const std::vector<SmartPtr<CPGameObject>>& treeObjects);
    void SpawnOpponents(const LevelSpawns& spawns);
    void ReadyPlayer();
    void SnapPathsToTerrain();
    // Phases of the per-frame step, in its order: the player's fixed steps,
    // the follow camera, the sound listener, the mission timer, the nearest
    // line of the course path, the in-car camera, mission 9's boxes and the
    // minimap. P is the followed vehicle's position, hasView whether there is
    // one.
    void RunPlayerSteps(float dt);
    void UpdateFollowCamera(CPCamera* cam, bool hasView, const D3DXVECTOR3& P, float pitch);
    void UpdateListener(float dt, CPPerspectiveCamera* view, bool hasView, const D3DXVECTOR3& P);
    void UpdateMissionTimer(float dtc);
    void UpdateNearestLine(CPCamera* cam);
    void UpdateInCarCamera(CPCamera* cam, bool hasView, const D3DXVECTOR3& P, const D3DXVECTOR3& forward,
                           const D3DXVECTOR3& up, float heading);
    void CheckProtectedBoxes();
    void UpdateMinimap(CPRenderBlock* block, bool hasView, const D3DXVECTOR3& P, float heading);
    // The player vehicle's grid cell and horizontal reach, which the driven
    // vehicles test their contacts against (zeros without a player).
    struct PlayerReach {
        std::int32_t cellX = 0;
        std::int32_t cellY = 0;
        float radius = 0.0f;
    };
    PlayerReach GetPlayerReach() const;
    // DriveLaneVehicle's two behaviours: a traffic car, which a ram wrecks,
    // and the chase car, which changes lanes and reports to the head-up
    // display.
    void DriveTrafficCar(LevelVehicleSlot& slot, std::int32_t group, std::int32_t cellX, std::int32_t cellY,
                         float contactRadius);
    void DriveChaseCar(LevelVehicleSlot& slot, std::int32_t group, std::int32_t cellX, std::int32_t cellY,
                       float contactRadius);
    void ChangeChaseLane(LevelVehicleSlot& slot, std::int32_t group);
    void PostChaseReadouts(const CPGameObject& vehicle);
    void PushPlayerOff(const CPGameObject& vehicle, const D3DXVECTOR3& n, float contactRadius);
    // Steps of UpdateTruck and UpdateFighter: the truck's readouts, the
    // fighter's target and line of fire, and the player's ram of either.
    void PostTruckReadouts(const CPGameObject& vehicle);
    void HitTruck(LevelVehicleSlot& slot, std::int32_t cellX, std::int32_t cellY, float contactRadius,
                  float heading, float dtc);
    void PostBoxTarget(const CPGameObject& vehicle, const D3DXVECTOR3& forward);
    void PostLineOfFire(const CPGameObject& vehicle, const D3DXVECTOR3& forward);
    void HitFighter(LevelVehicleSlot& slot, std::int32_t cellX, std::int32_t cellY, float contactRadius,
                    float heading, float dtc);
    // Tells the lens flare where the sun is and lets it draw.
    void UpdateLensFlare(CPRender* render, CPPerspectiveCamera* view);
    // Finishes a segment test: the end point and the hit vector.
    static bool Finish(LevelRayQuery& query, bool hit);

    char scratchText[64] = {};
    std::string m_loadFault;
};

// The level, null while there is none.
CPLevel* GetLevel();
