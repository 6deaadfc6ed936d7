// A steady load of rockets: 1,000 in flight, a third on ballistic arcs, a
// third homing for the player with 20 candidates in their wedges, a third
// homing for the opponents on a fixed target; each frame fires as many as
// ended (pools reused). Their trails go to a counting emitter; the stand-in
// level's ray tests check 8 boxes. Timed per frame: the weapons system's
// update and the main render block's submission and fill of the rockets'
// models. Against flat arrays doing the same maths (arc, wobble matrix,
// wedge walk, steering, orientation quaternion, trail positions, segment
// tests) and handing the same rocket models to the same render block. The
// two alternate; the median ratio of the rounds is printed at the end.

#include "BenchSupport.h"
#include "WeaponsBenchSupport.h"

#include "Core/PGlobalTimer.h"
#include "Core/Utils.h"
#include "Particles/ParticleDesc.h"
#include "Platform/System/System.h"
#include "Render/PMaterialManager.h"
#include "Render/PRenderBlock.h"
#include "Render/PRenderObject.h"
#include "Weapons/PShot.h"
#include "Weapons/PWeaponsSystem.h"
#include "Weapons/WeaponsLevel.h"
#include "World/LevelRayQuery.h"
#include "World/PGameObject.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

using weaponsbench::g_render;
using weaponsbench::MakeBoxes;
using weaponsbench::TestBoxes;

// One frame at 60 Hz: the engine side writes it into g_fDeltaTime, and the flat side steps its
// rockets by it directly.
constexpr float DT = 1.0f / 60.0f;
// The number of rockets kept in flight per kind, 999 in all. The flat side also uses it to map an
// array index to a kind, since index / 333 gives 0, 1 or 2.
constexpr std::size_t PER_KIND = 333;
constexpr std::size_t CANDIDATES = 20;
constexpr int ROUNDS = 5;
const D3DXVECTOR3 EYE(0, -120, 60);
// These are the prototype names the engine side spawns. Each must match the first field of a row
// in main's setup, and index k here is the kind that SPEED and INTERVAL are read with.
const char* const KINDS[3] = {"r", "h", "e"};
// The rows' numbers: speed, trail interval, reach.
constexpr float SPEED[3] = {20, 50, 40};
constexpr float INTERVAL[3] = {0.05f, 0.03f, 0.03f};
// Added to every step's test length, and to a homing rocket's running distance each frame.
constexpr float REACH = 1.0f;
constexpr float MAX_DISTANCE = 100.0f;
constexpr float TURN_RATE = 3.5f;
constexpr float WOBBLE = 0.1f;
// π/4 radians: the wedge edges sit this far either side of the heading, so the player's rockets
// search a 90-degree wedge.
constexpr float QUARTER_TURN = 0.78539816f;
// The value is squared, so a wedge candidate counts only if it is nearer than about 316 units.
constexpr float TARGET_RANGE_SQ = 100000.0f;

// Rockets start near the middle heading out level in any direction; the
// ballistic ones climb at 0.3 to 0.8 rad.
void Aim(int kind, D3DXVECTOR3& start, D3DXVECTOR3& direction)
{
    start = D3DXVECTOR3(ShotRandom() * 20 - 10, ShotRandom() * 20 - 10, 1 + ShotRandom());
    const float angle = ShotRandom() * 6.2831853f;
    // The heading's x and y form a unit vector. For ballistic rockets, z holds a climb value that
    // Launch reads as an angle through cos and sin, not as a vector component.
    direction = D3DXVECTOR3(std::cos(angle), std::sin(angle), kind == 0 ? 0.3f + 0.5f * ShotRandom() : 0.0f);
}

// A rocket-sized box with a plain material: the model every rocket carries.
SmartPtr<CPGameObject> RocketModel()
{
    SmartPtr<CPGameObject> model = new CPGameObject("rocket");
    SmartPtr<CPRenderObject> mesh = new CPRenderObject(model.Get());
    mesh->SetMaterial(GetMaterialManager()->GetMaterial(20, "simple.fx", {"error.tga"}));
    // Each corner index's three bits pick the sign on x, y and z. For example, i = 6 gives (-0.05,
    // 0.4, 0.05), so the box is 0.1 wide, 0.8 long along y and 0.1 high.
    for (int i = 0; i < 8; ++i) {
        SPVertex v{};
        v.x = i & 1 ? 0.05f : -0.05f;
        v.y = i & 2 ? 0.4f : -0.4f;
        v.z = i & 4 ? 0.05f : -0.05f;
        v.diffuse = 0xFFFFFFFF;
        mesh->Vertices().push_back(v);
        // The world vertex array gets the same corners as the local one, so the two match vertex
        // for vertex.
        mesh->WorldVertices().push_back(v);
    }
    // Twelve triangles, two per face of the box, over the eight corners.
    for (SPIndex i : {0, 1, 5, 0, 5, 4, 3, 2, 6, 3, 6, 7, 1, 3, 7, 1, 7, 5,
                      2, 0, 4, 2, 4, 6, 4, 5, 7, 4, 7, 6, 2, 3, 1, 2, 1, 0})
        mesh->Indices().push_back(i);
    model->SetRenderObject(mesh);
    model->UpdateTransform();
    return model;
}

// Stands in for real particles: each trail emission from the engine only bumps this counter, just
// as the flat side only counts its trails.
struct CountingEmitter : IPParticleEmitter {
    void EmitParticle(const ParticleDesc&) override { ++count; }
    long count = 0;
};

// The opponents' target and the objects in the player's wedges.
struct Scene {
    Scene()
    {
        player = new CPGameObject("player");
        // The player sits at (30, 30, 1), the fixed target the opponents' rockets steer for in
        // both benchmarks.
        player->SetPosition(D3DXVECTOR3(30, 30, 1));
        player->UpdateTransform();
        for (std::size_t i = 0; i < CANDIDATES; ++i) {
            SmartPtr<CPGameObject> object = new CPGameObject("candidate");
            // The candidates lie π/10 apart on a circle of radius 40 around the origin, so the 20
            // of them go once around the full turn.
            const float angle = float(i) * 0.31415927f;
            object->SetPosition(D3DXVECTOR3(40 * std::cos(angle), 40 * std::sin(angle), 1));
            object->UpdateTransform();
            candidates.push_back(object);
        }
    }
    SmartPtr<CPGameObject> player;
    std::vector<SmartPtr<CPGameObject>> candidates;
};

D3DXVECTOR3 WorldPosition(const CPGameObject& object)
{
    // D3DX matrices are row-major with the translation in the fourth row, so _41, _42 and _43 are
    // the object's world position.
    const D3DXMATRIX& world = object.GetWorldMatrix();
    return D3DXVECTOR3(world._41, world._42, world._43);
}

// Each line is (a, b, c) and is tested as a·x + b·y + c, so only x and y of at matter. The point
// must lie on the positive side of line1 and the negative side of line2; Homing builds these as
// the two edges of a wedge.
bool BetweenLines(const D3DXVECTOR3& line1, const D3DXVECTOR3& line2, const D3DXVECTOR3& at)
{
    return line1.x * at.x + line1.y * at.y + line1.z > 0.0f &&
           line2.x * at.x + line2.y * at.y + line2.z < 0.0f;
}

// Hands the weapons system the shared Scene's player and candidates. Its wedge lookup uses the
// same BetweenLines test as the flat Homing, so both sides pick targets the same way.
class RocketLevel : public weaponsbench::BoxLevel {
public:
    explicit RocketLevel(Scene& scene) : BoxLevel(EYE), m_scene(scene) {}
    CPGameObject* GetPlayerVehicle() override { return m_scene.player.Get(); }
    void FindObjectsBetweenLines(const D3DXVECTOR3& line1, const D3DXVECTOR3& line2,
                                 std::vector<SmartPtr<CPGameObject>>& out) override
    {
        for (const auto& object : m_scene.candidates)
            if (BetweenLines(line1, line2, WorldPosition(*object))) out.push_back(object);
    }

private:
    Scene& m_scene;
};

// The render work timed on both sides. The block submits and fills its buffers, then the draw
// lists and the block are cleared so the next frame starts with nothing queued.
void Submit(CPRenderBlock* block)
{
    block->Submit(g_nFrameNumber);
    block->FillBuffers();
    GetMaterialManager()->ClearDrawLists();
    block->Clear();
}

void BM_WeaponsSystem(benchmark::State& state)
{
    // Both benchmarks seed with 1, so each run starts from the same random state.
    plat::SRand(1);
    Scene scene;
    RocketLevel level(scene);
    CountingEmitter emitter;
    // Both stack objects are registered as global instances, and they are unregistered before
    // return so no registered pointer outlives them.
    IPWeaponsLevel::SetInstance(&level);
    IPParticleEmitter::SetInstance(&emitter);
    CPWeaponsSystem* weapons = GetWeaponsSystem();
    // The static flag means the model is copied into the front entry of each kind's pool once per
    // process, not once per run.
    static bool modelled = false;
    if (!modelled) {
        const SmartPtr<CPGameObject> model = RocketModel();
        for (const char* kind : KINDS)
            weapons->GetPool(kind)->front()->CopyFrom(model);
        modelled = true;
    }
    CPRenderBlock* block = g_render->GetMainRenderBlock();
    g_fDeltaTime = DT;
    auto frame = [&] {
        weapons->Update();
        // Counts active shots by prototype name, then tops each kind back up to 333, so rockets
        // that ended in this update are replaced by fresh ones.
        std::size_t counts[3] = {0, 0, 0};
        for (const auto& shot : weapons->GetActive())
            for (int k = 0; k < 3; ++k)
                counts[k] += shot->GetPrototypeName() == KINDS[k] ? 1 : 0;
        D3DXVECTOR3 start, direction;
        for (int k = 0; k < 3; ++k)
            for (; counts[k] < PER_KIND; ++counts[k]) {
                Aim(k, start, direction);
                weapons->Spawn(KINDS[k], start, direction, -1, nullptr, nullptr);
            }
        Submit(block);
    };
    // 300 untimed frames let the load settle into its steady mix of rocket ages before timing
    // starts.
    for (int warm = 0; warm < 300; ++warm)
        frame();
    for (auto _ : state)
        frame();
    state.counters["rockets"] = double(weapons->GetActive().size());
    // Empties the active list so later runs don't start with these rockets still in flight.
    weapons->ClearActive();
    IPParticleEmitter::SetInstance(nullptr);
    IPWeaponsLevel::SetInstance(nullptr);
}

// The same flights in flat arrays.
struct FlatRocket {
    // heading is flat for ballistic rockets and a full 3D direction for homing ones. flightTime
    // and lastTrail drive the trail clock, and distance is the homing rockets' running total.
    D3DXVECTOR3 start, heading, position;
    float horizontal, vertical, flightTime, lastTrail, distance;
    const CPGameObject* target;
    SmartPtr<CPGameObject> model;
};

void Launch(int kind, FlatRocket& r, const Scene& scene)
{
    D3DXVECTOR3 direction;
    Aim(kind, r.start, direction);
    r.position = r.start;
    r.flightTime = r.lastTrail = r.distance = 0;
    r.horizontal = std::cos(direction.z) * SPEED[kind];
    r.vertical = std::sin(direction.z) * SPEED[kind];
    r.heading = D3DXVECTOR3(direction.x, direction.y, 0);
    r.target = kind == 2 ? scene.player.Get() : nullptr;
}

// x and y move straight along the heading at the horizontal speed, and z follows gravity (4.9·t²)
// measured from zero. For example, a vertical speed of 9.59 peaks near t = 0.98 and returns to
// zero near t = 1.96.
D3DXVECTOR3 ArcPoint(const FlatRocket& r, float t)
{
    return D3DXVECTOR3(r.start.x + r.heading.x * r.horizontal * t, r.start.y + r.heading.y * r.horizontal * t,
                       r.vertical * t - 4.9f * t * t);
}

// The trail clock walked up to the flight time, one counted particle (and
// its position) per interval.
template <class Place> void Trail(FlatRocket& r, float interval, long& count, Place place)
{
    // Emits one particle for each whole interval between lastTrail and flightTime. With the clock
    // moving 0.0333 per frame against the ballistic interval of 0.05, this averages two particles
    // every three frames.
    while (r.flightTime - r.lastTrail >= interval) {
        benchmark::DoNotOptimize(place(r.lastTrail));
        ++count;
        r.lastTrail += interval;
    }
}

void Place(FlatRocket& r, const D3DXVECTOR3& along, CPRenderBlock* block)
{
    // Orients, moves and queues the rocket's own model, so the same kind of model reaches the same
    // block as on the engine side.
    r.model->SetRotation(LaunchRotation(along));
    r.model->SetPosition(r.position);
    r.model->UpdateTransform();
    block->AddObjectTree(r.model.Get());
}

// False when the rocket ended.
bool Ballistic(FlatRocket& r, const std::vector<CPOrientedBox>& boxes, long& trails, CPRenderBlock* block)
{
    const D3DXVECTOR3 p0 = ArcPoint(r, r.flightTime);
    r.flightTime += 2.0f * DT;
    const D3DXVECTOR3 p1 = ArcPoint(r, r.flightTime);
    // The landing point is clamped to the ground so the tested segment stops at z = 0.
    D3DXVECTOR3 landed = p1;
    landed.z = std::max(landed.z, 0.0f);
    const D3DXVECTOR3 segment = landed - p0;
    D3DXVECTOR3 along;
    D3DXVec3Normalize(&along, &segment);
    float distance = D3DXVec3Length(&segment) + REACH;
    D3DXPLANE plane;
    // A box hit ends the rocket before it leaves a trail or moves.
    if (TestBoxes(boxes, p0, along, distance, plane)) return false;
    Trail(r, INTERVAL[0], trails, [&](float t) { return ArcPoint(r, t); });
    r.position = landed;
    // The position has already moved to the landing point, but reaching the ground ends the rocket
    // without placing it.
    if (p1.z <= 0.0f) return false;
    Place(r, along, block);
    return true;
}

bool Homing(int kind, FlatRocket& r, const Scene& scene, const std::vector<CPOrientedBox>& boxes,
            long& trails, CPRenderBlock* block)
{
    // A fresh random wobble each frame, centred on zero and WOBBLE wide in yaw, pitch and roll, is
    // applied to the heading before steering.
    const float yaw = ShotRandom() * WOBBLE - WOBBLE / 2, pitch = ShotRandom() * WOBBLE - WOBBLE / 2,
                roll = ShotRandom() * WOBBLE - WOBBLE / 2;
    D3DXMATRIX wobble;
    D3DXMatrixRotationYawPitchRoll(&wobble, yaw, pitch, roll);
    D3DXVec3TransformNormal(&r.heading, &r.heading, &wobble);
    // Only the player's rockets search for targets; kind 2 keeps the player as its target.
    if (kind == 1) {
        const D3DXVECTOR3& p = r.position;
        const D3DXVECTOR3& d = r.heading;
        const float c = std::cos(QUARTER_TURN), s = std::sin(QUARTER_TURN);
        // left and right are the heading's xy direction rotated by +π/4 and −π/4. For example,
        // heading (1, 0) gives left (0.707, 0.707) and right (0.707, −0.707).
        const D3DXVECTOR3 left(d.x * c - d.y * s, d.x * s + d.y * c, 0),
            right(d.x * c + d.y * s, -d.x * s + d.y * c, 0);
        // These are lines through the rocket along each edge, in BetweenLines form. A point passes
        // when it lies clockwise of left and counter-clockwise of right, which is inside the
        // wedge.
        const D3DXVECTOR3 line1(left.y, -left.x, left.x * p.y - left.y * p.x);
        const D3DXVECTOR3 line2(right.y, -right.x, right.x * p.y - right.y * p.x);
        const CPGameObject* nearest = nullptr;
        float nearestSq = TARGET_RANGE_SQ;
        bool keep = false;
        for (const auto& object : scene.candidates) {
            const D3DXVECTOR3 at = WorldPosition(*object);
            if (!BetweenLines(line1, line2, at)) continue;
            // A current target that is still in the wedge is kept, and the search stops.
            if (object.Get() == r.target) {
                keep = true;
                break;
            }
            const D3DXVECTOR3 offset = at - p;
            const float sq = D3DXVec3LengthSq(&offset);
            if (sq < nearestSq) nearestSq = sq, nearest = object.Get();
        }
        // Otherwise the rocket takes the nearest candidate in the wedge within range, or nullptr
        // if there is none, in which case it flies on with only the wobble.
        if (!keep) r.target = nearest;
    }
    if (r.target) {
        D3DXVECTOR3 to = WorldPosition(*r.target) - r.position;
        if (D3DXVec3LengthSq(&to) > 0.0f) {
            D3DXVec3Normalize(&to, &to);
            const float limit = TURN_RATE * DT;
            // The turn is capped at TURN_RATE·DT, about 0.058 rad per frame.
            const float angle = std::clamp(float(ClampedAcos(D3DXVec3Dot(&to, &r.heading))), -limit, limit);
            if (angle != 0.0f) {
                D3DXVECTOR3 axis;
                D3DXVec3Cross(&axis, &r.heading, &to);
                // When the heading and the direction to the target are parallel, their cross
                // product vanishes, so a horizontal vector perpendicular to the heading serves as
                // the axis.
                if (D3DXVec3Length(&axis) < 1e-6f) axis = D3DXVECTOR3(-r.heading.y, r.heading.x, 0);
                D3DXMATRIX turn;
                D3DXMatrixRotationAxis(&turn, &axis, angle);
                D3DXVec3TransformNormal(&r.heading, &r.heading, &turn);
            }
        }
    }
    r.flightTime += 2.0f * DT;
    float length = DT * SPEED[kind] + REACH;
    D3DXPLANE plane;
    if (TestBoxes(boxes, r.position, r.heading, length, plane)) return false;
    const D3DXVECTOR3 old = r.position;
    r.position += r.heading * (DT * SPEED[kind]);
    const D3DXVECTOR3 move = r.position - old;
    // Each trail particle is placed along this frame's move according to where its time falls
    // between lastTrail and flightTime, then raised by a random amount in z.
    const float span = r.flightTime - r.lastTrail;
    Trail(r, INTERVAL[kind], trails, [&](float t) {
        return old + move * (1.0f - (r.flightTime - t) / span) + D3DXVECTOR3(0, 0, ShotRandom());
    });
    // Kind 1 adds 50/60 + 1 ≈ 1.83 per frame, so it passes 100 after 55 frames; kind 2 adds about
    // 1.67, so it passes 100 after about 60 frames.
    r.distance += DT * SPEED[kind] + REACH;
    if (r.distance > MAX_DISTANCE) return false;
    Place(r, r.heading, block);
    return true;
}

void BM_FlatArray(benchmark::State& state)
{
    plat::SRand(1);
    Scene scene;
    const std::vector<CPOrientedBox> boxes = MakeBoxes();
    const SmartPtr<CPGameObject> prototype = RocketModel();
    // Each rocket owns a copy of the prototype, so Place can give each one its own transform.
    std::vector<FlatRocket> rockets(3 * PER_KIND);
    for (std::size_t i = 0; i < rockets.size(); ++i) {
        rockets[i].model = new CPGameObject("rocket");
        rockets[i].model->CopyFrom(prototype);
        Launch(int(i / PER_KIND), rockets[i], scene);
    }
    CPRenderBlock* block = g_render->GetMainRenderBlock();
    long trails = 0;
    auto frame = [&] {
        for (std::size_t i = 0; i < rockets.size(); ++i) {
            const int kind = int(i / PER_KIND);
            FlatRocket& r = rockets[i];
            const bool alive =
                kind == 0 ? Ballistic(r, boxes, trails, block) : Homing(kind, r, scene, boxes, trails, block);
            // An ended rocket is relaunched in the same slot, which keeps 333 of each kind in
            // flight, like the engine side's top-up.
            if (!alive) Launch(kind, r, scene);
        }
        Submit(block);
    };
    for (int warm = 0; warm < 300; ++warm)
        frame();
    for (auto _ : state)
        frame();
    benchmark::DoNotOptimize(trails);
    block->Clear();
}

} // namespace

int main(int argc, char** argv)
{
    weaponsbench::Setup setup;
    setup.folderName = "kv_bench_rockets";
    setup.effects = {"simple.fx", "error.fx"};
    setup.textures = {"error.tga"};
    // One row per KINDS name; the speeds and trail intervals match SPEED and INTERVAL.
    setup.rows = "r rocket -;player;20;30;none;trail;0.3;0.8;0.05;1;none\n"
                 "h s_rocket -;player;50;30;none;trail;0.25;0.6;0.03;1;none\n"
                 "e s_rocket -;enemy;40;20;none;trail;0.25;0.6;0.03;1;none\n";
    setup.eye = EYE;
    setup.engine = BM_WeaponsSystem;
    setup.flat = BM_FlatArray;
    setup.label = "rockets: weapons system / flat array";
    setup.rounds = ROUNDS;
    return weaponsbench::Main(argc, argv, setup);
}
