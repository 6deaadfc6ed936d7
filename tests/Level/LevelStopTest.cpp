// A level loaded from its file with the real loader, driven through its life
// by the lifecycle functions in a task kernel with the logging scripts: what
// starting it hooks in, and what is left once it is stopped and deleted.
#include "LevelTestSupport.h"
#include "ScriptTestSupport.h"
#include "TestSupport.h"
#include "TestSupport/ScriptedWorld.h"

#include "Core/PGlobalTimer.h"
#include "Core/PTaskManager.h"
#include "Level/LevelLifecycle.h"
#include "Level/PGameData.h"
#include "Level/PLevel.h"
#include "Platform/Window/MessageQueue.h"
#include "Render/PRender.h"
#include "Script/PLuaScript.h"
#include "Script/PObjUpdater.h"
#include "World/PParticleSystemTable.h"
#include "World/PPhysics.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <set>
#include <thread>

using namespace leveltest;

namespace {

class FakeParticles : public IPParticleRenderObject {
public:
    std::uint32_t GetSize() override { return sizeof(*this); }
    const char* GetClassName() override { return "FakeParticles"; }
    void Update() override {}
    std::int32_t GetKind() override { return 0; }
    void SetOwner(CPGameObject*) override {}
    void SetInterval(float) override {}
};

// The owner script of the "scripted" models.
CPLuaScript* g_ownerScript = nullptr;

// Boxes for every model; "smoke" carries a running particle system on a
// child, "scripted" belongs to the owner script, as the loader's scripted
// models do; "scripted_smoke" is both.
SmartPtr<CPGameObject> MakeStopModel(const std::string& file, std::int32_t)
{
    if (file == "minimap_obj.rdf") return MarkerModel();
    SmartPtr<CPGameObject> model = BoxObject(file, D3DXVECTOR3(0, 0, 0));
    if (file == "scripted_smoke.rdf") model->SetOwnerScript(g_ownerScript);
    if (file == "smoke.rdf" || file == "scripted_smoke.rdf") {
        SmartPtr<CPGameObject> emitter = new CPGameObject("emitter");
        emitter->SetParticleSystem(SmartPtr<IPParticleRenderObject>(new FakeParticles));
        model->AddChild(emitter);
    }
    if (file == "scripted.rdf") model->SetOwnerScript(g_ownerScript);
    return model;
}

// Every kind of object a level holds: placed models (a box, a particle
// emitter, a scripted one), the chase car, a truck, the long truck, two
// fighters, two mission checkpoints, the course path and four lanes.
LevelSource FullLevel(bool checkpoints = true)
{
    LevelSource source;
    source.objects.push_back(Object("box1", D3DXVECTOR3(10, 5, 0)));
    source.objects.push_back(Object("smoke1", D3DXVECTOR3(20, 5, 0)));
    source.objects.push_back(Object("scripted1", D3DXVECTOR3(30, 5, 0)));
    source.objects.push_back(Object("enemy_jeep,3", D3DXVECTOR3(50, 0, 0)));
    source.objects.push_back(Object("flyer_truck,2", D3DXVECTOR3(60, -20, 0)));
    source.objects.push_back(Object("longe_convoy,1", D3DXVECTOR3(90, -20, 0)));
    source.objects.push_back(Object("fight_buggy,1.5,3", D3DXVECTOR3(100, -20, 0)));
    source.objects.push_back(Object("fight_buggy,2,3", D3DXVECTOR3(200, -20, 0)));
    if (checkpoints) {
        source.objects.push_back(Object("chk01_flag,30", D3DXVECTOR3(60, 0, 0)));
        source.objects.push_back(Object("chk02_flag,30", D3DXVECTOR3(120, 0, 0)));
    }
    source.paths.push_back(Lane("c_path", -20));
    for (const char* lane : {"l_a", "l_b", "r_a", "r_b"})
        source.paths.push_back(Lane(lane, lane[0] == 'l' ? (lane[2] == 'a' ? 0.0f : 4.0f) : -4.0f));
    return source;
}

class LevelLife : public ::testing::Test, protected kvtest::ScriptedWorld {
protected:
    LevelLife() { StartKernel(); }
    void SetUp() override
    {
        ActivateApp();
        std::filesystem::copy(kvtest::DataDir() / "levels" / "scripts", dir.Path(),
                              std::filesystem::copy_options::recursive);
        chdir = std::make_unique<kvtest::ScopedChdir>(dir.Path());
        LoadScripts();
        if (HasFatalFailure()) return;
        gameMenu = scripts->GetScript("gamemenu");
        ASSERT_TRUE(kernel->AddTask(SmartPtr<IPTask>(gameMenu.Get())));
        g_ownerScript = scripts->GetScript("jeep").Get();
        CPLevel::SetModelMaker(MakeStopModel);
        data = std::make_unique<CPGameData>();
    }
    void TearDown() override
    {
        DeleteLevel();
        Pass();
        CPLevel::SetModelMaker(nullptr);
        g_ownerScript = nullptr;
        data.reset();
        gameMenu = nullptr;
        StopScripts();
        chdir.reset();
        plat::MessageQueue::Thread().Clear();
        IPMMObject::DeletePending();
    }

    void Write(const std::string& name, const LevelSource& source)
    {
        const std::vector<BYTE> bytes = WriteLevelFile(source);
        dir.Write("data/levels/" + name + ".lvl", std::string(bytes.begin(), bytes.end()));
    }
    CPLevel& Load(const std::string& name, const LevelSource& source)
    {
        Write(name, source);
        InitLevel(name, false, false, 6, false, 2, 0.0f);
        CPLevel* level = GetLevel();
        EXPECT_TRUE(level && level->GetLoadFault().empty());
        return *level;
    }
    void Pass() { RunScripts(); }
    bool InKernel(const IPMMObject* task) const
    {
        const auto& active = kernel->ActiveTasks();
        return std::any_of(active.begin(), active.end(), [&](const auto& entry) { return entry.Get() == task; });
    }
    int TasksNamed(const std::string& name) const
    {
        const auto& active = kernel->ActiveTasks();
        return int(std::count_if(active.begin(), active.end(),
                                 [&](const auto& entry) { return entry && name == entry->GetClassName(); }));
    }
    // What the game menu received since the last call.
    std::vector<std::string> MenuLog()
    {
        return kvtest::TakeScriptLog(gameMenu);
    }

    kvtest::TempDir dir;
    std::unique_ptr<kvtest::ScopedChdir> chdir;
    SmartPtr<CPLuaScript> gameMenu;
    std::unique_ptr<CPGameData> data;
};

// Every engine object the level holds, found through its fields.
std::vector<IPMMObject*> LevelObjects(CPLevel& level)
{
    std::vector<IPMMObject*> out;
    auto add = [&](IPMMObject* object) {
        if (object) out.push_back(object);
    };
    add(level.player.Get());
    for (const auto& object : level.levelObjects)
        add(object.Get());
    for (auto& group : level.trafficSlots)
        for (const auto& slot : group)
            add(slot.vehicle.Get());
    add(level.chaseSlot.vehicle.Get());
    for (const auto& slot : level.truckSlots)
        add(slot.vehicle.Get());
    for (const auto& slot : level.fighterSlots)
        add(slot.vehicle.Get());
    for (const auto& checkpoint : level.missionCheckpoints)
        add(checkpoint.object.Get());
    for (CPSpline* spline : {level.pathSpline.Get(), level.laneSplines[0][0].Get(), level.laneSplines[1][1].Get()})
        add(spline);
    add(level.levelModel.Get());
    add(level.roadPhysics.Get());
    add(level.levelTree.Get());
    add(level.minimap.Get());
    add(level.camera.Get());
    add(level.physics.Get());
    add(level.levelUpdater.Get());
    return out;
}

} // namespace

// A level that takes its time to load (a busy machine's) starts play with a
// frame of the ordinary length: the load is no time of play, so the car's
// fixed steps are not run for it.
TEST_F(LevelLife, TheLoadIsNoTimeOfPlay)
{
    kvtest::GlobalsGuard globals;
    SmartPtr<CPGlobalTimer> timer(new CPGlobalTimer);
    ASSERT_TRUE(timer->Start());
    timer->Update();
    Load("level5", FullLevel());
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    StartLevel();
    timer->Update();
    EXPECT_LT(g_fDeltaTime, 0.2f) << "the load was counted as play";
    EXPECT_GE(g_fDeltaTime, 0.0f);
}

TEST_F(LevelLife, StopAndDeleteLeaveNothingOfTheLevel)
{
    CPLevel& level = Load("level5", FullLevel());
    StartLevel();
    Pass();
    ASSERT_TRUE(level.chaseSlot.vehicle && level.truckSlots[0].vehicle && level.truckSlots[4].vehicle);
    ASSERT_EQ(level.fighterCount, 2);
    ASSERT_TRUE(level.trafficSlots[1][5].vehicle);
    const std::vector<IPMMObject*> objects = LevelObjects(level);

    // The emitter's system runs, the scripted model was handed to its script.
    SmartPtr<CPGameObject> smoke, scripted;
    for (const auto& object : level.levelObjects) {
        if (object->GetName() == "smoke.rdf") smoke = object;
        if (object->GetName() == "scripted.rdf") scripted = object;
    }
    ASSERT_TRUE(smoke && scripted);
    IPParticleRenderObject* system = smoke->GetChild("emitter")->GetParticleSystem();
    EXPECT_TRUE(InKernel(system));
    smoke = nullptr;
    EXPECT_TRUE(InKernel(level.physics.Get()));
    EXPECT_TRUE(InKernel(level.levelUpdater.Get()));

    // A script lowered the cars count after the traffic was placed.
    level.SetCarsCount(2);
    // Held elsewhere too: a traffic car past the count, and the scripted model.
    SmartPtr<CPGameObject> heldTraffic = level.trafficSlots[0][4].vehicle;
    SmartPtr<CPGameObject> heldScripted = scripted;
    scripted = nullptr;

    StopLevel();
    EXPECT_FALSE(level.physics->HasWorld());
    EXPECT_FALSE(level.IsCameraSequencePlaying());
    EXPECT_FALSE(heldTraffic->IsActive());
    EXPECT_FALSE(heldScripted->IsActive());
    DeleteLevel();
    EXPECT_EQ(GetLevel(), nullptr);
    Pass();

    for (IPMMObject* object : objects) {
        if (object != heldTraffic.Get() && object != heldScripted.Get()) {
            EXPECT_FALSE(IPMMObject::Exists(object)) << "left behind";
        }
    }
    EXPECT_EQ(TasksNamed("CPObjUpdater"), 0);
    EXPECT_EQ(TasksNamed("CPPhysics"), 0);
    EXPECT_EQ(TasksNamed("FakeParticles"), 0);
    EXPECT_EQ(CPPhysics::GetInstance(), nullptr);
    // Each keeps exactly the reference held here: the level dropped its own
    // once, the script gave back the one activation handed it.
    EXPECT_EQ(heldTraffic->GetRefCount(), 1);
    EXPECT_EQ(heldScripted->GetRefCount(), 1);
    const std::vector<std::string> scriptLog = kvtest::ScriptLog(scripts->GetScript("jeep"));
    ASSERT_EQ(scriptLog.size(), 2u);
    EXPECT_EQ(scriptLog[0].rfind("add_object(", 0), 0u);
    EXPECT_EQ(scriptLog[1].rfind("delete_object(", 0), 0u);
    EXPECT_FALSE(data->LevelStarted);
}

// A later "enemy" or "flyer" record takes its slot over; the vehicle it
// replaces leaves play, as does one that finds no spline to drive. Its
// script is told, gives back its reference, and no task of it runs on past
// the stop.
TEST_F(LevelLife, AVehicleThatLosesItsSlotLeavesPlay)
{
    const struct {
        const char* name;
        std::vector<const char*> records;
        bool lanes;
        bool path;
        int running; // emitters of the vehicles in play
    } cases[] = {
        {"two enemy records", {"enemy_scripted_smoke,3", "enemy_scripted_smoke,3"}, true, true, 1},
        {"two flyer records", {"flyer_scripted_smoke,2", "flyer_scripted_smoke,2"}, true, true, 1},
        {"three flyer records",
         {"flyer_scripted_smoke,2", "flyer_scripted_smoke,2", "flyer_scripted_smoke,2"},
         true,
         true,
         1},
        {"an enemy without lanes", {"enemy_scripted_smoke,3"}, false, true, 0},
        {"a flyer without a path", {"flyer_scripted_smoke,2"}, true, false, 0},
    };
    CPLuaScript* owner = scripts->GetScript("jeep").Get();
    auto count = [](const std::vector<std::string>& log, const std::string& command) {
        return std::count_if(log.begin(), log.end(),
                             [&](const std::string& line) { return line.rfind(command + "(", 0) == 0; });
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        luaL_dostring(owner->GetState(), "log = {}");
        LevelSource source;
        float x = 50.0f;
        for (const char* record : c.records) {
            source.objects.push_back(Object(record, D3DXVECTOR3(x, c.path ? -20.0f : 0.0f, 0)));
            x += 10.0f;
        }
        if (c.path) source.paths.push_back(Lane("c_path", -20));
        if (c.lanes)
            for (const char* lane : {"l_a", "l_b", "r_a", "r_b"})
                source.paths.push_back(Lane(lane, lane[0] == 'l' ? (lane[2] == 'a' ? 0.0f : 4.0f) : -4.0f));
        Load("level5", source);
        StartLevel();
        Pass();
        EXPECT_EQ(TasksNamed("FakeParticles"), c.running);
        StopLevel();
        Pass();
        EXPECT_EQ(TasksNamed("FakeParticles"), 0);
        const std::vector<std::string> log = kvtest::ScriptLog(owner);
        EXPECT_EQ(count(log, "add_object"), std::ptrdiff_t(c.records.size()));
        EXPECT_EQ(count(log, "delete_object"), std::ptrdiff_t(c.records.size()));
        DeleteLevel();
        Pass();
    }
}

TEST_F(LevelLife, StartPostsToTheMenuAndTracksTheFirstCheckpoint)
{
    data->Money = 1234.5f;
    const struct {
        const char* name;
        bool checkpoints;
        int marker;
    } cases[] = {{"level5", true, 1}, {"level3", true, 0}, {"level4", false, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CPLevel& level = Load(c.name, FullLevel(c.checkpoints));
        level.placeToFinish = 3;
        level.chaseTuning[0] = 2.0f;
        level.levelPaused = 1;
        level.levelTimeLimit = 150.0f;
        level.sunLight.Direction = {1.0f, 0.0f, -1.0f};
        // A renderer without a device still keeps its layers.
        SmartPtr<CPRender> render = new CPRender();
        StartLevel();
        const auto& layers = render->GetLayers();
        ASSERT_TRUE(layers.count(16) && layers.count(17) && layers.count(120));
        EXPECT_EQ(layers.at(16).camera.Get(), level.camera->renderCamera1.Get());
        EXPECT_EQ(layers.at(120).camera.Get(), level.camera->renderCamera2.Get());
        D3DXMATRIX identity;
        D3DXMatrixIdentity(&identity);
        EXPECT_TRUE(layers.at(17).hasWorld && layers.at(17).world == identity);
        // Shadows fall along the sun onto z = 0.
        D3DXVECTOR3 shadow;
        const D3DXVECTOR3 point(0, 0, 10);
        D3DXVec3TransformCoord(&shadow, &point, &layers.at(16).world);
        EXPECT_NEAR(shadow.x, 10.0f, 1e-4f);
        EXPECT_NEAR(shadow.z, 0.0f, 1e-4f);
        render = nullptr;
        Pass();
        EXPECT_EQ(GetRender(), nullptr);
        EXPECT_EQ(MenuLog(), (std::vector<std::string>{"set_money(1234.50)", "init_game_interface()"}));
        EXPECT_FLOAT_EQ(level.levelTimeLimit, 600.0f);
        EXPECT_EQ(level.placeToFinish, 0);
        EXPECT_EQ(level.chaseTuning[0], 0.0f);
        EXPECT_EQ(level.levelPaused, 0);
        EXPECT_TRUE(level.player->IsActive());
        EXPECT_EQ(level.physics->GetPriority(), 400);
        EXPECT_EQ(level.levelUpdater->GetPriority(), 500);
        if (c.checkpoints) {
            MissionCheckpoint& first = level.missionCheckpoints.front();
            EXPECT_EQ(level.currentCheckpointObject, first.object);
            EXPECT_EQ(level.currentCheckpointRecord, &first);
            EXPECT_TRUE(first.object->IsVisible());
            EXPECT_EQ(level.minimap->GetTrackedObject(c.marker), first.object);
            EXPECT_FALSE(level.missionCheckpoints.back().object->IsVisible());
        } else {
            EXPECT_FALSE(level.currentCheckpointObject);
            EXPECT_EQ(level.currentCheckpointRecord, nullptr);
            EXPECT_FALSE(level.minimap->GetTrackedObject(0));
        }
        EXPECT_EQ(level.missionCheckpointCursor, level.missionCheckpoints.begin());
    }
}

// Calls out of order: each leaves one level at most, one updater and one
// physics task at most, and nothing behind once the level is gone.
TEST_F(LevelLife, CallsOutOfOrderAreSafe)
{
    // Nothing to start or stop.
    StartLevel();
    StopLevel();
    DeleteLevel();
    EXPECT_EQ(GetLevel(), nullptr);
    EXPECT_TRUE(MenuLog().empty());

    // Started twice: the first updater leaves the kernel.
    CPLevel& level = Load("level2", FullLevel());
    StartLevel();
    CPObjUpdater* first = level.levelUpdater.Get();
    StartLevel();
    Pass();
    EXPECT_NE(level.levelUpdater.Get(), first);
    EXPECT_EQ(TasksNamed("CPObjUpdater"), 1);
    EXPECT_EQ(TasksNamed("CPPhysics"), 1);

    // Stopped twice, then started again in the same pass: the physics task
    // stays listed once.
    StopLevel();
    StopLevel();
    EXPECT_EQ(level.levelUpdater.Get(), nullptr);
    StartLevel();
    Pass();
    EXPECT_EQ(TasksNamed("CPPhysics"), 1);
    EXPECT_EQ(TasksNamed("CPObjUpdater"), 1);
    StopLevel();
    Pass();
    EXPECT_EQ(TasksNamed("CPObjUpdater"), 0);

    // Loaded over a running level, and deleted without a stop.
    Load("level2", FullLevel());
    StartLevel();
    const std::vector<IPMMObject*> objects = LevelObjects(*GetLevel());
    Load("level2", FullLevel());
    StartLevel();
    Pass();
    EXPECT_EQ(TasksNamed("CPObjUpdater"), 1);
    EXPECT_EQ(TasksNamed("CPPhysics"), 1);
    for (IPMMObject* object : objects)
        EXPECT_FALSE(IPMMObject::Exists(object));
    DeleteLevel();
    Pass();
    EXPECT_EQ(TasksNamed("CPObjUpdater"), 0);
    EXPECT_EQ(TasksNamed("CPPhysics"), 0);
    EXPECT_EQ(TasksNamed("FakeParticles"), 0);
}
