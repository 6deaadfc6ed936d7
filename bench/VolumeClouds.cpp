// The cost of the clouds per frame: 60 clouds of 100 puffs, all in view
// (6,000 quads, under the buffers' capacity), moved, faded, relit, sorted,
// listed, uploaded and drawn through the cloud set and the volume clouds;
// against the same puff and shading maths over flat arrays, std::sort of
// (depth, index) pairs, one fill of plain arrays and the same upload and draw
// through the same device.
#include "BenchDevice.h"
#include "BenchSupport.h"

#include "Platform/D3D9/Device.h"
#include "Platform/System/System.h"
#include "Render/PRender.h"
#include "Render/Vertex.h"
#include "VuzeridEvu/CloudSet.h"
#include "VuzeridEvu/SkySharedState.h"
#include "VuzeridEvu/VolumeClouds.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace {

constexpr int kClouds = 60;
constexpr int kPuffs = 100;
constexpr float kDt = 1.0f / 60.0f;

kvbench::DeviceSetup* g_setup = nullptr;

float Random() { return float(plat::Rand()) / 32767.0f; }

// The same clouds for both sides: positions in front of a camera that looks
// along +z from the origin.
std::unique_ptr<CloudSet> MakeSet()
{
    plat::SRand(5);
    auto set = std::make_unique<CloudSet>();
    set->driftFactor = 1;
    for (int c = 0; c < kClouds; ++c) {
        auto cloud = std::make_unique<Cloud>();
        cloud->position = {Random() * 800 - 400, Random() * 600 - 300, 300 + Random() * 400};
        cloud->radius = 60;
        cloud->halfHeight = 20;
        cloud->fadingIn = 1, cloud->fading = 1, cloud->fadeA = 255, cloud->fadeB = 0;
        cloud->fadeTime1 = cloud->fadeTime2 = 1e6f; // fading the whole run
        for (int p = 0; p < kPuffs; ++p) {
            CloudPuff puff;
            puff.position = {Random() * 80 - 40, Random() * 60 - 30, Random() * 40 - 20};
            D3DXVec3Normalize(&puff.direction, &puff.position);
            puff.halfWidth = puff.halfHeight = 10 + Random() * 10;
            puff.rotation = Random() * 6.28f;
            puff.atlasColumn = p % 4, puff.atlasRow = (p / 4) % 4;
            cloud->puffs.push_back(puff);
        }
        set->cloudList.push_back(cloud.get());
        set->clouds.emplace_back(std::move(cloud), 0.0f);
    }
    return set;
}

void SetUpShared()
{
    D3DXMatrixIdentity(&CameraOrientation);
    D3DXMatrixIdentity(&CameraOrientationInverse);
    SkySharedState& shared = GetSkySharedState();
    shared.sunPosition = {1000, 500, 800};
    shared.cloudBaseColor = {200, 200, 210};
    shared.cloudSunlitColor = {60, 55, 40};
    shared.cloudDrift = {3, 1, 0};
    shared.cloudTimeScale = 1;
    plat::CDevice* device = g_setup->device;
    D3DXMATRIX identity, projection;
    D3DXMatrixIdentity(&identity);
    D3DXMatrixPerspectiveFovLH(&projection, 1.6f, 4.0f / 3.0f, 1.0f, 5000.0f);
    device->SetTransform(plat::D3DTS_WORLD, &identity);
    device->SetTransform(plat::D3DTS_VIEW, &identity);
    device->SetTransform(plat::D3DTS_PROJECTION, &projection);
    device->SetRenderState(plat::D3DRS_LIGHTING, 0);
    device->SetRenderState(plat::D3DRS_CULLMODE, plat::D3DCULL_NONE);
    device->SetRenderState(plat::D3DRS_ZWRITEENABLE, 0);
}

void BM_CloudSetAndVolumeClouds(benchmark::State& state)
{
    SetUpShared();
    auto set = MakeSet();
    VolumeClouds clouds;
    for (auto _ : state) {
        clouds.ClearSprites();
        set->Update(kDt, clouds);
        clouds.Render(kDt);
    }
    if (clouds.SpriteCount() != std::size_t(kClouds * kPuffs)) state.SkipWithError("not every puff in view");
}

// ---------------------------------------------------------------------------
// The baseline: the same work over flat arrays, written straight.

struct FlatPuff {
    D3DXVECTOR3 position, direction;
    float halfWidth, halfHeight, rotation;
    int column, row;
    DWORD colours[4];
};

struct FlatCloud {
    D3DXVECTOR3 position;
    float fadeA, fadeB, radius, halfHeight, brightness;
    float profile[5];
    int firstPuff;
};

DWORD Byte(float v) { return v > 0 ? (v >= 255 ? 255u : DWORD(v)) : 0u; }

DWORD Shade(const FlatCloud& c, const D3DXVECTOR3& p, const D3DXVECTOR3& n, const SkySharedState& s)
{
    const D3DXVECTOR3 r = p - c.position;
    const float k = std::max(0.0f, (c.radius - D3DXVec3Length(&r)) / c.radius);
    const float alpha = std::clamp(c.fadeB - c.fadeA * k, 0.0f, 255.0f);
    const float h = c.halfHeight, z = p.z - c.position.z;
    const float* q = c.profile;
    float g, shade;
    if (z >= h)
        g = std::min(1.0f, (2 * h - z) / h), shade = (1 - g) * q[0] + g * q[1];
    else if (z >= 0)
        g = (h - z) / h, shade = (1 - g) * q[1] + g * q[2];
    else if (z >= -h)
        g = -z / h, shade = (1 - g) * q[2] + g * q[3];
    else
        g = std::min(1.0f, (-h - z) / h), shade = (1 - g) * q[3] + g * q[4];
    D3DXVECTOR3 toSun = s.sunPosition - p;
    D3DXVec3Normalize(&toSun, &toSun);
    const float t = std::clamp(D3DXVec3Dot(&toSun, &n), 0.0f, 1.0f);
    const float b = shade / 255 * c.brightness / 255;
    const D3DXVECTOR3 col = s.cloudBaseColor * b + s.cloudSunlitColor * t;
    return (Byte(alpha) << 24) | (Byte(col.x) << 16) | (Byte(col.y) << 8) | Byte(col.z);
}

void BM_FlatArrays(benchmark::State& state)
{
    SetUpShared();
    const SkySharedState& shared = GetSkySharedState();
    auto set = MakeSet();
    std::vector<FlatCloud> clouds;
    std::vector<FlatPuff> puffs;
    for (const Cloud* cloud : set->cloudList) {
        FlatCloud c{cloud->position, cloud->fadeA, cloud->fadeB, cloud->radius, cloud->halfHeight,
                    cloud->brightness, {}, int(puffs.size())};
        std::copy(cloud->brightnessProfile, cloud->brightnessProfile + 5, c.profile);
        clouds.push_back(c);
        for (const CloudPuff& p : cloud->puffs)
            puffs.push_back({p.position, p.direction, p.halfWidth, p.halfHeight, p.rotation, p.atlasColumn,
                             p.atlasRow, {}});
    }
    plat::CDevice* device = g_setup->device;
    plat::CVertexBuffer* vb = nullptr;
    plat::CIndexBuffer* ib = nullptr;
    device->CreateVertexBuffer(UINT(VertexObject::kMaxVertices * sizeof(SPVertex)), plat::D3DUSAGE_WRITEONLY,
                               SPVERTEX_FVF, plat::D3DPOOL_DEFAULT, &vb);
    device->CreateIndexBuffer(UINT(VertexObject::kMaxIndices * sizeof(SPIndex)), plat::D3DUSAGE_WRITEONLY,
                              plat::D3DFMT_INDEX16, plat::D3DPOOL_DEFAULT, &ib);
    std::vector<std::array<SPVertex, 4>> quads;
    std::vector<std::pair<float, std::uint32_t>> order;
    std::vector<SPVertex> vertices;
    std::vector<SPIndex> indices;
    const D3DXVECTOR3 dirs[4] = {
        {-0.57f, -0.57f, -0.57f}, {0.57f, -0.57f, -0.57f}, {0.57f, 0.57f, 0.57f}, {-0.57f, 0.57f, 0.57f}};
    const D3DXMATRIX& view = shared.View();
    const D3DXMATRIX& inverse = shared.InverseView();

    for (auto _ : state) {
        quads.clear();
        order.clear();
        for (std::size_t ci = 0; ci < clouds.size(); ++ci) {
            FlatCloud& c = clouds[ci];
            c.position += shared.cloudDrift * (kDt * shared.cloudTimeScale);
            const float d = kDt * shared.cloudTimeScale * 255.0f;
            if (c.fadeB < 255) c.fadeB += d / 1e6f;
            const int end = ci + 1 < clouds.size() ? clouds[ci + 1].firstPuff : int(puffs.size());
            for (int pi = c.firstPuff; pi < end; ++pi) {
                FlatPuff& puff = puffs[std::size_t(pi)];
                const D3DXVECTOR3 p = c.position + puff.position;
                const float depth = p.x * view._13 + p.y * view._23 + p.z * view._33 + view._43;
                if (!(depth >= 1.0f)) continue;
                D3DXMATRIX turn;
                D3DXMatrixRotationZ(&turn, puff.rotation);
                D3DXMATRIX facing = turn * inverse;
                facing._41 = facing._42 = facing._43 = 0;
                D3DXMATRIX placed = facing;
                placed._41 = p.x, placed._42 = p.y, placed._43 = p.z;
                const float w = puff.halfWidth, h = puff.halfHeight;
                const D3DXVECTOR3 offsets[4] = {{-w, -h, 0}, {w, -h, 0}, {w, h, 0}, {-w, h, 0}};
                const float cc = float(puff.column), rr = float(puff.row);
                const float uv[4][2] = {
                    {cc / 4, rr / 4}, {(cc + 1) / 4, rr / 4}, {(cc + 1) / 4, (rr + 1) / 4}, {cc / 4, (rr + 1) / 4}};
                std::array<SPVertex, 4> quad;
                for (int k = 0; k < 4; ++k) {
                    D3DXVECTOR3 corner, normal;
                    D3DXVec3TransformCoord(&corner, &offsets[k], &placed);
                    D3DXVec3TransformCoord(&normal, &dirs[k], &facing);
                    normal += puff.direction;
                    D3DXVec3Normalize(&normal, &normal);
                    puff.colours[k] = Shade(c, corner, normal, shared);
                    SPVertex& v = quad[std::size_t(k)];
                    v = SPVertex{};
                    v.x = corner.x, v.y = corner.y, v.z = corner.z;
                    v.nx = normal.x, v.ny = normal.y, v.nz = normal.z;
                    v.diffuse = puff.colours[k];
                    v.u0 = uv[k][0], v.v0 = uv[k][1];
                }
                order.emplace_back(depth, std::uint32_t(quads.size()));
                quads.push_back(quad);
            }
        }
        std::sort(order.begin(), order.end());
        const std::size_t count = order.size();
        vertices.resize(count * 4);
        indices.resize(count * 6);
        for (std::size_t i = 0; i < count; ++i) {
            const auto& quad = quads[order[count - 1 - i].second];
            std::copy(quad.begin(), quad.end(), vertices.begin() + std::ptrdiff_t(i * 4));
            const SPIndex base = SPIndex(i * 4);
            SPIndex* index = &indices[i * 6];
            index[0] = base, index[1] = SPIndex(base + 2), index[2] = SPIndex(base + 1);
            index[3] = base, index[4] = SPIndex(base + 3), index[5] = SPIndex(base + 2);
        }
        void* data = nullptr;
        vb->Lock(0, UINT(vertices.size() * sizeof(SPVertex)), &data, 0);
        std::memcpy(data, vertices.data(), vertices.size() * sizeof(SPVertex));
        vb->Unlock();
        ib->Lock(0, UINT(indices.size() * sizeof(SPIndex)), &data, 0);
        std::memcpy(data, indices.data(), indices.size() * sizeof(SPIndex));
        ib->Unlock();
        device->SetFVF(SPVERTEX_FVF);
        device->SetIndices(ib);
        device->SetStreamSource(0, vb, 0, sizeof(SPVertex));
        device->DrawIndexedPrimitive(plat::D3DPT_TRIANGLELIST, 0, 0, UINT(vertices.size()), 0,
                                     UINT(indices.size() / 3));
    }
    vb->Release();
    ib->Release();
}

BENCHMARK(BM_CloudSetAndVolumeClouds)->Unit(benchmark::kMillisecond)->Repetitions(7);
BENCHMARK(BM_FlatArrays)->Unit(benchmark::kMillisecond)->Repetitions(7);

} // namespace

int main(int argc, char** argv)
{
    kvbench::DeviceSetup setup(640, 480, true);
    if (!setup.ok) {
        std::fprintf(stderr, "no GL device\n");
        return 1;
    }
    g_setup = &setup;
    SharedDevice = setup.device;
    kvbench::RatioReporter reporter;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    SharedDevice = nullptr;
    std::printf("cloud set and volume clouds / flat arrays per frame: %.2f\n",
                reporter.Ratio("BM_CloudSetAndVolumeClouds", "BM_FlatArrays"));
    return 0;
}
