// Activation, deactivation and the commands game objects post to their
// owner scripts, run through a real script in a real kernel; particle
// systems as render objects and flames.
#include "Core/PMMObject.h"
#include "Core/PTaskManager.h"
#include "Platform/Window/MessageQueue.h"
#include "Script/PLuaScript.h"
#include "Script/PScriptManager.h"
#include "Script/ScriptApi.h"
#include "ScriptTestSupport.h"
#include "TestSupport.h"
#include "TestSupport/ScriptedWorld.h"
#include "World/PGameObject.h"
#include "World/PParticleSystemTable.h"

#include "lua.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace {

using kvtest::ScriptLog;

// Builds the exact text the watcher script logs for a command, the name followed by the object's
// pointer text in parentheses, so expectations can compare with the script's log entry by entry.
std::string Command(const char* name, CPGameObject* object)
{
    return std::string(name) + "(" + PointerToText(object) + ")";
}

// Test fixture that runs a real kernel: the constructor starts it and SetUp activates the app.
// TearDown resets the kernel before carrying out pending deletions, so whatever the kernel still
// held is released before those deletions run.
class Kernel : public ::testing::Test, protected kvtest::ScriptedWorld {
protected:
    Kernel() { StartKernel(); }
    void SetUp() override { ActivateApp(); }
    void TearDown() override
    {
        kernel.reset();
        IPMMObject::DeletePending();
    }
    // Compares raw pointers against the kernel's active task list, so it asks whether a task runs
    // without taking a reference to it.
    bool InKernel(IPTask* task) const
    {
        const auto& tasks = kernel->ActiveTasks();
        return std::any_of(tasks.begin(), tasks.end(),
                           [&](const SmartPtr<IPTask>& t) { return t.Get() == task; });
    }
    std::size_t TaskCount() const { return kernel->ActiveTasks().size(); }
    // One kernel pass. The script logs commands only during a pass, so the tests call Pass before
    // reading ScriptLog.
    void Pass() { kernel->RunPass(quitSeen); }

    bool quitSeen = false;
};

// Loads the scripts with the world data folder as the working directory and fetches the "watcher"
// script that every test here uses as owner.
class ScriptedObjects : public Kernel {
protected:
    void SetUp() override
    {
        Kernel::SetUp();
        chdir = std::make_unique<kvtest::ScopedChdir>(kvtest::DataDir() / "world");
        LoadScripts();
        // If LoadScripts failed a fatal assertion there are no scripts to look up, so SetUp stops
        // here.
        if (HasFatalFailure()) return;
        watcher = scripts->GetScript("watcher");
        ASSERT_TRUE(watcher);
    }
    // This drops the watcher reference and the script manager before the kernel goes. The working
    // directory is restored only after everything loaded from it is gone.
    void TearDown() override
    {
        watcher = nullptr;
        scripts.reset();
        Kernel::TearDown();
        chdir.reset();
    }

    std::unique_ptr<kvtest::ScopedChdir> chdir;
    SmartPtr<CPLuaScript> watcher;
};

TEST_F(ScriptedObjects, ActivationAndDeactivationReachTheOwnerScript)
{
    SmartPtr<CPGameObject> car = new CPGameObject("car");
    SmartPtr<CPGameObject> wheel = new CPGameObject("wheel");
    SmartPtr<CPGameObject> plain = new CPGameObject("plain");
    car->AddChild(wheel);
    car->AddChild(plain);
    wheel->SetOwnerScript(watcher.Get());
    car->SetOwnerScript(watcher.Get());
    car->SetOwnerScript(nullptr); // changes nothing
    EXPECT_EQ(car->GetOwnerScript(), watcher.Get());
    // Adding children clears tree drawing on the parent as well, whereas a lone fresh object has
    // it set.
    EXPECT_FALSE(car->IsTreeDrawn());
    EXPECT_FALSE(plain->IsTreeDrawn()); // the whole subtree is drawn on its own

    // Activation marks the whole subtree active, including the unowned "plain". It puts the owner
    // script into the kernel at the given priority and posts one add_object per owned object.
    car->Activate(300);
    EXPECT_TRUE(car->IsActive());
    EXPECT_TRUE(plain->IsActive());
    EXPECT_TRUE(InKernel(watcher.Get()));
    EXPECT_EQ(watcher->GetPriority(), 300);
    // Each command carries a reference for the script.
    EXPECT_EQ(car->GetRefCount(), 2);
    EXPECT_EQ(wheel->GetRefCount(), 4); // ours, the car's vector and name map, and the command

    // A second activation adds nothing and posts nothing.
    car->Activate(400);
    EXPECT_EQ(car->GetRefCount(), 2);
    EXPECT_EQ(watcher->GetPriority(), 300);
    EXPECT_EQ(TaskCount(), 1u);
    Pass();
    // Children come first: the object tells its script after its subtree.
    EXPECT_EQ(ScriptLog(watcher), (std::vector<std::string>{Command("add_object", wheel.Get()),
                                                            Command("add_object", car.Get())}));

    // Deactivation posts delete_object for the wheel and the car in the same child-first order.
    // The second call finds the tree inactive and posts nothing.
    car->Deactivate();
    car->Deactivate(); // only once
    EXPECT_FALSE(car->IsActive());
    EXPECT_FALSE(wheel->IsActive());
    Pass();
    auto log = ScriptLog(watcher);
    ASSERT_EQ(log.size(), 4u);
    EXPECT_EQ(log[2], Command("delete_object", wheel.Get()));
    EXPECT_EQ(log[3], Command("delete_object", car.Get()));
    // The script gave the activation's references back.
    EXPECT_EQ(car->GetRefCount(), 1);
    EXPECT_EQ(wheel->GetRefCount(), 3);

    // Active again after a deactivation.
    car->Activate(300);
    EXPECT_TRUE(car->IsActive());
    car->Deactivate();
    Pass();
    EXPECT_EQ(ScriptLog(watcher).size(), 8u);
    EXPECT_EQ(car->GetRefCount(), 1);
}

TEST_F(ScriptedObjects, DamageAndAnimationEnd)
{
    SmartPtr<CPGameObject> target = new CPGameObject("target");
    SmartPtr<CPGameObject> unowned = new CPGameObject("unowned");
    target->SetOwnerScript(watcher.Get());
    // Nothing here calls Activate, so the script is put into the kernel by hand for it to receive
    // commands.
    ASSERT_TRUE(kernel->AddTask(watcher));

    // Life drops by every amount whether or not a command is posted: 100 - 12.345 - 100 = -12.345
    // for the target, and 100 - 1.5 = 98.5 for the unowned object, which logs nothing.
    target->ApplyDamage({0, 0, 0}, {1, 0, 0}, 12.345f, 3, false);
    target->ApplyDamage({0, 0, 0}, {1, 0, 0}, 100.0f, 3, true); // silent: life only
    target->OnAnimationEnd();
    unowned->ApplyDamage({0, 0, 0}, {1, 0, 0}, 1.5f, 0, false);
    unowned->OnAnimationEnd();
    Pass();

    // The logged amount appears rounded to two places: 12.345 becomes "12.35". Only the first,
    // non-silent damage shows up.
    EXPECT_EQ(ScriptLog(watcher),
              (std::vector<std::string>{"damage(12.35)", Command("animation_end", target.Get())}));
    EXPECT_NEAR(target->GetLife(), 100.0f - 12.345f - 100.0f, 1e-4f); // below zero is allowed
    EXPECT_FLOAT_EQ(unowned->GetLife(), 98.5f);
}

TEST_F(ScriptedObjects, CommandsReachOnlyARunningScript)
{
    SmartPtr<CPGameObject> object = new CPGameObject("object");
    object->SetOwnerScript(watcher.Get());
    // The watcher is not yet in the kernel, so this damage is dropped rather than queued. Later
    // passes never log it.
    object->ApplyDamage({0, 0, 0}, {0, 0, 0}, 1.0f, 0, false);
    EXPECT_EQ(watcher->GetMailboxSize(), 0u);
    object->Activate(50); // starts the script, then posts
    EXPECT_EQ(watcher->GetMailboxSize(), 1u);
    object->Deactivate();
    Pass();
    // Two entries: add_object and delete_object. The early damage is absent.
    EXPECT_EQ(ScriptLog(watcher).size(), 2u);
}

// An object can outlive its owner script (a screen whose "add_object"
// reference the script never gave back): once the script is deleted the
// object has no owner, and what it would post goes nowhere, not to the
// deleted script nor to a new one made at its address.
TEST_F(ScriptedObjects, AnObjectWhoseScriptWasDeletedPostsToNoOne)
{
    SmartPtr<CPGameObject> car = new CPGameObject("car");
    SmartPtr<CPGameObject> wheel = new CPGameObject("wheel");
    car->AddChild(wheel);
    car->SetOwnerScript(watcher.Get());
    ASSERT_EQ(car->GetOwnerScript(), watcher.Get());
    ASSERT_EQ(wheel->FindScriptedRoot(), car.Get());

    // The game ends and starts again, the object kept.
    watcher = nullptr;
    scripts.reset();
    IPMMObject::DeletePending();
    LoadScripts();
    ASSERT_FALSE(HasFatalFailure());
    watcher = scripts->GetScript("watcher");
    ASSERT_EQ(car->GetOwnerScript(), nullptr);
    EXPECT_EQ(wheel->FindScriptedRoot(), car.Get()); // the top, as for an unowned tree

    car->ApplyDamage({0, 0, 0}, {1, 0, 0}, 5.0f, 0, false);
    car->OnAnimationEnd();
    car->Activate(50);
    // The count stays at our single reference, and the new watcher is never started by the
    // orphaned car.
    EXPECT_EQ(car->GetRefCount(), 1) << "an activation reference handed to no script";
    EXPECT_FALSE(InKernel(watcher.Get()));
    car->Deactivate();
    Pass();
    EXPECT_EQ(watcher->GetMailboxSize(), 0u);
    EXPECT_TRUE(ScriptLog(watcher).empty());
}

// ---------------------------------------------------------------------------
// Particle systems

class FakeParticles : public IPParticleRenderObject {
public:
    // Test double for a particle system. Clone records which system it was cloned from, SetOwner
    // records the owner, and Update counts calls, so tests can check copying, ownership and
    // running.
    std::uint32_t GetSize() override { return sizeof(*this); }
    const char* GetClassName() override { return "FakeParticles"; }
    void Update() override { ++updates; }
    std::int32_t GetKind() override { return 0; }
    SmartPtr<IPTask> Clone() override
    {
        SmartPtr<FakeParticles> clone = new FakeParticles;
        clone->origin = this;
        return clone;
    }
    void SetOwner(CPGameObject* object) override { owner = object; }
    void SetInterval(float) override {}

    CPGameObject* owner = nullptr;
    FakeParticles* origin = nullptr;
    int updates = 0;
};

class FakeTable : public IPParticleSystemTable {
public:
    // Entry 0 is a real prototype and entry 1 is null. Indices outside the vector would throw in
    // at(), so a valid lookup depends on the caller checking the count first.
    std::int32_t GetPrototypeCount() override { return static_cast<std::int32_t>(entries.size()); }
    IPParticleRenderObject* GetPrototype(std::int32_t index) override { return entries.at(index).Get(); }
    SmartPtr<IPParticleRenderObject> CreateParticleSystem(CPGameObject*, const std::vector<std::string>&) override
    {
        return {};
    }
    std::vector<SmartPtr<FakeParticles>> entries;
};

class Particles : public Kernel {
protected:
    // Installs the fake table as the global particle table. TearDown removes it before clearing
    // the entries, so the global never points at a table whose prototypes are gone.
    void SetUp() override
    {
        Kernel::SetUp();
        table.entries = {new FakeParticles, nullptr};
        IPParticleSystemTable::SetInstance(&table);
    }
    void TearDown() override
    {
        IPParticleSystemTable::SetInstance(nullptr);
        table.entries.clear();
        Kernel::TearDown();
    }
    FakeTable table;
};

TEST_F(Particles, AttachFlameTakesACloneOfTheIndexedSystem)
{
    struct Case {
        std::int32_t flameType;
        bool attached;
    } cases[] = {{0, true}, {1, false}, {2, false}, {100000, false}, {-1, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.flameType);
        SmartPtr<CPGameObject> barrel = new CPGameObject("barrel");
        barrel->SetPosition({0, 0, 2});
        barrel->SetFlameType(c.flameType);
        const std::size_t tasksBefore = TaskCount();
        barrel->AttachFlame();
        EXPECT_EQ(barrel->GetFlameType(), -1);
        SmartPtr<CPGameObject> flame = barrel->GetChild("flame");
        EXPECT_EQ(bool(flame), c.attached);
        // A flame adds exactly one task, its cloned system.
        EXPECT_EQ(TaskCount(), tasksBefore + (c.attached ? 1 : 0));
        if (!flame) continue;
        EXPECT_EQ(flame->GetRenderKind(), RENDERKIND_PARTICLES);
        auto* system = static_cast<FakeParticles*>(flame->GetParticleSystem());
        ASSERT_NE(system, nullptr);
        EXPECT_EQ(system->origin, table.entries[0].Get());
        EXPECT_EQ(system->owner, flame.Get());
        // The clone runs at priority 200, is owned by the flame child, and the flame sits at the
        // barrel's z = 2.
        EXPECT_EQ(system->GetPriority(), 200);
        EXPECT_TRUE(InKernel(system));
        EXPECT_FALSE(barrel->IsDirty());
        EXPECT_NEAR(flame->GetWorldMatrix()._43, 2.0f, 1e-6f);
        // The clone is stopped and a pass follows, so the kernel has dealt with the stopped system
        // before the next case counts tasks.
        system->Stop();
        Pass();
    }

    // Children are visited too; without a manager nothing is attached.
    SmartPtr<CPGameObject> root = new CPGameObject("root");
    SmartPtr<CPGameObject> exhaust = new CPGameObject("exhaust");
    root->AddChild(exhaust);
    exhaust->SetFlameType(0);
    root->AttachFlame();
    EXPECT_TRUE(exhaust->GetChild("flame"));
    // With no table installed, the flame type is still reset. The child count stays at 1, the
    // flame from the earlier call.
    IPParticleSystemTable::SetInstance(nullptr);
    exhaust->SetFlameType(0);
    exhaust->AttachFlame();
    EXPECT_EQ(exhaust->GetFlameType(), -1);
    EXPECT_EQ(exhaust->GetChildCount(), 1);
}

TEST_F(Particles, ADestroyedObjectStopsAndDetachesItsSystem)
{
    SmartPtr<FakeParticles> system = new FakeParticles;
    {
        // The object goes out of scope here. Once pending deletions run, its running system must
        // be killed and must no longer point at the dead owner.
        SmartPtr<CPGameObject> smoke = new CPGameObject("smoke");
        smoke->SetParticleSystem(system);
        system->Start();
    }
    IPMMObject::DeletePending();
    EXPECT_TRUE(system->IsKilled());
    EXPECT_EQ(system->owner, nullptr);
}

TEST_F(Particles, ActivationRunsAVisibleSystem)
{
    SmartPtr<CPGameObject> smoke = new CPGameObject("smoke");
    SmartPtr<FakeParticles> system = new FakeParticles;
    smoke->SetParticleSystem(system);
    EXPECT_EQ(system->owner, smoke.Get());

    // An invisible object's system is not put into the kernel even on activation.
    smoke->SetVisible(false);
    smoke->Activate(700);
    EXPECT_FALSE(InKernel(system.Get()));
    smoke->Deactivate();

    smoke->SetVisible(true);
    smoke->Activate(700);
    EXPECT_TRUE(InKernel(system.Get()));
    EXPECT_EQ(system->GetPriority(), 700);
    // One pass gives exactly one Update, at the object's activation priority of 700.
    Pass();
    EXPECT_EQ(system->updates, 1);

    smoke->Deactivate();
    Pass();
    EXPECT_FALSE(InKernel(system.Get()));

    // A copy runs its own clone of the system.
    SmartPtr<CPGameObject> copy = new CPGameObject("copy");
    // The copy gets a clone whose origin is the original system and whose owner is the copy.
    // Activating the copy runs that clone, not the original.
    copy->CopyFrom(smoke);
    auto* cloned = static_cast<FakeParticles*>(copy->GetParticleSystem());
    ASSERT_NE(cloned, nullptr);
    EXPECT_EQ(cloned->origin, system.Get());
    EXPECT_EQ(cloned->owner, copy.Get());
    copy->Activate(10);
    EXPECT_TRUE(InKernel(cloned));
    copy->Deactivate();
    Pass();
}

} // namespace
