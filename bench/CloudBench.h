// Shared by the cloud and sky benchmarks: 60 clouds of 100 puffs in front of
// a camera that looks along +z from the origin (6,000 quads, all in view),
// and the same cloud work written straight over flat arrays: puff and
// shading maths, std::sort of (depth, index) pairs, one fill of plain arrays,
// the upload and the draw.
#pragma once

#include "Platform/D3D9/Device.h"
#include "Platform/System/System.h"
#include "Render/PRender.h"
#include "Render/Vertex.h"
#include "VuzeridEvu/CloudSet.h"
#include "VuzeridEvu/SkySharedState.h"
#include "VuzeridEvu/VertexObject.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

namespace kvbench {

constexpr int kClouds = 60;
constexpr int kPuffs = 100;

// Draws on plat::Rand, so its sequence depends on the seed set by plat::SRand.
inline float BenchRandom() { return float(plat::Rand()) / 32767.0f; }

inline std::unique_ptr<CloudSet> MakeBenchClouds()
{
    // The fixed seed makes every call build the same clouds. For BenchRandom values from 0 to 1,
    // centres fall within x ±400, y ±300 and z 300..700, in front of the camera.
    plat::SRand(5);
    auto set = std::make_unique<CloudSet>();
    set->driftFactor = 1;
    for (int c = 0; c < kClouds; ++c) {
        auto cloud = std::make_unique<Cloud>();
        cloud->position = {BenchRandom() * 800 - 400, BenchRandom() * 600 - 300, 300 + BenchRandom() * 400};
        cloud->radius = 60;
        cloud->halfHeight = 20;
        cloud->fadingIn = 1, cloud->fading = 1, cloud->fadeA = 255, cloud->fadeB = 0;
        cloud->fadeTime1 = cloud->fadeTime2 = 1e6f; // fading the whole run
        for (int p = 0; p < kPuffs; ++p) {
            CloudPuff puff;
            puff.position = {BenchRandom() * 80 - 40, BenchRandom() * 60 - 30, BenchRandom() * 40 - 20};
            D3DXVec3Normalize(&puff.direction, &puff.position);
            puff.halfWidth = puff.halfHeight = 10 + BenchRandom() * 10;
            puff.rotation = BenchRandom() * 6.28f;
            puff.atlasColumn = p % 4, puff.atlasRow = (p / 4) % 4;
            cloud->puffs.push_back(puff);
        }
        // The raw pointer is taken before the unique_ptr is moved into clouds. Moving the
        // unique_ptr leaves the Cloud where it is, so cloudList stays valid.
        set->cloudList.push_back(cloud.get());
        set->clouds.emplace_back(std::move(cloud), 0.0f);
    }
    return set;
}

// The camera looks along +z from the origin; the sun, colours and wind are
// those of a fair day. The device draws untransformed, unlit and two-sided.
inline void SetUpCloudScene(plat::CDevice* device)
{
    D3DXMatrixIdentity(&CameraOrientation);
    D3DXMatrixIdentity(&CameraOrientationInverse);
    SkySharedState& shared = GetSkySharedState();
    shared.sunPosition = {1000, 500, 800};
    shared.cloudBaseColor = {200, 200, 210};
    shared.cloudSunlitColor = {60, 55, 40};
    shared.cloudDrift = {3, 1, 0};
    shared.cloudTimeScale = 1;
    D3DXMATRIX identity, projection;
    D3DXMatrixIdentity(&identity);
    // 1.6-radian field of view, 4:3 aspect ratio, near plane 1 and far plane 5000.
    D3DXMatrixPerspectiveFovLH(&projection, 1.6f, 4.0f / 3.0f, 1.0f, 5000.0f);
    device->SetTransform(plat::D3DTS_WORLD, &identity);
    device->SetTransform(plat::D3DTS_VIEW, &identity);
    device->SetTransform(plat::D3DTS_PROJECTION, &projection);
    device->SetRenderState(plat::D3DRS_LIGHTING, 0);
    device->SetRenderState(plat::D3DRS_CULLMODE, plat::D3DCULL_NONE);
    device->SetRenderState(plat::D3DRS_ZWRITEENABLE, 0);
}

// Clamps to 0..255 and truncates; a NaN also gives 0. For example, 300 gives 255 and 12.7 gives
// 12.
inline DWORD FlatByte(float v) { return v > 0 ? (v >= 255 ? 255u : DWORD(v)) : 0u; }

// The clouds of MakeBenchClouds over flat arrays, with buffers of their own.
class FlatClouds {
public:
    // Copies each cloud into Flat and appends its puffs to one array. firstPuff records where each
    // cloud's puffs start, and the next cloud's firstPuff (or the array's end) marks where they
    // stop. Both buffers are sized to the vertex object's maxima.
    FlatClouds(plat::CDevice* device, const CloudSet& set) : m_device(device)
    {
        for (const Cloud* cloud : set.cloudList) {
            Flat c{cloud->position, cloud->fadeA, cloud->fadeB, cloud->radius, cloud->halfHeight,
                   cloud->brightness, {}, int(m_puffs.size())};
            std::copy(cloud->brightnessProfile, cloud->brightnessProfile + 5, c.profile);
            m_clouds.push_back(c);
            for (const CloudPuff& p : cloud->puffs)
                m_puffs.push_back({p.position, p.direction, p.halfWidth, p.halfHeight, p.rotation, p.atlasColumn,
                                   p.atlasRow, {}});
        }
        device->CreateVertexBuffer(UINT(VertexObject::kMaxVertices * sizeof(SPVertex)), plat::D3DUSAGE_WRITEONLY,
                                   SPVERTEX_FVF, plat::D3DPOOL_DEFAULT, &m_vb);
        device->CreateIndexBuffer(UINT(VertexObject::kMaxIndices * sizeof(SPIndex)), plat::D3DUSAGE_WRITEONLY,
                                  plat::D3DFMT_INDEX16, plat::D3DPOOL_DEFAULT, &m_ib);
    }
    ~FlatClouds()
    {
        if (m_vb) m_vb->Release();
        if (m_ib) m_ib->Release();
    }
    FlatClouds(const FlatClouds&) = delete;
    FlatClouds& operator=(const FlatClouds&) = delete;

    // Draw locks both buffers without checking them, so callers test Ready before calling Frame.
    bool Ready() const { return m_vb && m_ib; }
    // The number of puffs that passed the depth test in the last Frame.
    std::size_t Quads() const { return m_order.size(); }

    void Frame(float dt)
    {
        const SkySharedState& shared = GetSkySharedState();
        const D3DXMATRIX& view = shared.View();
        const D3DXMATRIX& inverse = shared.InverseView();
        static const D3DXVECTOR3 dirs[4] = {
            {-0.57f, -0.57f, -0.57f}, {0.57f, -0.57f, -0.57f}, {0.57f, 0.57f, 0.57f}, {-0.57f, 0.57f, 0.57f}};
        m_quads.clear();
        m_order.clear();
        for (std::size_t ci = 0; ci < m_clouds.size(); ++ci) {
            Flat& c = m_clouds[ci];
            c.position += shared.cloudDrift * (dt * shared.cloudTimeScale);
            const float d = dt * shared.cloudTimeScale * 255.0f;
            // fadeB rises by d/1e6 per frame. With dt 0.016 and time scale 1, d is 4.08, so each
            // step adds about 4.1e-6.
            if (c.fadeB < 255) c.fadeB += d / 1e6f;
            const int end = ci + 1 < m_clouds.size() ? m_clouds[ci + 1].firstPuff : int(m_puffs.size());
            for (int pi = c.firstPuff; pi < end; ++pi) {
                Puff& puff = m_puffs[std::size_t(pi)];
                const D3DXVECTOR3 p = c.position + puff.position;
                // View-space z of the puff. With the identity view this is just p.z.
                const float depth = p.x * view._13 + p.y * view._23 + p.z * view._33 + view._43;
                // Written as a negation so that a NaN depth is also skipped, along with anything
                // nearer than the near plane at 1.
                if (!(depth >= 1.0f)) continue;
                D3DXMATRIX turn;
                D3DXMatrixRotationZ(&turn, puff.rotation);
                // The puff's spin followed by the inverse view turns the quad toward the camera.
                // The translation is cleared so that facing turns normals only; placed adds the
                // puff's position.
                D3DXMATRIX facing = turn * inverse;
                facing._41 = facing._42 = facing._43 = 0;
                D3DXMATRIX placed = facing;
                placed._41 = p.x, placed._42 = p.y, placed._43 = p.z;
                const float w = puff.halfWidth, h = puff.halfHeight;
                const D3DXVECTOR3 offsets[4] = {{-w, -h, 0}, {w, -h, 0}, {w, h, 0}, {-w, h, 0}};
                const float cc = float(puff.column), rr = float(puff.row);
                // One cell of a 4x4 atlas. For example, column 2, row 1 covers u 0.5..0.75 and v
                // 0.25..0.5.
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
                // Sorting by (depth, index) orders nearest first. The fill below walks the list
                // backwards, so the farthest quad is written first.
                m_order.emplace_back(depth, std::uint32_t(m_quads.size()));
                m_quads.push_back(quad);
            }
        }
        std::sort(m_order.begin(), m_order.end());
        const std::size_t count = m_order.size();
        m_vertices.resize(count * 4);
        m_indices.resize(count * 6);
        for (std::size_t i = 0; i < count; ++i) {
            const auto& quad = m_quads[m_order[count - 1 - i].second];
            std::copy(quad.begin(), quad.end(), m_vertices.begin() + std::ptrdiff_t(i * 4));
            // With 6,000 quads the largest base is 23,996, which fits the 16-bit index format the
            // buffer was created with.
            const SPIndex base = SPIndex(i * 4);
            SPIndex* index = &m_indices[i * 6];
            // Two triangles per quad: corners (0,2,1) and (0,3,2).
            index[0] = base, index[1] = SPIndex(base + 2), index[2] = SPIndex(base + 1);
            index[3] = base, index[4] = SPIndex(base + 3), index[5] = SPIndex(base + 2);
        }
        Draw(m_device, m_vb, m_ib, m_vertices, m_indices);
    }

    // One upload of both lists and one indexed draw, as the vertex object does.
    static void Draw(plat::CDevice* device, plat::CVertexBuffer* vb, plat::CIndexBuffer* ib,
                     const std::vector<SPVertex>& vertices, const std::vector<SPIndex>& indices)
    {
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

private:
    // colours keeps the last shaded colour of each corner.
    struct Puff {
        D3DXVECTOR3 position, direction;
        float halfWidth, halfHeight, rotation;
        int column, row;
        DWORD colours[4];
    };
    struct Flat {
        D3DXVECTOR3 position;
        float fadeA, fadeB, radius, halfHeight, brightness;
        float profile[5];
        int firstPuff;
    };

    // Alpha is fadeB - fadeA*k, where k falls from 1 at the centre to 0 at the radius, clamped to
    // 0..255. The shade blends neighbouring profile samples by height bands of halfHeight; for
    // example, h 20 and z 10 give g 0.5, which averages q[1] and q[2]. Sunlight adds by the
    // normal's facing toward the sun. Radius and halfHeight must not be zero.
    static DWORD Shade(const Flat& c, const D3DXVECTOR3& p, const D3DXVECTOR3& n, const SkySharedState& s)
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
        return (FlatByte(alpha) << 24) | (FlatByte(col.x) << 16) | (FlatByte(col.y) << 8) | FlatByte(col.z);
    }

    // Not owned: the device is only used, never released, here.
    plat::CDevice* m_device;
    plat::CVertexBuffer* m_vb = nullptr;
    plat::CIndexBuffer* m_ib = nullptr;
    std::vector<Flat> m_clouds;
    std::vector<Puff> m_puffs;
    // Scratch lists that Frame clears every call; clear keeps their capacity, so later frames
    // reuse the storage.
    std::vector<std::array<SPVertex, 4>> m_quads;
    std::vector<std::pair<float, std::uint32_t>> m_order;
    std::vector<SPVertex> m_vertices;
    std::vector<SPIndex> m_indices;
};

} // namespace kvbench
