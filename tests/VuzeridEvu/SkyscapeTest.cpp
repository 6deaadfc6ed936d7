#include "CloudTestSupport.h"
#include "SkyTestSupport.h"

#include "Platform/System/System.h"
#include "Render/PRender.h"
#include "VuzeridEvu/Skyscape.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <memory>

using kvtest::FakeSkyLevel;
using kvtest::SkyKey;
using kvtest::SkySpec;
using kvtest::SkyText;

namespace {

constexpr float kFrame = 1.0f / 60.0f;

bool Finite(const D3DXVECTOR3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// Sky files in a data folder with the demo's cloud files beside them.
class SkyFiles : public kvtest::CloudFolderFixture {
protected:
    void SetUp() override
    {
        CloudFolderFixture::SetUp();
        for (const auto& file :
             std::filesystem::directory_iterator(kvtest::DataDir() / "../../demo/Data/Clouds"))
            WriteCloudFile(file.path().filename().string(), kvtest::ReadWholeFile(file.path()));
        plat::SRand(3);
    }

    std::unique_ptr<Skyscape> Load(const SkySpec& spec, bool* usable = nullptr)
    {
        WriteCloudFile("test_sky.txt", SkyText(spec));
        return LoadText(SkyText(spec), usable);
    }

    std::unique_ptr<Skyscape> LoadText(const std::string& text, bool* usable = nullptr)
    {
        WriteCloudFile("test_sky.txt", text);
        auto sky = std::make_unique<Skyscape>();
        const bool ok = sky->Load("test_sky.txt");
        if (usable) *usable = ok;
        return sky;
    }

    FakeSkyLevel level;
};

} // namespace

TEST_F(SkyFiles, SkyFileBuildsDomeKeyframesBodiesAndSets)
{
    const struct {
        const char* name;
        std::function<void(SkySpec&)> change;
        std::size_t vertices, indices;
        int rings, start;
    } cases[] = {
        {"h 10", [](SkySpec& s) { s.segments = 10; }, 33, 120, 1, 0},
        {"h 16, G 3", [](SkySpec& s) { s.segments = 16; }, 85, 384, 2, 0},
        {"no segments", [](SkySpec& s) { s.segments = 0; }, 0, 0, 0, 0},
        {"h 246 does not fit", [](SkySpec& s) { s.segments = 246; }, 0, 0, 30, 0},
        {"start 1", [](SkySpec& s) { s.start = 1; }, 85, 384, 2, 1},
        {"start K", [](SkySpec& s) { s.start = 2; }, 85, 384, 2, 0},
        {"negative start", [](SkySpec& s) { s.start = -1; }, 85, 384, 2, 0},
    };
    for (const auto& c : cases) {
        SkySpec spec;
        c.change(spec);
        bool usable = false;
        auto sky = Load(spec, &usable);
        EXPECT_TRUE(usable) << c.name;
        EXPECT_EQ(sky->BaseVertices().size(), c.vertices) << c.name;
        EXPECT_EQ(sky->Indices().size(), c.indices) << c.name;
        EXPECT_EQ(sky->ringsPerSegment, c.rings) << c.name;
        EXPECT_EQ(sky->keyframeIndex, c.start) << c.name;
    }

    SkySpec spec;
    spec.segments = 10;
    spec.keys[1].brighten = 1;
    spec.keys[1].sun = "100 20 1";
    spec.keys[1].overcast = 0; // a missing component is kept inside the colour
    spec.sets = {"clear.txt", "cumulus.txt", "clear.txt"};
    auto sky = Load(spec);
    EXPECT_FLOAT_EQ(sky->keyframes[1].sun.x, 200);
    EXPECT_FLOAT_EQ(sky->keyframes[1].ambient.y, 120);
    EXPECT_FLOAT_EQ(sky->keyframes[0].sun.x, 200);
    EXPECT_EQ(sky->keyframes[1].overcastComponent, 0);
    EXPECT_EQ(sky->keyframes[0].overcastComponent, 2);
    EXPECT_EQ(sky->cloudSets.size(), 2u);
    ASSERT_EQ(sky->bodies.size(), 2u);
    EXPECT_NEAR(sky->keyframes[0].bodyAngles[0], 1.5707963, 1e-6);
    // The first schedule entry's set is the one active set.
    ASSERT_EQ(sky->activeSets.size(), 1u);
    EXPECT_EQ(sky->activeSets[0], sky->cloudSets.at("clear.txt").get());
    EXPECT_EQ(sky->fadingIn, 1);
    ASSERT_FALSE(sky->schedule.entries.empty());
    const float mean = sky->schedule.entries[0].meanDuration, jitter = sky->schedule.entries[0].durationJitter;
    EXPECT_GT(mean * jitter, 1.0f);
    EXPECT_GE(sky->entryDuration, mean - mean * jitter - 1e-3);
    EXPECT_LE(sky->entryDuration, mean + mean * jitter);
    // Dome vertices: the horizon ring at the centre's height, the last ring
    // h/4 steps of 36 degrees up, at k R cos(90 - 72) above the centre;
    // normals point inwards.
    const SPVertex& horizon = sky->BaseVertices()[0];
    EXPECT_NEAR(horizon.x, 900, 1e-3);
    EXPECT_NEAR(horizon.z, -60, 1e-3);
    EXPECT_NEAR(horizon.nx, -0.99778, 1e-4);
    const SPVertex& top = sky->BaseVertices().back();
    EXPECT_NEAR(top.z, -60 + 0.4 * 900 * std::cos(18 * 0.017453292), 1e-2);
    EXPECT_EQ(top.diffuse, 0x80FFFFFFu);
}

TEST_F(SkyFiles, SkiesThatCannotBeDrawnSayWhyAndStillHandOverTheLevelsSun)
{
    SkySpec noKeys;
    noKeys.keys.clear();
    SkySpec oneColour;
    oneColour.gradientCount = 1;
    const struct {
        const char* name;
        std::string text;
    } cases[] = {
        {"unreadable", ""},
        {"no keyframe", SkyText(noKeys)},
        {"one colour", SkyText(oneColour)},
    };
    for (const auto& c : cases) {
        std::unique_ptr<Skyscape> sky;
        bool usable = true;
        if (*c.name == 'u') {
            sky = std::make_unique<Skyscape>();
            usable = sky->Load("no_such_sky.txt");
        } else {
            sky = LoadText(c.text, &usable);
        }
        EXPECT_FALSE(usable) << c.name;
        const int submits = level.submits;
        const D3DXVECTOR3 drift = GetSkySharedState().cloudDrift;
        sky->Render(kFrame);
        EXPECT_EQ(level.submits, submits + 1) << c.name;
        EXPECT_EQ(level.sunSets, 0) << c.name;
        EXPECT_FLOAT_EQ(GetSkySharedState().cloudDrift.x, drift.x);
    }
}

TEST_F(SkyFiles, DamagedSkyFilesEndCleanly)
{
    SkySpec huge;
    const std::string base = SkyText(huge);
    std::string counts = base;
    for (const char* key : {"gradients 3", "keyframes 2", "bodies 2", "sets 2"}) {
        const std::size_t at = counts.find(key);
        counts.replace(at, std::string(key).size(), std::string(key).substr(0, std::string(key).find(' ')) + " 1000000000");
    }
    SkySpec nan;
    nan.keys[0].sun = "nan inf 1e999";
    nan.timeScale = 0;
    std::string nanText = SkyText(nan);
    nanText.replace(nanText.find("timescale 0"), 11, "timescale nan");
    for (const std::string& text : {counts, nanText}) {
        auto sky = LoadText(text);
        for (int i = 0; i < 5; ++i)
            sky->Render(kFrame);
        EXPECT_TRUE(Finite(GetSkySharedState().sunPosition));
    }

    plat::SRand(11);
    for (std::size_t cut = 0; cut <= base.size(); cut += 7)
        LoadText(base.substr(0, cut))->Render(kFrame);
    const char alphabet[] = "0123456789-. \n\"nai";
    for (int round = 0; round < 60; ++round) {
        std::string mutated = base;
        for (int k = 0; k < 4; ++k)
            mutated[std::size_t(plat::Rand()) % mutated.size()] = alphabet[plat::Rand() % (sizeof alphabet - 1)];
        auto sky = LoadText(mutated);
        sky->Render(kFrame);
        sky->Render(kFrame);
    }
}

TEST_F(SkyFiles, BodiesOrbitFaceTheViewerAndStepThroughTheirTextures)
{
    SkyBody body;
    body.orbitAxis = {1, 0, 0};
    const D3DXVECTOR3 up(0, 0, 1);
    D3DXVECTOR3 turn;
    D3DXVec3Cross(&turn, &up, &body.orbitAxis);
    body.baseRotation = TurnAbout(turn, 1.5707963f);
    body.orbitDistance = 800;
    body.baseAngle = body.currentAngle = 0.7f;
    body.currentScale = 1;
    body.Build(10);
    body.Update(0);
    EXPECT_NEAR(body.position.x, 0, 1e-3);
    EXPECT_NEAR(body.position.y, 0, 1e-3);
    EXPECT_NEAR(body.position.z, 800, 1e-3);
    // The square lies flat above the viewer, at the orbit's height.
    for (const SPVertex& v : body.DrawnVertices())
        EXPECT_NEAR(v.z, 800, 1e-2);

    body.SetAlpha(55);
    for (const SPVertex& v : body.DrawnVertices())
        EXPECT_EQ(v.diffuse, 0x37000014u);

    for (const char* name : {"a.tga", "b.tga", "c.tga"})
        body.AddTexture(name);
    const int expected[] = {1, 2, 0, 1};
    for (int index : expected) {
        body.NextTexture();
        EXPECT_EQ(body.textureIndex, index);
    }
    body.SelectEffect(7);
    EXPECT_EQ(body.effectIndex, 0);

    // Degenerate axes and no textures: placed without NaN.
    const D3DXVECTOR3 axes[] = {{0, 1, 0}, {0, 0, 1}, {0, 0, 0}};
    for (const D3DXVECTOR3& axis : axes) {
        SkyBody odd;
        odd.orbitAxis = axis;
        odd.orbitDistance = 500;
        odd.currentScale = 2;
        odd.Build(5);
        odd.NextTexture();
        for (float angle : {0.0f, 1.5707963f, 3.1415927f}) {
            odd.currentAngle = angle;
            odd.Update(0);
            EXPECT_TRUE(Finite(odd.position));
            for (const SPVertex& v : odd.DrawnVertices())
                EXPECT_TRUE(std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z));
        }
    }
}

TEST_F(SkyFiles, TheDayCycleReachesEachKeyframeAndTurnsTheOrbitsForward)
{
    SkySpec spec;
    spec.keys = {SkyKey{}, SkyKey{}};
    spec.keys[0].gradient = {"0 0 0"};
    spec.keys[1].gradient = {"120 60 240"};
    spec.keys[0].bodyAngles = {0, 180};
    spec.keys[1].bodyAngles = {90, 270};
    spec.keys[0].ambient = "0 0 0";
    spec.keys[1].ambient = "60 120 240";
    auto sky = Load(spec);
    ASSERT_TRUE(sky->IsUsable());
    // Time scale 2, duration 60: each keyframe lasts 30 real seconds.
    for (int frame = 0; frame < 30 * 60 - 1; ++frame)
        sky->Render(kFrame);
    EXPECT_EQ(sky->keyframeIndex, 0);
    EXPECT_NEAR(sky->current.gradient[0].x, 120, 0.5);
    EXPECT_NEAR(sky->current.ambient.z, 240, 0.5);
    sky->Render(kFrame);
    sky->Render(kFrame);
    EXPECT_EQ(sky->keyframeIndex, 1);
    // From the last keyframe back to the first the orbit gains a full turn:
    // (0 - (90 - 360)) degrees over 60 s.
    EXPECT_NEAR(sky->rates.bodyAngles[0], (270.0f * 0.017453292f) / 60.0f, 1e-5);
    EXPECT_NEAR(sky->rates.gradient[0].x, -2.0f, 1e-5);

    // A single keyframe: nothing moves but the bodies, a turn per duration.
    SkySpec single;
    single.keys = {SkyKey{}};
    auto still = Load(single);
    EXPECT_FLOAT_EQ(still->rates.gradient[1].y, 0);
    EXPECT_NEAR(still->rates.bodyAngles[1], 6.2831855f / 60.0f, 1e-6);

    // A keyframe without duration moves nothing and hands over next frame.
    SkySpec zero;
    zero.keys[0].duration = 0;
    auto quick = Load(zero);
    EXPECT_FLOAT_EQ(quick->rates.ambient.x, 0);
    quick->Render(kFrame);
    EXPECT_EQ(quick->keyframeIndex, 1);
}

TEST_F(SkyFiles, OvercastTintsBlendInWithTheFade)
{
    auto sky = Load(SkySpec{});
    sky->current.overcastComponent = 2;
    const struct {
        D3DXVECTOR3 colour, tint;
    } tints[] = {{{5, 9, 20}, {0, 0, 20}}, {{5, 9, 21}, {1, 1, 21}}, {{200, 0, 100}, {80, 80, 100}}};
    for (const auto& t : tints) {
        const D3DXVECTOR3 got = sky->OvercastTint(t.colour);
        EXPECT_FLOAT_EQ(got.x, t.tint.x);
        EXPECT_FLOAT_EQ(got.z, t.tint.z);
    }

    // Overcast, but no fade yet: every colour is the current one and the
    // bodies stay opaque.
    sky->entry.overcast = 1;
    sky->entry.fadeDuration = 10;
    sky->fadeValue = 0;
    sky->fadingIn = 1;
    sky->Render(0);
    EXPECT_FLOAT_EQ(GetSkySharedState().cloudBaseColor.x, sky->current.cloudBase.x);
    EXPECT_EQ(sky->bodies[0]->DrawnVertices()[0].diffuse >> 24, 255u);
    // Fully faded in: the clouds take the tint and the bodies dim.
    sky->fadeValue = 10;
    sky->Render(0);
    const D3DXVECTOR3 tinted = sky->OvercastTint(sky->current.cloudBase);
    EXPECT_FLOAT_EQ(GetSkySharedState().cloudBaseColor.x, tinted.x);
    EXPECT_EQ(sky->bodies[0]->DrawnVertices()[0].diffuse >> 24, 55u);
    EXPECT_EQ(sky->bodies[1]->DrawnVertices()[0].diffuse >> 24, 0u);
    // A fade without duration is all or nothing.
    sky->entry.fadeDuration = 0;
    sky->fadeValue = 0;
    sky->Render(0);
    EXPECT_FLOAT_EQ(GetSkySharedState().cloudBaseColor.x, sky->current.cloudBase.x);
}

TEST_F(SkyFiles, TheDomeGlowsTowardsTheSun)
{
    SkySpec spec;
    spec.centre = "0 0 0";
    spec.keys[0].gradient = spec.keys[1].gradient = {"100 100 100"};
    auto sky = Load(spec);
    // The sun straight ahead along +x: the horizon vertex at +x faces away
    // from it (its normal points inwards), the one at -x faces it fully.
    GetSkySharedState().sunPosition = {-1000, 0, 0};
    sky->Render(0);
    const std::vector<SPVertex>& dome = sky->BaseVertices();
    const std::size_t ring = std::size_t(sky->domeSegments) + 1;
    EXPECT_EQ(dome[0].diffuse & 0xFFFFFF, 0x646464u);            // j = 0: (R, 0)
    EXPECT_NEAR(double(dome[ring / 2].diffuse & 0xFF), 156, 1);  // j = h / 2: (-R, 0), + 56
    EXPECT_EQ(dome[0].diffuse >> 24, 255u);
}

TEST_F(SkyFiles, LevelTwelveDriftsWithThePlayer)
{
    level.index = 12;
    level.forward = {0, -1, 0.5f};
    const struct {
        bool viewer;
        float height;
        D3DXVECTOR3 drift;
    } cases[] = {
        {true, 40, {0, 50, 0}},
        {true, 100, {0, 50, -25}},
        {false, 100, {5, 5, 0}},
    };
    auto sky = Load(SkySpec{});
    for (const auto& c : cases) {
        level.hasViewer = c.viewer;
        level.viewer = {0, 0, c.height};
        sky->Render(kFrame);
        const D3DXVECTOR3 drift = GetSkySharedState().cloudDrift;
        EXPECT_NEAR(drift.x, c.drift.x, 1e-4);
        EXPECT_NEAR(drift.y, c.drift.y, 1e-4);
        EXPECT_NEAR(drift.z, c.drift.z, 1e-4);
    }
    // The backdrop exists on level 12 only, with or without a dome.
    EXPECT_EQ(sky->nightBackdrop.BaseVertices().size(), 4u);
    SkySpec flat;
    flat.segments = 0;
    EXPECT_EQ(Load(flat)->nightBackdrop.BaseVertices().size(), 4u);
    level.index = 3;
    EXPECT_TRUE(Load(flat)->nightBackdrop.BaseVertices().empty());
}

TEST_F(SkyFiles, TheScheduleSwitchesSetsAndNeverRedrawsTheEntryInForce)
{
    auto sky = Load(SkySpec{});
    CloudSet* a = sky->cloudSets.at("clear.txt").get();
    CloudSet* b = sky->cloudSets.at("cumulus.txt").get();
    sky->cloudSets["third.txt"] = std::make_unique<CloudSet>();
    CloudSet* c = sky->cloudSets.at("third.txt").get();

    // [A] -> A again: unchanged.
    sky->activeSets = {a};
    sky->entry.cloudSetName = "clear.txt";
    sky->StartScheduleEntry();
    EXPECT_EQ(sky->activeSets, (std::vector<CloudSet*>{a}));
    // [A, B] -> C: A drops out, B shrinks, C grows.
    sky->activeSets = {a, b};
    sky->entry.cloudSetName = "third.txt";
    sky->StartScheduleEntry();
    EXPECT_EQ(sky->activeSets, (std::vector<CloudSet*>{b, c}));
    EXPECT_EQ(b->shrinking, 1);
    EXPECT_EQ(c->growing, 1);
    // [B, C] -> C: the outgoing set (the second) again leaves nothing.
    sky->entry.cloudSetName = "third.txt";
    sky->StartScheduleEntry();
    EXPECT_TRUE(sky->activeSets.empty());
    // An unknown set: the list as it was.
    sky->activeSets = {a};
    sky->entry.cloudSetName = "nowhere.txt";
    sky->StartScheduleEntry();
    EXPECT_EQ(sky->activeSets, (std::vector<CloudSet*>{a}));

    // Switches never choose the entry in force.
    for (int i = 0; i < 20; ++i) {
        const int before = sky->entryIndex;
        sky->scheduleTime = sky->entryDuration + 1;
        sky->Render(0);
        EXPECT_NE(sky->entryIndex, before);
        EXPECT_FLOAT_EQ(sky->scheduleTime, 0);
    }

    // One entry: it keeps running, its duration restarted.
    WriteCloudFile("single.txt", "entries 1\nfade 5\nmean 30\njitter 0.2\nset clear.txt\n");
    SkySpec single;
    single.schedule = "single.txt";
    auto lonely = Load(single);
    lonely->scheduleTime = lonely->entryDuration + 1;
    lonely->Render(0);
    EXPECT_EQ(lonely->entryIndex, 0);
    EXPECT_FLOAT_EQ(lonely->scheduleTime, 0);
    EXPECT_GE(lonely->entryDuration, 24 - 1e-3);
}

TEST_F(SkyFiles, SixHundredFramesLeaveNoNaN)
{
    auto sky = Load(SkySpec{});
    for (int frame = 0; frame < 600; ++frame)
        sky->Render(0.25f);
    const SkySharedState& shared = GetSkySharedState();
    EXPECT_TRUE(Finite(shared.sunPosition));
    EXPECT_TRUE(Finite(shared.cloudBaseColor));
    EXPECT_TRUE(Finite(shared.cloudSunlitColor));
    EXPECT_TRUE(Finite(shared.cloudDrift));
    EXPECT_TRUE(Finite(level.sunDirection));
    EXPECT_GT(level.sunSets, 0);
}

// The demo's sky, played at the game's time scale: the first four minutes
// of a mission keep the noon light, the first three its clear sky (the
// schedule's first entry, no overcast), and night comes within ten minutes.
TEST_F(SkyFiles, TheDemoSkyKeepsDaylightThroughAMissionAndNightComesAfterMinutes)
{
    auto sky = std::make_unique<Skyscape>();
    ASSERT_TRUE(sky->Load("skyscape1.txt"));
    const float noonSun = sky->current.sun.x;
    EXPECT_GT(noonSun, 200);
    float dimmest = noonSun, darkestAfter = 255;
    int darkAt = -1;
    for (int second = 0; second < 600; ++second) {
        for (int frame = 0; frame < 60; ++frame)
            sky->Render(kFrame);
        if (second < 180) {
            ASSERT_EQ(sky->entryIndex, 0) << "the weather turns at " << second << " s";
            ASSERT_EQ(sky->entry.overcast, 0) << second << " s";
        }
        if (second < 240) dimmest = std::min(dimmest, sky->current.sun.x);
        darkestAfter = std::min(darkestAfter, sky->current.sun.x);
        if (darkAt < 0 && sky->current.sun.x < 60) darkAt = second;
    }
    EXPECT_GE(dimmest, noonSun - 1) << "the noon light fades within four minutes";
    EXPECT_LT(darkestAfter, 60) << "no night within ten minutes";
    EXPECT_GT(darkAt, 300) << "night after " << darkAt << " s";
}

// The demo's overcast at noon, faded fully in: the sky is a light grey (no
// channel below 180, none more than 30 from another) and nowhere darker than
// the colour its clouds are shaded from, so that clouds never show in it as
// dark blots.
TEST_F(SkyFiles, TheDemosOvercastIsALightGreyNoDarkerThanItsClouds)
{
    auto sky = std::make_unique<Skyscape>();
    ASSERT_TRUE(sky->Load("skyscape1.txt"));
    const auto& entries = sky->schedule.entries;
    const auto overcast =
        std::find_if(entries.begin(), entries.end(), [](const CloudScheduleEntry& e) { return e.overcast != 0; });
    ASSERT_NE(overcast, entries.end());
    sky->entryIndex = std::int32_t(overcast - entries.begin());
    sky->entry = *overcast;
    sky->StartScheduleEntry();
    sky->scheduleTime = 0;
    sky->entryDuration = 1000;
    for (int frame = 0; frame < int((overcast->fadeDuration + 1) * 60); ++frame)
        sky->Render(kFrame);
    const D3DXVECTOR3 cloud = GetSkySharedState().cloudBaseColor;
    EXPECT_LT(cloud.x, sky->current.cloudBase.x) << "no overcast tint";
    ASSERT_FALSE(sky->BaseVertices().empty());
    for (const SPVertex& v : sky->BaseVertices()) {
        const int r = int((v.diffuse >> 16) & 0xFF), g = int((v.diffuse >> 8) & 0xFF), b = int(v.diffuse & 0xFF);
        ASSERT_GE(std::min({r, g, b}), 180) << std::hex << v.diffuse;
        ASSERT_LE(std::max({r, g, b}) - std::min({r, g, b}), 30) << std::hex << v.diffuse;
        ASSERT_TRUE(r >= cloud.x && g >= cloud.y && b >= cloud.z) << std::hex << v.diffuse;
    }
}
