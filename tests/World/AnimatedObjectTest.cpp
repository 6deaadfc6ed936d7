// Frame-animated game objects: plays started by SetAnimation, their limits
// and reports reaching a real script, copies of animated objects; and a node
// moved by a part animation, drawn at two times.
#include "Core/PFile.h"
#include "Core/PGlobalTimer.h"
#include "Core/PMMObject.h"
#include "Core/PTaskManager.h"
#include "DataWriter.h"
#include "Platform/Window/MessageQueue.h"
#include "Render/MainCamera.h"
#include "Render/PAnimatedObject.h"
#include "Render/PAnimation.h"
#include "Render/PMaterial.h"
#include "Render/PPerspectiveCamera.h"
#include "Render/PRenderObject.h"
#include "Render/RendererFixture.h"
#include "Script/PLuaScript.h"
#include "Script/PScriptManager.h"
#include "ScriptTestSupport.h"
#include "TestSupport.h"
#include "TestSupport/GlobalsGuard.h"
#include "TestSupport/ScriptedWorld.h"
#include "World/PGameObject.h"
#include "World/PPartAnimation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

using kvtest::ScriptLog;

// Frames of one triangle each.
std::vector<kvdata::AnimationFrame> Frames(int count)
{
    // Every frame holds the same degenerate triangle, three copies of one zero vertex, so the
    // animation's length comes from the frame count alone.
    SPVertex v{};
    return std::vector<kvdata::AnimationFrame>(static_cast<std::size_t>(count), {{v, v, v}, {0, 1, 2}});
}

// Each test gets a running kernel, the world scripts loaded and the "watcher" script as a kernel
// task; it receives the animation messages the tests read back through Log.
class AnimatedObjects : public ::testing::Test, protected kvtest::ScriptedWorld {
protected:
    AnimatedObjects() { StartKernel(); }
    void SetUp() override
    {
        // The scripts load from the data's world folder; the scoped change of folder ends before
        // the watcher is looked up, and a fatal failure in loading skips the rest of the set-up.
        ActivateApp();
        {
            kvtest::ScopedChdir world(kvtest::DataDir() / "world");
            LoadScripts();
            if (HasFatalFailure()) return;
        }
        watcher = scripts->GetScript("watcher");
        ASSERT_TRUE(kernel->AddTask(watcher));
        // 100 frames of 0.01 s.
        hundred = LoadAnimation("hundred", kvdata::FrameData(24.0f, Frames(100)));
    }
    // The fixture drops its references to the watcher and the animation before StopScripts and
    // DeletePending run, so the fixture no longer holds either one when they do.
    void TearDown() override
    {
        watcher = nullptr;
        hundred = nullptr;
        StopScripts();
        IPMMObject::DeletePending();
    }

    // Writes the bytes to stream.bin in the temporary folder, the current folder through the cd
    // member, then loads them through CPFile into a new animation; a failed load is a non-fatal
    // failure and the animation is still returned.
    SmartPtr<CPAnimation> LoadAnimation(const std::string& name, const std::string& bytes)
    {
        dir.Write("stream.bin", bytes);
        CPFile file("stream.bin", false);
        EXPECT_EQ(file.Load(), S_OK);
        SmartPtr<CPAnimation> animation = new CPAnimation(name);
        EXPECT_TRUE(animation->Load(file, 1.0f));
        return animation;
    }

    // A game object carrying an animated render object in mode 2.
    SmartPtr<CPGameObject> Animated(const char* name)
    {
        // Both names share the one "hundred" animation, so a test can tell them apart only by
        // name; "run" is added first.
        SmartPtr<CPGameObject> object = new CPGameObject(name);
        SmartPtr<CPAnimatedObject> animated = new CPAnimatedObject();
        animated->SetRenderMode(RENDERMODE_ANIMATED);
        animated->AddAnimation("run", hundred);
        animated->AddAnimation("jump", hundred);
        object->SetAnimatedObject(animated);
        return object;
    }

    // Fills as the batching does at the given total time.
    static void FillAt(CPGameObject& object, double total)
    {
        // FillBuffers is called with no device or buffers; it reads only the global total time to
        // pick the frame and count wraps, so setting g_dTotalTime first is what moves the play.
        g_dTotalTime = total;
        object.GetAnimatedObject()->FillBuffers(nullptr, nullptr, 0, 0);
    }

    std::vector<std::string> Log()
    {
        // Messages reach the watcher only when the scripts run, so the log is read after a script
        // pass.
        RunScripts();
        return ScriptLog(watcher);
    }

    // Members are built in this order: the globals are guarded first, the temporary folder exists
    // before cd changes into it, and cd's scope ends before the folder is removed.
    kvtest::GlobalsGuard globals;
    kvtest::TempDir dir;
    kvtest::ScopedChdir cd{dir.Path()};
    SmartPtr<CPLuaScript> watcher;
    SmartPtr<CPAnimation> hundred;
};

TEST_F(AnimatedObjects, WithoutAStartThePlayRunsAtTwiceTheSpeedAndCountsWraps)
{
    SmartPtr<CPGameObject> object = Animated("crab");
    CPAnimatedObject& animated = *object->GetAnimatedObject();
    EXPECT_EQ(object->GetRenderable(), &animated);
    EXPECT_EQ(animated.GetOwner(), object.Get());
    EXPECT_FLOAT_EQ(animated.GetPlaybackFactor(), 2.0f);
    struct Step {
        double total;
        int frame;
        int plays;
    } steps[] = {{0.0, 0, 0}, {0.2525, 50, 0}, {0.4975, 99, 0}, {0.5075, 1, 1}, {0.75, 50, 1}, {1.0125, 2, 2}, {1.5125, 2, 2}};
    for (const Step& s : steps) {
        FillAt(*object, s.total);
        EXPECT_EQ(animated.GetCurrentFrame(), s.frame) << s.total;
        EXPECT_EQ(animated.GetPlayCount(), s.plays) << s.total;
    }
    EXPECT_FALSE(animated.IsStopped());
    EXPECT_TRUE(Log().empty()); // no receiver: nothing is posted
}

TEST_F(AnimatedObjects, APlayLimitStopsOnTheFrameBeforeTheLastAndTellsOnce)
{
    SmartPtr<CPGameObject> object = Animated("crab");
    CPAnimatedObject& animated = *object->GetAnimatedObject();
    g_dTotalTime = 10.0;
    AnimationStartParams params;
    params.name = "jump";
    params.mode = 1;
    params.receiver = watcher;
    params.timeOffset = 0.5f;
    object->SetAnimation(params, true);
    EXPECT_EQ(animated.GetCurrentAnimationName(), "jump");
    EXPECT_FLOAT_EQ(animated.GetStartTime(), 10.5f);
    EXPECT_FLOAT_EQ(animated.GetPlaybackFactor(), 1.0f);

    FillAt(*object, 10.0); // before the start: frame 0
    EXPECT_EQ(animated.GetCurrentFrame(), 0);
    FillAt(*object, 11.4);
    EXPECT_EQ(animated.GetCurrentFrame(), 90);
    FillAt(*object, 11.55); // the first wrap ends the play
    EXPECT_TRUE(animated.IsStopped());
    EXPECT_EQ(animated.GetCurrentFrame(), 98);
    EXPECT_EQ(animated.GetCurrentAnimationName(), "");
    FillAt(*object, 12.0);
    FillAt(*object, 13.0);
    EXPECT_EQ(animated.GetCurrentFrame(), 98);
    EXPECT_EQ(Log(), std::vector<std::string>{"animation_stopped(crab)"});

    // Started again: the name is no longer the current one, so even a start
    // that does not restart plays it.
    object->SetAnimation(params, false);
    EXPECT_FALSE(animated.IsStopped());
    // The new start leaves the frame at -1 until the next fill.
    EXPECT_EQ(animated.GetCurrentFrame(), -1);
}

// From frame 30 at factor 1, the fills at 0.9 s and 2.35 s wrap, frames 120 and 265, so the count
// is 2. The fills cover three plays, the first and one after each wrap, and the log expects one
// report for each.
TEST_F(AnimatedObjects, TheReportComesOncePerPlay)
{
    SmartPtr<CPGameObject> object = Animated("crab");
    CPAnimatedObject& animated = *object->GetAnimatedObject();
    g_dTotalTime = 0.0;
    AnimationStartParams params;
    params.name = "run";
    params.receiver = watcher;
    params.startFrame = 30;
    object->SetAnimation(params, true);
    for (double total : {0.1, 0.2, 0.35, 0.5, 0.9, 1.05, 1.5, 2.35, 2.4})
        FillAt(*object, total);
    EXPECT_EQ(animated.GetPlayCount(), 2);
    EXPECT_FALSE(animated.IsStopped()); // mode 0 plays for ever
    EXPECT_EQ(Log(), (std::vector<std::string>{"animation_report(crab)", "animation_report(crab)",
                                               "animation_report(crab)"}));

    // The fill that stops a play still reports the frame it reached.
    params.mode = 1;
    params.startFrame = 0;
    g_dTotalTime = 0.0;
    object->SetAnimation(params, true);
    FillAt(*object, 0.5);
    FillAt(*object, 1.05);
    EXPECT_TRUE(animated.IsStopped());
    const auto log = Log();
    EXPECT_EQ(std::vector<std::string>(log.begin() + 3, log.end()),
              (std::vector<std::string>{"animation_report(crab)", "animation_stopped(crab)",
                                        "animation_report(crab)"}));
}

// The root has no animated object, but SetAnimation on it still reaches the legs and, through the
// legs, the tail.
TEST_F(AnimatedObjects, SetAnimationKeepsTheCurrentPlayUnlessRestartedAndReachesEveryChild)
{
    SmartPtr<CPGameObject> root = new CPGameObject("root"); // not animated itself
    SmartPtr<CPGameObject> legs = Animated("legs");
    SmartPtr<CPGameObject> tail = Animated("tail");
    root->AddChild(legs);
    legs->AddChild(tail);
    CPAnimatedObject& animated = *tail->GetAnimatedObject();

    g_dTotalTime = 3.0;
    AnimationStartParams run;
    run.name = "run";
    run.speed = 0.5f;
    run.mode = 2;
    run.startFrame = 7;
    // Without a restart the start time stays at its default 0, because "run" is already current.
    root->SetAnimation(run, false); // "run" is current already since it was added first
    EXPECT_FLOAT_EQ(animated.GetStartTime(), 0.0f);
    root->SetAnimation(run, true);
    EXPECT_FLOAT_EQ(animated.GetStartTime(), 3.0f);
    EXPECT_FLOAT_EQ(legs->GetAnimatedObject()->GetStartTime(), 3.0f);
    EXPECT_FLOAT_EQ(animated.GetPlaybackFactor(), 0.5f);
    // At factor 0.5, 0.2 s after the start counts as 0.1 s, which is 10 frames of 0.01 s; the test
    // expects frame 10.
    FillAt(*tail, 3.2);
    EXPECT_EQ(animated.GetCurrentFrame(), 10);

    g_dTotalTime = 4.0;
    root->SetAnimation(run, false);
    EXPECT_FLOAT_EQ(animated.GetStartTime(), 3.0f);
    EXPECT_EQ(animated.GetCurrentFrame(), 10);

    AnimationStartParams unknown;
    unknown.name = "swim";
    // An unknown name changes nothing: the current name and the start time stay.
    root->SetAnimation(unknown, true);
    EXPECT_EQ(animated.GetCurrentAnimationName(), "run");
    EXPECT_FLOAT_EQ(animated.GetStartTime(), 3.0f);

    AnimationStartParams jump;
    jump.name = "jump";
    // A name that differs from the current one starts without the restart flag, with the start
    // time taken from the total time, 4.
    root->SetAnimation(jump, false);
    EXPECT_EQ(animated.GetCurrentAnimationName(), "jump");
    EXPECT_FLOAT_EQ(animated.GetStartTime(), 4.0f);
}

// The copy gets its own animated object with the prototype's play, scale, speed, mode and
// animation list, and its own clones of the vertex effects. The playback factor starts at the
// default 2 even though the play was started at speed 4.
TEST_F(AnimatedObjects, ACopyPlaysOnAsItsPrototypeOnItsOwnObject)
{
    SmartPtr<CPGameObject> prototype = Animated("crab");
    CPAnimatedObject& source = *prototype->GetAnimatedObject();
    source.SetScale(3.0f);
    source.SetSpeed(1.5f);
    source.VertexEffects().push_back(CreateVertexEffect("movingtex", {"1", "0"}));
    source.SetHasVertexEffects(true);
    AnimationStartParams params;
    params.name = "jump";
    params.speed = 4.0f;
    params.mode = 3;
    params.receiver = watcher;
    g_dTotalTime = 1.0;
    prototype->SetAnimation(params, true);
    FillAt(*prototype, 1.05);
    SmartPtr<CPMaterial> override = new CPMaterial(20, nullptr, nullptr);
    prototype->SetMaterialOverride(override);
    prototype->SetPosition(D3DXVECTOR3(4, 5, 6));

    SmartPtr<CPGameObject> copy = new CPGameObject("copy");
    copy->CopyFrom(prototype);
    CPAnimatedObject* animated = copy->GetAnimatedObject();
    ASSERT_NE(animated, nullptr);
    EXPECT_NE(animated, &source);
    EXPECT_EQ(copy->GetRenderKind(), RENDERKIND_ANIMATED);
    EXPECT_EQ(animated->GetOwner(), copy.Get());
    EXPECT_EQ(animated->GetCurrentAnimation(), hundred.Get());
    EXPECT_EQ(animated->GetCurrentAnimationName(), "jump");
    EXPECT_EQ(animated->GetCurrentFrame(), source.GetCurrentFrame());
    EXPECT_FLOAT_EQ(animated->GetStartTime(), 1.0f);
    EXPECT_EQ(animated->GetRenderMode(), RENDERMODE_ANIMATED);
    EXPECT_FLOAT_EQ(animated->GetScale(), 3.0f);
    EXPECT_FLOAT_EQ(animated->GetSpeed(), 1.5f);
    EXPECT_FLOAT_EQ(animated->GetPlaybackFactor(), 2.0f); // not copied
    ASSERT_EQ(animated->VertexEffects().size(), 1u);
    EXPECT_NE(animated->VertexEffects()[0].get(), source.VertexEffects()[0].get());
    EXPECT_EQ(animated->FindAnimation("run"), hundred);
    // _42 is the y translation of the row-vector world matrix; it holds the position 5 that the
    // copy has through CopyFrom.
    EXPECT_EQ(animated->GetWorldMatrix()._42, 5.0f); // the copy's own transform

    // The material override reaches the copy's render object only when ApplyMaterial runs, and the
    // prototype's object never gets it.
    EXPECT_EQ(animated->GetMaterial(), nullptr);
    copy->ApplyMaterial();
    EXPECT_EQ(animated->GetMaterial(), override);
    EXPECT_EQ(source.GetMaterial(), nullptr);
}

// ---------------------------------------------------------------------------
// Drawn

class PartAnimationDrawn : public kvtest::RendererFixture {
protected:
    // The global MainCamera is cleared before the base fixture's teardown runs.
    void TearDown() override
    {
        MainCamera = nullptr;
        RendererFixture::TearDown();
    }
};

TEST_F(PartAnimationDrawn, ANodeMovedByItsTrackAtTwoTimes)
{
    m_dir->Write("Data/Effects/vcolor.fx", kvtest::kVertexColourEffect);
    ASSERT_TRUE(StartRenderer());
    SmartPtr<CPPerspectiveCamera> camera = kvtest::LookAt(D3DXVECTOR3(0, -10, 0), D3DXVECTOR3(0, 0, 0));

    // A body with an arm: a bar from the pivot along +x, swung about y.
    SmartPtr<CPGameObject> body = new CPGameObject("body");
    SmartPtr<CPGameObject> arm = new CPGameObject("arm");
    body->AddChild(arm);
    SmartPtr<CPRenderObject> bar = new CPRenderObject(nullptr);
    auto vertex = [](float x, float z) {
        SPVertex v{};
        v.x = x, v.z = z, v.diffuse = 0xFFFFFF00;
        return v;
    };
    bar->Vertices() = {vertex(0, -0.3f), vertex(3, -0.3f), vertex(0, 0.3f), vertex(3, 0.3f)};
    bar->Indices() = {0, 1, 2, 2, 1, 3};
    bar->SetMaterial(m_materials->GetMaterial(16, "vcolor.fx", {}));
    arm->SetRenderObject(bar);

    std::vector<D3DXMATRIX> keys(3);
    D3DXMatrixIdentity(&keys[0]);
    // RotationY by a quarter turn maps +x to -z, so the key turns the bar from the pivot downward.
    D3DXMatrixRotationY(&keys[1], 1.5707964f); // the bar points down (-z) on the screen
    keys[2] = keys[0];
    SmartPtr<CPPartAnimation> swing = new CPPartAnimation();
    // Three keys of one second each, the third equal to the first; the arm is the target, so the
    // keys move the arm's node.
    swing->SetKeys(keys, {1.0f, 1.0f, 1.0f});
    swing->SetTarget(arm.Get());
    body->AddPartAnimation("idle", swing);
    body->UpdateTransform();
    body->Activate(100);

    // Pixels per world unit at the pivot's distance 10: 60 rows, half the 120-row screen, spread
    // over 10·tan 30° ≈ 5.77 units, about 10.4.
    const float scale = 60.0f / (10.0f * std::tan(0.5235988f));
    std::vector<std::uint32_t> shots[2];
    for (int i = 0; i < 2; ++i) {
        // The first pass has no time step, so the track shows key 0 and the bar lies along +x. The
        // second pass moves one second on to key 1, so the bar points down.
        g_fDeltaTime = i == 0 ? 0.0f : 1.0f;
        bool quit = false;
        kernel->RunPass(quit); // the track's update, before the frame
        ++g_nFrameNumber;
        m_render->GetMainRenderBlock()->AddObjectTree(body.Get());
        m_render->Update();
        shots[i] = Screenshot("part_animation_" + std::to_string(i) + ".png");
    }
    body->Deactivate();
    bool quit = false;
    kernel->RunPass(quit); // the kernel lets the stopped track go
    // x grows to the left on screen; -z is down.
    const int alongX = int(80 - 2.0f * scale), belowPivot = int(60 + 2.0f * scale);
    EXPECT_TRUE(kvtest::ColorNear(At(shots[0], alongX, 60), 0xFFFFFF00));
    // Masking off the alpha byte checks that the pixel is black, so the bar is absent there.
    EXPECT_EQ(At(shots[0], 80, belowPivot) & 0xFFFFFF, 0u);
    EXPECT_TRUE(kvtest::ColorNear(At(shots[1], 80, belowPivot), 0xFFFFFF00));
    EXPECT_EQ(At(shots[1], alongX, 60) & 0xFFFFFF, 0u);
}

} // namespace
