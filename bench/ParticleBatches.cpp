// A steady particle load: 18,000 live particles over seven templates (keys,
// 4 x 2 frames, streaks, rolls) and 2,000 spots, each frame emitting as many
// as expire. Timed per frame: the particle manager's update, the hand-over
// to the render block, its submission and its fill into the dynamic buffer
// ring of the software renderer's device (no draws, no present). Against a
// minimal structure-of-arrays loop that does the same maths and writes the
// same quads into the same ring. Prints the ratio after the table.

#include "BenchDevice.h"
#include "BenchSupport.h"

#include "Core/PGlobalTimer.h"
#include "Core/PMMObject.h"
#include "Core/SmartPtr.h"
#include "Particles/PParticlesManager.h"
#include "Platform/System/System.h"
#include "Render/MainCamera.h"
#include "Render/PIVertexBuffer.h"
#include "Render/PMaterial.h"
#include "Render/PPerspectiveCamera.h"
#include "Render/PRenderBlock.h"
#include "Render/RenderGlobals.h"

#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

constexpr float DT = 1.0f / 60.0f;
constexpr float LIFETIME = 2.0f;
// 2 s at 60 frames per second is 120 frames, one particle's whole life.
constexpr int FRAMES_PER_LIFE = 120;
// Integer division gives 18,000 / 7 = 2,571 particles per template.
constexpr int PARTICLES = 18000 / 7;
constexpr int SPOTS = 2000;

enum Kind { KEYS, FRAMES, STREAK, ROLL };
struct TemplateLine {
    const char* name;
    Kind kind;
    const char* line;
};
// Each line is written to particles.dat in main. The k0 and k1 key lists are the ones the baseline
// spells out as keys0 and keys1, in the order alpha, red, green, blue, size.
const TemplateLine kTemplates[] = {
    {"k0", KEYS, "k0 t.tga p.fx 1 1 0 0 0 0.6:0.8:0.75:0.6:0.3,0.3:0.8:0.75:0.6:0.6,0:0.8:0.75:0.6:1"},
    {"k1", KEYS, "k1 t.tga p.fx 1 1 0 0 1 0.7:0.5:0.5:0.5:0.5,0:0.3:0.3:0.3:3"},
    {"f0", FRAMES, "f0 t.tga p.fx 4 2 0 0 2"},
    {"f1", FRAMES, "f1 t.tga p.fx 4 2 0 0 3"},
    {"s0", STREAK, "s0 t.tga p.fx 1 1 0 0 4"},
    {"r0", ROLL, "r0 t.tga p.fx 1 1 0 0 5"},
    {"r1", ROLL, "r1 t.tga p.fx 1 1 0 0 6"},
};

// Scales plat::Rand() by 1/32767; both benchmarks reseed with SRand(1) first, so each run draws
// the same sequence.
float Unit()
{
    return float(plat::Rand()) / 32767.0f;
}

// Particles start in an 8 x 8 x 2 box around the origin, move upward and have a z acceleration of
// -1. KEYS templates don't fade, STREAK turns on streak, and ROLL gets a random roll angle.
ParticleDesc RequestFor(const TemplateLine& t)
{
    ParticleDesc r;
    r.name = t.name;
    r.position = D3DXVECTOR3(Unit() * 8 - 4, Unit() * 8 - 4, Unit() * 2);
    r.velocity = D3DXVECTOR3(Unit() - 0.5f, Unit() - 0.5f, Unit() * 2 + 0.1f);
    r.acceleration = D3DXVECTOR3(0, 0, -1);
    r.size = 0.2f;
    r.growth = 0.1f;
    r.lifetime = LIFETIME;
    r.fade = t.kind != KEYS;
    r.streak = t.kind == STREAK;
    r.roll = t.kind == ROLL ? Unit() * 6.28f : 0;
    return r;
}

ParticleDesc SpotRequest()
{
    ParticleDesc r;
    r.name = "spot";
    r.position = D3DXVECTOR3(Unit() * 16 - 8, Unit() * 16 - 8, 0);
    r.velocity = D3DXVECTOR3(0, 0, Unit() * 6.28f);
    r.size = 0.5f;
    r.lifetime = LIFETIME;
    r.fade = true;
    return r;
}

struct Setup {
    // A 128 x 128 device, shared by both benchmarks through g_setup.
    kvbench::DeviceSetup device{128, 128, false};
    SmartPtr<CPRenderBlock> block;
    SmartPtr<CPPerspectiveCamera> camera;
    std::vector<SmartPtr<CPMaterial>> materials;
};
// Points at main's Setup while the benchmarks run.
Setup* g_setup = nullptr;

// The engine's path.
void BM_ParticleManager(benchmark::State& state)
{
    plat::SRand(1);
    SmartPtr<CPParticlesManager> manager = new CPParticlesManager();
    if (!manager->Start()) {
        state.SkipWithError("particle files");
        return;
    }
    int i = 0;
    // Materials 0 to 6 go to the seven templates in table order, and the last goes to the spot
    // template; main creates eight.
    for (const TemplateLine& t : kTemplates)
        manager->FindTemplate(t.name)->SetMaterial(g_setup->materials[std::size_t(i++)]);
    manager->FindTemplate("spot")->SetMaterial(g_setup->materials.back());
    CPRenderBlock* block = g_setup->block.Get();
    g_fDeltaTime = DT;
    std::int32_t written = 0;

    // One frame: emit, update, hand the active batches to the block, submit and fill, count the
    // vertices written, then clear the draw lists and the block so the next frame starts empty.
    auto frame = [&] {
        // 2,571 / 120 = 21 per template per frame, 147 in all, plus 2,000 / 120 = 16 spots. In
        // steady state that is about 21 x 120 x 7 = 17,640 particles and 1,920 spots.
        for (const TemplateLine& t : kTemplates)
            for (int n = 0; n < PARTICLES / FRAMES_PER_LIFE; ++n)
                manager->EmitParticle(RequestFor(t));
        for (int n = 0; n < SPOTS / FRAMES_PER_LIFE; ++n)
            manager->EmitParticle(SpotRequest());
        manager->Update();
        for (const auto& batch : manager->GetActiveBatches())
            block->AddRenderObject(batch.Get());
        block->Submit(0);
        block->FillBuffers();
        written = 0;
        // written sums the first range and every continuation of each frame batch, so after the
        // loop it holds the last frame's vertex count.
        for (const auto& [material, batch] : block->GetFrameBatches()) {
            written += batch->GetFirstRange().vertexCount;
            for (const SPBatchRange& range : batch->GetContinuations())
                written += range.vertexCount;
        }
        for (const auto& material : g_setup->materials)
            material->ClearDrawList();
        block->Clear();
    };
    // 130 untimed frames, a whole 120-frame life plus 10, so emission and expiry balance before
    // timing starts.
    for (int warm = 0; warm < FRAMES_PER_LIFE + 10; ++warm)
        frame();
    std::size_t live = 0;
    for (auto _ : state) {
        frame();
    }
    // Counted after the loop, from the batches the last frame left.
    for (const auto& batch : manager->GetActiveBatches())
        live += batch->GetParticles().size();
    state.counters["live"] = double(live);
    state.counters["vertices"] = double(written);
    manager = nullptr;
    IPMMObject::DeletePending();
}

// The baseline: one structure of arrays per template, expired particles
// replaced in place by new ones.
struct SoA {
    Kind kind;
    // q holds each particle's previous position, which gives the streak direction; rate is sheet
    // frames per second.
    std::vector<float> px, py, pz, qx, qy, qz, vx, vy, vz, ax, ay, az, size, growth, age, life, roll, rate;
    std::vector<std::uint8_t> fade;
    std::vector<SPParticleKey> keys;

    // Restarts slot i as a new particle: position and previous position both at the start, age 0,
    // and rate = 8 / lifetime, so a 2-second life gives 4 frames per second.
    void Spawn(std::size_t i, const ParticleDesc& r)
    {
        px[i] = qx[i] = r.position.x, py[i] = qy[i] = r.position.y, pz[i] = qz[i] = r.position.z;
        vx[i] = r.velocity.x, vy[i] = r.velocity.y, vz[i] = r.velocity.z;
        ax[i] = r.acceleration.x, ay[i] = r.acceleration.y, az[i] = r.acceleration.z;
        size[i] = r.size, growth[i] = r.growth, age[i] = 0, life[i] = r.lifetime, roll[i] = r.roll;
        rate[i] = 8 / r.lifetime;
        fade[i] = r.fade;
    }
    void Resize(std::size_t n)
    {
        for (auto* v : {&px, &py, &pz, &qx, &qy, &qz, &vx, &vy, &vz, &ax, &ay, &az, &size, &growth, &age, &life,
                        &roll, &rate})
            v->resize(n);
        fade.resize(n);
    }
};

// Turns a 0..1 channel into a byte; for example, 0.6 gives 153 and 0.75 gives 191.
inline DWORD Byte(float v)
{
    return DWORD(int(v * 255.0f)) & 0xFFu;
}

void BM_StructureOfArrays(benchmark::State& state)
{
    plat::SRand(1);
    std::vector<SoA> sets;
    const SPParticleKey keys0[] = {{0.6f, 0.8f, 0.75f, 0.6f, 0.3f}, {0.3f, 0.8f, 0.75f, 0.6f, 0.6f},
                                   {0, 0.8f, 0.75f, 0.6f, 1}};
    const SPParticleKey keys1[] = {{0.7f, 0.5f, 0.5f, 0.5f, 0.5f}, {0, 0.3f, 0.3f, 0.3f, 3}};
    for (const TemplateLine& t : kTemplates) {
        SoA set;
        set.kind = t.kind;
        set.Resize(PARTICLES);
        if (std::string(t.name) == "k0") set.keys.assign(std::begin(keys0), std::end(keys0));
        if (std::string(t.name) == "k1") set.keys.assign(std::begin(keys1), std::end(keys1));
        for (std::size_t i = 0; i < PARTICLES; ++i) {
            set.Spawn(i, RequestFor(t));
            // Ages are staggered by i % 120 frames, so about 21 particles per template expire each
            // frame, matching the engine's emission.
            set.age[i] = float(i % FRAMES_PER_LIFE) * DT;
        }
        sets.push_back(std::move(set));
    }
    // Spot quads are built once; only their colour changes from frame to frame.
    std::vector<std::array<SPVertex, 4>> spotQuads(SPOTS);
    std::vector<float> spotAge(SPOTS), spotLife(SPOTS, LIFETIME);
    for (std::size_t i = 0; i < SPOTS; ++i) {
        const ParticleDesc r = SpotRequest();
        for (int k = 0; k < 4; ++k) {
            spotQuads[i][std::size_t(k)] = SPVertex{};
            // Corners 0 to 3 go (-0.5,-0.5), (+0.5,-0.5), (+0.5,+0.5), (-0.5,+0.5) around the
            // spot, a 1 x 1 quad on z = 0.
            spotQuads[i][std::size_t(k)].x = r.position.x + (k == 1 || k == 2 ? 0.5f : -0.5f);
            spotQuads[i][std::size_t(k)].y = r.position.y + (k >= 2 ? 0.5f : -0.5f);
        }
        spotAge[i] = float(i % FRAMES_PER_LIFE) * DT;
    }
    CPIVertexBuffer& ring = *g_setup->block->GetVertexBuffer();
    const D3DXMATRIX& inverse = g_setup->camera->GetInverseView();
    const D3DXVECTOR3 eye = g_setup->camera->GetEye();

    for (auto _ : state) {
        // Right and up are the first two rows of the camera's inverse view, read once per frame.
        const D3DXVECTOR3 right(inverse._11, inverse._12, inverse._13), up(inverse._21, inverse._22, inverse._23);
        ring.Lock(0, 0, true, -1);
        SPVertex* vout = ring.GetVertexBase();
        SPIndex* iout = ring.GetIndexBase();
        int vpos = 0;
        // Before each group of quads, if the ring lacks room for the whole group it is unlocked
        // and locked again from the start. A group is one template's 2,571 quads (10,284 vertices)
        // or the 2,000 spots.
        auto next = [&](int quads) {
            if (vpos + 4 * quads >= ring.GetVertexCapacity()) {
                ring.Unlock(true);
                ring.Lock(0, 0, true, -1);
                vout = ring.GetVertexBase();
                iout = ring.GetIndexBase();
                vpos = 0;
            }
        };
        for (SoA& s : sets) {
            next(PARTICLES);
            const std::size_t n = s.px.size();
            for (std::size_t i = 0; i < n; ++i) {
                // An expired particle is replaced in place by a new request for its own template,
                // found from its set's position in sets.
                if (s.age[i] > s.life[i]) s.Spawn(i, RequestFor(kTemplates[&s - sets.data()]));
                // Velocity is stepped before position, so this frame's acceleration already moves
                // the particle.
                s.vx[i] += DT * s.ax[i], s.vy[i] += DT * s.ay[i], s.vz[i] += DT * s.az[i];
                s.px[i] += DT * s.vx[i], s.py[i] += DT * s.vy[i], s.pz[i] += DT * s.vz[i];
                s.size[i] += DT * s.growth[i];
                s.age[i] += DT;
            }
            for (std::size_t i = 0; i < n; ++i) {
                float sz = s.size[i] + s.age[i] * s.growth[i];
                DWORD colour = 0xFFFFFFFFu;
                const float t = s.age[i] / s.life[i];
                if (!s.keys.empty()) {
                    SPParticleKey k = s.keys.back();
                    if (t <= 0) {
                        k = s.keys.front();
                    } else if (t < 1) {
                        const int last = int(s.keys.size()) - 1;
                        // c picks the key segment and f the fraction within it. For k0 (three
                        // keys, last = 2), t = 0.6 gives c = 1 and f = 0.2, so alpha = 0.3 + 0.2 x
                        // (0 - 0.3) = 0.24 and size = 0.68. The min keeps c + 1 inside the key
                        // list.
                        const int c = std::min(int(t * float(last)), last - 1);
                        const float f = (t - float(c) / float(last)) * float(last);
                        const SPParticleKey& a = s.keys[std::size_t(c)];
                        const SPParticleKey& b = s.keys[std::size_t(c) + 1];
                        k = {a.alpha + f * (b.alpha - a.alpha), a.red + f * (b.red - a.red),
                             a.green + f * (b.green - a.green), a.blue + f * (b.blue - a.blue),
                             a.size + f * (b.size - a.size)};
                    }
                    sz = k.size;
                    colour = Byte(k.alpha) << 24 | Byte(k.red) << 16 | Byte(k.green) << 8 | Byte(k.blue);
                } else if (s.fade[i]) {
                    // Alpha falls linearly with remaining life, capped at 255 and zero once t
                    // reaches 1; for example, age 0.5 of 2 gives 1.5 x 256 / 2 = 192. The colour
                    // stays white.
                    const int a = t >= 1 ? 0 : std::min(255, int((s.life[i] - s.age[i]) * 256.0f / s.life[i]));
                    colour = DWORD(a) << 24 | 0xFFFFFFu;
                }
                const D3DXVECTOR3 p(s.px[i], s.py[i], s.pz[i]);
                D3DXVECTOR3 c0, c1, c2, c3;
                float l = 0, tp = 0, w = 1, h = 1;
                SPIndex order[6] = {0, 2, 1, 0, 3, 2};
                if (s.kind == STREAK) {
                    // The streak points from the previous position through the current one, and
                    // its tail extends ahead by size x speed x 5.
                    D3DXVECTOR3 d(p.x - s.qx[i], p.y - s.qy[i], p.z - s.qz[i]);
                    D3DXVec3Normalize(&d, &d);
                    const D3DXVECTOR3 v(s.vx[i], s.vy[i], s.vz[i]);
                    const D3DXVECTOR3 tail = p + d * (sz * D3DXVec3Length(&v) * 5.0f);
                    const D3DXVECTOR3 toP = p - eye, along = tail - p;
                    D3DXVECTOR3 side;
                    // Crossing the view ray with the streak gives a side vector perpendicular to
                    // both, scaled to half-width sz.
                    D3DXVec3Cross(&side, &toP, &along);
                    D3DXVec3Normalize(&side, &side);
                    side *= sz;
                    c0 = p - side, c1 = p + side, c2 = tail + side, c3 = tail - side;
                    // Streak quads use the order 0,1,2,0,2,3, the opposite winding to the
                    // billboard order 0,2,1,0,3,2.
                    order[1] = 1, order[2] = 2, order[4] = 2, order[5] = 3;
                } else {
                    D3DXVECTOR3 r = right, u = up;
                    if (s.roll[i] != 0) {
                        const float cs = std::cos(s.roll[i]), sn = std::sin(s.roll[i]);
                        // Roll turns the right and up axes within the view plane by the particle's
                        // angle.
                        r = right * cs + up * sn;
                        u = up * cs - right * sn;
                    }
                    r *= sz, u *= sz;
                    c0 = p - r - u, c1 = p + r - u, c2 = p + r + u, c3 = p - r + u;
                    if (s.kind == FRAMES) {
                        // There are eight sheet frames in 4 columns and 2 rows. For example, age
                        // 1.1 s at rate 4 gives frame 4, which is column 0, row 1, so uv starts at
                        // (0, 0.5) with a 0.25 x 0.5 cell.
                        const int frame = int(s.rate[i] * s.age[i]) % 8;
                        l = float(frame % 4) * 0.25f, tp = float(frame / 4) * 0.5f, w = 0.25f, h = 0.5f;
                    }
                }
                const D3DXVECTOR3* corners[4] = {&c0, &c1, &c2, &c3};
                const float uv[4][2] = {{l, tp}, {l + w, tp}, {l + w, tp + h}, {l, tp + h}};
                for (int k = 0; k < 4; ++k) {
                    SPVertex& v = vout[k];
                    v = SPVertex{};
                    v.x = corners[k]->x, v.y = corners[k]->y, v.z = corners[k]->z;
                    v.diffuse = colour;
                    v.u0 = uv[k][0], v.v0 = uv[k][1];
                }
                for (int k = 0; k < 6; ++k)
                    iout[k] = SPIndex(vpos + order[k]);
                vout += 4, iout += 6, vpos += 4;
                // The drawn position becomes the previous one for the next frame's streak.
                s.qx[i] = p.x, s.qy[i] = p.y, s.qz[i] = p.z;
            }
        }
        next(SPOTS);
        for (std::size_t i = 0; i < SPOTS; ++i) {
            spotAge[i] += DT;
            // A spot's age returns to 0 after its life instead of the spot respawning.
            if (spotAge[i] > spotLife[i]) spotAge[i] = 0;
            const float life = spotLife[i], age = spotAge[i];
            DWORD colour = 0xFFFFFFFFu;
            // Spots fade over the last 40% of their life at 2.5 times the rate; for example, age
            // 1.6 of 2 gives 0.4 x 128 x 2.5 = 128 in all four channels.
            if (life - life * 0.4f < age) {
                const DWORD c = age < life ? DWORD(std::min(255, int((life - age) * 256.0f / life * 2.5f))) : 0u;
                colour = c << 24 | c << 16 | c << 8 | c;
            }
            for (int k = 0; k < 4; ++k) {
                spotQuads[i][std::size_t(k)].diffuse = colour;
                vout[k] = spotQuads[i][std::size_t(k)];
            }
            const SPIndex order[6] = {0, 1, 2, 0, 2, 3};
            for (int k = 0; k < 6; ++k)
                iout[k] = SPIndex(vpos + order[k]);
            vout += 4, iout += 6, vpos += 4;
        }
        ring.Unlock(true);
        benchmark::DoNotOptimize(vpos);
    }
    // 4 x (7 x 2,571 + 2,000) = 79,988 vertices per frame.
    state.counters["vertices"] = double(4 * (7 * PARTICLES + SPOTS));
}

BENCHMARK(BM_ParticleManager)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StructureOfArrays)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    // The third argument 0 leaves an already set SDL_VIDEODRIVER unchanged.
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    namespace fs = std::filesystem;
    // The process id in the name keeps concurrent runs from sharing a folder.
    const fs::path folder = fs::temp_directory_path() / ("kv_bench_particles_" + std::to_string(getpid()));
    fs::create_directories(folder / "Data");
    {
        std::ofstream particles(folder / "Data" / "particles.dat");
        for (const TemplateLine& t : kTemplates)
            particles << t.line << "\n";
        // The manager's Start runs once the working folder has changed to this one; the last two
        // files are written empty.
        std::ofstream(folder / "Data" / "spots.dat") << "spot t.tga p.fx 1 1 0 0 0\n";
        std::ofstream(folder / "Data" / "particlesystems.dat") << "";
        std::ofstream(folder / "Data" / "flames.dat") << "";
    }
    const fs::path previous = fs::current_path();
    fs::current_path(folder);

    int result = 0;
    {
        Setup setup;
        if (!setup.device.ok) {
            std::fprintf(stderr, "no GL device\n");
            result = 1;
        } else {
            g_setup = &setup;
            // The device is installed before the block and its vertex buffer are created, and
            // removed only after everything made on it has been released.
            SetRenderDevice(setup.device.device);
            setup.block = new CPRenderBlock;
            setup.block->CreateVertexBuffer(false, 4, 0, 0);
            // Eight materials, numbered 22 to 29: seven for the templates and one for spots.
            for (int m = 0; m < 8; ++m)
                setup.materials.push_back(new CPMaterial(22 + m, nullptr, nullptr));
            setup.camera = new CPPerspectiveCamera();
            // The camera sits 15 units behind and 8 above the origin, looking at it with z up.
            // UpdateMatrices produces the inverse view the baseline reads.
            setup.camera->SetEye(D3DXVECTOR3(0, -15, 8));
            setup.camera->SetTarget(D3DXVECTOR3(0, 0, 0));
            setup.camera->SetUp(D3DXVECTOR3(0, 0, 1));
            setup.camera->SetFieldOfView(1.0f);
            setup.camera->SetPlanes(1, 200);
            setup.camera->UpdateMatrices();
            // Set as the main camera for the engine path, and cleared again before teardown.
            MainCamera = setup.camera.Get();

            benchmark::Initialize(&argc, argv);
            kvbench::RatioReporter reporter;
            benchmark::RunSpecifiedBenchmarks(&reporter);
            if (double ratio = reporter.Ratio("BM_ParticleManager", "BM_StructureOfArrays"))
                std::printf("particle manager / structure of arrays per frame: %.2f\n", ratio);
            benchmark::Shutdown();

            MainCamera = nullptr;
            setup.block->ReleaseAll();
            setup.block = nullptr;
            setup.materials.clear();
            setup.camera = nullptr;
            IPMMObject::DeletePending();
            SetRenderDevice(nullptr);
        }
    }
    fs::current_path(previous);
    fs::remove_all(folder);
    return result;
}
