// The cost of the sky per frame: Skyscape::Render with a dome of 244
// segments (15,190 vertices recoloured and uploaded), three sky bodies and
// the 6,000-quad clouds of the cloud benchmark; against the same colour walk,
// body matrices and cloud fill over flat arrays, with the same uploads and
// draws through the same device.
#include "BenchDevice.h"
#include "BenchSupport.h"
#include "CloudBench.h"

#include "Core/Utils.h"
#include "Render/PRender.h"
#include "VuzeridEvu/SkyBody.h"
#include "VuzeridEvu/Skyscape.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

// One frame's step of a sixtieth of a second, used both by each Skyscape::Render call and by every
// advance on the flat side, so both walk the sky at the same pace.
constexpr float kDt = 1.0f / 60.0f;
// Must match "segments 244" in the sky file: 244 / 4 + 1 = 62 rings of 245 vertices give the
// 15,190 vertices checked after the Skyscape run.
constexpr int kSegments = 244;

kvbench::DeviceSetup* g_setup = nullptr;

// The flat side copies this file's numbers by hand: keyframe 0's gradients are its start colours,
// keyframe 1's are its targets, "duration 60" is its divisor, and each body's angle moves 60
// degrees between keyframes, so it turns 1 degree per second.
std::string SkyFile()
{
    std::string text = "timescale 1\nstart 0\nradius 900\nheight 0.4\nsegments 244\ncentre 0 0 -60\n"
                       "texture none\neffect none\ngradients 3\nkeyframes 2\nbodies 3\ne0 none\ne1 none\n"
                       "sets 0\nschedule none\n";
    for (int k = 0; k < 2; ++k) {
        text += "duration 60\nalpha 255\ntilt 0\novercast 3\n";
        text += k ? "g 180 200 230\ng 120 160 220\ng 60 110 200\n" : "g 230 150 110\ng 150 140 170\ng 60 80 150\n";
        text += "sun 250 240 220\nambient 80 80 90\ncsun 250 240 230\ncbase 160 160 170\nfog 150 160 170\n"
                "r 0\nr 0\nr 0\nbrighten 0\n";
        for (int b = 0; b < 3; ++b)
            text += "angle " + std::to_string(30 * b + 60 * k) + "\neffect 0\nscale 1\nadvance 0\n";
    }
    for (int b = 0; b < 3; ++b)
        text += "axis 1 " + std::to_string(b) + " 0\nhalf 40\ndistance 800\nbase 90\ntextures 0\n";
    return text;
}

void BM_Skyscape(benchmark::State& state)
{
    kvbench::SetUpCloudScene(g_setup->device);
    Skyscape sky;
    // The file is read relative to the working folder that main switches to before the run.
    if (!sky.Load("bench_sky.txt")) state.SkipWithError("the sky file did not load");
    auto clouds = kvbench::MakeBenchClouds();
    // The raw pointer must be taken before the move on the next line; after the move, clouds is
    // empty.
    sky.activeSets = {clouds.get()};
    sky.cloudSets["bench"] = std::move(clouds);
    for (auto _ : state)
        sky.Render(kDt);
    // Checked after the timed loop, so a sky that rendered no dome is reported as an error rather
    // than timed as fast.
    if (sky.BaseVertices().size() != 15190u) state.SkipWithError("no dome");
}

// ---------------------------------------------------------------------------
// The baseline: the same work over flat arrays.

struct FlatBody {
    // Normalised orbit axis; base turns the up vector onto it.
    D3DXVECTOR3 axis;
    D3DXMATRIX base;
    float angle, rate;
    // square holds the untransformed corners in the x-z plane; drawn is the copy placed each frame
    // and uploaded.
    std::vector<SPVertex> square, drawn;
    plat::CVertexBuffer* vb = nullptr;
    plat::CIndexBuffer* ib = nullptr;
};

// Falls back to identity when the axis has near-zero length, as with the cross product of parallel
// vectors.
D3DXMATRIX Turn(const D3DXVECTOR3& axis, float angle)
{
    D3DXMATRIX m;
    if (D3DXVec3LengthSq(&axis) < 1e-12f)
        D3DXMatrixIdentity(&m);
    else
        D3DXMatrixRotationAxis(&m, &axis, angle);
    return m;
}

void BM_FlatArrays(benchmark::State& state)
{
    kvbench::SetUpCloudScene(g_setup->device);
    plat::CDevice* device = g_setup->device;
    auto set = kvbench::MakeBenchClouds();
    kvbench::FlatClouds clouds(device, *set);

    // The dome as the sky builds it.
    const int h = kSegments, rings = h / 4 + 1;
    std::vector<SPVertex> dome;
    std::vector<SPIndex> domeIndices;
    // 360 / 244 degrees in radians; 61 steps make exactly 90 degrees, so ring 0 is the horizon
    // circle of radius 900 at z = -60 and ring 61 is the top point at z = -60 + 0.4 * 900 = 300.
    const float step = (360.0f / float(h)) * 0.017453292f;
    for (int m = 0; m < rings; ++m)
        for (int j = 0; j <= h; ++j) {
            const float e = 1.5707964f - float(m) * step;
            SPVertex v{};
            v.x = 900 * std::sin(e) * std::cos(float(j) * step);
            v.y = 900 * std::sin(e) * std::sin(float(j) * step);
            v.z = -60 + 0.4f * 900 * std::cos(e);
            D3DXVECTOR3 n(-v.x, -v.y, -v.z);
            D3DXVec3Normalize(&n, &n);
            // The normal is the negated vertex position, so it points back toward the origin.
            v.nx = n.x, v.ny = n.y, v.nz = n.z;
            dome.push_back(v);
        }
    // Two triangles per quad between ring i and ring i + 1, which starts h + 1 vertices later: 61
    // * 244 * 6 = 89,304 indices, all below 15,190 and so within 16 bits.
    for (int i = 0; i < h / 4; ++i)
        for (int j = 0; j < h; ++j) {
            const int b = i * (h + 1) + j;
            for (int index : {b, b + h + 1, b + h + 2, b, b + h + 2, b + 1})
                domeIndices.push_back(SPIndex(index));
        }
    plat::CVertexBuffer* domeVb = nullptr;
    plat::CIndexBuffer* domeIb = nullptr;
    // Both buffers are sized to VertexObject's maxima, not to the dome.
    device->CreateVertexBuffer(UINT(VertexObject::kMaxVertices * sizeof(SPVertex)), plat::D3DUSAGE_WRITEONLY,
                               SPVERTEX_FVF, plat::D3DPOOL_DEFAULT, &domeVb);
    device->CreateIndexBuffer(UINT(VertexObject::kMaxIndices * sizeof(SPIndex)), plat::D3DUSAGE_WRITEONLY,
                              plat::D3DFMT_INDEX16, plat::D3DPOOL_DEFAULT, &domeIb);
    D3DXVECTOR3 gradient[3] = {{230, 150, 110}, {150, 140, 170}, {60, 80, 150}};
    D3DXVECTOR3 gradientRate[3];
    const D3DXVECTOR3 next[3] = {{180, 200, 230}, {120, 160, 220}, {60, 110, 200}};
    // Rate per second toward keyframe 1 over its 60 seconds; the first red goes from 230 to 180,
    // about -0.83 per second or -0.014 per frame.
    for (int i = 0; i < 3; ++i)
        gradientRate[i] = (next[i] - gradient[i]) / 60.0f;

    std::vector<FlatBody> bodies(3);
    const std::vector<SPIndex> squareIndices = {0, 1, 2, 0, 2, 3};
    for (int b = 0; b < 3; ++b) {
        FlatBody& body = bodies[std::size_t(b)];
        D3DXVECTOR3 axis(1, float(b), 0);
        D3DXVec3Normalize(&body.axis, &axis);
        const D3DXVECTOR3 up(0, 0, 1);
        D3DXVECTOR3 turn;
        D3DXVec3Cross(&turn, &up, &body.axis);
        body.base = Turn(turn, float(ClampedAcos(D3DXVec3Dot(&up, &body.axis))));
        body.angle = float(30 * b) * 0.017453292f;
        body.rate = 1.0f * 0.017453292f;
        const float s = 40;
        const float corners[4][2] = {{-s, -s}, {s, -s}, {s, s}, {-s, s}};
        for (const auto& c : corners) {
            SPVertex v{};
            v.x = c[0], v.z = c[1];
            v.diffuse = 0xFF000014u;
            body.square.push_back(v);
        }
        body.drawn = body.square;
        device->CreateVertexBuffer(UINT(VertexObject::kMaxVertices * sizeof(SPVertex)), plat::D3DUSAGE_WRITEONLY,
                                   SPVERTEX_FVF, plat::D3DPOOL_DEFAULT, &body.vb);
        device->CreateIndexBuffer(UINT(VertexObject::kMaxIndices * sizeof(SPIndex)), plat::D3DUSAGE_WRITEONLY,
                                  plat::D3DFMT_INDEX16, plat::D3DPOOL_DEFAULT, &body.ib);
    }

    // Held by reference, so the sun position is read fresh on every frame.
    const SkySharedState& shared = GetSkySharedState();
    for (auto _ : state) {
        // The dome's colour walk: 2 segments of rings, a glow from the sun.
        D3DXVECTOR3 working[3];
        for (int i = 0; i < 3; ++i) {
            gradient[i] += gradientRate[i] * kDt;
            working[i] = gradient[i];
        }
        D3DXVECTOR3 sun = shared.sunPosition;
        D3DXVec3Normalize(&sun, &sun);
        // 244 / 8 = 30 rings per segment: segment 0 colours rings 0 to 29 and segment 1 rings 30
        // to 60, the extra ring coming from the plus one.
        const int perSegment = h / 8;
        for (int segment = 0; segment < 2; ++segment) {
            const D3DXVECTOR3 stepColour = (working[segment + 1] - working[segment]) / float(perSegment);
            const int first = segment * perSegment, end = first + perSegment + (segment == 1 ? 1 : 0);
            // A reference, so each step accumulates into working[segment]; segment 0 only changes
            // working[0], leaving working[1] as segment 1's start.
            D3DXVECTOR3& colour = working[segment];
            for (int ring = first; ring < end && ring < rings; ++ring) {
                colour += stepColour;
                colour = {std::clamp(colour.x, 0.0f, 255.0f), std::clamp(colour.y, 0.0f, 255.0f),
                          std::clamp(colour.z, 0.0f, 255.0f)};
                for (int j = 0; j <= h; ++j) {
                    SPVertex& v = dome[std::size_t(ring * (h + 1) + j)];
                    const D3DXVECTOR3 n(v.nx, v.ny, v.nz);
                    // With inward normals, -dot(n, sun) is positive for vertices lying toward the
                    // sun, which gain up to 56 on every channel before the clamp to 255.
                    const float glow = std::min(255.0f, 56.0f * std::max(0.0f, -D3DXVec3Dot(&n, &sun)));
                    v.diffuse = 0xFF000000u | (kvbench::FlatByte(std::min(255.0f, colour.x + glow)) << 16) |
                                (kvbench::FlatByte(std::min(255.0f, colour.y + glow)) << 8) |
                                kvbench::FlatByte(std::min(255.0f, colour.z + glow));
                }
            }
        }
        kvbench::FlatClouds::Draw(device, domeVb, domeIb, dome, domeIndices);

        // The bodies: orbit, facing and roll, then one small draw each.
        for (FlatBody& body : bodies) {
            // One degree per second, matching the keyframe angles.
            body.angle += body.rate * kDt;
            const D3DXMATRIX orbit = body.base * Turn(body.axis, 1.5707963f - body.angle + 3.1415927f);
            D3DXVECTOR3 p;
            const D3DXVECTOR3 start(800, 0, 0);
            D3DXVec3TransformCoord(&p, &start, &orbit);
            D3DXVECTOR3 n = -p;
            D3DXVec3Normalize(&n, &n);
            // Tilts the square by the angle between the y axis and n, about an axis perpendicular
            // to both in the x-z plane.
            const D3DXMATRIX r1 = Turn(D3DXVECTOR3(n.z, 0, -n.x), float(ClampedAcos(n.y)));
            D3DXVECTOR3 v(-p.x, 0, -p.z);
            D3DXVec3Normalize(&v, &v);
            D3DXMATRIX quarter;
            D3DXMatrixRotationY(&quarter, 1.5707963f);
            D3DXVECTOR3 vt, u, minusP = -p, zt;
            D3DXVec3TransformCoord(&vt, &v, &quarter);
            const D3DXMATRIX aboutVt = Turn(vt, 1.5707963f);
            D3DXVec3TransformCoord(&u, &minusP, &aboutVt);
            D3DXVec3Normalize(&u, &u);
            const D3DXVECTOR3 z(0, 0, 1);
            D3DXVec3TransformCoord(&zt, &z, &r1);
            D3DXVECTOR3 roll;
            D3DXVec3Cross(&roll, &zt, &u);
            // Rolls the tilted square so its transformed z axis lines up with u.
            const D3DXMATRIX r3 = Turn(roll, float(ClampedAcos(D3DXVec3Dot(&zt, &u))));
            D3DXMATRIX scale, move;
            D3DXMatrixScaling(&scale, 1, 1, 1);
            D3DXMatrixTranslation(&move, p.x, p.y, p.z);
            // Row-vector order: scale first, then r1, the roll r3, and finally the move to p; the
            // scale of 1 matches "scale 1" in the file.
            const D3DXMATRIX m = scale * r1 * r3 * move;
            for (std::size_t i = 0; i < 4; ++i) {
                const D3DXVECTOR3 corner(body.square[i].x, body.square[i].y, body.square[i].z);
                D3DXVECTOR3 placed;
                D3DXVec3TransformCoord(&placed, &corner, &m);
                body.drawn[i].x = placed.x, body.drawn[i].y = placed.y, body.drawn[i].z = placed.z;
            }
            kvbench::FlatClouds::Draw(device, body.vb, body.ib, body.drawn, squareIndices);
        }

        // Only depth is cleared, keeping the colour of the dome and bodies while the clouds
        // depth-test just against themselves.
        device->Clear(0, nullptr, plat::D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
        // The factor of 1 matches "timescale 1" in the sky file.
        clouds.Frame(kDt * 1.0f);
    }
    for (FlatBody& body : bodies) {
        body.vb->Release();
        body.ib->Release();
    }
    domeVb->Release();
    domeIb->Release();
}

// Seven repetitions each, so the reporter's ratio rests on repeated runs of both sides.
BENCHMARK(BM_Skyscape)->Unit(benchmark::kMillisecond)->Repetitions(7);
BENCHMARK(BM_FlatArrays)->Unit(benchmark::kMillisecond)->Repetitions(7);

} // namespace

int main(int argc, char** argv)
{
    kvbench::DeviceSetup setup(640, 480, true);
    if (!setup.ok) {
        std::fprintf(stderr, "no GL device\n");
        return 1;
    }
    // The sky file lives in a data folder of its own for the run.
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("kv_sky_bench_" + std::to_string(getpid()));
    // The sky file goes under Data/Clouds in a folder unique to this process, which is removed
    // once the run ends.
    std::filesystem::create_directories(folder / "Data" / "Clouds");
    std::ofstream(folder / "Data" / "Clouds" / "bench_sky.txt") << SkyFile();
    const std::filesystem::path previous = std::filesystem::current_path();
    std::filesystem::current_path(folder);

    g_setup = &setup;
    // Set only while the benchmarks run and cleared before the device setup is torn down.
    SharedDevice = setup.device;
    kvbench::RatioReporter reporter;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    SharedDevice = nullptr;

    std::filesystem::current_path(previous);
    std::filesystem::remove_all(folder);
    // Printed after the table; the folder is already gone by then, but only the reporter's stored
    // results are needed.
    std::printf("sky / flat arrays per frame: %.2f\n", reporter.Ratio("BM_Skyscape", "BM_FlatArrays"));
    return 0;
}
