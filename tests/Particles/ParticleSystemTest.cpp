// Particle systems: the emission clock, the random cone, the chain of
// emitters, damage and the half-life material override; a burning object
// run through the kernel with the bundled flame.
#include "Core/PTaskManager.h"
#include "ParticleTestSupport.h"
#include "Particles/Limits.h"
#include "Particles/PParticleSystem.h"
#include "Platform/Window/MessageQueue.h"
#include "Render/PMaterial.h"
#include "Render/PRenderObject.h"
#include "Script/PLuaScript.h"
#include "Script/PScriptManager.h"
#include "ScriptTestSupport.h"
#include "TestSupport/WatchdogSupport.h"
#include "World/PGameObject.h"
#include "World/PRenderObjectLoader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>

using kvtest::Request;

namespace {

const char* const kEmitters = "straight p 10 1 0 0 2 0 0 0 1 0 0 0 0 0 0\n"
                              "down p 10 1 0 0 2 40 0 0 -1 0 0 0 0 0 0\n"
                              "wide p 10 1 0 0 1 90 0 0 1 0 0 0 0 0 0\n"
                              "widenegative p 10 1 0 0 1 -90 0 0 1 0 0 0 0 0 0\n"
                              "one p 10 1 0 0 1 1 1 0 0 0 0 0 0 0 0\n"
                              "minusone p 10 1 0 0 1 -1 1 0 0 0 0 0 0 0 0\n"
                              "two p 10 1 0 0 1 2 1 0 0 0 0 0 0 0 0\n"
                              "zero p 10 1 0 0 1 0 1 0 0 0 0 0 0 0 0\n"
                              "jittered p 10 1 0 0 0 0 0 0 1 0 0 0 1 2 3\n"
                              "second q 10 1 0 0 0 0 0 0 1 0 0 0 0 0 0\n"
                              "third r 10 1 0 0 0 0 0 0 1 0 0 0 0 0 0\n";

class ParticleSystems : public kvtest::ParticleFixture {
protected:
    void SetUp() override
    {
        ParticleFixture::SetUp();
        ASSERT_TRUE(StartWith("p t p 1 1 0 0 0\nq t p 1 1 0 0 0\nr t p 1 1 0 0 0\n", "", kEmitters, ""));
    }

    SmartPtr<CPParticleSystem> System(std::vector<std::string> names, CPGameObject* target = nullptr)
    {
        SmartPtr<CPParticleSystem> system = new CPParticleSystem(target, names);
        system->Start();
        return system;
    }

    // The velocities of n emissions of one emitter, from seed 1.
    std::vector<D3DXVECTOR3> Velocities(const char* emitter, int n)
    {
        manager->ClearAll();
        plat::SRand(1);
        SmartPtr<CPParticleSystem> system = System({emitter});
        for (int i = 0; i < n; ++i)
            system->Emit();
        std::vector<D3DXVECTOR3> out;
        for (const SPParticle& p : Batch("p")->GetParticles())
            out.push_back(p.velocity);
        return out;
    }
};

float DegreesFromZ(const D3DXVECTOR3& v)
{
    return float(std::acos(std::clamp(v.z / D3DXVec3Length(&v), -1.0f, 1.0f)) * 57.29578);
}

TEST_F(ParticleSystems, TheClockEmitsOncePerIntervalAndOnceAFrameWithoutOne)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        float interval, dt;
        std::size_t emissions;
        float accumulator;
    } cases[] = {
        {0.5f, 1.2f, 2, 0.2f}, {0.5f, 0.3f, 0, 0.3f}, {0, 0.1f, 1, 0},
        {-1, 0.3f, 1, 0},      {nan, 0.2f, 1, 0},     {0, 0, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.interval << " " << c.dt);
        manager->ClearAll();
        SmartPtr<CPParticleSystem> system = System({"straight"});
        system->SetInterval(c.interval);
        g_fDeltaTime = c.dt;
        system->Update();
        EXPECT_EQ(Batch("p")->GetParticles().size(), c.emissions);
        EXPECT_NEAR(system->GetAccumulator(), c.accumulator, 1e-6f);
        EXPECT_FLOAT_EQ(system->GetAge(), c.dt);
        system->Update();
        EXPECT_FLOAT_EQ(system->GetAge(), 2 * c.dt);
    }
}

TEST_F(ParticleSystems, APositiveLifetimeStopsTheSystem)
{
    SmartPtr<CPParticleSystem> system = System({"straight"});
    system->SetLifetime(2);
    g_fDeltaTime = 0.3f;
    int frames = 0;
    while (system->IsRunning() && frames < 100) {
        system->Update();
        ++frames;
    }
    // The age runs 0.3 a frame; an emission counts the age of the frame
    // before plus the interval: in frame 7 (1.8 + 0.5) it passes 2.
    EXPECT_EQ(frames, 7);
    EXPECT_TRUE(system->IsKilled());
    EXPECT_EQ(Batch("p")->GetParticles().size(), 4u);

    SmartPtr<CPParticleSystem> endless = System({"straight"});
    g_fDeltaTime = 10;
    for (int i = 0; i < 10; ++i)
        endless->Update();
    EXPECT_TRUE(endless->IsRunning());
}

TEST_F(ParticleSystems, VelocitiesLieInTheConeAroundTheDirection)
{
    for (const D3DXVECTOR3& v : Velocities("straight", 20))
        EXPECT_EQ(v, D3DXVECTOR3(0, 0, 2));
    float widest = 0;
    for (const D3DXVECTOR3& v : Velocities("wide", 300)) {
        widest = std::max(widest, DegreesFromZ(v));
        EXPECT_NEAR(D3DXVec3Length(&v), 1, 1e-5f);
    }
    EXPECT_LE(widest, 44.01f);
    EXPECT_GE(widest, 43.0f);
    for (const D3DXVECTOR3& v : Velocities("down", 100))
        EXPECT_GE(DegreesFromZ(v), 180 - 19.01f);
    // A negative cone opens as wide as its positive twin.
    EXPECT_EQ(Velocities("widenegative", 50), Velocities("wide", 50));
}

TEST_F(ParticleSystems, AOneDegreeConeEmitsStraightButStillDraws)
{
    const auto along = Velocities("one", 10);
    for (const D3DXVECTOR3& v : along) {
        EXPECT_NEAR(v.x, 1, 1e-6f);
        EXPECT_NEAR(v.y, 0, 1e-6f);
    }
    EXPECT_EQ(Velocities("minusone", 10), along);
    // The generator is where a two-degree cone leaves it, one draw past a
    // cone of 0.
    Velocities("one", 10);
    const int afterOne = plat::Rand();
    Velocities("two", 10);
    EXPECT_EQ(plat::Rand(), afterOne);
    Velocities("zero", 10);
    EXPECT_NE(plat::Rand(), afterOne);
}

TEST_F(ParticleSystems, TheTargetPlacesAndTurnsTheFirstEmitterOnly)
{
    SmartPtr<CPGameObject> target = new CPGameObject("target");
    target->SetPosition(D3DXVECTOR3(10, 20, 30));
    D3DXQUATERNION quarter(0, 0.70710677f, 0, 0.70710677f); // a quarter turn about y
    target->SetRotation(quarter);
    target->UpdateTransform();
    D3DXVECTOR3 turnedUp;
    const D3DXVECTOR3 up(0, 0, 2);
    D3DXVec3TransformNormal(&turnedUp, &up, &target->GetWorldMatrix());

    SmartPtr<CPParticleSystem> system = System({"jittered", "straight", "second"}, target.Get());
    EXPECT_EQ(system->GetOwner(), target.Get());
    for (int i = 0; i < 50; ++i)
        system->Emit();
    ASSERT_EQ(Batch("p")->GetParticles().size(), 50u);
    EXPECT_TRUE(Batch("q")->GetParticles().empty());
    for (const SPParticle& p : Batch("p")->GetParticles()) {
        const D3DXVECTOR3 offset = p.position - D3DXVECTOR3(10, 20, 30);
        EXPECT_LE(std::fabs(offset.x), 1.0f);
        EXPECT_LE(std::fabs(offset.y), 2.0f);
        EXPECT_LE(std::fabs(offset.z), 3.0f);
        // The chain: "straight" then "second", unplaced offsets from the
        // particle they ride on, turned velocities.
        ASSERT_TRUE(p.child);
        EXPECT_EQ(p.child->name, "p");
        EXPECT_EQ(p.child->position, D3DXVECTOR3());
        EXPECT_NEAR(p.child->velocity.x, turnedUp.x, 1e-5f);
        EXPECT_NEAR(p.child->velocity.z, turnedUp.z, 1e-5f);
        ASSERT_TRUE(p.child->child);
        EXPECT_EQ(p.child->child->name, "q");
        EXPECT_FALSE(p.child->child->child);
    }
    // A clone keeps target, emitters and settings.
    system->SetInterval(0.25f);
    SmartPtr<CPParticleSystem> clone = system->CloneSystem();
    EXPECT_EQ(clone->GetOwner(), target.Get());
    EXPECT_EQ(clone->GetEmitters().size(), 3u);
    EXPECT_EQ(clone->GetInterval(), 0.25f);
    EXPECT_STREQ(clone->GetClassName(), "CPParticleSystem");
    EXPECT_EQ(clone->GetKind(), 1);

    // Without emitters nothing visible is emitted.
    manager->ClearAll();
    System({"unknown"})->Emit();
    EXPECT_TRUE(manager->GetActiveBatches().empty());
}

TEST_F(ParticleSystems, TheOverrideComesOnceInTheFrameTheAgeReachesHalfTheLifetime)
{
    SmartPtr<CPGameObject> root = new CPGameObject("root");
    SmartPtr<CPRenderObject> mesh = new CPRenderObject(nullptr);
    root->SetRenderObject(mesh);
    SmartPtr<CPMaterial> burnt = new CPMaterial(16, nullptr, nullptr);
    root->SetMaterialOverride(burnt);

    struct Case {
        float interval, lifetime, dt;
        int frame; // 1-based frame of the override
    } cases[] = {
        {0.35f, 1.2f, 0.2f, 3}, // the crossing frame emits nothing
        {0.1f, 1, 0.25f, 2},
        {0, 1, 0.25f, 2},
        {0.1f, 0, 0.25f, 0},    // no lifetime, no override
        {0.1f, -1, 0.25f, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.interval << " " << c.lifetime);
        SmartPtr<CPParticleSystem> system = System({"straight"}, root.Get());
        system->SetInterval(c.interval);
        system->SetLifetime(c.lifetime);
        g_fDeltaTime = c.dt;
        int applied = 0;
        for (int frame = 1; frame <= 12; ++frame) {
            mesh->SetMaterial(nullptr);
            system->Update();
            if (mesh->GetMaterial()) {
                ++applied;
                EXPECT_EQ(frame, c.frame);
            }
        }
        EXPECT_EQ(applied, c.frame ? 1 : 0);
    }
}

// Intervals and frames that ask for endless emissions: an interval too small
// to take anything off the accumulator, as a weapons row's emitter, a model
// description's "psystem" line or AddPSystem's text may give it, one of a
// microsecond, and frames of an enormous tempo. Every update comes back
// having emitted at most MAX_EMISSIONS_PER_UPDATE times; the target still
// takes the damage of every tick due, up to MAX_DAMAGE_TICKS_PER_UPDATE
// past the emissions, and a count that can be made keeps the rest of the
// last interval. A quick system through a long but real frame keeps all of
// its emissions and its remainder.
TEST_F(ParticleSystems, TinyIntervalsAndHugeFramesEmitABoundedNumberOfTimes)
{
    m_dir->Write("Data/Meshes/tiny.rdf", "mesh=showcase.p3d\npsystem=smoke,base,0,0,0.2,1e-45,straight\n");
    std::filesystem::copy_file(kvtest::DataDir() / "../../demo/Data/Meshes/showcase.p3d",
                               m_dir->Path() / "Data/Meshes/showcase.p3d");
    CPRenderObjectLoader loader;

    enum Source { SET, RDF, TEXT };
    const float inf = std::numeric_limits<float>::infinity();
    const float capped = float(MAX_DAMAGE_TICKS_PER_UPDATE);
    const int bound = MAX_EMISSIONS_PER_UPDATE;
    struct Case {
        const char* what;
        Source source;
        float interval, dt;
        int emissions;
        float damage[2]; // of each frame, one a tick, within a tick
        bool kept;       // the rest of the last interval kept, else emptied
    } cases[] = {
        {"an emitter's interval of 1e-45 s", SET, 1e-45f, 1.0f / 60, 0, {capped, capped}, false},
        {"a psystem line's interval of 1e-45 s", RDF, 0, 1.0f / 60, 0, {capped, capped}, false},
        {"AddPSystem's interval of 1e-45 s", TEXT, 0, 1.0f / 60, 0, {capped, capped}, false},
        {"an interval of a microsecond", SET, 1e-6f, 1.0f / 60, bound, {16666, 16667}, true},
        {"a frame of 1000 s", SET, 0.5f, 1000.0f, bound, {1999, 2000}, true},
        {"a frame at tempo 1e30", SET, 0.5f, 1e28f, 0, {capped, capped}, false},
        {"an endless frame", SET, 0.5f, inf, 0, {capped, capped}, false},
        {"a hitch of a quarter second at 100 a second", SET, 0.01f, 0.255f, 25, {25, 25}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        manager->ClearAll();
        SmartPtr<CPGameObject> target = new CPGameObject("target");
        SmartPtr<CPGameObject> holder;
        SmartPtr<CPParticleSystem> system;
        if (c.source == SET) {
            system = System({"straight"}, target.Get());
            system->SetInterval(c.interval);
        } else {
            if (c.source == RDF) {
                SmartPtr<CPGameObject> root;
                loader.LoadRenderObject(root, "tiny.rdf", 20);
                ASSERT_TRUE(root);
                holder = root->FindByName("smoke");
            } else {
                loader.CreateParticleObjectFromText(holder, "smoke,0,0,0,1e-45,straight");
            }
            ASSERT_TRUE(holder);
            system = static_cast<CPParticleSystem*>(holder->GetParticleSystem());
            ASSERT_TRUE(system);
            EXPECT_GT(system->GetInterval(), 0.0f);
            EXPECT_LT(system->GetInterval(), 1e-44f);
            system->Stop();
            system->Start();
            system->SetOwner(target.Get());
        }
        system->SetDamage(1);
        for (int frame = 0; frame < 2; ++frame) {
            manager->ClearAll();
            target->SetLife(0);
            g_fDeltaTime = c.dt;
            {
                kvtest::Watchdog watchdog(c.what);
                system->Update();
            }
            EXPECT_EQ(int(Batch("p")->GetParticles().size()), c.emissions);
            EXPECT_NEAR(-target->GetLife(), c.damage[frame], 1.0f);
            if (c.kept) {
                EXPECT_GT(system->GetAccumulator(), 0.0f);
                EXPECT_LE(system->GetAccumulator(), system->GetInterval());
            } else {
                EXPECT_EQ(system->GetAccumulator(), 0.0f);
            }
        }
        system->Stop();
        system->SetOwner(nullptr);
    }
}

// A system of a thousand ticks a second, each dealing 1, that runs 1.5 s.
// However long the frames it is run through, its target takes the damage of
// the ticks within the lifetime and of the one that passes it, and the
// system stops: the tick that passes the lifetime is its last, in a small
// frame as in a long one. A frame past the bound emits no more than the
// bound.
TEST_F(ParticleSystems, TheDamageOfALongFrameIsThatOfItsTicks)
{
    const float interval = 0.001f;
    const float due = 1.5f / interval + 1;
    struct Case {
        const char* what;
        float dt;
        int frames;
    } cases[] = {
        {"a frame of 2 s", 2.0f, 1},
        {"frames of 1/60 s for 2 s", 1.0f / 60, 120},
        {"a frame at tempo 1e30", 1e28f, 1},
        {"an endless frame", std::numeric_limits<float>::infinity(), 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        manager->ClearAll();
        SmartPtr<CPGameObject> target = new CPGameObject("target");
        target->SetLife(0);
        SmartPtr<CPParticleSystem> system = System({"straight"}, target.Get());
        system->SetInterval(interval);
        system->SetLifetime(1.5f);
        system->SetDamage(1);
        g_fDeltaTime = c.dt;
        {
            kvtest::Watchdog watchdog(c.what);
            for (int frame = 0; frame < c.frames && system->IsRunning(); ++frame)
                system->Update();
        }
        EXPECT_TRUE(system->IsKilled());
        const float damage = -target->GetLife();
        EXPECT_GE(damage, due - 1);
        EXPECT_LE(damage, due + 1);
        if (c.frames == 1) {
            EXPECT_LE(int(Batch("p")->GetParticles().size()), MAX_EMISSIONS_PER_UPDATE);
        }
        system->SetOwner(nullptr);
    }
}

// Frames due more ticks than MAX_DAMAGE_TICKS_PER_UPDATE: the bound caps the
// damage a frame deals, but the frame that carries the age past the lifetime
// still stops the system, and one that falls short of it does not. Each
// frame's damage is its emissions' plus the ticks it accounts past them.
TEST_F(ParticleSystems, AFramePastTheLifetimeStopsTheSystemWhateverTheTicksDue)
{
    const float capped = float(MAX_DAMAGE_TICKS_PER_UPDATE);
    const float bound = float(MAX_EMISSIONS_PER_UPDATE);
    struct Case {
        const char* what;
        float interval, lifetime;
        int frames;      // the last one stops the system
        float dt[2];     // of each frame
        float damage[2]; // of each frame, within a thousandth
    } cases[] = {
        {"2e6 ticks due, 1.5e6 in the lifetime", 1e-6f, 1.5f, 1, {2.0f}, {bound + capped}},
        {"2e28 ticks due, 2e7 in the lifetime", 0.5f, 1e7f, 1, {1e28f}, {capped}},
        {"1.4e6 ticks due, then 2e5, the last 1e5 among them", 1e-6f, 1.5f, 2, {1.4f, 0.2f}, {bound + capped, 1e5f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        manager->ClearAll();
        SmartPtr<CPGameObject> target = new CPGameObject("target");
        SmartPtr<CPParticleSystem> system = System({"straight"}, target.Get());
        system->SetInterval(c.interval);
        system->SetLifetime(c.lifetime);
        system->SetDamage(1);
        for (int frame = 0; frame < c.frames; ++frame) {
            SCOPED_TRACE(frame);
            ASSERT_TRUE(system->IsRunning());
            target->SetLife(0);
            g_fDeltaTime = c.dt[frame];
            {
                kvtest::Watchdog watchdog(c.what);
                system->Update();
            }
            EXPECT_NEAR(-target->GetLife(), c.damage[frame], c.damage[frame] * 1e-3f);
        }
        EXPECT_TRUE(system->IsKilled());
        system->SetOwner(nullptr);
    }
}

// A burning barrel in the kernel at 60 passes a second with the bundled
// data: flame 0 ("fire_flame" with a "fire_smoke" child, every 0.1 s for
// 6 s, 0.5 damage each time).
TEST_F(ParticleSystems, ABurningObjectInTheKernel)
{
    g_bAppActive = true;
    plat::MessageQueue::Thread().Clear();
    kvtest::TempDir dir;
    for (const char* file : {"particles.dat", "spots.dat", "particlesystems.dat", "flames.dat"})
        dir.Write(std::string("Data/") + file, kvtest::ReadWholeFile(kvtest::DataDir() / "../../demo/Data" / file));
    dir.Write("Data/Scripts/list.dat", "watcher t_level\n");
    dir.Write("Data/Scripts/watcher.lua",
              kvtest::ReadWholeFile(kvtest::DataDir() / "world/data/scripts/watcher.lua"));
    kvtest::ScopedChdir cd(dir.Path());

    auto kernel = std::make_unique<CPTaskManager>();
    manager = nullptr;
    IPMMObject::DeletePending();
    manager = new CPParticlesManager();
    manager->SetPriority(9000);
    ASSERT_TRUE(kernel->AddTask(manager));
    auto scripts = std::make_unique<CPScriptManager>();
    ASSERT_TRUE(scripts->LoadList());
    SmartPtr<CPLuaScript> watcher = scripts->GetScript("watcher");
    ASSERT_TRUE(watcher);
    ASSERT_TRUE(kernel->AddTask(watcher));

    SmartPtr<CPGameObject> barrel = new CPGameObject("barrel");
    SmartPtr<CPRenderObject> mesh = new CPRenderObject(nullptr);
    barrel->SetRenderObject(mesh);
    SmartPtr<CPMaterial> burnt = new CPMaterial(16, nullptr, nullptr);
    barrel->SetMaterialOverride(burnt);
    barrel->SetOwnerScript(watcher.Get());
    barrel->SetPosition(D3DXVECTOR3(1, 2, 3));
    barrel->SetFlameType(0);
    barrel->AttachFlame();
    SmartPtr<CPGameObject> flame = barrel->GetChild("flame");
    ASSERT_TRUE(flame);
    SmartPtr<CPParticleSystem> system = static_cast<CPParticleSystem*>(flame->GetParticleSystem());
    ASSERT_TRUE(system);

    bool quitSeen = false;
    const float dt = 1.0f / 60.0f;
    int overrideFrame = 0, stopFrame = 0;
    for (int frame = 1; frame <= 60 * 10; ++frame) {
        g_fDeltaTime = dt;
        mesh->SetMaterial(nullptr);
        kernel->RunPass(quitSeen);
        if (mesh->GetMaterial()) {
            EXPECT_EQ(overrideFrame, 0) << frame;
            overrideFrame = frame;
        }
        if (!stopFrame && !system->IsRunning()) stopFrame = frame;
        for (const SPParticle& p : Batch("fire")->GetParticles()) {
            // The child goes in the update that finds the age past 0.3; the
            // particle in the one that finds it past 0.6.
            if (p.child)
                EXPECT_LE(p.age, 0.3f + dt + 1e-4f);
            else
                EXPECT_GT(p.age, 0.3f);
            EXPECT_LE(p.age, 0.6f + dt + 1e-4f);
        }
    }
    EXPECT_NEAR(overrideFrame, 180, 1);
    // Stopped by the emission that counts the age past 6 (5.9 + 0.1).
    EXPECT_NEAR(stopFrame, 355, 1);
    const auto& tasks = kernel->ActiveTasks();
    EXPECT_EQ(std::count_if(tasks.begin(), tasks.end(), [&](const auto& t) { return t.Get() == system.Get(); }),
              0);

    const auto log = kvtest::ScriptLog(watcher);
    const auto damages = std::count(log.begin(), log.end(), std::string("damage(0.50)"));
    EXPECT_NEAR(double(damages), 60, 1);
    EXPECT_EQ(std::size_t(damages), log.size());
    EXPECT_NEAR(barrel->GetLife(), 100 - 0.5f * float(damages), 1e-3f);
    for (const auto& [name, batch] : manager->GetTemplates())
        EXPECT_TRUE(batch->GetParticles().empty()) << name;
    EXPECT_TRUE(manager->GetActiveBatches().empty());

    kernel->KillAllTasks();
    for (int i = 0; i < 3; ++i)
        kernel->RunPass(quitSeen);
    watcher = nullptr;
    scripts.reset();
    kernel.reset();
}

} // namespace
