// Part animations: key stepping against the frame delta, the pose handed to
// the target, tracks on game objects and their copies, and the reader of
// part-animation files, with damaged files.
#include "Core/PGlobalTimer.h"
#include "Core/PMMObject.h"
#include "Core/PTaskManager.h"
#include "DataWriter.h"
#include "Platform/Window/MessageQueue.h"
#include "TestSupport.h"
#include "TestSupport/WatchdogSupport.h"
#include "World/Limits.h"
#include "TestSupport/GlobalsGuard.h"
#include "World/PGameObject.h"
#include "World/PPartAnimation.h"
#include "World/PRenderObjectLoader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <numeric>
#include <string>
#include <vector>

namespace {

using kvtest::Le32;
using kvtest::LeFloat;

// Keys built from these matrices differ only in _41, so each pose check reads x alone.
D3DXMATRIX Moved(float x)
{
    D3DXMATRIX m;
    D3DXMatrixTranslation(&m, x, 0, 0);
    return m;
}

// Counts the ends a track reports.
class Target : public CPGameObject {
public:
    Target() : CPGameObject("target") {}
    // Every end or wrap a track reports to its target adds one to the count.
    void OnAnimationEnd() override { ++ends; }
    int ends = 0;
};

class PartAnimations : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Each test starts with the application marked active and this thread's message queue
        // empty.
        g_bAppActive = true;
        plat::MessageQueue::Thread().Clear();
    }
    void TearDown() override
    {
        IPMMObject::DeletePending();
    }

    // Keys at x = 0, 10, 20, ... with the given durations.
    static SmartPtr<CPPartAnimation> Track(const std::vector<float>& durations, bool loop)
    {
        std::vector<D3DXMATRIX> keys;
        for (std::size_t i = 0; i < durations.size(); ++i)
            keys.push_back(Moved(10.0f * float(i)));
        SmartPtr<CPPartAnimation> track = new CPPartAnimation();
        track->SetKeys(keys, durations);
        track->SetLoop(loop);
        return track;
    }

    static void Step(CPPartAnimation& track, float delta)
    {
        // Update reads its time step from g_fDeltaTime, so the global is set before each call.
        g_fDeltaTime = delta;
        track.Update();
    }

    // The guard restores the globals, the delta time among them, that these tests change.
    kvtest::GlobalsGuard m_globals;
};

// Traced for four keys of 1 s and a delta of 2.5: key 0 takes 2.5, passes 1 to key 1 with 1.5,
// passes again to key 2 with 0.5. Key 2, the one before the last, is the end, so a track that does
// not loop stops there, while a loop goes back to key 0 keeping 0.5. A key time equal to its
// duration does not advance. With two keys the end is key 1, and with one key it is key 0 itself.
TEST_F(PartAnimations, KeysStepWrapAndEndInsideTheirVectors)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* what;
        std::vector<float> durations;
        bool loop;
        float delta;
        int key;
        float time;
        int ends;
        bool stopped;
    } cases[] = {
        {"inside the first key", {1, 1, 1, 1}, false, 0.5f, 0, 0.5f, 0, false},
        {"exactly the duration stays", {1, 1, 1, 1}, false, 1.0f, 0, 1.0f, 0, false},
        {"several keys in one update", {1, 1, 1, 1}, false, 1.5f, 1, 0.5f, 0, false},
        {"the end is the key before the last", {1, 1, 1, 1}, false, 2.5f, 2, 0.5f, 1, true},
        {"a loop goes back to key 0", {1, 1, 1, 1}, true, 2.5f, 0, 0.5f, 1, false},
        {"a loop wraps twice in one update", {1, 1, 1, 1}, true, 4.5f, 0, 0.5f, 2, false},
        {"two keys end on the last", {1, 1}, false, 5.0f, 1, 4.0f, 1, true},
        {"two keys loop", {1, 1}, true, 2.5f, 0, 0.5f, 2, false},
        {"one key loops on itself", {1}, true, 2.5f, 0, 0.5f, 2, false},
        {"one key ends at once", {1}, false, 2.5f, 0, 1.5f, 1, true},
        {"no keys do nothing", {}, true, 2.5f, 0, 0.0f, 0, false},
        {"zero durations wrap once per update", {0, 0, 0, 0}, true, 0.1f, 0, 0.1f, 1, false},
        {"negative and NaN durations read as 0", {-1, nan, 1, 1}, true, 0.5f, 0, 0.5f, 1, false},
    };
    // Each case gets a fresh target and track, so end counts and key state never carry over.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SmartPtr<Target> target = new Target();
        SmartPtr<CPPartAnimation> track = Track(c.durations, c.loop);
        track->SetTarget(target.Get());
        ASSERT_TRUE(track->Start());
        Step(*track, c.delta);
        EXPECT_EQ(track->GetCurrentKey(), c.key);
        EXPECT_NEAR(track->GetKeyTime(), c.time, 1e-5f);
        EXPECT_EQ(target->ends, c.ends);
        EXPECT_EQ(track->IsKilled(), c.stopped);
    }
}

// The track's matrices become arm's local matrix, blended between the current key and the next by
// the share of the key's time used.
TEST_F(PartAnimations, ThePoseBlendsTheKeysAndStopsAtTheLastOne)
{
    SmartPtr<CPGameObject> parent = new CPGameObject("parent");
    SmartPtr<CPGameObject> arm = new CPGameObject("arm");
    SmartPtr<CPGameObject> hand = new CPGameObject("hand");
    parent->AddChild(arm);
    arm->AddChild(hand);
    hand->SetPosition(D3DXVECTOR3(0, 1, 0));
    parent->SetPosition(D3DXVECTOR3(0, 0, 100));
    // UpdateTransform carries the local matrices down the tree into world matrices.
    parent->UpdateTransform();

    // The third key is short: the update that ends the track leaves more
    // time than it lasts, and the pose must not run past the last key.
    SmartPtr<CPPartAnimation> track = Track({1, 1, 0.25f, 1}, false);
    track->SetTarget(arm.Get());
    ASSERT_TRUE(track->Start());
    // 0.25 s into key 0 of 1 s blends a quarter of the way from x = 0 to x = 10, which is 2.5.
    Step(*track, 0.25f);
    EXPECT_NEAR(arm->GetLocalMatrix()._41, 2.5f, 1e-5f);
    // hand inherits arm's x of 2.5, its own y of 1 and the parent's z of 100.
    EXPECT_NEAR(hand->GetWorldMatrix()._41, 2.5f, 1e-5f); // the children follow
    EXPECT_NEAR(hand->GetWorldMatrix()._42, 1.0f, 1e-5f);
    EXPECT_NEAR(hand->GetWorldMatrix()._43, 100.0f, 1e-5f);

    // 2.5 s in all passes keys 0 and 1 and leaves 0.5 s in key 2 of 0.25 s; the blend share of 2
    // would put x at 40, but it is held at the next key, x = 30.
    Step(*track, 2.25f); // to key 2 with 0.5 s left of its 0.25 s
    EXPECT_EQ(track->GetCurrentKey(), 2);
    EXPECT_NEAR(arm->GetLocalMatrix()._41, 30.0f, 1e-5f);

    // The parent moving later keeps the pose.
    parent->SetPosition(D3DXVECTOR3(5, 0, 0));
    parent->UpdateTransform();
    // The pose stays in the local matrix, so moving the parent to x = 5 puts arm and hand at 5 +
    // 30 = 35.
    EXPECT_NEAR(arm->GetWorldMatrix()._41, 35.0f, 1e-5f);
    EXPECT_NEAR(hand->GetWorldMatrix()._41, 35.0f, 1e-5f);

    // Started again after its end, the track ends on its last key.
    ASSERT_TRUE(track->Start());
    // After the restart one step of 1 s leaves the track on key 3, killed again, with the pose
    // still at x = 30.
    Step(*track, 1.0f);
    EXPECT_EQ(track->GetCurrentKey(), 3);
    EXPECT_TRUE(track->IsKilled());
    EXPECT_NEAR(arm->GetLocalMatrix()._41, 30.0f, 1e-5f);
}

TEST_F(PartAnimations, ATrackWithoutATargetOrWhoseTargetIsGoneTouchesNothing)
{
    SmartPtr<CPPartAnimation> track = Track({1, 1, 1}, true);
    ASSERT_TRUE(track->Start());
    // Three keys of 1 s end on key 1, so 2.5 s runs key 0, key 1 and back to key 0 with 0.5 s
    // left.
    Step(*track, 2.5f); // wraps without anyone to tell
    EXPECT_EQ(track->GetCurrentKey(), 0);

    {
        SmartPtr<CPGameObject> owner = new CPGameObject("owner");
        track->SetTarget(owner.Get());
        // The owner holds the track; once DeletePending frees the owner, the track's target is
        // null and stepping again touches no freed object.
        owner->AddPartAnimation("idle", track);
    }
    IPMMObject::DeletePending();
    EXPECT_EQ(track->GetTarget(), nullptr);
    Step(*track, 2.5f);
}

TEST_F(PartAnimations, TheIdleTrackLoopsAndRunsWhileTheObjectIsActive)
{
    CPTaskManager kernel;
    bool quit = false;
    SmartPtr<CPGameObject> object = new CPGameObject("door");
    SmartPtr<CPPartAnimation> idle = Track({1, 1, 1, 1}, false);
    SmartPtr<CPPartAnimation> open = Track({1, 1, 1}, false);
    idle->SetTarget(object.Get());
    object->AddPartAnimation("open", open);
    // Adding only "open" gives the object part animations but no current one; the name "idle" is
    // what makes a track current.
    EXPECT_TRUE(object->HasPartAnimations());
    EXPECT_FALSE(object->IsTreeDrawn());
    EXPECT_EQ(object->GetCurrentPartAnimation(), nullptr);
    object->AddPartAnimation("idle", idle);
    EXPECT_EQ(object->GetCurrentPartAnimation(), idle.Get());
    // Adding under "idle" sets looping even though the track was built not to loop, while "open"
    // stays as built.
    EXPECT_TRUE(idle->IsLooping());
    EXPECT_FALSE(open->IsLooping());

    object->Activate(700);
    EXPECT_TRUE(idle->IsRunning());
    // Activating runs the idle track at the object's priority of 700 and leaves the other tracks
    // stopped.
    EXPECT_EQ(idle->GetPriority(), 700);
    EXPECT_FALSE(open->IsRunning());
    g_fDeltaTime = 0.5f;
    kernel.RunPass(quit);
    // One pass of 0.5 s moves the object halfway from key 0 to key 1, x = 5.
    EXPECT_NEAR(object->GetLocalMatrix()._41, 5.0f, 1e-5f);

    object->Deactivate();
    EXPECT_FALSE(idle->IsRunning());
    kernel.RunPass(quit);
    // After deactivating, a pass leaves the pose where it was.
    EXPECT_NEAR(object->GetLocalMatrix()._41, 5.0f, 1e-5f);
}

TEST_F(PartAnimations, ACopyGetsFreshTracksThatMoveTheCopy)
{
    CPTaskManager kernel;
    bool quit = false;
    SmartPtr<CPGameObject> prototype = new CPGameObject("turret");
    SmartPtr<CPPartAnimation> idle = Track({1, 1, 1, 1}, true);
    idle->SetTarget(prototype.Get());
    prototype->AddPartAnimation("idle", idle);
    prototype->AddPartAnimation("fire", Track({1, 1, 1}, false));

    SmartPtr<CPGameObject> copy = new CPGameObject("copy");
    // CopyFrom gives the copy its own track objects aimed at the copy, keeping looping and key
    // durations.
    copy->CopyFrom(prototype);
    CPPartAnimation* copied = copy->GetCurrentPartAnimation();
    ASSERT_NE(copied, nullptr);
    EXPECT_NE(copied, idle.Get());
    EXPECT_EQ(copied->GetTarget(), copy.Get());
    EXPECT_TRUE(copied->IsLooping());
    EXPECT_EQ(copied->GetKeyDurations().size(), 4u);
    ASSERT_TRUE(copy->GetPartAnimation("fire"));
    EXPECT_EQ(copy->GetPartAnimation("fire")->GetTarget(), copy.Get());

    copy->Activate(100);
    g_fDeltaTime = 1.5f;
    kernel.RunPass(quit);
    // 1.5 s passes key 0 and goes halfway into key 1, x = 10 + 5 = 15, while the prototype's own
    // track never ran and stays at 0.
    EXPECT_NEAR(copy->GetLocalMatrix()._41, 15.0f, 1e-5f);
    EXPECT_NEAR(prototype->GetLocalMatrix()._41, 0.0f, 1e-5f);
    // The copy stops before the kernel is destroyed at the end of the test.
    copy->Deactivate();
}

// Tracks of 60 keys a second played through one frame of 3 s and through
// 180 frames of 1/60 s, both after the same start 2.5 keys in. A loop lands
// on the same key at the same key time either way; the small frames tell the
// target of every wrap, the long frame, which passes the bound on its steps,
// once. A track that does not loop ends in the long frame, telling once, and
// keeps the time past its end as its key time.
TEST_F(PartAnimations, ALongFrameLandsWhereSmallFramesDo)
{
    // Each key lasts a sixtieth of a second, so the 3 s frame spans 180 keys.
    const float key = 1.0f / 60;
    const std::vector<float> even(10, key);                                   // a loop of 8 keys
    const std::vector<float> many(102, key);                                  // of 100 keys
    const std::vector<float> mixed{key, 2 * key, key / 2, 3 * key, key, key}; // of 4 keys, 6.5 long
    struct Case {
        const char* what;
        const std::vector<float>& durations;
        bool loop;
        // Expected wraps are the keys played divided by the keys in a loop: (2.5 + 180) / 8 gives
        // 22, / 100 gives 1 and / 6.5 gives 28, counting whole loops only.
        int wraps; // of the small frames
    } cases[] = {
        {"a loop of 8 keys", even, true, 22},
        {"a loop of 100 keys", many, true, 1},
        {"a loop of keys of mixed lengths", mixed, true, 28},
        {"8 keys that do not loop", even, false, 1},
        {"keys of mixed lengths that do not loop", mixed, false, 1},
    };
    const float start = 2.5f * key, total = start + 3.0f;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SmartPtr<Target> longTarget = new Target(), smallTarget = new Target();
        SmartPtr<CPPartAnimation> longFrame = Track(c.durations, c.loop),
                                  smallFrames = Track(c.durations, c.loop);
        longFrame->SetTarget(longTarget.Get());
        smallFrames->SetTarget(smallTarget.Get());
        ASSERT_TRUE(longFrame->Start());
        ASSERT_TRUE(smallFrames->Start());
        Step(*longFrame, start);
        Step(*smallFrames, start);
        EXPECT_NE(longFrame->GetCurrentKey(), 0);

        Step(*longFrame, 3.0f);
        // The small frames stop stepping once a track that does not loop has been killed.
        for (int frame = 0; frame < 180 && !smallFrames->IsKilled(); ++frame)
            Step(*smallFrames, key);
        EXPECT_EQ(longFrame->GetCurrentKey(), smallFrames->GetCurrentKey());
        EXPECT_EQ(longTarget->ends, 1);
        EXPECT_EQ(smallTarget->ends, c.wraps);
        EXPECT_EQ(longFrame->IsKilled(), !c.loop);
        EXPECT_EQ(smallFrames->IsKilled(), !c.loop);
        if (c.loop) {
            EXPECT_NEAR(longFrame->GetKeyTime(), smallFrames->GetKeyTime(), 1e-4f);
        } else {
            // The durations before the end key, the one before the last, are summed; whatever
            // remains of the total stays as the end key's time.
            const float toEnd = std::accumulate(c.durations.begin(), c.durations.end() - 2, 0.0f);
            EXPECT_EQ(longFrame->GetCurrentKey(), int(c.durations.size()) - 2);
            EXPECT_NEAR(longFrame->GetKeyTime(), total - toEnd, 1e-4f);
        }
    }
}

// ---------------------------------------------------------------------------
// Part-animation files

class PartAnimationFiles : public ::testing::Test {
protected:
    void TearDown() override { IPMMObject::DeletePending(); }

    // Each load fills a fresh table, so results never mix between files.
    PartAnimationTable Load(const std::string& name)
    {
        PartAnimationTable table;
        m_loader.LoadPartAnimations(name, table);
        return table;
    }
    void Write(const std::string& name, const std::string& bytes)
    {
        // The loader looks only inside Data/Animations, so test files are written there.
        m_dir.Write("Data/Animations/" + name, bytes);
    }

    kvtest::TempDir m_dir;
    // Declared after m_dir, so the temporary folder exists before the working directory moves into
    // it.
    kvtest::ScopedChdir m_cd{m_dir.Path()};
    CPRenderObjectLoader m_loader;
};

// The layout is a track count, a name length, the name bytes and a key count, then per key a
// duration and twelve floats, 52 bytes in all.
TEST_F(PartAnimationFiles, TheTwelveFloatsFillTheColumnsInFileOrder)
{
    // One track "Arm" of one key lasting 0.5 s, the floats 1 to 12.
    std::string bytes = Le32(1) + Le32(3) + "Arm" + Le32(1) + LeFloat(0.5f);
    for (int i = 1; i <= 12; ++i)
        bytes += LeFloat(float(i));
    Write("literal.anm", bytes);

    const PartAnimationTable table = Load("literal.anm");
    ASSERT_EQ(table.size(), 1u);
    // Track names are stored in lower case, so "Arm" is found as "arm".
    ASSERT_TRUE(table.count("arm"));
    const CPPartAnimation& track = *table.at("arm");
    EXPECT_EQ(track.GetKeyDurations(), std::vector<float>{0.5f});
    ASSERT_EQ(track.GetKeyMatrices().size(), 1u);
    const D3DXMATRIX& m = track.GetKeyMatrices()[0];
    // Floats 1 to 4 fill column 0 down its rows, 5 to 8 column 1 and 9 to 12 column 2, while
    // column 3 is completed as 0, 0, 0, 1.
    const D3DXMATRIX expected(1, 5, 9, 0, 2, 6, 10, 0, 3, 7, 11, 0, 4, 8, 12, 1);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_EQ(m.m[r][c], expected.m[r][c]) << r << "," << c;
    // A loaded track has no target until one is set.
    EXPECT_EQ(track.GetTarget(), nullptr);
}

TEST_F(PartAnimationFiles, TracksByPartNameTheLaterWinning)
{
    D3DXMATRIX turn;
    D3DXMatrixRotationZ(&turn, 0.5f);
    turn._41 = 2;
    Write("Two.anm", kvdata::PartAnimationFile({{"Door", {{0.25f, turn}, {0.5f, Moved(1)}}},
                                                 {"wheel", {}},
                                                 {"DOOR", {{1.0f, Moved(3)}}}}));
    Write("empty.anm", kvdata::PartAnimationFile({}));

    const PartAnimationTable table = Load("two.anm");
    // "Door" and "DOOR" share the lower-case key, so the later one replaces the earlier, and a
    // track with no keys such as "wheel" is still added.
    ASSERT_EQ(table.size(), 2u);
    EXPECT_EQ(table.at("door")->GetKeyDurations(), std::vector<float>{1.0f});
    EXPECT_EQ(table.at("door")->GetKeyMatrices()[0]._41, 3.0f);
    EXPECT_TRUE(table.at("wheel")->GetKeyMatrices().empty());
    EXPECT_TRUE(Load("empty.anm").empty());

    // The writer's matrices come back element for element.
    const PartAnimationTable first = [&] {
        Write("one.anm", kvdata::PartAnimationFile({{"door", {{0.25f, turn}}}}));
        return Load("one.anm");
    }();
    const D3DXMATRIX& back = first.at("door")->GetKeyMatrices()[0];
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_EQ(back.m[r][c], turn.m[r][c]);
}

// Missing files and names that climb out of or bypass Data/Animations add nothing, and an entry
// already in the table survives.
TEST_F(PartAnimationFiles, MissingFilesAndNamesOutsideTheFolderAddNothing)
{
    m_dir.Write("Data/secret.anm", kvdata::PartAnimationFile({{"arm", {{1.0f, Moved(1)}}}}));
    PartAnimationTable table;
    table["kept"] = new CPPartAnimation();
    for (const char* name : {"missing.anm", "..\\secret.anm", "../secret.anm", "\\Data\\secret.anm", "C:secret.anm", ""})
        m_loader.LoadPartAnimations(name, table);
    EXPECT_EQ(table.size(), 1u);
    EXPECT_TRUE(table.count("kept"));
}

TEST_F(PartAnimationFiles, DamagedFilesKeepTheCompleteTracksBeforeTheFault)
{
    const std::string whole = kvdata::PartAnimationFile(
        {{"arm", {{0.25f, Moved(1)}, {0.25f, Moved(2)}}}, {"leg", {{0.5f, Moved(3)}}}});
    // The arm track takes 4 + 4 + 3 + 4 + 2 * 52 = 119 bytes after the 4-byte track count; it
    // counts only once all of them are present.
    const std::size_t firstTrack = 4 + 4 + 3 + 4 + 2 * 52;
    // Every cut short of the whole file leaves leg incomplete, so at most arm is kept.
    for (std::size_t size = 0; size < whole.size(); ++size) {
        SCOPED_TRACE(size);
        Write("cut.anm", whole.substr(0, size));
        const PartAnimationTable table = Load("cut.anm");
        EXPECT_EQ(table.size(), size >= firstTrack ? 1u : 0u);
        if (!table.empty()) {
            EXPECT_EQ(table.at("arm")->GetKeyMatrices().size(), 2u);
        }
    }

    // Counts far beyond the bytes end the file before anything is sized.
    const std::string arm = whole.substr(4, firstTrack - 4);
    // A claim of 0x7FFFFFFF tracks followed by only one still yields that one track.
    Write("tracks.anm", Le32(0x7FFFFFFF) + arm);
    EXPECT_EQ(Load("tracks.anm").size(), 1u);
    // 11 skips leg's name length, name and key count, so one real key follows a claimed
    // 0x7FFFFFFF; leg is dropped and arm kept.
    Write("keys.anm", Le32(2) + arm + Le32(3) + "leg" + Le32(0x7FFFFFFF) + whole.substr(firstTrack + 11, 52));
    EXPECT_EQ(Load("keys.anm").size(), 1u);
    // A name longer than the bytes left ends the file with no track.
    Write("name.anm", Le32(1) + Le32(0x7FFFFFF0) + "arm");
    EXPECT_TRUE(Load("name.anm").empty());
}

TEST_F(PartAnimationFiles, TheDemoIdleTrackSwingsTheArmAndLoopsBeforeItsLastKey)
{
    m_dir.Write("Data/Animations/showcase_idle.anm",
                kvtest::ReadWholeFile(kvtest::DataDir() / "../../demo/Data/Animations/showcase_idle.anm"));
    const PartAnimationTable table = Load("showcase_idle.anm");
    ASSERT_EQ(table.size(), 1u);
    const CPPartAnimation& arm = *table.at("arm");
    ASSERT_EQ(arm.GetKeyMatrices().size(), 6u);
    const float angles[] = {0, 30, 0, -30, 0, 0};
    for (std::size_t i = 0; i < 6; ++i) {
        const D3DXMATRIX& m = arm.GetKeyMatrices()[i];
        // The swing angle in degrees is read from the rotation terms _12 and _11 of each key.
        EXPECT_NEAR(std::atan2(m._12, m._11) * 180.0f / 3.14159265f, angles[i], 1e-3f) << i;
        EXPECT_EQ(arm.GetKeyDurations()[i], 0.25f);
        EXPECT_EQ(m._44, 1.0f);
    }
}

// Keys that ask for endless stepping: an ".anm" written with integers where
// the durations belong (the bits of 1 read as 1.4e-45 s), keys of a
// microsecond, and frames of an enormous tempo. Every update steps at most
// MAX_PART_ANIMATION_STEPS keys one by one; past them it takes the frame's
// time at once, skipping whole loops and telling of them once, and lands
// inside a key. A real track through a long frame keeps its steps and its
// remainder.
TEST_F(PartAnimationFiles, KeysTooShortOrFramesTooLongStepABoundedNumberOfKeys)
{
    // Count 1, name "idle" of 4 bytes and 3 keys, then 13 words of integer 1 per key: one where
    // the duration belongs and twelve for the matrix.
    std::string integers = Le32(1) + Le32(4) + "idle" + Le32(3);
    for (int key = 0; key < 3; ++key)
        for (int i = 0; i < 13; ++i)
            integers += Le32(1); // a duration of 1.4e-45 s, and the matrix
    Write("integers.anm", integers);
    auto threeKeys = [](float duration) {
        return kvdata::PartAnimationFile(
            {{"idle", {{duration, Moved(0)}, {duration, Moved(1)}, {duration, Moved(2)}}}});
    };
    Write("micro.anm", threeKeys(1e-6f));
    Write("real.anm", threeKeys(0.1f));

    struct Case {
        const char* what;
        const char* file;
        float delta;
        int ends;
    } cases[] = {
        {"integers where the durations belong", "integers.anm", 1.0f / 60, 1},
        {"keys of a microsecond", "micro.anm", 1.0f / 60, 1},
        {"a frame of 100 s", "real.anm", 100.0f, 1},
        {"a frame at tempo 1e30", "real.anm", 1e28f, 1},
        {"an endless frame", "real.anm", std::numeric_limits<float>::infinity(), 1},
        // A wrap every key of 0.1 s: ten ends, 0.03 s left each frame.
        {"a frame of 1.03 s over keys of 0.1 s", "real.anm", 1.03f, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const PartAnimationTable table = Load(c.file);
        ASSERT_EQ(table.size(), 1u);
        SmartPtr<CPPartAnimation> track = table.at("idle");
        SmartPtr<Target> target = new Target();
        track->SetTarget(target.Get());
        // Every case loops, so only the bound on stepping ends an update.
        track->SetLoop(true);
        ASSERT_TRUE(track->Start());
        // A second frame checks that the track stays usable after a bounded update.
        for (int frame = 0; frame < 2; ++frame) {
            target->ends = 0;
            g_fDeltaTime = c.delta;
            {
                // Each Update runs inside a kvtest::Watchdog named for the case, so that stepping
                // which never ends shows up as a failure rather than a hang.
                kvtest::Watchdog watchdog(c.what);
                track->Update();
            }
            EXPECT_EQ(target->ends, c.ends);
            EXPECT_EQ(track->GetCurrentKey(), 0);
            EXPECT_GE(track->GetKeyTime(), 0.0f);
            EXPECT_LE(track->GetKeyTime(), track->GetKeyDurations()[0]);
            if (c.ends > 1) {
                // With three keys the loop is key 0 alone, 0.1 s: 1.03 s gives ten wraps with 0.03
                // s left, and the next frame gives 0.03 + 1.03 = 1.06, ten wraps and 0.06 s.
                EXPECT_NEAR(track->GetKeyTime(), 0.03f + 0.03f * float(frame), 1e-4f);
            }
        }
        // The target is cleared before the local Target is released at the end of the iteration.
        track->SetTarget(nullptr);
    }
}

} // namespace
