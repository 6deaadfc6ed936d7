/*
 * Keeps decals whose geometry is computed only once. AddParticle turns a square by the spot's
 * rotation angles, moves it to the spot's position and stores its four vertices in m_quads, at the
 * same index as the spot in m_particles. Update ages the spots and compacts both lists together,
 * so the indices stay paired. FillBuffers recolours the cached quads, re-textures them for
 * animated templates and copies the newest ones into the render buffers.
 */
#include "Particles/PSpotBatch.h"

#include "Core/PGlobalTimer.h"
#include "Render/MainCamera.h"

void CPSpotBatch::AddParticle(const SPParticle& particle)
{
    // When Append refuses the particle, no quad is made, so m_quads stays as long as m_particles.
    if (!Append(particle)) return;
    const SPParticle& p = m_particles.back();
    D3DXMATRIX rz, ry, rx, t;
    D3DXMatrixRotationZ(&rz, p.velocity.z);
    D3DXMatrixRotationY(&ry, p.velocity.y);
    D3DXMatrixRotationX(&rx, p.velocity.x);
    D3DXMatrixTranslation(&t, p.position.x, p.position.y, p.position.z);
    // D3DX uses row vectors, so each corner is turned about z, then y, then x, and moved to the
    // position last.
    const D3DXMATRIX m = rz * ry * rx * t;

    const float s = p.size;
    // Each corner lies size from the centre on both axes, so size 0.5 gives a 1 by 1 square, set
    // 0.03 along the spot's own z.
    const D3DXVECTOR3 corners[4] = {{-s, -s, 0.03f}, {s, -s, 0.03f}, {s, s, 0.03f}, {-s, s, 0.03f}};
    const float l = m_frameLeft[0], top = m_frameTop[0], w = m_fFrameWidth, h = m_fFrameHeight;
    // New quads start on the first frame of the texture grid; FillBuffers moves animated ones on.
    const float uv[4][2] = {{l, top}, {l + w, top}, {l + w, top + h}, {l, top + h}};
    Quad quad;
    for (int k = 0; k < 4; ++k) {
        D3DXVECTOR3 placed;
        D3DXVec3TransformCoord(&placed, &corners[k], &m);
        SPVertex& v = quad[std::size_t(k)];
        v = SPVertex{};
        v.x = placed.x, v.y = placed.y, v.z = placed.z;
        v.nz = 1;
        v.u0 = uv[k][0], v.v0 = uv[k][1];
    }
    m_quads.push_back(quad);
}

void CPSpotBatch::Clear()
{
    CPParticleBatch::Clear();
    m_quads.clear();
}

void CPSpotBatch::Update()
{
    const float dt = g_fDeltaTime;
    const CPPerspectiveCamera* camera = MainCamera.Get();
    const D3DXVECTOR3 lookAt = camera ? camera->GetTarget() : D3DXVECTOR3();
    // The particle list and the quad cache are compacted together.
    std::size_t kept = 0;
    for (std::size_t i = 0; i < m_particles.size(); ++i) {
        SPParticle& p = m_particles[i];
        // Without a camera no spot counts as far. The test is a square of 2 × KEEP_DISTANCE in x
        // and y only, so a spot at look-at x + 10.5 goes whatever its z.
        const bool far = camera && !(lookAt.x - KEEP_DISTANCE <= p.position.x &&
                                     p.position.x <= lookAt.x + KEEP_DISTANCE &&
                                     lookAt.y - KEEP_DISTANCE <= p.position.y &&
                                     p.position.y <= lookAt.y + KEEP_DISTANCE);
        // Expiry is tested before aging, so a spot is still drawn on the frame its age first
        // passes its lifetime and is dropped on the next.
        if (far || p.age > p.lifetime) continue;
        p.age += dt;
        if (kept != i) {
            m_particles[kept] = std::move(p);
            // The quad moves with its particle, so index i still names the same spot in both
            // lists.
            m_quads[kept] = m_quads[i];
        }
        ++kept;
    }
    m_particles.erase(m_particles.begin() + std::ptrdiff_t(kept), m_particles.end());
    m_quads.resize(kept);
    m_bLive = !m_particles.empty();
}

void CPSpotBatch::FillBuffers(SPVertex* vertices, SPIndex* indices, SPIndex baseVertex, std::int32_t)
{
    if (!vertices || !indices) return;
    // The newest spots when there are more than a frame may draw.
    const std::int32_t drawn = DrawnCount();
    // When DrawnCount limits the frame, the oldest spots at the front are skipped, not dropped.
    const std::size_t skipped = m_particles.size() - std::size_t(drawn);
    for (std::int32_t n = 0; n < drawn; ++n) {
        const std::size_t i = skipped + std::size_t(n);
        const SPParticle& p = m_particles[i];
        Quad& quad = m_quads[i];
        DWORD colour = 0xFFFFFFFFu;
        // Fading starts once age passes 60% of the lifetime. At 80% the value is 0.2 × 256 × 2.5 =
        // 128, and past the lifetime it is 0.
        if (p.fade && p.lifetime - p.lifetime * 0.4f < p.age) {
            const DWORD c =
                p.age < p.lifetime ? FadeByte(double((p.lifetime - p.age) * 256.0f / p.lifetime * 2.5f)) : 0u;
            // The same byte goes to alpha and to all three colours, so a spot dims as it fades.
            colour = c << 24 | c << 16 | c << 8 | c;
        }
        for (SPVertex& v : quad)
            v.diffuse = colour;
        // Frame UVs are written into the cache, so a quad keeps the last frame it showed.
        if (m_bHasFrames) {
            const std::int32_t frame = FrameAt(p.frameRate, p.age, m_nFrameCount);
            const float l = m_frameLeft[std::size_t(frame)], top = m_frameTop[std::size_t(frame)];
            quad[0].u0 = l, quad[0].v0 = top;
            quad[1].u0 = l + m_fFrameWidth, quad[1].v0 = top;
            quad[2].u0 = l + m_fFrameWidth, quad[2].v0 = top + m_fFrameHeight;
            quad[3].u0 = l, quad[3].v0 = top + m_fFrameHeight;
        }
        SPVertex* v = vertices + 4 * n;
        for (int k = 0; k < 4; ++k)
            v[k] = quad[std::size_t(k)];
        SPIndex* index = indices + 6 * n;
        // Spot n takes vertices 4n to 4n + 3 after baseVertex and draws two triangles, 0-1-2 and
        // 0-2-3.
        const SPIndex first = SPIndex(baseVertex + 4 * n);
        const SPIndex order[6] = {0, 1, 2, 0, 2, 3};
        for (int k = 0; k < 6; ++k)
            index[k] = SPIndex(first + order[k]);
    }
}
