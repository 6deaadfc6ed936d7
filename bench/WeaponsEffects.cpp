// A steady load of effects: 200 explosions (three sprites, a glow, a light,
// camera facing and frame animation; each relaunched when it ends, so that
// launches with their particles and blast queries run every frame), 500
// plasma bolts in flight with their light children, and each frame 20 spark
// bursts of 24 particles and 5 sprays into a counting emitter. Timed per
// frame: the weapons system's update and the main block's submission and
// fill into the software renderer's dynamic buffer ring (no draws). Against
// flat arrays doing the same maths (facing rotation, child transforms,
// frame rectangles, sprite and quad corners, particle requests) and writing
// the same quads into the same ring. The two alternate; the median ratio of
// the rounds is printed at the end.

#include "BenchSupport.h"
#include "WeaponsBenchSupport.h"

#include "Core/PDatorManager.h"
#include "Core/PGlobalTimer.h"
#include "Core/PMMObject.h"
#include "Core/PTaskManager.h"
#include "Core/SmartPtr.h"
#include "Particles/ParticleDesc.h"
#include "Platform/System/System.h"
#include "Platform/Window/Window.h"
#include "Render/FrameGrid.h"
#include "Render/MainCamera.h"
#include "Render/PIVertexBuffer.h"
#include "Render/PMaterialManager.h"
#include "Render/PPerspectiveCamera.h"
#include "Render/PRender.h"
#include "Render/PRenderBlock.h"
#include "Weapons/PShot.h"
#include "Weapons/PWeaponsSystem.h"
#include "Weapons/WeaponsLevel.h"
#include "World/POrientedBox.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <vector>

#include <unistd.h>

namespace {

using weaponsbench::g_render;
using weaponsbench::MakeBoxes;
using weaponsbench::TestBoxes;

// One frame at 60 Hz, given to the weapons system as g_fDeltaTime and used directly by the flat
// arrays.
constexpr float DT = 1.0f / 60.0f;
// Explosions and bolts are held at these counts: finished ones are replaced every frame.
constexpr std::size_t EXPLOSIONS = 200;
constexpr std::size_t BOLTS = 500;
// Bursts and sprays are new every frame; each burst emits SPARKS requests and each spray sends out
// DROPLETS droplets.
constexpr int BURSTS = 20;
constexpr int SPARKS = 24;
constexpr int SPRAYS = 5;
constexpr int DROPLETS = 10;
// Rounds passed to Main, each one timing both benchmarks.
constexpr int ROUNDS = 5;
// Camera eye, used both for Main's camera and for the flat arrays' facing maths.
const D3DXVECTOR3 EYE(0, -120, 60);

// The rows; the flat arrays use the same numbers.
constexpr float EXPLOSION_SIZE = 3, SIZE_STEP = 0.6f, SPACING = 0.4f, FPS = 16;
// Particle requests at each launch: six smoke, four fire, then one cloud.
constexpr int SMOKE = 6, FLAMES = 4;
// Bolts travel 60 units a second, one unit per frame, and their quad is 2 x 0.6 across.
constexpr float BOLT_SPEED = 60, BOLT_HALF = 0.6f;
// Sparks move at 3 to 4.2 units a second, up to 70 degrees off the burst's heading, living 0.7 to
// 0.98 s.
constexpr float SPARK_SPEED = 3, SPARK_CONE = 70, SPARK_LIFE = 0.7f;
// Droplet sizes run from 0.05 to 0.15, and directions spread over 60 degrees.
constexpr float DROP_MIN = 0.05f, DROP_MAX = 0.15f, SPREAD = 60;

D3DXVECTOR3 Somewhere()
{
    // For ShotRandom values in 0..1, x and y fall in -50..50 and z in 1..2, inside the ring of
    // boxes at radius 60.
    return D3DXVECTOR3(ShotRandom() * 100 - 50, ShotRandom() * 100 - 50, 1 + ShotRandom());
}

D3DXVECTOR3 Heading()
{
    // A unit vector in the xy plane, so its z is always 0.
    const float angle = ShotRandom() * 6.2831853f;
    return D3DXVECTOR3(std::cos(angle), std::sin(angle), 0);
}

// Scenery the blasts find: no bodies, so they only try to set it on fire.
std::vector<SmartPtr<CPGameObject>> MakeScenery()
{
    // Sixteen trees on a 4 x 4 grid 25 units apart, at x and y of -37, -12, 13 and 38, each with
    // one part box at its origin.
    std::vector<SmartPtr<CPGameObject>> scenery;
    for (int i = 0; i < 16; ++i) {
        SmartPtr<CPGameObject> object = new CPGameObject("tree");
        CPOrientedBox part(D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(1, 1, 3));
        D3DXMatrixIdentity(&part.localMatrix);
        object->PartBoxes().push_back(part);
        object->SetPosition(D3DXVECTOR3(float(i % 4) * 25 - 37, float(i / 4) * 25 - 37, 3));
        // The transform is updated after the position is set and before the tree is stored.
        object->UpdateTransform();
        scenery.push_back(object);
    }
    return scenery;
}

class EffectsLevel : public weaponsbench::BoxLevel {
public:
    EffectsLevel() : BoxLevel(EYE) {}
    // Appends, without clearing out, every tree whose collision bounds meet the sphere.
    void FindObjectsInSphere(const D3DXVECTOR3& centre, float radius,
                             std::vector<SmartPtr<CPGameObject>>& out) override
    {
        for (const auto& object : scenery)
            if (object->GetCollisionBounds().IntersectsSphere(centre, radius)) out.push_back(object);
    }
    std::vector<SmartPtr<CPGameObject>> scenery = MakeScenery();
};

class CountingEmitter : public IPParticleEmitter {
public:
    // Counts each request and folds its velocity.z and size into sum, which the benchmarks pass to
    // DoNotOptimize so the requests' fields are used.
    void EmitParticle(const ParticleDesc& request) override
    {
        ++count;
        sum += request.velocity.z + request.size;
    }
    std::size_t count = 0;
    float sum = 0;
};

void BM_WeaponsSystem(benchmark::State& state)
{
    // The same seed as the flat benchmark, so both start from the same random sequence.
    plat::SRand(1);
    EffectsLevel level;
    CountingEmitter emitter;
    // The level and emitter are locals, so their instances are reset to nullptr before the
    // function returns.
    IPWeaponsLevel::SetInstance(&level);
    IPParticleEmitter::SetInstance(&emitter);
    CPWeaponsSystem* weapons = GetWeaponsSystem();
    CPRenderBlock* block = g_render->GetMainRenderBlock();
    g_fDeltaTime = DT;
    // One frame: update, top up the explosions and bolts, add new bursts and sprays, then submit
    // and fill the main block and clear every per-frame list so the next frame starts empty.
    auto frame = [&] {
        weapons->Update();
        std::size_t explosions = 0, bolts = 0;
        // Any active shot not named "e" counts toward the bolt total, sparks and sprays still
        // alive included.
        for (const auto& shot : weapons->GetActive())
            (shot->GetPrototypeName() == "e" ? explosions : bolts)++;
        for (; explosions < EXPLOSIONS; ++explosions)
            weapons->Spawn("e", Somewhere(), D3DXVECTOR3(0, 0, 1), -1, nullptr, nullptr);
        for (; bolts < BOLTS; ++bolts)
            weapons->Spawn("p", Somewhere(), Heading(), -1, nullptr, nullptr);
        for (int i = 0; i < BURSTS; ++i)
            weapons->Spawn("s", Somewhere(), Heading(), -1, nullptr, nullptr);
        for (int i = 0; i < SPRAYS; ++i)
            weapons->Spawn("b", Somewhere(), Heading(), -1, nullptr, nullptr);
        // Submission and buffer fill only; nothing is drawn.
        block->Submit(g_nFrameNumber);
        block->FillBuffers();
        GetMaterialManager()->ClearDrawLists();
        block->Clear();
        g_render->GetLightQueue().Clear();
    };
    // 200 untimed frames let launches, expiries and replacements settle into a steady mix before
    // timing starts.
    for (int warm = 0; warm < 200; ++warm)
        frame();
    for (auto _ : state)
        frame();
    // The active count after the last frame shows the load the timed frames ran at.
    state.counters["shots"] = double(weapons->GetActive().size());
    benchmark::DoNotOptimize(emitter.sum);
    // Active shots are cleared while the level and emitter they may use are still installed.
    weapons->ClearActive();
    IPParticleEmitter::SetInstance(nullptr);
    IPWeaponsLevel::SetInstance(nullptr);
}

// ---------------------------------------------------------------------------
// The same effects in flat arrays

struct FlatExplosion {
    D3DXVECTOR3 position;
    float age;
    // Animation cell, 0 to 16, where 16 means the explosion has ended and is relaunched on the
    // next frame.
    int frame;
    // Spin of each of the three sprites, drawn once per explosion.
    float rotation[3];
};

struct FlatBolt {
    D3DXVECTOR3 position, direction;
    // Distance travelled since launch; past 150 the bolt is relaunched.
    float distance;
};

// Writes quads straight into the main block's vertex buffer; Begin locks it and takes the vertex
// and index bases, and vpos counts vertices written since that lock.
struct Ring {
    CPIVertexBuffer& ring;
    SPVertex* vout = nullptr;
    SPIndex* iout = nullptr;
    int vpos = 0;

    void Begin()
    {
        ring.Lock(0, 0, true, -1);
        vout = ring.GetVertexBase();
        iout = ring.GetIndexBase();
        vpos = 0;
    }
    void Quad(const D3DXVECTOR3 (&corners)[4], const float (&uv)[4][2], DWORD colour)
    {
        // When four more vertices would reach the capacity, the buffer is unlocked and locked
        // again from vertex 0; with a capacity of 1024, for example, a quad at vpos 1020 starts a
        // new lock.
        if (vpos + 4 >= ring.GetVertexCapacity()) {
            ring.Unlock(true);
            Begin();
        }
        for (int c = 0; c < 4; ++c) {
            SPVertex& v = vout[c];
            // Each vertex is zeroed first, so fields not set here stay zero.
            v = SPVertex{};
            v.x = corners[c].x, v.y = corners[c].y, v.z = corners[c].z;
            v.diffuse = colour;
            v.u0 = uv[c][0], v.v0 = uv[c][1];
        }
        // Two triangles, 0-2-1 and 0-3-2, over the quad's corners, offset by vpos within the
        // current lock.
        const SPIndex order[6] = {0, 2, 1, 0, 3, 2};
        for (int c = 0; c < 6; ++c)
            iout[c] = SPIndex(vpos + order[c]);
        vout += 4, iout += 6, vpos += 4;
    }
};

// Every flat particle request goes through this one function into the emitter.
void EmitFlat(CountingEmitter& emitter, ParticleDesc& request)
{
    emitter.EmitParticle(request);
}

void LaunchFlat(FlatExplosion& e, CountingEmitter& emitter, const std::vector<D3DXVECTOR3>& scenery)
{
    // A launch gives the explosion a new place and resets its age and cell.
    e.position = Somewhere();
    e.age = 0;
    e.frame = 0;
    ParticleDesc p;
    p.name = "smoke";
    for (int i = 0; i < SMOKE; ++i) {
        D3DXMATRIX turn;
        D3DXMatrixRotationYawPitchRoll(&turn, ShotRandom() * 6.2831855f, ShotRandom() * 6.2831855f,
                                       ShotRandom() * 6.2831855f);
        // Smoke starts 2.7 units (0.9 x 3) from the centre in a random direction, growing 5.4 to
        // 7.2 and living 0.5 to 0.9 s.
        const D3DXVECTOR3 up(0, 0, 0.9f * EXPLOSION_SIZE);
        D3DXVec3TransformCoord(&p.position, &up, &turn);
        p.position += e.position;
        p.growth = 5.4f + 1.8f * ShotRandom();
        p.lifetime = 0.5f + 0.4f * ShotRandom();
        p.velocity =
            D3DXVECTOR3(0.4f * ShotRandom() - 0.2f, 0.4f * ShotRandom() - 0.2f, 0.5f + 2.5f * ShotRandom());
        EmitFlat(emitter, p);
    }
    p.name = "fire";
    for (int i = 0; i < FLAMES; ++i) {
        // Flames are offset by up to 1.5 units along each axis and rise 4.5 to 5 units a second.
        p.position =
            e.position + D3DXVECTOR3(ShotRandom(), ShotRandom(), ShotRandom()) * (EXPLOSION_SIZE * 0.5f);
        p.growth = 0.4f + 1.8f * ShotRandom();
        p.lifetime = 2.2f + 2 * ShotRandom();
        p.velocity =
            D3DXVECTOR3(0.8f * ShotRandom() - 0.4f, 0.8f * ShotRandom() - 0.4f, 4.5f + 0.5f * ShotRandom());
        EmitFlat(emitter, p);
    }
    int found = 0;
    // Scenery within 7.5 units (1.5 x 3 + 3) is counted by comparing squared lengths with 56.25,
    // so no square root is taken.
    for (const D3DXVECTOR3& s : scenery) {
        const D3DXVECTOR3 d = s - e.position;
        const float reach = 1.5f * EXPLOSION_SIZE + 3;
        if (D3DXVec3Dot(&d, &d) < reach * reach) ++found;
    }
    benchmark::DoNotOptimize(found);
    // p is reused, so the cloud keeps the last flame's lifetime.
    p.name = "cloud";
    p.position = e.position;
    p.growth = 0.4f + 1.8f * ShotRandom();
    p.velocity = D3DXVECTOR3(0, 0, 6.2831855f * ShotRandom());
    EmitFlat(emitter, p);
}

void BM_FlatArray(benchmark::State& state)
{
    // The same seed as the engine benchmark.
    plat::SRand(1);
    const std::vector<CPOrientedBox> boxes = MakeBoxes();
    std::vector<D3DXVECTOR3> scenery;
    // Only the trees' positions are kept, since the flat blast test is a distance check.
    for (const auto& object : MakeScenery())
        scenery.push_back(object->GetPosition());
    CountingEmitter emitter;
    // The cell index read below stays within 0..15, because an explosion at 16 is relaunched
    // before its cell is read.
    const std::vector<SPFrameRect> frames = BuildFrameGrid(4, 4);
    std::vector<FlatExplosion> explosions(EXPLOSIONS);
    // Every explosion is launched once before timing, and its requests are counted too; the
    // rotations are drawn after the launch.
    for (FlatExplosion& e : explosions) {
        LaunchFlat(e, emitter, scenery);
        for (float& r : e.rotation)
            r = ShotRandom() * 6.2831855f;
    }
    std::vector<FlatBolt> bolts(BOLTS);
    for (FlatBolt& b : bolts)
        b = {Somewhere(), Heading(), 0};
    std::vector<plat::D3DLIGHT9> lights;
    // The same buffer the engine's main block fills, taken through the renderer Main stored in
    // g_render.
    Ring ring{*g_render->GetMainRenderBlock()->GetVertexBuffer()};
    // MainCamera is set by Main before the benchmarks run; its inverse view is read by reference
    // here.
    const D3DXMATRIX& inverseView = MainCamera->GetInverseView();

    // The inverse view with its translation replaced by the position turns the square to face the
    // camera; turn comes first in the product, so the sprite spins in its own plane before being
    // placed.
    auto sprite = [&](const D3DXVECTOR3& at, float size, float rotation, const SPFrameRect& cell,
                      DWORD colour) {
        D3DXMATRIX orientation = inverseView, turn;
        orientation._41 = at.x, orientation._42 = at.y, orientation._43 = at.z;
        D3DXMatrixRotationZ(&turn, rotation);
        const D3DXMATRIX m = turn * orientation;
        const D3DXVECTOR3 local[4] = {{-size, -size, 0}, {size, -size, 0}, {size, size, 0}, {-size, size, 0}};
        D3DXVECTOR3 corners[4];
        for (int i = 0; i < 4; ++i)
            D3DXVec3TransformCoord(&corners[i], &local[i], &m);
        const float uv[4][2] = {{cell.left, cell.top},
                                {cell.right, cell.top},
                                {cell.right, cell.bottom},
                                {cell.left, cell.bottom}};
        ring.Quad(corners, uv, colour);
    };

    auto frame = [&] {
        ring.Begin();
        lights.clear();
        for (FlatExplosion& e : explosions) {
            // Relaunching before anything else keeps cell 16 from being read.
            if (e.frame >= 16) LaunchFlat(e, emitter, scenery);
            // A light only in the first 0.4 s, with at most 30 shared with the bolts; t fades from
            // 1 to 0, so at age 0.2 t is 0.5 and the diffuse is (0.5, 0.33, 0.15).
            if (e.age <= 0.4f && lights.size() < 30) {
                plat::D3DLIGHT9 light{};
                const float t = 1 - 2.5f * e.age;
                light.Diffuse = {t, 0.66f * t, 0.3f * t, 1};
                lights.push_back(light);
            }
            // v is the unit vector to the eye and axis lies in the xy plane at right angles to it;
            // rotating by -acos(v.z) about axis tilts the explosion's local z toward the eye, so
            // the children stack toward the camera.
            D3DXVECTOR3 v = EYE - e.position;
            D3DXVec3Normalize(&v, &v);
            const D3DXVECTOR3 axis(v.y, -v.x, 0);
            D3DXQUATERNION q(0, 0, 0, 1);
            D3DXQuaternionRotationAxis(&q, &axis, -std::acos(std::clamp(v.z, -1.0f, 1.0f)));
            D3DXMATRIX world, translation;
            D3DXMatrixRotationQuaternion(&world, &q);
            D3DXMatrixTranslation(&translation, e.position.x, e.position.y, e.position.z);
            world *= translation;
            // One cell, shared by the three sprites.
            const SPFrameRect& cell = frames[std::size_t(e.frame)];
            // i 0 to 2 are sprites 0, 0.4 and 0.8 up local z with sizes 3, 2.4 and 1.8; i 3 is the
            // glow, 10 up with size 7 x (3 - 1.8) = 8.4, no spin and a default cell, drawn only in
            // the first 0.4 s.
            for (int i = 0; i < 4; ++i) {
                const bool glow = i == 3;
                if (glow && e.age > 0.4f) continue;
                D3DXMATRIX local, child;
                D3DXMatrixTranslation(&local, 0, 0, glow ? 10.0f : float(i) * SPACING);
                child = local * world;
                const float size =
                    glow ? 7 * (EXPLOSION_SIZE - 3 * SIZE_STEP) : EXPLOSION_SIZE - float(i) * SIZE_STEP;
                sprite(D3DXVECTOR3(child._41, child._42, child._43), size, glow ? 0 : e.rotation[i],
                       glow ? SPFrameRect{} : cell, 0xFFFFFFFF);
            }
            e.age += DT;
            // Sixteen cells a second, so an explosion ends after one second, 60 frames; at age 0.5
            // the cell is 8.
            e.frame = int(std::min(e.age * FPS, 16.0f));
        }
        for (FlatBolt& b : bolts) {
            // One unit per frame; TestBoxes may shorten d to a hit.
            float d = DT * BOLT_SPEED;
            D3DXPLANE plane;
            // A hit or more than 150 units travelled relaunches the bolt, and it gets no light or
            // quad that frame.
            if (TestBoxes(boxes, b.position, b.direction, d, plane) || b.distance > 150) {
                b = {Somewhere(), Heading(), 0};
                continue;
            }
            b.position += b.direction * d;
            b.distance += d;
            plat::D3DLIGHT9 light{};
            light.Position = {b.position.x, b.position.y, b.position.z};
            if (lights.size() < 30) lights.push_back(light);
            const D3DXVECTOR3 along = b.direction * BOLT_HALF, toEye = EYE - b.position;
            D3DXVECTOR3 side;
            // side is at right angles to both the bolt and the line to the eye, so the 1.2 x 1.2
            // quad lies along the bolt and turns about it toward the camera.
            D3DXVec3Cross(&side, &b.direction, &toEye);
            D3DXVec3Normalize(&side, &side);
            side *= BOLT_HALF;
            const D3DXVECTOR3 corners[4] = {b.position - along + side, b.position + along + side,
                                            b.position + along - side, b.position - along - side};
            const float uv[4][2] = {{0, 1}, {0, 0}, {1, 0}, {1, 1}};
            ring.Quad(corners, uv, 0xFFFFFFFF);
        }
        // One request is reused for every spark and droplet, so fields a loop does not set keep
        // their earlier values.
        ParticleDesc p;
        for (int burst = 0; burst < BURSTS; ++burst) {
            p.position = Somewhere();
            const D3DXVECTOR3 d = Heading();
            // Heading's z is 0, so the angle is acos(0), a quarter turn, which turns the cone's z
            // axis onto the heading; e.g. d = (1, 0, 0) gives axis (0, 1, 0).
            const D3DXVECTOR3 axis(-d.y, d.x, 0);
            D3DXMATRIX turn;
            D3DXMatrixRotationAxis(&turn, &axis, std::acos(std::clamp(d.z, -1.0f, 1.0f)));
            for (int i = 0; i < SPARKS; ++i) {
                // phi is a whole number of degrees from Rand and theta up to 70 degrees, both
                // turned into radians at 0.017453292 per degree.
                const float phi = float(plat::Rand() % 360) * 0.017453292f;
                const float theta = ShotRandom() * SPARK_CONE * 0.017453292f;
                const float v = (1 + 0.4f * ShotRandom()) * SPARK_SPEED;
                const D3DXVECTOR3 c(std::sin(theta) * std::cos(phi) * v, std::sin(theta) * std::sin(phi) * v,
                                    std::cos(theta) * v);
                D3DXVec3TransformNormal(&p.velocity, &c, &turn);
                p.lifetime = (1 + 0.4f * ShotRandom()) * SPARK_LIFE;
                EmitFlat(emitter, p);
            }
        }
        // Each droplet starts at the spray's start, heads within 30 degrees either side of d, and
        // steps on in random steps of up to 0.15 for up to 5 units, emitting at each step; a
        // length of 0 emits nothing.
        for (int spray = 0; spray < SPRAYS; ++spray) {
            const D3DXVECTOR3 start = Somewhere(), d = Heading();
            for (int droplet = 0; droplet < DROPLETS; ++droplet) {
                p.position = start;
                p.lifetime = 20 + 5 * ShotRandom();
                const float s = DROP_MIN + ShotRandom() * (DROP_MAX - DROP_MIN);
                D3DXMATRIX turn;
                D3DXMatrixRotationZ(&turn, (ShotRandom() * SPREAD - SPREAD * 0.5f) * 0.017453292f);
                D3DXVECTOR3 e;
                D3DXVec3TransformCoord(&e, &d, &turn);
                const float length = 5 * ShotRandom();
                for (float travelled = 0; travelled < length;) {
                    const float step = ShotRandom() * DROP_MAX;
                    p.position += e * step;
                    p.velocity = D3DXVECTOR3(float(plat::Rand() % 4), 0, ShotRandom() * 6.2831855f);
                    // Size tapers linearly from s toward 0; e.g. length 4, s 0.1 and travelled 2
                    // give 0.05.
                    p.size = (length - travelled) * s / length;
                    EmitFlat(emitter, p);
                    travelled += step;
                }
            }
        }
        // One unlock per frame closes the last lock, whether or not Quad relocked during the
        // frame.
        ring.ring.Unlock(true);
        benchmark::DoNotOptimize(ring.vpos);
        benchmark::DoNotOptimize(lights.data());
    };
    // The same 200 untimed warm-up frames as the engine benchmark.
    for (int warm = 0; warm < 200; ++warm)
        frame();
    for (auto _ : state)
        frame();
    benchmark::DoNotOptimize(emitter.sum);
}

} // namespace

int main(int argc, char** argv)
{
    weaponsbench::Setup setup;
    setup.folderName = "kv_bench_effects";
    // These must exist in the demo folder, since Main copies them unconditionally.
    setup.effects = {"light_nofog.fx", "particle_light.fx", "error.fx", "simple.fx"};
    setup.textures = {"explosion.tga", "plasma_bolt.tga", "glow_shot.tga", "error.tga"};
    // Each row begins with one of the names e, p, s and b that BM_WeaponsSystem spawns.
    setup.rows =
        "e s_explosion explosion.tga;-;-;0;4;20;4;4;16;3;3;0.6;0.4;1,0.66,0.3;smoke;6;fire;4;cloud;none\n"
        "p s_plazma player;60;25;0.6;plasma_bolt.tga;light_nofog.fx;103;0.4;0.6;1;12;0.2;none;none\n"
        "s sparks iskra;24;0.04;3;70;1;0.7;none\n"
        "b blood blood;-;10;0.05;0.15;60\n";
    setup.eye = EYE;
    // Both are registered once per round by Main.
    setup.engine = BM_WeaponsSystem;
    setup.flat = BM_FlatArray;
    setup.label = "weapons effects / flat arrays";
    setup.rounds = ROUNDS;
    return weaponsbench::Main(argc, argv, setup);
}
