// Building a level from its ".lvl" file: the camera, the placed objects, the
// paths, the traffic and the opponents, the spatial tree, the minimap and the
// intro shots, with the loading screen showing the progress.
#include "Level/PLevel.h"

#include "Core/PDatorManager.h"
#include "Core/Utils.h"
#include "Level/PGameData.h"
#include "Level/PLevelFile.h"
#include "Platform/System/System.h"
#include "Platform/System/Trace.h"
#include "Render/PRender.h"
#include "Render/PRenderObject.h"
#include "Render/VideoFunctions.h"
#include "World/PPhysicData.h"
#include "World/PRenderObjectLoader.h"
#include "World/ShadowProjectionMatrix.h"

#include <algorithm>
#include <cmath>

namespace {

// Layers given to LoadModel and the priority given to Activate. LEVEL_SIZE becomes both levelSizeX
// and levelSizeY.
constexpr std::int32_t MODEL_LAYER = 20;
constexpr std::int32_t ROAD_PHYSICS_LAYER = 19;
constexpr std::int32_t MARKER_LAYER = 200;
constexpr std::int32_t OBJECT_PRIORITY = 200;
constexpr float LEVEL_SIZE = 3000.0f;

// When RecordLoadingScreen has set it, every requested percentage is appended, including those the
// throttle below does not draw.
std::vector<int>* g_loadingRecord = nullptr;
// The percentage on the screen, -1 when unknown, and when it was drawn. A
// level of thousands of objects asks for the same percentage many times
// over, and every drawing waits for the display: the screen is redrawn when
// the percentage changes, at most every 1/30 s, and always at 0 and 100.
int g_shownPercent = -1;
std::int64_t g_shownAt = 0;

// Returns 0 when the performance counter cannot be read.
std::int64_t Ticks()
{
    std::int64_t ticks = 0;
    return plat::QueryPerformanceCounter(&ticks) ? ticks : 0;
}

void ShowLoading(int percent)
{
    if (g_loadingRecord) g_loadingRecord->push_back(percent);
    if (percent == g_shownPercent) return;
    const std::int64_t now = Ticks();
    std::int64_t frequency = 0;
    // A percentage of 0 or 100, or the first request after g_shownPercent is reset to -1, is
    // always drawn.
    const bool ends = percent == 0 || percent == 100 || g_shownPercent < 0;
    // With a frequency of 3,000,000 ticks per second, a new percentage is drawn only if at least
    // 100,000 ticks have passed since the last one. When the frequency cannot be read, the request
    // is drawn.
    if (!ends && plat::QueryPerformanceFrequency(&frequency) && now - g_shownAt < frequency / 30) return;
    g_shownPercent = percent;
    g_shownAt = now;
    if (CPRender* render = GetRender()) render->DrawLoadingScreen(percent);
}

// Only the exact names "level1" to "level12" give 1 to 12. "level01", "level13" or any other name
// gives 0, which no intro case uses.
std::int32_t LevelIndexOf(const std::string& name)
{
    for (std::int32_t i = 1; i <= 12; ++i)
        if (name == "level" + std::to_string(i)) return i;
    return 0;
}

// Bakes the scale into the meshes of the object and of its parts; an
// animated object keeps its own meshes, its attached objects are still
// scaled.
void ScaleMeshes(CPGameObject& object, const D3DXMATRIX& scale)
{
    // Only a mesh-kind object whose render object is a CPRenderObject has its vertices
    // transformed. Children are always visited, and null children are skipped.
    if (object.GetRenderKind() == RENDERKIND_MESH)
        if (auto* mesh = dynamic_cast<CPRenderObject*>(object.GetRenderObject()))
            mesh->TransformVertices(scale);
    for (const auto& child : object.GetChildren())
        if (child) ScaleMeshes(*child, scale);
}

// The set-up's weapons on the two mounts (slot 0 when the car carries any
// weapon, slot 1 when it has a second one; -1 mounts nothing), then the
// equipment, armour and shadow, and the impact sound rule.
void EquipPlayer(CPPlayer& player)
{
    // Without game data there is no car, so both mounts get -1. For example, a car with only
    // Weapon3 gets slot 0 on the first mount and -1 on the second.
    const CPGameData* data = GetGameData();
    const CarInfo* car = data ? &data->ActiveCar : nullptr;
    const bool anyWeapon = car && (!car->Weapon1.empty() || !car->Weapon2.empty() || !car->Weapon3.empty());
    player.firstMount.slot = anyWeapon ? 0 : -1;
    player.MountWeapon();
    player.secondMount.slot = car && !car->Weapon2.empty() ? 1 : -1;
    player.MountSecondWeapon();
    player.ApplyEquipment();
    player.impactSoundRule = true;
}

} // namespace

// Passing null stops the recording. The caller owns the vector and must keep it alive while
// loading runs.
void CPLevel::RecordLoadingScreen(std::vector<int>* record)
{
    g_loadingRecord = record;
}

// What the object records ask to place once the world stands: the player's
// start, the opponents of each kind and the objects of the spatial tree.
struct CPLevel::LevelSpawns {
    // height and value are filled in only for fighters. The other kinds leave them at 0.
    struct Spawn {
        std::string model;
        D3DXVECTOR3 position;
        D3DXQUATERNION rotation;
        float height = 0.0f;
        float value = 0.0f;
    };
    // Used when the file has no player record. When several exist, the last one wins.
    D3DXVECTOR3 startPosition{100.0f, 100.0f, 1.0f};
    D3DXQUATERNION startRotation{0, 0, 0, 1};
    std::vector<Spawn> enemies, flyers, longes, fighters;
    std::vector<SmartPtr<CPGameObject>> treeObjects;
};

// The file is read in full before anything is placed. Records are then consumed in a set order:
// objects, then paths, traffic, level models, minimap, spatial tree, opponents, player and intro.
// The loading screen moves through 0 to 60 for objects, 60 to 80 for paths, then 80, 85, 90, 95,
// 98 and 100.
bool CPLevel::InitLevel(const std::string& name, bool single, bool reverse, std::int32_t cars, bool night,
                        std::int32_t lanes, float mission)
{
    ResetRunState(mission);

    physics = new CPPhysics();
    g_shownPercent = -1;
    ShowLoading(0);
    CPRender* render = GetRender();
    if (render) render->EvictManagedResources();

    SetUpRace(render, name, single, reverse, cars, lanes);

    CPLevelFile file;
    // On a refused file only the physics object, the race settings and the skyscape have been set
    // up. The fault text stays in m_loadFault, and the screen is shown at 100 so it does not stay
    // part drawn.
    if (!file.Load(name)) {
        m_loadFault = file.GetFault();
        if (plat::Tracing(plat::kTraceData))
            plat::TraceLine(plat::kTraceData, CPLevelFile::PathOf(name), "level refused: " + m_loadFault);
        ShowLoading(100);
        transformCamera = 0;
        return false;
    }

    // Cleared before the records are read, so the source points come only from this file.
    sourcePositions.clear();
    if (CPRenderObjectLoader* loader = CPRenderObjectLoader::GetInstance())
        loader->SetDefaultVertexColor(0xFFFFFFFF);
    SetUpCamera();
    SetUpLighting(render);

    LevelSpawns spawns;
    // Objects must be read before LoadLevelModels and BuildWorld, which take the collected tree
    // objects and then spawn the opponents.
    ReadObjectRecords(name, file, spawns);

    TakePaths(file);

    nightMode = night ? 1 : 0;
    ShowLoading(80);
    PlaceTraffic(0);
    ShowLoading(85);
    PlaceTraffic(1);

    // This creates levelTree, which BuildWorld fills, and hands the road mesh to the physics
    // terrain grid before the minimap asks physics for its extents.
    LoadLevelModels(name);
    CreateMinimap(name);
    BuildWorld(spawns.treeObjects);
    SpawnOpponents(spawns);

    CreatePlayer(spawns.startPosition, spawns.startRotation);
    ReadyPlayer();

    // Uses the course path set by TakePaths. It stays null when the file has no "c_path" or that
    // path was refused.
    splineCursor = pathSpline ? pathSpline->firstLine : nullptr;
    if (render) {
        render->SetMotionBlur(0.0f);
        render->SetMotionBlurByte(255);
    }
    ShowLoading(98);
    SnapPathsToTerrain();

    // A fresh queue per load; QueueIntroShots does nothing without one.
    cameraSequence = std::make_unique<CPCameraSequence>();
    QueueIntroShots();
    ShowLoading(100);
    transformCamera = 0;
    return true;
}

void CPLevel::ResetRunState(float mission)
{
    m_loadFault.clear();
    levelWon = fighterSequenceStarted = levelStopped = chaseMode = 0;
    levelTime = listenerTimer = successCountdown = 0.0f;
    minimapShown = 1;
    missionTime = mission;
    // A mission time of 90 makes the run timed; 0 leaves it untimed.
    missionTimed = mission != 0.0f ? 1 : 0;
}

void CPLevel::SetUpRace(CPRender* render, const std::string& name, bool single, bool reverse,
                        std::int32_t cars, std::int32_t lanes)
{
    singleMode = single ? 1 : 0;
    reversed = reverse ? 1 : 0;
    // Lanes 1 to 4: no lane quota from nothing, and no lanes that do not exist.
    laneCount = std::clamp(lanes, 1, 4);
    SetCarsCount(cars);
    plat::SRand(plat::TimeGetTime());
    levelIndex = LevelIndexOf(name);
    // Both sides start as {1, 1, -1, 1}, one row per side, indexed by lane.
    static const float directions[8] = {1, 1, -1, 1, 1, 1, -1, 1};
    for (int i = 0; i < 8; ++i)
        laneDirection[i / 4][i % 4] = directions[i];
    // For levels 3 and 5 the first row becomes {-1, 1, 1, 1}. The second row is already -1 at lane
    // 2, so it stays as it was.
    if (levelIndex == 3 || levelIndex == 5) {
        laneDirection[0][0] = laneDirection[1][2] = -1.0f;
        laneDirection[0][2] = 1.0f;
    }
    if (render) render->LoadSkyscape(levelIndex);
    rollingMode = g_nRolling != 0 ? 1 : 0;
    plat::SRand(plat::TimeGetTime());
    StopActiveVideo();
    levelFailed = 0;
}

void CPLevel::SetUpCamera()
{
    camera = new CPCamera();
    camera->SetDistance(7.0f);
    // Ensures a distance of 7 even if SetDistance left the field at zero.
    if (camera->distance == 0.0f) camera->distance = 7.0f;
    // Every camera setting starts defined; the car's description overrides.
    camera1Distance = camera2Distance = 7.0f;
    camera1Height = camera2Height = 2.0f;
    camera1Angle = camera2Angle = 0.0f;
    camera3Distance = camera3Height = 0.0f;
    camera1AngleDiv = camera1DistanceDiv = camera2AngleDiv = camera2DistanceDiv = 1.0f;
}

void CPLevel::SetUpLighting(CPRender* render)
{
    sunLight = plat::D3DLIGHT9{};
    sunLight.Type = plat::D3DLIGHT_DIRECTIONAL;
    // The sun's colour is 255/256 on each channel, with zero alpha.
    const float sun = 255.0f / 256.0f;
    sunLight.Diffuse = {sun, sun, sun, 0.0f};
    sunLight.Specular = {sun, sun, sun, 0.0f};
    sunLight.Direction = {0.0f, 0.0f, -1.0f};
    sunLight.Range = 10000.0f;
    levelSizeX = levelSizeY = LEVEL_SIZE;
    if (render) {
        render->SetAmbientColor(0xFF7F7F7F, 0.5f, 0.5f, 0.5f);
        render->InitDeviceStates();
    }
    // A light with w = 0 is directional, along -Z. The plane (0, 0, -1, 0.5) is z = 0.5, so
    // shadows are flattened onto that height.
    const D3DXVECTOR4 light(0.0f, 0.0f, -1.0f, 0.0f);
    const D3DXPLANE ground(0.0f, 0.0f, -1.0f, 0.5f);
    D3DXMatrixShadow(&g_mShadowProjection, &light, &ground);
}

// Objects: the player's start, the opponents to spawn, the mission
// checkpoints, the sources and the placed models.
void CPLevel::ReadObjectRecords(const std::string& name, const CPLevelFile& file, LevelSpawns& spawns)
{
    const std::size_t objectCount = file.objects.size();
    // With 120 objects each record is worth 0.5 percent, so record 37 shows 18 and the last one
    // shows 59. This stays under 60, where the paths begin.
    const float objectStep = objectCount > 0 ? 60.0f / float(objectCount) : 0.0f;
    for (std::size_t i = 0; i < objectCount; ++i) {
        ShowLoading(int(float(i) * objectStep));
        const LevelObjectRecord& record = file.objects[i];
        switch (record.kind) {
        case LevelObjectKind::Player:
            spawns.startPosition = record.position;
            spawns.startRotation = record.rotation;
            break;
        case LevelObjectKind::Enemy:
            spawns.enemies.push_back({record.model, record.position, record.rotation});
            // Each Enemy, Flyer, Longe or Fight record overwrites these shared values, so the last
            // such record in file order sets them for the whole level.
            enemyTarget = record.enemyTarget;
            aiSpeedFactor = record.speedFactor;
            break;
        case LevelObjectKind::Flyer:
        case LevelObjectKind::Longe:
            (record.kind == LevelObjectKind::Flyer ? spawns.flyers : spawns.longes)
                .push_back({record.model, record.position, record.rotation});
            flyHeight = record.height;
            aiSpeedFactor = record.speedFactor;
            break;
        case LevelObjectKind::Fight:
            spawns.fighters.push_back(
                {record.model, record.position, record.rotation, record.height, record.fighterValue});
            aiSpeedFactor = record.speedFactor;
            break;
        case LevelObjectKind::MissionCheckpoint: {
            const D3DXQUATERNION& q = record.rotation;
            // The x, y and z parts are negated, giving the conjugate quaternion. This is the same
            // flip that LoadLevelObject applies to placed models.
            AddMissionCheckpoint(record.name, record.position.x, record.position.y, record.position.z, -q.x,
                                 -q.y, -q.z, q.w);
            break;
        }
        case LevelObjectKind::Source:
            // A repeated key keeps the position of its last record.
            sourcePositions[record.sourceKey] = record.position;
            break;
        case LevelObjectKind::Model:
            // Records whose names begin with "che" are not placed in single mode.
            if (record.courseCheckpoint && singleMode) break;
            if (SmartPtr<CPGameObject> object =
                    LoadLevelObject(name, record, float(int(float(i) * objectStep)), objectStep))
                spawns.treeObjects.push_back(object);
            break;
        }
    }
}

void CPLevel::LoadLevelModels(const std::string& name)
{
    // The level's main model loads at layer 0. The road physics model comes from the level's own
    // folder.
    levelModel = LoadModel(name + ".rdf", 0);
    levelTree = new CPLevelBranch();
    roadPhysics = LoadModel(name + "\\road_phys.rdf", ROAD_PHYSICS_LAYER);
    if (roadPhysics) {
        roadPhysics->SetShadow(false);
        // A road model without physic data is placed at the origin with no rotation and drawn
        // through the tree.
        if (!roadPhysics->GetPhysicData()) {
            roadPhysics->SetPosition(D3DXVECTOR3(0, 0, 0));
            roadPhysics->SetRotation(D3DXQUATERNION(0, 0, 0, 1));
            roadPhysics->UpdateTransform();
            roadPhysics->SetVisible(true);
            roadPhysics->SetTreeDrawn(true);
        }
        // The terrain grid is built only when the road model's render object is a CPRenderObject.
        // Otherwise physics gets no grid from it.
        if (auto* mesh = dynamic_cast<CPRenderObject*>(roadPhysics->GetRenderObject()))
            physics->BuildTerrainGrid(mesh);
    }
}

void CPLevel::CreateMinimap(const std::string& name)
{
    minimap = new CPMiniMap();
    // The minimap covers the extents and centre that physics reports after LoadLevelModels.
    const D3DXVECTOR2 extents = physics->GetTerrainExtents();
    const D3DXVECTOR3 centre = physics->GetTerrainCentre();
    minimap->Init(name, extents.x, extents.y, centre.x, centre.y, 0.0f);
    minimap->SetMarkerModel(LoadModel("minimap_obj.rdf", MARKER_LAYER));
}

void CPLevel::BuildWorld(const std::vector<SmartPtr<CPGameObject>>& treeObjects)
{
    physics->CreateWorld(D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(100, 100, 100), 500, 500, 500);
    ShowLoading(90);
    // The tree needs levelTree from LoadLevelModels, and Build must follow SetObjects.
    levelTree->SetObjects(treeObjects);
    levelTree->Build();
    ShowLoading(95);
}

void CPLevel::SpawnOpponents(const LevelSpawns& spawns)
{
    for (const LevelSpawns::Spawn& s : spawns.enemies)
        SpawnChaseCar(s.model, s.position, s.rotation);
    for (const LevelSpawns::Spawn& s : spawns.flyers)
        SpawnTruck(s.model, s.position, s.rotation);
    // Long trucks get only a position and rotation; the record's model name is not used.
    for (const LevelSpawns::Spawn& s : spawns.longes)
        SpawnLongTruck(s.position, s.rotation);
    // Ten fighter slots: further "fight" records are left out.
    for (const LevelSpawns::Spawn& s : spawns.fighters) {
        if (fighterCount >= FIGHTER_SLOTS) break;
        // fighterCount is both the slot index and the count, so each fighter takes the next free
        // slot.
        SpawnFighter(s.model, s.position, s.rotation, fighterCount, s.height, s.value);
        ++fighterCount;
    }
}

void CPLevel::ReadyPlayer()
{
    SetCameraMode(0);
    camera->SetDistance(cameraDistance);
    if (player) EquipPlayer(*player);

    viewPlayer = player.Get();
    CPGameData* data = GetGameData();
    // The player type is copied from the game data. The round clock and round number are reset to
    // the start even when no player exists.
    if (player && data) player->playerType = data->PlayerType;
    if (data) {
        data->SetRoundStartTime(0.0f);
        data->SetCurrentRound(1);
    }
}

void CPLevel::SnapPathsToTerrain()
{
    // Each of the three splines that exists is snapped to the terrain. Any that is null is
    // skipped.
    for (CPSpline* spline : {pathSpline.Get(), leftSpline.Get(), rightSpline.Get()})
        if (spline) spline->SnapLinesToTerrain();
    // The player follows the course path from its first line. Without a player or a course path,
    // tracking stays off.
    if (player && pathSpline) {
        player->lineCursor = pathSpline->firstLine;
        player->pathTracking = true;
    }
}

void CPLevel::CreatePlayer(const D3DXVECTOR3& position, const D3DXQUATERNION& rotation)
{
    // Level indexes below 6, including 0, use the "gaz_old" model; 6 to 12 use "gaz". Rolling mode
    // loads the "_enemy.rdf" variant.
    playerModelName = levelIndex < 6 ? "gaz_old" : "gaz";
    const SmartPtr<CPGameObject> model =
        LoadModel(playerModelName + (rollingMode ? "_enemy.rdf" : ".rdf"), MODEL_LAYER);
    // Not even the loader's stand-in: the level runs without a player.
    if (!model) return;
    player = new CPPlayer();
    player->CopyFrom(model);
    player->modelName = playerModelName;
    player->Activate(OBJECT_PRIORITY);
    // The player is placed 2 units above the recorded start.
    player->SetPosition(position + D3DXVECTOR3(0.0f, 0.0f, 2.0f));
    player->SetRotation(rotation);
    player->UpdateTransform();
    D3DXMATRIX turn;
    D3DXMatrixRotationQuaternion(&turn, &rotation);
    const D3DXVECTOR3 back(0.0f, -1.0f, 0.0f);
    // startDirection is the model's -Y axis turned by the start rotation. With no rotation it
    // stays (0, -1, 0); the camera's heading is taken from it.
    D3DXVec3TransformNormal(&startDirection, &back, &turn);
    // In rolling mode the player races among the other cars.
    if (rollingMode) racingCars.push_back(SmartPtr<CPGameObject>(player.Get()));

    ReadCameraSettings(*player);
    camera->SetHeading(HeadingOf(startDirection));

    // The player must be activated in physics before it is added and given car physics.
    physics->ActivateObject(player.Get());
    physics->AddObject(player.Get(), 1, true);
    physics->CreateCar(player.Get(), true);
}

void CPLevel::ReadCameraSettings(const CPGameObject& description)
{
    // This is the default elevation. Any "angle" found in the description replaces it.
    camera->SetElevation(-HALF_PI);
    const TiXmlElement* root = description.RootElement();
    // Each element is looked up first under the root element, then on the description itself.
    auto element = [&](const char* name) -> const TiXmlElement* {
        const TiXmlElement* found = root ? root->FirstChildElement(name) : nullptr;
        return found ? found : description.FirstChildElement(name);
    };
    auto read = [](const TiXmlElement* e, const char* name, float& field) {
        double value = 0.0;
        if (!e || e->QueryDoubleAttribute(name, &value) != TIXML_SUCCESS) return false;
        // A missing or unparsable attribute, a NaN or a magnitude over 1e30 leaves the field
        // unchanged and returns false.
        if (!(std::fabs(value) <= 1e30)) return false;
        field = float(value);
        return true;
    };
    const TiXmlElement* first = element("camera");
    const TiXmlElement* second = element("camera2");
    const TiXmlElement* third = element("camera3");
    read(first, "distance", camera1Distance);
    read(first, "height", camera1Height);
    // The angles are degrees; the camera's elevation is radians.
    if (read(first, "angle", camera1Angle)) camera->SetElevation(camera1Angle * CPCamera::RADIANS_PER_DEGREE);
    read(first, "angle_div", camera1AngleDiv);
    read(first, "distance_div", camera1DistanceDiv);
    read(first, "fov", fov1);
    read(second, "distance", camera2Distance);
    read(second, "height", camera2Height);
    // When both "camera" and "camera2" give an angle, the second one sets the elevation.
    if (read(second, "angle", camera2Angle)) camera->SetElevation(camera2Angle * CPCamera::RADIANS_PER_DEGREE);
    read(second, "angle_div", camera2AngleDiv);
    read(second, "distance_div", camera2DistanceDiv);
    read(second, "fov", fov2);
    read(third, "distance", camera3Distance);
    read(third, "height", camera3Height);
}

SmartPtr<CPGameObject> CPLevel::LoadLevelObject(const std::string& levelName, const LevelObjectRecord& record,
                                                float progress, float progressStep)
{
    // Start posts supply only a position; they create no object.
    if (record.role == LevelModelRole::StartLeft || record.role == LevelModelRole::StartRight) return nullptr;
    const bool road = record.role == LevelModelRole::Road;
    // Road models come from the level's folder and draw their own progress, starting at the
    // record's percentage and spanning one step.
    SmartPtr<CPGameObject> object = LoadModel(road ? levelName + "\\" + record.modelFile : record.modelFile,
                                              MODEL_LAYER, road, progress, progressStep);
    // The loader drew its own progress.
    if (road) g_shownPercent = -1;
    if (!object) return nullptr;
    object->SetShadow(false);
    // Scale is baked into the meshes only for objects without physic data. Objects with physic
    // data keep their unscaled meshes.
    if (!object->GetPhysicData()) {
        D3DXMATRIX scale;
        D3DXMatrixScaling(&scale, record.scale.x, record.scale.y, record.scale.z);
        ScaleMeshes(*object, scale);
    }
    const D3DXQUATERNION& q = record.rotation;
    object->SetPosition(record.position);
    // This is the same conjugate rotation used for mission checkpoints.
    object->SetRotation(D3DXQUATERNION(-q.x, -q.y, -q.z, q.w));
    object->UpdateTransform();
    object->SetTreeDrawn(true);
    if (object->GetPhysicData() && object->GetRenderKind() == RENDERKIND_ANIMATED) {
        // Idle without end, each from its own moment and at its own pace.
        AnimationStartParams idle;
        idle.name = "idle";
        // The idle animation starts at an offset spread over 0 to about 1 and runs at a speed of
        // 0.8 to about 1.2, scaled from plat::Rand().
        idle.timeOffset = float(plat::Rand()) / 32767.0f;
        idle.speed = 0.8f + 0.4f * float(plat::Rand()) / 32767.0f;
        object->SetAnimation(idle, true);
    }
    object->Activate(OBJECT_PRIORITY);
    object->SetCollision(true);
    levelObjects.push_back(object);
    if (record.role == LevelModelRole::Box) boxes.push_back(object);
    checkpointTime = 0.0f;
    return object;
}

// Paths: the course path, the two sides and the lanes by name.
void CPLevel::TakePaths(const CPLevelFile& file)
{
    const std::size_t pathCount = file.paths.size();
    // With 4 paths the screen shows 60, 65, 70 and 75.
    const float pathStep = pathCount > 0 ? 20.0f / float(pathCount) : 0.0f;
    static const char* const laneNames[2][4] = {{"l_a", "l_b", "l_c", "l_d"}, {"r_a", "r_b", "r_c", "r_d"}};
    for (std::size_t i = 0; i < pathCount; ++i) {
        ShowLoading(60 + int(float(i) * pathStep));
        const LevelPathRecord& path = file.paths[i];
        // Names are matched exactly. A later record with the same name replaces the earlier one,
        // even when its spline is null because it was refused.
        if (path.name == "c_path") pathSpline = path.spline;
        if (path.name == "left") leftSpline = path.spline;
        if (path.name == "right") rightSpline = path.spline;
        for (int g = 0; g < 2; ++g)
            for (int l = 0; l < 4; ++l)
                if (path.name == laneNames[g][l]) laneSplines[g][l] = path.spline;
    }
}
