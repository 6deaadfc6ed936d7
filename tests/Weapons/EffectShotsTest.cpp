// The plasma charge and bolt, explosions, spark bursts and sprays, fired in
// the test world: rigid targets on the real physics (pushes read as velocity
// changes), scenery without a body, scripts that record "damage", a stand-in
// particle-system table for fires and the recording emitter.
#include "Core/PTaskManager.h"
#include "Platform/Window/MessageQueue.h"
#include "Render/PLight.h"
#include "Render/PRenderObject.h"
#include "Render/PSprite.h"
#include "Script/PLuaScript.h"
#include "Script/PScriptManager.h"
#include "ScriptTestSupport.h"
#include "Weapons/PShotPlazma.h"
#include "Weapons/PShotSExplosion.h"
#include "Weapons/PShotSPlazma.h"
#include "Weapons/PShotSparks.h"
#include "Weapons/PShotSpray.h"
#include "WeaponsTestSupport.h"
#include "World/PParticleSystemTable.h"
#include "World/PhysicsTestSupport.h"

#include <cmath>

namespace {

using namespace weaponstest;

// Radians per degree. The sparks and sprays rows give their cone and fan angles in degrees, and
// std::cos and std::sin need radians.
constexpr float DEG = 0.017453292f;

// Returns plat::Rand scaled by 32767. The tests reseed with plat::SRand and call this in the order
// the shot drew its numbers, which lets them recompute each drawn value exactly. One call out of
// order shifts every expectation after it.
float R()
{
    return float(plat::Rand()) / 32767.0f;
}

// Reads the translation row (_41, _42, _43) of a D3DX row-major matrix, which is where a world
// matrix puts the object.
D3DXVECTOR3 Translation(const D3DXMATRIX& m)
{
    return D3DXVECTOR3(m._41, m._42, m._43);
}

// Particle render object that does nothing. Clone returns a fresh FakeFire, so each clone is its
// own object and none shares this one.
class FakeFire : public IPParticleRenderObject {
public:
    std::uint32_t GetSize() override { return sizeof(*this); }
    const char* GetClassName() override { return "FakeFire"; }
    void Update() override {}
    std::int32_t GetKind() override { return 0; }
    SmartPtr<IPTask> Clone() override { return SmartPtr<FakeFire>(new FakeFire); }
    void SetOwner(CPGameObject*) override {}
    void SetInterval(float) override {}
};

// Installed by the Explosion fixture as the particle-system table. It offers one FakeFire
// prototype whatever index is asked for, and CreateParticleSystem builds nothing: it returns null
// for any name list.
class FireTable : public IPParticleSystemTable {
public:
    std::int32_t GetPrototypeCount() override { return 1; }
    IPParticleRenderObject* GetPrototype(std::int32_t) override { return &fire; }
    SmartPtr<IPParticleRenderObject> CreateParticleSystem(CPGameObject*, const std::vector<std::string>&) override
    {
        return nullptr;
    }
    // A member, so the pointer GetPrototype hands out stays valid for as long as the table lives.
    FakeFire fire;
};

// The release and impact rows are single sparks thrown straight along their
// direction at 1.0 to 1.4 units a second: where one was spawned and which
// way shows in the emitter.
const char* const MARKER_ROW = "marker sparks iskra;1;0.04;1;0;0;0.7;none\n";

// An object counts as burning when it has a child named "flame".
bool Burns(const CPGameObject& object)
{
    return bool(object.GetChild("flame"));
}

// ---------------------------------------------------------------------------
// Plasma charge

class PlasmaCharge : public WeaponsWorld {
protected:
    // A car at (10, 0, 0) turned a quarter to the left.
    SmartPtr<CPGameObject> MakeAnchor()
    {
        SmartPtr<CPGameObject> anchor = new CPGameObject("car");
        anchor->SetPosition(D3DXVECTOR3(10, 0, 0));
        D3DXQUATERNION turn;
        // A quarter turn about +z to the left takes local +x (east) onto +y (north) and local +y
        // onto -x. The charge's position and its released direction are both checked through this
        // turn.
        D3DXQuaternionRotationAxis(&turn, &Z, 1.5707964f);
        anchor->SetRotation(turn);
        // Refreshes the world matrix, so the new position and turn are in place before the charge
        // reads the anchor.
        anchor->UpdateTransform();
        return anchor;
    }
    const D3DXVECTOR3 Z{0, 0, 1};
};

TEST_F(PlasmaCharge, FramesCycleSpritesCloseInAndTheBoltLeavesOnceTurnedByTheAnchor)
{
    StartWith(
        std::string("charge plazma 1.0;0.6;4;83;plasma.tga;particle_light.fx;0.25;2;2;0.125;marker;none\n") +
        MARKER_ROW);
    SmartPtr<CPGameObject> anchor = MakeAnchor();
    // The launch position is local to the anchor. (0, 1, 0) turned a quarter left is (-1, 0, 0),
    // and added to the car's (10, 0, 0) it puts the centre at (9, 0, 0).
    weapons->Spawn("charge", D3DXVECTOR3(0, 1, 0), EAST, -1, anchor, nullptr);
    SmartPtr<CPShotPlazma> charge = Active<CPShotPlazma>(0);
    ASSERT_TRUE(charge);
    ASSERT_EQ(charge->GetSprites().size(), 4u);
    // Each of the four sprites is paired with its own child object; the checks in the loop below
    // rely on sprite i being owned by child i.
    ASSERT_EQ(charge->GetChildren().size(), 4u);
    for (const auto& child : charge->GetChildren()) {
        EXPECT_EQ(child->GetName(), "plazma");
        EXPECT_NEAR(D3DXVec3Length(&child->GetPosition()), 0.6f, 1e-5f);
    }

    std::vector<int> frames;
    for (int update = 0; update < 9; ++update) {
        // At the fifth update the car moves 10 units east. The centre checked below jumps from 9
        // to 19, so the charge follows its anchor on every update and not only at launch.
        if (update == 4) {
            // The car drives on: the charge goes with it.
            anchor->SetPosition(D3DXVECTOR3(20, 0, 0));
            anchor->UpdateTransform();
        }
        Step(0.125f);
        frames.push_back(charge->GetCurrentFrame());
        const D3DXVECTOR3 centre = Translation(charge->GetWorldMatrix());
        ExpectNear(centre, D3DXVECTOR3(update < 4 ? 9.0f : 19.0f, 0, 0));
        // t is 1 at the first update and falls by 0.125 per update, reaching 0 at the ninth, when
        // the sprites have closed into the centre.
        const float t = 1.0f - 0.125f * float(update);
        for (std::size_t i = 0; i < 4; ++i) {
            const D3DXVECTOR3 offset = Translation(charge->GetChildren()[i]->GetWorldMatrix()) - centre;
            EXPECT_NEAR(D3DXVec3Length(&offset), 0.6f * t, 1e-4f);
            // Alpha sits in the top byte of the colour and rises as the sprites close in. For
            // example, at update 4, t = 0.5, and 255 - int(127.5) gives 128.
            EXPECT_EQ(charge->GetSprites()[i]->GetColour() >> 24, DWORD(255 - int(255.0f * t)));
            EXPECT_EQ(charge->GetSprites()[i]->GetOwner(), charge->GetChildren()[i].Get());
        }
        // The marker is spawned and ends in the same walk.
        const bool released = update == 8;
        EXPECT_EQ(weapons->GetActive().size(), released ? 0u : 1u) << update;
        EXPECT_EQ(emitter.particles.size(), released ? 1u : 0u) << update;
    }
    // One frame per update, wrapping after the fourth; the anchor's jump at update 4 does not
    // disturb the cycle.
    EXPECT_EQ(frames, (std::vector<int>{0, 1, 2, 3, 0, 1, 2, 3, 0}));
    // At the last update the sprites sit at the centre, opaque.
    EXPECT_EQ(charge->GetSprites()[0]->GetColour(), 0xFFFFFFFFu);

    // Released once, at the charge's place, along the launch direction
    // turned by the car: east becomes north.
    ASSERT_EQ(emitter.particles.size(), 1u);
    ExpectNear(emitter.particles[0].position, D3DXVECTOR3(19, 0, 0));
    const D3DXVECTOR3 v = emitter.particles[0].velocity;
    // EAST turned by the car's quarter turn is north: no x component, and y lies within the
    // marker's 1.0 to 1.4 speed.
    EXPECT_NEAR(v.x, 0.0f, 1e-5f);
    EXPECT_GE(v.y, 1.0f - 1e-5f);
    EXPECT_LE(v.y, 1.4f + 1e-5f);
    // Five more updates add no second marker, so the release happens only once.
    for (int i = 0; i < 5; ++i)
        Step(0.125f);
    EXPECT_TRUE(weapons->GetActive().empty());
    EXPECT_EQ(emitter.particles.size(), 1u);
    EXPECT_EQ(weapons->GetPool("charge")->size(), 2u);
}

TEST_F(PlasmaCharge, AClonedChargeDrawsWithItsOwnSprites)
{
    StartWith("charge plazma 1.0;0.6;3;83;plasma.tga;particle_light.fx;0.25;2;2;0.1;none;none\n");
    SmartPtr<CPGameObject> anchor = MakeAnchor();
    // The second spawn comes while the first charge is still active, so two charges run at the
    // same time.
    weapons->Spawn("charge", ORIGIN, EAST, -1, anchor, nullptr);
    weapons->Spawn("charge", ORIGIN, EAST, -1, anchor, nullptr);
    const auto* prototype = dynamic_cast<const CPShotPlazma*>(weapons->GetPool("charge")->front().Get());
    for (std::size_t i = 0; i < 2; ++i) {
        auto* charge = Active<CPShotPlazma>(i);
        ASSERT_EQ(charge->GetSprites().size(), 3u);
        // The charge draws nothing itself; only its sprites are drawn.
        EXPECT_EQ(charge->GetRenderKind(), RENDERKIND_NONE);
        for (std::size_t s = 0; s < 3; ++s) {
            EXPECT_EQ(charge->GetSprites()[s]->GetOwner(), charge->GetChildren()[s].Get());
            // Each launched charge has sprite objects distinct from the prototype's, so both the
            // clone and the prototype can be drawn without sharing a sprite.
            EXPECT_NE(charge->GetSprites()[s], prototype->GetSprites()[s]);
        }
        // A 2 by 2 grid of texture frames gives four frames.
        EXPECT_EQ(charge->GetFrames().size(), 4u);
        EXPECT_EQ(charge->GetReleaseName(), "none");
    }
}

TEST_F(PlasmaCharge, DegenerateRowsRunAndOversizedRowsAreRefused)
{
    StartWith(std::string("single plazma 1;0.6;2;83;t.tga;e.fx;0.25;1;1;0.1;marker;none\n"
                          "nocolumns plazma 1;0.6;2;83;t.tga;e.fx;0.25;0;2;0.1;marker;none\n"
                          "still plazma 1;0.6;2;83;t.tga;e.fx;0.25;2;2;0;marker;none\n"
                          "instant plazma 0;0.6;2;83;t.tga;e.fx;0.25;2;2;0.1;marker;none\n"
                          "nosprites plazma 1;0.6;-5;83;t.tga;e.fx;0.25;2;2;0.1;marker;none\n"
                          "huge plazma 1;0.6;2;83;t.tga;e.fx;0.25;300;300;0.1;marker;none\n"
                          "crowd plazma 1;0.6;1000;83;t.tga;e.fx;0.25;2;2;0.1;marker;none\n") +
              MARKER_ROW);
    // A 300 by 300 frame grid and 1000 sprites are refused when the rows load, so those rows get
    // no pool at all.
    EXPECT_EQ(weapons->GetPool("huge"), nullptr);
    EXPECT_EQ(weapons->GetPool("crowd"), nullptr);

    auto prototype = [&](const char* name) {
        return dynamic_cast<const CPShotPlazma*>(weapons->GetPool(name)->front().Get());
    };
    // A 1 by 1 grid gives one frame that covers the whole texture, from 0 to 1 both ways.
    const auto& single = prototype("single")->GetFrames();
    ASSERT_EQ(single.size(), 1u);
    EXPECT_EQ(single[0].left, 0.0f);
    EXPECT_EQ(single[0].top, 0.0f);
    EXPECT_EQ(single[0].right, 1.0f);
    EXPECT_EQ(single[0].bottom, 1.0f);
    // With 0 columns and 2 rows there are still two frames. The second starts half way down and
    // spans the full width, so 0 columns behaves as 1.
    const auto& tall = prototype("nocolumns")->GetFrames();
    ASSERT_EQ(tall.size(), 2u);
    EXPECT_EQ(tall[1].top, 0.5f);
    EXPECT_EQ(tall[1].right, 1.0f);
    // A negative sprite count gives no sprites rather than failing.
    EXPECT_TRUE(prototype("nosprites")->GetSprites().empty());

    SmartPtr<CPGameObject> anchor = MakeAnchor();
    struct Case {
        const char* name;
        bool withOwner;
        int updates;   // until it ends
        bool releases; // a marker spawned
    } cases[] = {
        {"still", true, 9, true},     {"instant", true, 1, true},  {"nosprites", true, 9, true},
        {"nocolumns", true, 9, true}, {"single", false, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        emitter.particles.clear();
        weapons->Spawn(c.name, ORIGIN, EAST, -1, c.withOwner ? anchor : nullptr, nullptr);
        SmartPtr<CPShotPlazma> charge = Active<CPShotPlazma>(0);
        ASSERT_TRUE(charge);
        int updates = 0;
        // The loop stops when the charge is no longer active slot 0. The 100-update cap keeps a
        // shot that never ends from hanging the test.
        while (!weapons->GetActive().empty() && weapons->GetActive()[0] == charge && updates < 100) {
            Step(0.125f);
            ++updates;
            if (std::string(c.name) == "still") {
                EXPECT_EQ(charge->GetCurrentFrame(), 0);
            }
        }
        EXPECT_EQ(updates, c.updates);
        EXPECT_EQ(emitter.particles.size(), c.releases ? 1u : 0u);
        // Clears the active list, so the next case's Active<CPShotPlazma>(0) is its own new
        // charge.
        weapons->ClearActive();
    }
}

// ---------------------------------------------------------------------------
// Plasma bolt

class PlasmaBolt : public WeaponsWorld {
protected:
    void SetUp() override
    {
        WeaponsWorld::SetUp();
        StartWith(
            std::string("mine s_plazma player;100;25;0.6;b.tga;e.fx;103;0.4;0.6;1;12;0.2;marker;none\n"
                        "theirs s_plazma enemy;100;25;0.6;b.tga;e.fx;103;0.4;0.6;1;12;0.2;marker;none\n") +
            MARKER_ROW);
    }
};

TEST_F(PlasmaBolt, FliesStraightFacingTheEyeWithItsLightAndBurstsUpAfter150Units)
{
    weapons->Spawn("mine", D3DXVECTOR3(0, 0, 1), EAST, -1, nullptr, nullptr);
    SmartPtr<CPShotSPlazma> bolt = Active<CPShotSPlazma>(0);
    ASSERT_TRUE(bolt);
    // The light child carries the row's point light.
    CPGameObject* lamp = bolt->GetLightObject();
    ASSERT_TRUE(lamp && lamp->GetLight());
    const plat::D3DLIGHT9& light = lamp->GetLight()->Light();
    EXPECT_EQ(light.Type, plat::D3DLIGHT_POINT);
    EXPECT_FLOAT_EQ(light.Diffuse.g, 0.6f);
    EXPECT_FLOAT_EQ(light.Ambient.b, 1.0f);
    EXPECT_EQ(light.Specular.a, 0.0f);
    EXPECT_FLOAT_EQ(light.Range, 12.0f);
    EXPECT_FLOAT_EQ(light.Attenuation1, 0.2f);

    // One 0.02 s step moves the bolt from x = 0 to x = 2, which is 100 units a second.
    Step(0.02f);
    ExpectNear(bolt->GetFlightPosition(), D3DXVECTOR3(2, 0, 1));
    ExpectNear(Translation(lamp->GetWorldMatrix()), D3DXVECTOR3(2, 0, 1));
    // Along the flight, across the line of sight from (0, 0, 100).
    const SPVertex* v = bolt->GetQuad()->WorldVertices().data();
    // From the default eye high overhead, the quad lies flat along the flight. Its corners span
    // 1.4 to 2.6 in x and -0.6 to 0.6 in y, centred on the bolt at x = 2.
    const D3DXVECTOR3 corners[4] = {{1.4f, -0.6f, 1}, {2.6f, -0.6f, 1}, {2.6f, 0.6f, 1}, {1.4f, 0.6f, 1}};
    const float uv[4][2] = {{0, 1}, {0, 0}, {1, 0}, {1, 1}};
    for (int i = 0; i < 4; ++i) {
        ExpectNear(Position(v[i]), corners[i]);
        EXPECT_EQ(v[i].u0, uv[i][0]);
        EXPECT_EQ(v[i].v0, uv[i][1]);
    }
    EXPECT_FALSE(bolt->IsMoved());

    // With the eye beside the path the quad turns up to face it. At the bolt's new x = 4, its
    // first corner is 4 - 0.6 = 3.4 and its height is 1 - 0.6 = 0.4.
    level.eye = D3DXVECTOR3(2, -50, 1); // seen from the side the quad stands up
    Step(0.02f);
    ExpectNear(Position(bolt->GetQuad()->WorldVertices()[0]), D3DXVECTOR3(3.4f, 0, 0.4f));
    ExpectNear(Translation(lamp->GetWorldMatrix()), D3DXVECTOR3(4, 0, 1));

    // Starts at 2, counting the two steps already taken.
    int frames = 2;
    while (!weapons->GetActive().empty() && weapons->GetActive()[0] == bolt) {
        Step(0.02f);
        ++frames;
    }
    // 76 frames of 2 units give 152. At 75 frames the bolt has flown exactly 150, which does not
    // end it, so the burst comes on the first update past 150.
    EXPECT_EQ(frames, 76);
    EXPECT_NEAR(bolt->GetDistance(), 152.0f, 1e-3f);
    ASSERT_EQ(emitter.particles.size(), 1u);
    ExpectNear(emitter.particles[0].position, D3DXVECTOR3(152, 0, 1), 1e-3f);
    // The burst's marker is thrown straight up at its 1.0 to 1.4 speed.
    EXPECT_GE(emitter.particles[0].velocity.z, 1.0f - 1e-5f); // bursting upwards
}

TEST_F(PlasmaBolt, AHitPushesTheBodyDamagesItsScriptAndSpawnsTheImpactAlongTheHitVector)
{
    RunningWatcher scripts;
    ASSERT_TRUE(scripts.watcher);
    SmartPtr<CPLuaScript> watcher = scripts.watcher;
    RigidWorld world;
    // The crate's centre is at x = 5.5 and the face the bolt meets is at x = 4.5, as the later
    // checks show.
    SmartPtr<CPGameObject> crate = world.Body("crate", D3DXVECTOR3(5.5f, 0, 1));
    crate->SetOwnerScript(watcher.Get());
    level.targets.push_back(crate);

    weapons->Spawn("mine", D3DXVECTOR3(0, 0, 1), EAST, -1, nullptr, nullptr);
    Step(0.02f);
    // After two steps the bolt is at x = 4, short of the face, so the crate is untouched.
    Step(0.02f);
    ASSERT_EQ(weapons->GetActive().size(), 1u);
    ExpectNear(world.Velocity(*crate), ORIGIN);
    Step(0.02f); // the face at x = 4.5 is met
    // The hit adds a push of 50 along x, which shows as 50 / mass in velocity, and takes 25 off
    // the crate's life of 100.
    ExpectNear(world.Velocity(*crate), D3DXVECTOR3(50.0f / world.Mass(*crate), 0, 0));
    EXPECT_FLOAT_EQ(crate->GetLife(), 75.0f);
    ASSERT_EQ(emitter.particles.size(), 1u);
    ExpectNear(emitter.particles[0].position, D3DXVECTOR3(4.5f, 0, 1));
    // The impact marker is thrown back out of the face, towards -x, against the flight.
    EXPECT_LE(emitter.particles[0].velocity.x, -1.0f + 1e-5f);
    scripts.Pass();
    EXPECT_EQ(kvtest::ScriptLog(watcher), (std::vector<std::string>{"damage(25.00)"}));
    // Unhooked before the watcher and the rigid world go out of scope at the end of the test.
    crate->SetOwnerScript(nullptr);
    level.targets.clear();
}

TEST_F(PlasmaBolt, ThePlayersBoltsPassThePlayersCarTheOpponentsDoNot)
{
    level.player = MakeTarget("player", D3DXVECTOR3(5, 0, 1));
    weapons->Spawn("mine", D3DXVECTOR3(0, 0, 1), EAST, -1, nullptr, nullptr);
    weapons->Spawn("theirs", D3DXVECTOR3(0, 0, 1), EAST, -1, nullptr, nullptr);
    for (int i = 0; i < 4; ++i)
        Step(0.02f);
    ASSERT_GE(weapons->GetActive().size(), 1u);
    // Only the player's bolt is left; it passed the player at x = 5 and has reached x = 8 after
    // four 2-unit steps.
    auto* mine = Active<CPShotSPlazma>(0);
    ASSERT_TRUE(mine);
    EXPECT_TRUE(mine->IsPlayerSide());
    ExpectNear(mine->GetFlightPosition(), D3DXVECTOR3(8, 0, 1));
    EXPECT_FLOAT_EQ(level.player->GetLife(), 75.0f); // the opponents' bolt only

    // Without a level a bolt ends at its first update, spawning nothing.
    weapons->ClearActive();
    emitter.particles.clear();
    // With no level instance set, the bolt ends at its first update.
    IPWeaponsLevel::SetInstance(nullptr);
    weapons->Spawn("mine", D3DXVECTOR3(0, 0, 1), EAST, -1, nullptr, nullptr);
    Step(0.02f);
    EXPECT_TRUE(weapons->GetActive().empty());
    EXPECT_TRUE(emitter.particles.empty());
}

// ---------------------------------------------------------------------------
// Explosion

class Explosion : public WeaponsWorld {
protected:
    void SetUp() override
    {
        WeaponsWorld::SetUp();
        // The blast's fires find their prototype through this table; TearDown removes it before
        // the fixture's table member is destroyed.
        IPParticleSystemTable::SetInstance(&fires);
        // Size 2 (reach 3), impulse factor 2, damage factor 5, 4 x 4 frames at
        // 16 a second, three sprites.
        StartWith(
            "boom s_explosion "
            "explosion.tga;a,b;c;7;2;5;4;4;16;2;3;0.3;0.2;1,0.5,0.25;smoke;2;fire;2;cloud;none\n"
            "hush s_explosion1 "
            "explosion.tga;-;-;0;2;5;4;4;16;2;3;0.3;0.2;1,0.5,0.25;smoke;0;fire;0;cloud;none\n"
            "flat s_explosion explosion.tga;-;-;0;2;5;4;4;16;0;3;0.3;0.2;1,1,1;smoke;0;fire;0;cloud;none\n"
            "crowd s_explosion explosion.tga;-;-;0;2;5;4;4;16;2;300;0.3;0.2;1,1,1;smoke;0;fire;0;cloud;none\n"
            "huge s_explosion "
            "explosion.tga;-;-;0;2;5;1000;1000;16;2;3;0.3;0.2;1,1,1;smoke;0;fire;0;cloud;none\n");
    }
    void TearDown() override
    {
        IPParticleSystemTable::SetInstance(nullptr);
        WeaponsWorld::TearDown();
    }
    FireTable fires;
};

TEST_F(Explosion, AnimatesForOneSecondWhileTheGlowAndLightFadeOverTheFirstTenthsAndItFacesTheEye)
{
    // The 300-sprite and the 1000 by 1000 frame rows are refused at load, so they have no pool.
    EXPECT_EQ(weapons->GetPool("crowd"), nullptr);
    EXPECT_EQ(weapons->GetPool("huge"), nullptr);
    level.eye = D3DXVECTOR3(10, 0, 1);
    weapons->Spawn("boom", D3DXVECTOR3(0, 0, 1), D3DXVECTOR3(0, 0, 1), -1, nullptr, nullptr);
    SmartPtr<CPShotSExplosion> boom = Active<CPShotSExplosion>(0);
    ASSERT_TRUE(boom);
    EXPECT_FALSE(boom->IsSilent());
    EXPECT_EQ(boom->GetRenderKind(), RENDERKIND_NONE);
    EXPECT_FALSE(boom->IsTreeDrawn());
    ASSERT_EQ(boom->GetSprites().size(), 3u);
    ASSERT_EQ(boom->GetChildren().size(), 4u);
    // Each sprite is 0.3 smaller than the one before, starting from size 2, so the third is 2 -
    // 0.6 = 1.4.
    EXPECT_FLOAT_EQ(boom->GetSprites()[2]->GetSpriteSize(), 2.0f - 2 * 0.3f);
    // The glow is 7 times the size a fourth sprite would have: 7 × (2 - 0.9) = 7.7.
    EXPECT_FLOAT_EQ(boom->GetGlow()->GetSpriteSize(), 7.0f * (2.0f - 3 * 0.3f));
    EXPECT_EQ(boom->GetGlow()->GetOwner(), boom->GetGlowObject());
    EXPECT_EQ(boom->GetStoredNames(), (std::vector<std::string>{"a", "b"}));
    const plat::D3DLIGHT9& light = boom->GetLightRecord();
    // The light's range is 6 and its linear attenuation is the reciprocal of that range.
    EXPECT_FLOAT_EQ(light.Range, 6.0f);
    EXPECT_FLOAT_EQ(light.Attenuation1, 1.0f / 6.0f);
    ExpectNear(D3DXVECTOR3(light.Position.x, light.Position.y, light.Position.z), D3DXVECTOR3(0, 0, 0.5f));

    std::vector<int> frames;
    for (int update = 0; update < 16; ++update) {
        Step(1.0f / 16.0f);
        frames.push_back(boom->GetCurrentFrame());
        ASSERT_EQ(weapons->GetActive().size(), 1u) << update;
        const float age = float(update) / 16.0f;
        // The glow and light fade out over the first 0.4 s: t = 1 - 2.5 × age goes from 1 to 0.
        if (age <= 0.4f) {
            const float t = 1.0f - 2.5f * age;
            EXPECT_TRUE(boom->GetGlowObject()->IsVisible());
            // Alpha is int(256 t) % 256. At age 0 this wraps to 0; at update 2, age 0.125, t =
            // 0.6875 gives 176.
            EXPECT_EQ(boom->GetGlow()->GetColour() >> 24, DWORD(int(256.0f * t) % 256)) << update;
            // The light's colour is the row's 1, 0.5, 0.25 scaled by t.
            EXPECT_NEAR(boom->GetLightRecord().Diffuse.g, 0.5f * t, 1e-5f);
            EXPECT_NEAR(boom->GetLightRecord().Specular.b, 0.25f * t, 1e-5f);
        } else {
            EXPECT_FALSE(boom->GetGlowObject()->IsVisible()) << update;
        }
        // On the first update local +z points from the blast at (0,0,1) towards the eye at
        // (10,0,1). Child 2 sits 0.4 along that line, and the glow object is placed at the eye's
        // own position.
        if (update == 0) {
            // Local +z points at the eye: the stack lies towards the viewer.
            const D3DXMATRIX& m = boom->GetWorldMatrix();
            ExpectNear(D3DXVECTOR3(m._31, m._32, m._33), EAST);
            ExpectNear(Translation(boom->GetChildren()[2]->GetWorldMatrix()), D3DXVECTOR3(0.4f, 0, 1));
            ExpectNear(Translation(boom->GetGlowObject()->GetWorldMatrix()), D3DXVECTOR3(10, 0, 1));
        }
    }
    // One frame per 1/16 s update: frames 1 to 16 make one second, and the 17th update ends the
    // blast.
    EXPECT_EQ(frames, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}));
    Step(1.0f / 16.0f);
    EXPECT_TRUE(weapons->GetActive().empty());

    // Relaunched from its pool, the glow shows again.
    weapons->Spawn("boom", D3DXVECTOR3(0, 0, 1), D3DXVECTOR3(0, 0, 1), -1, nullptr, nullptr);
    // A relaunch after the blast has ended reuses the same object, with its frame back at 0 and
    // its glow shown again.
    EXPECT_EQ(Active<CPShotSExplosion>(0), boom.Get());
    EXPECT_TRUE(boom->GetGlowObject()->IsVisible());
    EXPECT_EQ(boom->GetCurrentFrame(), 0);

    // A second one at the same time is a clone with its own sprites.
    weapons->Spawn("boom", ORIGIN, EAST, -1, nullptr, nullptr);
    auto* clone = Active<CPShotSExplosion>(1);
    ASSERT_TRUE(clone && clone != boom.Get());
    ASSERT_EQ(clone->GetSprites().size(), 3u);
    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_EQ(clone->GetSprites()[i]->GetOwner(), clone->GetChildren()[i].Get());
    EXPECT_EQ(clone->GetGlowObject(), clone->GetChildren()[3].Get());
    EXPECT_EQ(clone->GetGlow()->GetOwner(), clone->GetGlowObject());
    // The 4 by 4 grid gives 16 frames.
    EXPECT_EQ(clone->GetFrameCount(), 16);
    EXPECT_FLOAT_EQ(clone->GetLightRecord().Attenuation1, 1.0f / 6.0f);
}

TEST_F(Explosion, TheBlastPushesDamagesAndSetsFireByDistance)
{
    struct Case {
        const char* kind;
        bool silent;
    } kinds[] = {{"boom", false}, {"hush", true}};
    for (const Case& kind : kinds) {
        SCOPED_TRACE(kind.kind);
        RunningWatcher scripts;
        ASSERT_TRUE(scripts.watcher);
        SmartPtr<CPLuaScript> watcher = scripts.watcher;
        RigidWorld world;
        const D3DXVECTOR3 blast(0, 0, 5);
        SmartPtr<CPGameObject> centre = world.Body("centre", blast);
        // Distances from the blast: near 1.5, edge 3 (the reach), beyond 3.5, scenery 1, far 10.
        SmartPtr<CPGameObject> near = world.Body("near", blast + D3DXVECTOR3(0, 1.5f, 0));
        SmartPtr<CPGameObject> edge = world.Body("edge", blast + D3DXVECTOR3(-3, 0, 0));
        SmartPtr<CPGameObject> beyond = world.Body("beyond", blast + D3DXVECTOR3(3.5f, 0, 0));
        SmartPtr<CPGameObject> scenery = MakeTarget("scenery", blast + D3DXVECTOR3(0, -1, 0));
        SmartPtr<CPGameObject> far = world.Body("far", blast + D3DXVECTOR3(0, 10, 0));
        for (const auto& object : {centre, near, edge, beyond, scenery, far}) {
            // Flame type 0 is looked up in FireTable, which answers any index with its one
            // prototype.
            object->SetFlameType(0);
            level.targets.push_back(object);
        }
        centre->SetOwnerScript(watcher.Get());

        weapons->Spawn(kind.kind, blast, D3DXVECTOR3(0, 0, 1), -1, nullptr, nullptr);
        const float m = world.Mass(*centre);
        // Push = (reach - distance) × impulse factor. The centre gets (3 - 0) × 2 = 6 along +z,
        // near gets (3 - 1.5) × 2 = 3 straight outwards along +y, and edge gets 0. Beyond, being
        // past the reach, is not pulled in.
        ExpectNear(world.Velocity(*centre), D3DXVECTOR3(0, 0, 1.5f * 2 * 2 / m));
        ExpectNear(world.Velocity(*near), D3DXVECTOR3(0, 1.5f * 2 / m, 0));
        ExpectNear(world.Velocity(*edge), ORIGIN);
        ExpectNear(world.Velocity(*beyond), ORIGIN); // reached, not pulled in
        ExpectNear(world.Velocity(*far), ORIGIN);
        // Damage = (reach - distance) × 5: 15 at the centre and 7.5 at 1.5 units. Life drops by
        // these amounts for the silent kind as well.
        EXPECT_FLOAT_EQ(centre->GetLife(), 100.0f - 3 * 5);
        EXPECT_FLOAT_EQ(near->GetLife(), 100.0f - 1.5f * 5);
        EXPECT_FLOAT_EQ(edge->GetLife(), 100.0f);
        EXPECT_FLOAT_EQ(beyond->GetLife(), 100.0f);
        // The scenery target has no rigid body. Though it is 1 unit away it takes no damage, yet
        // it still catches fire below.
        EXPECT_FLOAT_EQ(scenery->GetLife(), 100.0f);
        // Everything within 3.5 units, scenery included, burns unless the explosion is silent;
        // "far" never burns.
        for (const auto& object : {centre, near, edge, beyond, scenery})
            EXPECT_EQ(Burns(*object), !kind.silent) << object->GetName();
        EXPECT_FALSE(Burns(*far));
        scripts.Pass();
        EXPECT_EQ(kvtest::ScriptLog(watcher),
                  kind.silent ? std::vector<std::string>{} : std::vector<std::string>{"damage(15.00)"});
        centre->SetOwnerScript(nullptr);
        weapons->ClearActive();
        level.targets.clear();
    }
}

TEST_F(Explosion, SmokeFlamesAndCloudCarryTheirValuesInDrawOrder)
{
    const D3DXVECTOR3 p(3, 4, 5);
    // Reseeded before the spawn and again after it, so the draws below replay the ones the
    // explosion made.
    plat::SRand(21);
    weapons->Spawn("boom", p, D3DXVECTOR3(0, 0, 1), -1, nullptr, nullptr);
    // Two smoke, two fire and one cloud particle, in that order.
    ASSERT_EQ(emitter.particles.size(), 5u);
    plat::SRand(21);
    const float size = 2.0f;
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        const ParticleDesc& smoke = emitter.particles[std::size_t(i)];
        EXPECT_EQ(smoke.name, "smoke");
        // A random yaw, pitch and roll turns (0, 0, 0.9 × size), which puts each smoke puff 1.8
        // units from p in some direction.
        const float yaw = R() * 6.2831855f, pitch = R() * 6.2831855f, roll = R() * 6.2831855f;
        D3DXMATRIX turn;
        D3DXMatrixRotationYawPitchRoll(&turn, yaw, pitch, roll);
        const D3DXVECTOR3 up(0, 0, 0.9f * size);
        D3DXVECTOR3 offset;
        D3DXVec3TransformCoord(&offset, &up, &turn);
        ExpectNear(smoke.position, p + offset);
        EXPECT_FLOAT_EQ(smoke.size, 0.7f);
        EXPECT_FLOAT_EQ(smoke.growth, 5.4f + 1.8f * R());
        EXPECT_FLOAT_EQ(smoke.lifetime, 0.5f + 0.4f * R());
        const float vx = 0.4f * R() - 0.2f, vy = 0.4f * R() - 0.2f, vz = 0.5f + 2.5f * R();
        ExpectNear(smoke.velocity, D3DXVECTOR3(vx, vy, vz), 1e-6f);
        ExpectNear(smoke.acceleration, ORIGIN, 0);
        EXPECT_FALSE(smoke.fade || smoke.streak);
    }
    for (int i = 2; i < 4; ++i) {
        SCOPED_TRACE(i);
        const ParticleDesc& flame = emitter.particles[std::size_t(i)];
        EXPECT_EQ(flame.name, "fire");
        // Each flame starts inside a cube about p: a draw from 0 to 1 times size/2, minus size/4,
        // gives offsets from -0.5 to 0.5 for size 2.
        const float x = R(), y = R(), z = R();
        ExpectNear(flame.position,
                   p + D3DXVECTOR3(x, y, z) * (size * 0.5f) - D3DXVECTOR3(1, 1, 1) * (size * 0.25f), 1e-5f);
        EXPECT_FLOAT_EQ(flame.size, 2.7f);
        EXPECT_FLOAT_EQ(flame.growth, 0.4f + 1.8f * R());
        EXPECT_FLOAT_EQ(flame.lifetime, 2.2f + 2.0f * R());
        const float vx = 0.8f * R() - 0.4f, vy = 0.8f * R() - 0.4f, vz = 4.5f + 0.5f * R();
        ExpectNear(flame.velocity, D3DXVECTOR3(vx, vy, vz), 1e-6f);
        // Flames carry an acceleration of -2 along z; smoke carries none.
        ExpectNear(flame.acceleration, D3DXVECTOR3(0, 0, -2), 0);
        EXPECT_FALSE(flame.fade);
    }
    const ParticleDesc& cloud = emitter.particles[4];
    EXPECT_EQ(cloud.name, "cloud");
    ExpectNear(cloud.position, p, 0);
    EXPECT_FLOAT_EQ(cloud.size, 4.0f);
    EXPECT_FLOAT_EQ(cloud.growth, 0.4f + 1.8f * R());
    EXPECT_FLOAT_EQ(cloud.lifetime, 30.0f);
    EXPECT_TRUE(cloud.fade);
    // The cloud sits exactly at p and lasts 30 s; its velocity holds no motion, only a z value of
    // 2π times a draw.
    ExpectNear(cloud.velocity, D3DXVECTOR3(0, 0, 6.2831855f * R()), 1e-6f);
}

TEST_F(Explosion, AtTheCentreOrWithoutALevelNothingGoesWrong)
{
    // A blast of no size queues no light and still runs its frames.
    weapons->Spawn("flat", ORIGIN, EAST, -1, nullptr, nullptr);
    auto* flat = Active<CPShotSExplosion>(0);
    ASSERT_TRUE(flat);
    // The zero-size blast sets no light attenuation, where boom uses 1 / range.
    EXPECT_EQ(flat->GetLightRecord().Attenuation1, 0.0f);
    Step(0.0625f);
    EXPECT_EQ(flat->GetCurrentFrame(), 1);
    weapons->ClearActive();

    // Without a level: animates and lights, but pushes, damages and turns
    // nothing; the plasma bolt ends at once.
    IPWeaponsLevel::SetInstance(nullptr);
    RigidWorld world;
    SmartPtr<CPGameObject> crate = world.Body("crate", ORIGIN);
    weapons->Spawn("boom", ORIGIN, EAST, -1, nullptr, nullptr);
    auto* boom = Active<CPShotSExplosion>(0);
    Step(0.0625f);
    Step(0.0625f);
    EXPECT_EQ(boom->GetCurrentFrame(), 2);
    // Without a level the blast still animates and lights, but it neither pushes nor damages the
    // crate.
    EXPECT_GT(boom->GetLightRecord().Diffuse.r, 0.0f);
    ExpectNear(world.Velocity(*crate), ORIGIN);
    EXPECT_FLOAT_EQ(crate->GetLife(), 100.0f);
    // The launch turned -Y onto the direction; no facing undid it.
    const D3DXMATRIX& m = boom->GetWorldMatrix();
    // The launch aims local -Y along the direction; with no level there is no eye to face, so that
    // stays.
    ExpectNear(D3DXVECTOR3(-m._21, -m._22, -m._23), EAST);
}

// ---------------------------------------------------------------------------
// Sparks

class Sparks : public WeaponsWorld {};

TEST_F(Sparks, ABurstFillsTheConeAboutTheDirectionAndEndsAtOnce)
{
    StartWith("narrow sparks iskra;50;0.04;3;0;1;0.7;none\n"
              "wide sparks iskra_red;400;0.05;2;180;0;1.0;none\n"
              "cone sparks iskra;50;0.04;3;30;1;0.7;none\n");
    struct Case {
        const char* row;
        D3DXVECTOR3 direction;
        float cone; // degrees
    } cases[] = {
        {"narrow", D3DXVECTOR3(0, 2, 0), 0}, {"narrow", D3DXVECTOR3(1, 1, -1), 0},
        {"cone", D3DXVECTOR3(0, 0, 1), 30},  {"cone", D3DXVECTOR3(0, 0, -3), 30},
        {"cone", D3DXVECTOR3(-1, 0, 0), 30}, {"wide", D3DXVECTOR3(0, 0, 1), 180},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.row) + " " + std::to_string(c.direction.x) + "," +
                     std::to_string(c.direction.y) + "," + std::to_string(c.direction.z));
        emitter.particles.clear();
        weapons->Spawn(c.row, D3DXVECTOR3(1, 2, 3), c.direction, -1, nullptr, nullptr);
        D3DXVECTOR3 d;
        D3DXVec3Normalize(&d, &c.direction);
        // Each spark's speed lies between the row's speed and 1.4 times it: 2 for "wide", 3 for
        // the others.
        const float speed = std::string(c.row) == "wide" ? 2.0f : 3.0f;
        bool behind = false;
        for (const ParticleDesc& spark : emitter.particles) {
            ExpectNear(spark.position, D3DXVECTOR3(1, 2, 3), 0);
            const float v = D3DXVec3Length(&spark.velocity);
            EXPECT_GE(v, speed - 1e-4f);
            EXPECT_LE(v, 1.4f * speed + 1e-4f);
            // Cosine of the angle between the spark and the direction. It must be at least
            // cos(cone), so the sparks of a 0 cone go exactly along the direction.
            const float cosine = D3DXVec3Dot(&spark.velocity, &d) / v;
            EXPECT_GE(cosine, std::cos(c.cone * DEG) - 1e-4f);
            // Only the 180 degree cone throws sparks more than 120 degrees away from the
            // direction.
            behind |= cosine < -0.5f;
            ExpectNear(spark.acceleration, D3DXVECTOR3(0, 0, -9), 0);
            EXPECT_EQ(spark.growth, 0.0f);
            EXPECT_EQ(spark.roll, 0.0f);
        }
        EXPECT_EQ(behind, c.cone == 180);
        auto* burst = Active<CPShotSparks>(0);
        ASSERT_TRUE(burst);
        EXPECT_EQ(burst->GetRenderKind(), RENDERKIND_NONE);
        ExpectNear(burst->GetDirection(), d);
        // A burst spawns all its sparks at launch and ends at its first update.
        Step(0.02f);
        EXPECT_TRUE(weapons->GetActive().empty());
    }
    // Counts, sizes, fading and lifetimes of the rows.
    EXPECT_EQ(emitter.particles.size(), 400u);
    EXPECT_EQ(emitter.particles[0].name, "iskra_red");
    EXPECT_FLOAT_EQ(emitter.particles[0].size, 0.05f);
    EXPECT_FALSE(emitter.particles[0].fade);

    // Drawn per spark: the turn about the cone, the tilt, the speed, the
    // lifetime.
    emitter.particles.clear();
    plat::SRand(5);
    weapons->Spawn("cone", ORIGIN, D3DXVECTOR3(0, 0, 1), -1, nullptr, nullptr);
    plat::SRand(5);
    for (const ParticleDesc& spark : emitter.particles) {
        // The turn about the axis is Rand % 360 in whole degrees, drawn before the tilt, the speed
        // and the lifetime.
        const float phi = float(plat::Rand() % 360) * DEG;
        const float theta = R() * 30 * DEG;
        const float v = (1 + 0.4f * R()) * 3;
        ExpectNear(
            spark.velocity,
            D3DXVECTOR3(std::sin(theta) * std::cos(phi), std::sin(theta) * std::sin(phi), std::cos(theta)) *
                v,
            1e-5f);
        EXPECT_FLOAT_EQ(spark.lifetime, (1 + 0.4f * R()) * 0.7f);
        EXPECT_TRUE(spark.fade);
        EXPECT_FLOAT_EQ(spark.size, 0.04f);
    }
}

// ---------------------------------------------------------------------------
// Sprays

class Sprays : public WeaponsWorld {};

TEST_F(Sprays, DropletsLayTrailsThatStepOutwardsAndShrink)
{
    StartWith("blood1 blood blood;-;10;0.05;0.15;60\n"
              "straight oil oil;-;10;0.05;0.15;0\n"
              "fan alien alien_blood;-;40;0.05;0.15;90\n"
              "dry blood blood;-;10;0.05;0;60\n"
              "drops blood blood;-;10;0.05;-1;60\n");
    const D3DXVECTOR3 p(1, 2, 3);
    plat::SRand(9);
    // A direction of (0, 2, 0) aims the fan along +y.
    weapons->Spawn("blood1", p, D3DXVECTOR3(0, 2, 0), -1, nullptr, nullptr);
    auto* spray = Active<CPShotSpray>(0);
    ASSERT_TRUE(spray);
    EXPECT_EQ(spray->GetRenderKind(), RENDERKIND_NONE);
    Step(0.02f);
    // Like the sparks, a spray lays all its particles at launch and ends at its first update.
    EXPECT_TRUE(weapons->GetActive().empty());

    // Replayed from the same seed: ten trails, each stepping out along its
    // direction of the fan, every particle smaller than the one before.
    plat::SRand(9);
    std::size_t at = 0;
    int trails = 0;
    for (int droplet = 0; droplet < 10; ++droplet) {
        // Per droplet the draws come in this order: lifetime, size, angle within ±30 degrees (the
        // row's 60 split evenly either side), then trail length up to 5. After that come a step,
        // spin and angle for each particle.
        const float lifetime = 20 + 5 * R();
        const float s = 0.05f + R() * 0.1f;
        const float angle = (R() * 60 - 30) * DEG;
        // +y turned by the angle about z; an angle of 0 gives (0, 1, 0).
        const D3DXVECTOR3 e(-std::sin(angle), std::cos(angle), 0);
        const float length = 5 * R();
        float travelled = 0;
        D3DXVECTOR3 position = p;
        float lastSize = 1e9f;
        // A length of 0 would give no particles at all; this seed gives all ten droplets a trail.
        trails += length > 0 ? 1 : 0;
        // Particles are laid one step at a time, each step up to 0.15, until the travelled
        // distance reaches the length.
        while (travelled < length) {
            SCOPED_TRACE(at);
            ASSERT_LT(at, emitter.particles.size());
            const ParticleDesc& drop = emitter.particles[at++];
            const float step = R() * 0.15f;
            position += e * step;
            const float spin = float(plat::Rand() % 4);
            EXPECT_EQ(drop.name, "blood");
            ExpectNear(drop.position, position, 1e-4f);
            ExpectNear(drop.velocity, D3DXVECTOR3(spin, 0, R() * 6.2831855f), 1e-5f);
            // Size shrinks linearly to 0 along the trail. The first particle has the full s; at
            // half the length it has s / 2.
            EXPECT_FLOAT_EQ(drop.size, (length - travelled) * s / length);
            EXPECT_LT(drop.size, lastSize);
            lastSize = drop.size;
            EXPECT_FLOAT_EQ(drop.lifetime, lifetime);
            ExpectNear(drop.acceleration, D3DXVECTOR3(0, 0, -9), 0);
            EXPECT_TRUE(drop.fade);
            EXPECT_FALSE(drop.streak);
            EXPECT_EQ(drop.growth, 0.0f);
            travelled += step;
        }
    }
    EXPECT_EQ(trails, 10);
    // Every recorded particle belongs to one of the ten replayed trails.
    EXPECT_EQ(at, emitter.particles.size());

    struct Case {
        const char* row;
        D3DXVECTOR3 direction;
        // The row's last field is the whole fan width: 0 keeps every trail on the direction, and
        // 90 spreads them 45 degrees each side.
        float halfFan; // degrees either side of the direction, about z
        bool any;
    } cases[] = {
        {"straight", D3DXVECTOR3(1, 0, 0), 0, true}, {"fan", D3DXVECTOR3(0, -1, 0), 45, true},
        {"dry", D3DXVECTOR3(1, 0, 0), 0, false},     {"drops", D3DXVECTOR3(1, 0, 0), 0, false},
        {"straight", D3DXVECTOR3(0, 0, 0), 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        emitter.particles.clear();
        weapons->Spawn(c.row, p, c.direction, -1, nullptr, nullptr);
        EXPECT_EQ(!emitter.particles.empty(), c.any);
        // With a zero direction the steps go nowhere, so every particle stays at p.
        const bool still = D3DXVec3Length(&c.direction) == 0.0f;
        for (const ParticleDesc& drop : emitter.particles) {
            D3DXVECTOR3 out = drop.position - p;
            if (still) {
                ExpectNear(out, ORIGIN, 0);
                continue;
            }
            ASSERT_GT(D3DXVec3Length(&out), 0.0f);
            // The fan turns only about z, so each trail stays in the horizontal plane through p.
            EXPECT_EQ(out.z, 0.0f);
            D3DXVec3Normalize(&out, &out);
            EXPECT_GE(D3DXVec3Dot(&out, &c.direction), std::cos(c.halfFan * DEG) - 1e-4f);
        }
        // Lets the spray end before the next case spawns.
        Step(0.02f);
    }
}

} // namespace
