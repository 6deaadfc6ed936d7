/*
 * Tests CPTaskManager by running single passes with RunPass and comparing one global log that
 * every ScriptedTask appends to on update, stop, suspend and resume. A task's onUpdate callback
 * can add, kill, suspend or stop tasks in the middle of a pass, and the expected logs fix the pass
 * in which each change takes effect. The Kernel fixture resets the log, the app-active flag and
 * the thread's message queue before each test, and sweeps pending deletions after it. Later tests
 * post window messages to a recording window procedure to check how a pass takes messages, and
 * also check deferred deletion and the manager's destructor.
 */
#include "Core/PGlobalTimer.h"
#include "Core/PTaskManager.h"
#include "Platform/Window/MessageQueue.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

// Shared by every task, the fixture and RecordingProc, so a single vector records the order of all
// of them; SetUp clears it so each test starts from an empty log.
std::vector<std::string> g_log;

// An update is logged by bare name and each hook by a "stop:", "suspend:" or "resume:" prefix, so
// one vector shows the relative order of every call the kernel makes.
class ScriptedTask : public IPTask {
public:
    // The priority is set in the constructor, so it is already fixed when AddTask places the task.
    ScriptedTask(std::string name, int priority) : m_name(std::move(name)) { SetPriority(priority); }
    std::uint32_t GetSize() override { return sizeof(*this); }
    const char* GetClassName() override { return m_name.c_str(); }
    std::int32_t GetKind() override { return 0; }
    void Update() override
    {
        // Logged before onUpdate runs, so the update entry always precedes anything the callback
        // causes, such as "stop:self" in the self-stop test.
        g_log.push_back(m_name);
        if (onUpdate)
            onUpdate();
    }
    void Stop() override
    {
        g_log.push_back("stop:" + m_name);
        // The base Stop still runs after the entry is logged, so the kernel's own stop handling is
        // kept.
        IPTask::Stop();
    }
    void OnSuspend() override { g_log.push_back("suspend:" + m_name); }
    void OnResume() override { g_log.push_back("resume:" + m_name); }

    std::string m_name;
    std::function<void()> onUpdate;
};

// Wraps a raw new in a SmartPtr; the test keeps this reference and the kernel takes its own when
// the task is added.
SmartPtr<ScriptedTask> Make(const char* name, int priority) { return new ScriptedTask(name, priority); }

class Kernel : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_log.clear();
        // g_bAppActive is global and some tests clear it, so it is reset both here and in TearDown
        // to keep an inactive state from reaching the next test.
        g_bAppActive = true;
        // The queue belongs to the thread and outlives each test, so leftovers such as a posted
        // quit are dropped here.
        plat::MessageQueue::Thread().Clear();
    }
    void TearDown() override
    {
        plat::MessageQueue::Thread().Clear();
        g_bAppActive = true;
        owner.reset(); // drops the kernel's references before the last sweep
        // Runs after the reset so that tasks whose last references were the kernel's are deleted
        // within this test rather than in a later one.
        IPMMObject::DeletePending();
    }
    // Runs one pass and reports whether the loop goes on.
    bool Pass() { return kernel.RunPass(quitSeen); }

    // Held through a unique_ptr so that TearDown can destroy the manager before the final sweep.
    std::unique_ptr<CPTaskManager> owner = std::make_unique<CPTaskManager>();
    // Members are initialised in declaration order, so owner already points to a live manager when
    // this reference binds to it.
    CPTaskManager& kernel = *owner;
    // Passed by reference to RunPass on every pass; the message tests read it to see whether the
    // quit was taken.
    bool quitSeen = false;
};

TEST_F(Kernel, RunsByPriorityThenInsertionOrder)
{
    kernel.AddTask(Make("render", 10000));
    kernel.AddTask(Make("music", 12));
    kernel.AddTask(Make("input", 12));
    kernel.AddTask(Make("timer", 10));
    ASSERT_TRUE(Pass());
    // Lower numbers run first: timer (10), then music and input, both 12, in the order they were
    // added, then render (10000).
    EXPECT_EQ(g_log, (std::vector<std::string>{"timer", "music", "input", "render"}));
}

TEST_F(Kernel, AddTaskRefusals)
{
    // A null task is refused, and so is a second add of a task that is already active; the count
    // stays at one.
    EXPECT_FALSE(kernel.AddTask(nullptr));
    auto t = Make("t", 5);
    EXPECT_TRUE(kernel.AddTask(t));
    EXPECT_FALSE(kernel.AddTask(t)); // already running
    EXPECT_EQ(kernel.ActiveTasks().size(), 1u);
}

TEST_F(Kernel, TasksAddedDuringTheWalk)
{
    auto a = Make("a", 100);
    bool once = true;
    // Priority 200 places the new task behind a (100), where this walk still reaches it; priority
    // 50 places it in front of a position the walk has already passed.
    a->onUpdate = [&] {
        if (once) {
            kernel.AddTask(Make("behind", 200)); // runs in this pass
            kernel.AddTask(Make("front", 50));   // first runs in the next pass
        }
        once = false;
    };
    kernel.AddTask(a);
    Pass();
    EXPECT_EQ(g_log, (std::vector<std::string>{"a", "behind"}));
    g_log.clear();
    Pass();
    EXPECT_EQ(g_log, (std::vector<std::string>{"front", "a", "behind"}));
}

TEST_F(Kernel, KillFlagsSetDuringTheWalk)
{
    auto early = Make("early", 1);
    auto killer = Make("killer", 2);
    auto late = Make("late", 3);
    bool once = true;
    // early (priority 1) has already run when killer (2) flags it, while late (3) has not yet been
    // reached.
    killer->onUpdate = [&] {
        if (once) {
            early->SetKill(true);
            late->SetKill(true);
        }
        once = false;
    };
    kernel.AddTask(early);
    kernel.AddTask(killer);
    kernel.AddTask(late);
    Pass();
    // The task behind is stopped in the same pass, the one in front in the next.
    EXPECT_EQ(g_log, (std::vector<std::string>{"early", "killer", "stop:late"}));
    g_log.clear();
    // In this pass the walk meets early and stops it; late no longer appears because the first
    // pass removed it.
    Pass();
    EXPECT_EQ(g_log, (std::vector<std::string>{"stop:early", "killer"}));
}

TEST_F(Kernel, TaskThatStopsItselfIsRemovedNextPass)
{
    auto t = Make("self", 5);
    // Stop is called inside Update, so "stop:self" follows the update entry at once; the kernel
    // still calls Stop again when it removes the task in the next pass.
    t->onUpdate = [&] { t->Stop(); };
    kernel.AddTask(t);
    kernel.AddTask(Make("other", 6));
    Pass();
    EXPECT_EQ(g_log, (std::vector<std::string>{"self", "stop:self", "other"}));
    g_log.clear();
    Pass();
    EXPECT_EQ(g_log, (std::vector<std::string>{"stop:self", "other"}));
    // Only "other" is left once the self-stopped task has been removed.
    EXPECT_EQ(kernel.ActiveTasks().size(), 1u);
}

TEST_F(Kernel, SuspendAndResume)
{
    auto a = Make("a", 5);
    auto b = Make("b", 5);
    kernel.AddTask(a);
    kernel.AddTask(b);
    kernel.SuspendTask(a);
    kernel.SuspendTask(a); // not active: nothing
    kernel.ResumeTask(b);  // not suspended: nothing
    Pass();
    kernel.ResumeTask(a); // goes behind the tasks of its own priority
    Pass();
    // The hooks log at the moment of the call, not during a pass; in the second pass b runs before
    // a although both have priority 5.
    EXPECT_EQ(g_log, (std::vector<std::string>{"suspend:a", "b", "resume:a", "b", "a"}));
}

TEST_F(Kernel, TaskSuspendingItselfDuringItsUpdate)
{
    auto a = Make("a", 5);
    // The task suspends itself during its own update; the hook fires at once, b still runs in the
    // same pass, and the task ends up in the suspended list.
    a->onUpdate = [&] { kernel.SuspendTask(a); };
    kernel.AddTask(a);
    kernel.AddTask(Make("b", 6));
    Pass();
    EXPECT_EQ(g_log, (std::vector<std::string>{"a", "suspend:a", "b"}));
    EXPECT_EQ(kernel.ActiveTasks().size(), 1u);
    EXPECT_EQ(kernel.SuspendedTasks().size(), 1u);
}

TEST_F(Kernel, KillAllTasksEndsTheLoopWithoutQuit)
{
    kernel.AddTask(Make("a", 5));
    kernel.AddTask(Make("b", 6));
    auto suspended = Make("s", 7);
    kernel.AddTask(suspended);
    kernel.SuspendTask(suspended);
    kernel.KillAllTasks();
    // KillAllTasks flags only active tasks, so the suspended one is left unflagged.
    EXPECT_FALSE(suspended->IsKilled());
    EXPECT_TRUE(Pass());
    // "suspend:s" comes from the earlier SuspendTask call; both active tasks are stopped in this
    // pass instead of being updated.
    EXPECT_EQ(g_log, (std::vector<std::string>{"suspend:s", "stop:a", "stop:b"}));
    EXPECT_FALSE(Pass()); // active and empty: the loop ends
}

TEST_F(Kernel, InactivePassRunsNoTaskAndZeroesTheDelta)
{
    kernel.AddTask(Make("a", 5));
    g_bAppActive = false;
    g_fDeltaTime = 0.25f;
    // An inactive pass runs no task and sets g_fDeltaTime to 0 (here from 0.25), yet still reports
    // that the loop goes on.
    EXPECT_TRUE(Pass());
    EXPECT_TRUE(g_log.empty());
    EXPECT_EQ(g_fDeltaTime, 0.0f);
}

TEST_F(Kernel, QuitWhileInactiveStillEnds)
{
    // The window closes while minimised: the window procedure flags every
    // task and posts the quit message.
    kernel.AddTask(Make("a", 5));
    g_bAppActive = false;
    kernel.KillAllTasks();
    plat::MessageQueue::Thread().PostQuit(0);
    int passes = 0;
    // Capped at ten passes so that a loop that never ends makes the test fail instead of hanging.
    while (Pass() && passes < 10)
        ++passes;
    EXPECT_LT(passes, 10);
    EXPECT_TRUE(quitSeen);
    EXPECT_TRUE(kernel.ActiveTasks().empty());
    // The task is stopped exactly once, even though no pass was active.
    EXPECT_EQ(g_log, (std::vector<std::string>{"stop:a"}));
}

std::vector<std::uint32_t> g_dispatched;
// Records each message id in g_dispatched for the final count and in g_log, so messages and task
// updates appear in one order.
std::intptr_t RecordingProc(plat::WindowHandle, std::uint32_t msg, std::uintptr_t, std::intptr_t)
{
    g_dispatched.push_back(msg);
    g_log.push_back("message " + std::to_string(msg));
    return 0;
}

// A pass takes every message waiting as it begins, in order, then runs the
// tasks; a change the input devices must read before what follows ends the
// pass's share, a loss of focus begins a pass of its own, and the quit comes
// after every other waiting message, in a pass of its own; after it nothing
// more is taken.
TEST_F(Kernel, APassTakesTheWaitingMessagesUpToOneTheDevicesReadFirst)
{
    // This handle is used only as the key under which RecordingProc is registered and to which
    // messages are addressed.
    auto* window = reinterpret_cast<plat::WindowHandle>(0x10);
    auto& queue = plat::MessageQueue::Thread();
    queue.RegisterWindow(window, RecordingProc);
    g_dispatched.clear();
    kernel.AddTask(Make("task", 5));
    // With both flags false, an ordinary message is posted; endsPass and startsPass mark the two
    // kinds of break the comment above describes.
    const auto post = [&](std::uint32_t message, bool endsPass = false, bool startsPass = false) {
        plat::WindowMessage msg{window, message, 0, 0};
        msg.endsPass = endsPass;
        msg.startsPass = startsPass;
        queue.Post(msg);
    };
    post(plat::WM_SIZE);
    post(plat::WM_CHAR);
    post(plat::WM_KEYDOWN, true);
    post(plat::WM_CHAR);
    post(plat::WM_KEYUP, true);
    post(plat::WM_CHAR);
    post(plat::WM_ACTIVATE, false, true);
    post(plat::WM_CHAR);
    queue.PostQuit(0);
    post(plat::WM_CLOSE);

    const auto message = [](std::uint32_t msg) { return "message " + std::to_string(msg); };
    using Log = std::vector<std::string>;
    // Traced: pass 1 takes SIZE, CHAR and KEYDOWN, where endsPass stops the share; pass 2 takes
    // CHAR and KEYUP; pass 3 takes only CHAR, because ACTIVATE starts a pass; pass 4 takes
    // ACTIVATE, CHAR and CLOSE; pass 5 takes the quit; pass 6 takes nothing.
    const Log passes[] = {
        {message(plat::WM_SIZE), message(plat::WM_CHAR), message(plat::WM_KEYDOWN), "task"},
        {message(plat::WM_CHAR), message(plat::WM_KEYUP), "task"},
        {message(plat::WM_CHAR), "task"},
        {message(plat::WM_ACTIVATE), message(plat::WM_CHAR), message(plat::WM_CLOSE), "task"},
        {"task"}, // the quit
        {"task"},
    };
    for (const Log& pass : passes) {
        g_log.clear();
        // Every pass, even the one that takes the quit, reports that the loop goes on while a task
        // is still active.
        EXPECT_TRUE(Pass());
        EXPECT_EQ(g_log, pass);
    }
    EXPECT_TRUE(quitSeen);
    // The CHAR posted after the quit is never dispatched: the nine counted are the nine messages
    // posted before it, not counting the quit.
    post(plat::WM_CHAR);
    kernel.KillAllTasks();
    // One pass stops the flagged task, and the following pass finds no active task and ends the
    // loop.
    Pass();
    EXPECT_FALSE(Pass());
    EXPECT_EQ(g_dispatched.size(), 9u);
    // Unregistered so that the registration does not stay on the thread's queue for later tests.
    queue.UnregisterWindow(window);
}

// Pump reports failure on every call.
class FailingSource : public plat::IMessageSource {
public:
    bool Pump(plat::MessageQueue&) override { return false; }
};

TEST_F(Kernel, EventSourceErrorDispatchesNothing)
{
    FailingSource source;
    auto& queue = plat::MessageQueue::Thread();
    queue.SetSource(&source);
    g_dispatched.clear();
    kernel.AddTask(Make("a", 5));
    // The pass still runs its task and goes on, sets no quit and dispatches no message.
    EXPECT_TRUE(Pass());
    EXPECT_FALSE(quitSeen);
    EXPECT_EQ(g_log, std::vector<std::string>{"a"});
    EXPECT_TRUE(g_dispatched.empty());
}

// Logs on destruction, so the log shows when the object is actually deleted relative to the pass.
class Tracked : public ScriptedTask {
public:
    using ScriptedTask::ScriptedTask;
    ~Tracked() override { g_log.push_back("deleted:" + m_name); }
};

TEST_F(Kernel, RemovedTaskLivesUntilTheEndOfThePass)
{
    SmartPtr<IPTask> t = new Tracked("t", 5);
    auto after = Make("after", 6);
    after->onUpdate = [&] { g_log.push_back("after sees t pending=" + std::to_string(t->IsPending())); };
    kernel.AddTask(t);
    kernel.AddTask(after);
    // The test drops its own reference right after flagging the task, leaving the kernel's as the
    // only one, and keeps a raw pointer to check that the object is still alive.
    t->SetKill(true);
    IPTask* raw = t.Get();
    t = nullptr;
    after->onUpdate = [raw] { g_log.push_back(std::string("after sees ") + raw->GetClassName()); };
    Pass();
    // "deleted:t" comes last: the killed task is stopped and removed early in the pass, yet it is
    // deleted only after after's update has read it.
    EXPECT_EQ(g_log, (std::vector<std::string>{"stop:t", "after", "after sees t", "deleted:t"}));
}

TEST_F(Kernel, DestructorDropsEntriesWithoutStopping)
{
    {
        CPTaskManager local;
        // GetInstance reports the most recently constructed manager, and null once it is gone,
        // even though the fixture's manager still exists.
        EXPECT_EQ(CPTaskManager::GetInstance(), &local);
        local.AddTask(Make("x", 1));
    }
    EXPECT_EQ(CPTaskManager::GetInstance(), nullptr);
    IPMMObject::DeletePending();
    // An empty log after the sweep means that destroying the manager called no Stop on the task it
    // held.
    EXPECT_TRUE(g_log.empty());
}

} // namespace
