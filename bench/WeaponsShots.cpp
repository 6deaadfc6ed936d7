// A steady load of shots: 1,500 tracers and 500 gauss beams in flight, each
// frame firing as many as finished (pools reused, nothing allocated), in a
// stand-in level whose ray tests check 8 boxes. Timed per frame: the weapons
// system's update (ray tests, ribbon maths, hand-over to the main render
// block) and the block's submission and fill into the software renderer's
// dynamic buffer ring (no draws, no present). Against a flat array of the
// same shots with the same segment tests and ribbon maths, writing the same
// quads per material straight into the same ring. The two alternate; the
// median ratio of the rounds is printed at the end.

#include "BenchSupport.h"
#include "WeaponsBenchSupport.h"

#include "Core/PDatorManager.h"
#include "Core/PGlobalTimer.h"
#include "Core/PMMObject.h"
#include "Core/PTaskManager.h"
#include "Core/SmartPtr.h"
#include "Platform/System/System.h"
#include "Platform/Window/Window.h"
#include "Render/MainCamera.h"
#include "Render/PIVertexBuffer.h"
#include "Render/PMaterialManager.h"
#include "Render/PPerspectiveCamera.h"
#include "Render/PRender.h"
#include "Render/PRenderBlock.h"
#include "Weapons/PShot.h"
#include "Weapons/PShotGauss.h"
#include "Weapons/PShotTrasser.h"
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

constexpr float DT = 1.0f / 60.0f;
// 2,000 shots in all. In the flat array, indices below TRACERS are tracers and the rest are beams.
constexpr std::size_t TRACERS = 1500;
constexpr std::size_t BEAMS = 500;
constexpr int ROUNDS = 5;
const D3DXVECTOR3 EYE(0, -120, 60);

// Shots start near the middle and fly out level, in any direction.
void Aim(D3DXVECTOR3& start, D3DXVECTOR3& direction)
{
    start = D3DXVECTOR3(ShotRandom() * 20 - 10, ShotRandom() * 20 - 10, 1 + ShotRandom());
    const float angle = ShotRandom() * 6.2831853f;
    // Level flight: z is 0, so only boxes can stop a shot.
    direction = D3DXVECTOR3(std::cos(angle), std::sin(angle), 0);
}

void BM_WeaponsSystem(benchmark::State& state)
{
    plat::SRand(1);
    weaponsbench::BoxLevel level(EYE); // no objects to damage
    IPWeaponsLevel::SetInstance(&level);
    CPWeaponsSystem* weapons = GetWeaponsSystem();
    CPRenderBlock* block = g_render->GetMainRenderBlock();
    g_fDeltaTime = DT;
    auto frame = [&] {
        weapons->Update();
        std::size_t tracers = 0, beams = 0;
        // Any prototype other than "t" counts as a beam. Each kind is then topped back up to its
        // target count.
        for (const auto& shot : weapons->GetActive())
            (shot->GetPrototypeName() == "t" ? tracers : beams)++;
        D3DXVECTOR3 start, direction;
        for (; tracers < TRACERS; ++tracers) {
            Aim(start, direction);
            weapons->Spawn("t", start, direction, -1, nullptr, nullptr);
        }
        for (; beams < BEAMS; ++beams) {
            Aim(start, direction);
            weapons->Spawn("g", start, direction, -1, nullptr, nullptr);
        }
        // Submit, fill, then clear the draw lists and the block, so the next frame starts with
        // nothing queued.
        block->Submit(g_nFrameNumber);
        block->FillBuffers();
        GetMaterialManager()->ClearDrawLists();
        block->Clear();
    };
    // 400 untimed frames let the mix of flying and fading shots settle before timing starts.
    for (int warm = 0; warm < 400; ++warm)
        frame();
    for (auto _ : state)
        frame();
    state.counters["shots"] = double(weapons->GetActive().size());
    // Empties the active list so later runs don't start with these shots.
    weapons->ClearActive();
    IPWeaponsLevel::SetInstance(nullptr);
}

// The same flights in one array: 0 flying, 1 fading.
struct FlatShot {
    // head and tail are the ribbon's ends. travelled and tailTravelled are their distances from
    // launch, fadeLength is the gap when fading began, and u is how much of the texture's width
    // the ribbon shows.
    D3DXVECTOR3 head, tail, direction;
    float travelled, tailTravelled, fadeLength, u;
    int state;
};

void Launch(FlatShot& s)
{
    Aim(s.head, s.direction);
    s.tail = s.head;
    s.travelled = s.tailTravelled = s.fadeLength = 0;
    s.u = 1;
    s.state = 0;
}

void BM_FlatArray(benchmark::State& state)
{
    plat::SRand(1);
    const std::vector<CPOrientedBox> boxes = MakeBoxes();
    std::vector<FlatShot> shots(TRACERS + BEAMS);
    for (FlatShot& s : shots)
        Launch(s);
    // tailFactor is the tail's speed as a fraction of the head's. push is extra distance the head
    // moves on a hit, and stopsAtHit makes a hit start the fade.
    struct Kind {
        float speed, tailFactor, range, halfWidth, push;
        bool stopsAtHit;
    };
    // A tracer moves 5 per frame and reaches its range of 40 after 8 frames, with its tail 8
    // behind launch. A beam moves 10 per frame and reaches 150 after 15 frames.
    const Kind tracer{300, 0.2f, 40, 0.05f, 0, true}, beam{600, 0.05f, 150, 0.2f, 0.01f, false};
    CPIVertexBuffer& ring = *g_render->GetMainRenderBlock()->GetVertexBuffer();

    auto frame = [&] {
        // Locks the whole ring at the start, and each frame writes from its base.
        ring.Lock(0, 0, true, -1);
        SPVertex* vout = ring.GetVertexBase();
        SPIndex* iout = ring.GetIndexBase();
        int vpos = 0;
        for (std::size_t i = 0; i < shots.size(); ++i) {
            FlatShot& s = shots[i];
            const Kind& k = i < TRACERS ? tracer : beam;
            if (s.state == 0) {
                float d = DT * k.speed;
                D3DXPLANE plane;
                if (TestBoxes(boxes, s.head, s.direction, d, plane)) {
                    // A tracer hit starts the fade at the current gap; a beam passes through and
                    // keeps flying.
                    if (k.stopsAtHit) {
                        s.fadeLength = s.travelled - s.tailTravelled;
                        s.state = 1;
                    }
                    s.travelled += d, s.tailTravelled += k.tailFactor * d;
                    s.head += s.direction * (d + k.push);
                    s.tail += s.direction * (k.tailFactor * d);
                } else {
                    s.travelled += d, s.tailTravelled += k.tailFactor * d;
                    s.head += s.direction * d;
                    s.tail += s.direction * (k.tailFactor * d);
                    if (s.travelled >= k.range) {
                        s.fadeLength = s.travelled - s.tailTravelled;
                        s.state = 1;
                    }
                }
            } else {
                // While fading, the head stays put and the tail closes in at tail speed, shrinking
                // u from 1 to 0. For example, a tracer's gap of 32 closes at 1 per frame, so it
                // fades over 32 frames.
                const float d = DT * k.speed * k.tailFactor;
                s.tailTravelled += d;
                // A zero gap sets u to 0 instead of dividing by zero.
                s.u = s.fadeLength > 0 ? (s.travelled - s.tailTravelled) / s.fadeLength : 0;
                s.tail += s.direction * d;
                // Once the tail reaches the head, the shot relaunches and writes no quad this
                // frame.
                if (s.tailTravelled >= s.travelled) {
                    Launch(s);
                    continue;
                }
            }
            const D3DXVECTOR3 along = s.head - s.tail, toEye = EYE - s.tail;
            D3DXVECTOR3 side;
            // side is perpendicular to both the shot and the line to the eye, so the quad faces
            // the camera and is 2·halfWidth wide.
            D3DXVec3Cross(&side, &along, &toEye);
            D3DXVec3Normalize(&side, &side);
            side *= k.halfWidth;
            const D3DXVECTOR3 corners[4] = {s.tail + side, s.head + side, s.head - side, s.tail - side};
            const float uv[4][2] = {{0, 0}, {s.u, 0}, {s.u, 1}, {0, 1}};
            // When the ring is full, it is unlocked and relocked from its start, and vpos resets
            // so the indices count from zero again.
            if (vpos + 4 >= ring.GetVertexCapacity()) {
                ring.Unlock(true);
                ring.Lock(0, 0, true, -1);
                vout = ring.GetVertexBase();
                iout = ring.GetIndexBase();
                vpos = 0;
            }
            for (int c = 0; c < 4; ++c) {
                SPVertex& v = vout[c];
                v = SPVertex{};
                v.x = corners[c].x, v.y = corners[c].y, v.z = corners[c].z;
                v.diffuse = 0xFFFFFFFF;
                v.u0 = uv[c][0], v.v0 = uv[c][1];
            }
            const SPIndex order[6] = {0, 1, 2, 0, 2, 3};
            // Two triangles, with indices offset by vpos into this lock's vertices.
            for (int c = 0; c < 6; ++c)
                iout[c] = SPIndex(vpos + order[c]);
            vout += 4, iout += 6, vpos += 4;
        }
        ring.Unlock(true);
        benchmark::DoNotOptimize(vpos);
    };
    for (int warm = 0; warm < 400; ++warm)
        frame();
    for (auto _ : state)
        frame();
}

} // namespace

int main(int argc, char** argv)
{
    weaponsbench::Setup setup;
    setup.folderName = "kv_bench_weapons";
    setup.effects = {"light_nofog.fx", "error.fx", "simple.fx"};
    setup.textures = {"tracer.tga", "gauss.tga", "error.tga"};
    // The prototype names "t" and "g" are the ones the engine side spawns and counts.
    setup.rows = "t trasser player;300;1;0.05;tracer.tga;light_nofog.fx;103;none;0;none\n"
                 "g gauss player;600;1;0.2;gauss.tga;light_nofog.fx;104;none;none\n";
    setup.eye = EYE;
    setup.engine = BM_WeaponsSystem;
    setup.flat = BM_FlatArray;
    setup.label = "weapons system / flat array";
    setup.rounds = ROUNDS;
    return weaponsbench::Main(argc, argv, setup);
}
