/*
 * Moves, ages and culls every particle of a batch once per update, and writes the newest of them
 * as quads into the renderer's dynamic buffers, four vertices and six indices each. Update
 * compacts the list in place while child emissions and callbacks may append to it or clear it.
 * m_nClears lets the walk notice a clear and stop before touching a list that has gone.
 * FillBuffers then draws the list newest first and records each position for the next frame's
 * streaks.
 */
#include "Particles/PParticleBatch.h"

#include "Core/PGlobalTimer.h"
#include "Particles/PParticlesManager.h"
#include "Render/MainCamera.h"

#include <climits>
#include <cmath>

namespace {

// The low byte of int(value x 255): key channels outside 0 to 1 wrap.
DWORD KeyByte(float value)
{
    // Example: 0.5 gives 127.5, truncated to 127; 1.2 gives 306, whose low byte is 50.
    return DWORD(CPParticleBatch::Truncate(double(value * 255.0f))) & 0xFFu;
}

SPParticleKey KeyAt(const std::vector<SPParticleKey>& keys, float t)
{
    // Callers pass a non-empty key list, since they check m_bHasKeys first.
    if (keys.size() == 1 || t <= 0) return keys.front();
    // At or past the end, and for a particle without a lifetime (NaN).
    if (!(t < 1)) return keys.back();
    // Keys are spread evenly over the life. Example: 3 keys, so n = 2, and t = 0.75 give c = 1 and
    // f = (0.75 - 0.5) x 2 = 0.5, halfway between keys[1] and keys[2].
    const std::int32_t n = std::int32_t(keys.size()) - 1;
    std::int32_t c = CPParticleBatch::Truncate(double(t * float(n)));
    // Keeps c + 1 a valid index when rounding puts t x n at n.
    c = c < 0 ? 0 : (c > n - 1 ? n - 1 : c);
    const float f = (t - float(c) / float(n)) * float(n);
    const SPParticleKey& a = keys[std::size_t(c)];
    const SPParticleKey& b = keys[std::size_t(c) + 1];
    return {a.alpha + f * (b.alpha - a.alpha), a.red + f * (b.red - a.red), a.green + f * (b.green - a.green),
            a.blue + f * (b.blue - a.blue), a.size + f * (b.size - a.size)};
}

void SetVertex(SPVertex& v, const D3DXVECTOR3& p, DWORD colour, float u, float w)
{
    // Zeroes the fields that are not set below.
    v = SPVertex{};
    v.x = p.x, v.y = p.y, v.z = p.z;
    v.diffuse = colour;
    v.u0 = u, v.v0 = w;
}

} // namespace

CPParticleBatch::CPParticleBatch() : CPRenderObject(nullptr) {}

std::int32_t CPParticleBatch::Truncate(double value)
{
    if (std::isnan(value)) return 0;
    if (value >= double(INT_MAX)) return INT_MAX;
    if (value <= double(INT_MIN)) return INT_MIN;
    return std::int32_t(value);
}

std::uint32_t CPParticleBatch::FadeByte(double value)
{
    if (!std::isfinite(value)) return 0;
    const std::int32_t v = Truncate(value);
    return v >= 255 ? 255u : std::uint32_t(v) & 0xFFu;
}

std::int32_t CPParticleBatch::FrameAt(float frameRate, float age, std::int32_t frameCount)
{
    if (!std::isfinite(frameRate) || frameCount < 1) return 0;
    // Wraps a negative product into range. Example: -3 % 4 is -3, and adding 4 gives frame 1.
    const std::int32_t frame = Truncate(double(frameRate * age)) % frameCount;
    return frame < 0 ? frame + frameCount : frame;
}

void CPParticleBatch::SetFrames(std::int32_t columns, std::int32_t rows)
{
    m_nColumns = columns < 1 ? 1 : columns;
    m_nRows = rows < 1 ? 1 : rows;
    m_nFrameCount = m_nColumns * m_nRows;
    m_bHasFrames = m_nFrameCount > 1;
    m_fFrameWidth = 1.0f / float(m_nColumns);
    m_fFrameHeight = 1.0f / float(m_nRows);
    m_frameLeft.resize(std::size_t(m_nFrameCount));
    m_frameTop.resize(std::size_t(m_nFrameCount));
    for (std::int32_t i = 0; i < m_nFrameCount; ++i) {
        // Frames run row by row. Example: with 4 columns and 2 rows, frame 5 has left 0.25 and top
        // 0.5.
        m_frameLeft[std::size_t(i)] = float(i % m_nColumns) / float(m_nColumns);
        m_frameTop[std::size_t(i)] = float(i / m_nColumns) / float(m_nRows);
    }
}

void CPParticleBatch::SetKeys(std::vector<SPParticleKey> keys)
{
    m_keys = std::move(keys);
    m_bHasKeys = !m_keys.empty();
}

bool CPParticleBatch::Append(SPParticle particle)
{
    if (m_particles.size() >= MAX_LIVE) return false;
    // The first streak drawn then has no motion behind it.
    particle.previousPosition = particle.position;
    // Plays the frames once over the lifetime. Example: 8 frames over 2 seconds is 4 frames a
    // second.
    particle.frameRate = float(m_nFrameCount) / particle.lifetime;
    m_particles.push_back(std::move(particle));
    m_bLive = true;
    return true;
}

void CPParticleBatch::AddParticle(const SPParticle& particle)
{
    Append(particle);
}

void CPParticleBatch::Clear()
{
    m_particles.clear();
    m_bLive = false;
    // Update compares this count with its value at the start, to find out whether a callback or an
    // emission cleared the batch.
    ++m_nClears;
}

void CPParticleBatch::Update()
{
    const float dt = g_fDeltaTime;
    const std::uint32_t clears = m_nClears;
    // Walked by index with the size read afresh: emissions may append to
    // this very list. Survivors move down to 'kept'.
    std::size_t kept = 0;
    for (std::size_t i = 0; i < m_particles.size(); ++i) {
        {
            SPParticle& p = m_particles[i];
            // The last velocity with every component nonzero is kept, so that WriteStreak still
            // has a length once the particle stops.
            if (p.streak && p.velocity.x != 0 && p.velocity.y != 0 && p.velocity.z != 0)
                p.savedVelocity = p.velocity;
            p.velocity += dt * p.acceleration;
            p.position += dt * p.velocity;
            p.size += dt * p.growth;
        }
        // The child is moved out, so it is emitted only once, past half the lifetime. Its position
        // is an offset from the particle.
        if (m_particles[i].child && m_particles[i].lifetime * 0.5f < m_particles[i].age) {
            std::unique_ptr<ParticleDesc> child = std::move(m_particles[i].child);
            child->position += m_particles[i].position;
            if (CPParticlesManager* manager = CPParticlesManager::GetInstance()) manager->EmitParticle(*child);
            // A clear has emptied the list, so index i no longer exists.
            if (m_nClears != clears) return;
        }
        // Skipping the kept count drops the particle. Its age is tested before it grows, so the
        // particle goes in the update after its age passes the lifetime.
        if (m_particles[i].age > m_particles[i].lifetime) continue;
        m_particles[i].age += dt;
        if (m_particles[i].callback) {
            // The callback sees the live record; it is moved out meanwhile,
            // since an emission may move the list.
            SPParticle live = std::move(m_particles[i]);
            live.callback(live.callbackObject.Get(), live);
            if (m_nClears != clears) return;
            m_particles[i] = std::move(live);
        }
        // Moves survivors down over the dropped entries, keeping their order.
        if (kept != i) m_particles[kept] = std::move(m_particles[i]);
        ++kept;
    }
    // Cuts off the tail that holds dropped and moved-from entries.
    m_particles.erase(m_particles.begin() + std::ptrdiff_t(kept), m_particles.end());
    m_bLive = !m_particles.empty();
}

void CPParticleBatch::FillBuffers(SPVertex* vertices, SPIndex* indices, SPIndex baseVertex, std::int32_t)
{
    if (!vertices || !indices) return;
    // The camera's basis once for the batch; without a camera, the identity
    // at the origin.
    D3DXVECTOR3 right(1, 0, 0), up(0, 1, 0), eye(0, 0, 0);
    if (const CPPerspectiveCamera* camera = MainCamera.Get()) {
        const D3DXMATRIX& inverse = camera->GetInverseView();
        // The first two rows of the inverse view are the camera's right and up axes in world
        // space.
        right = D3DXVECTOR3(inverse._11, inverse._12, inverse._13);
        up = D3DXVECTOR3(inverse._21, inverse._22, inverse._23);
        eye = camera->GetEye();
    }

    const std::int32_t drawn = DrawnCount();
    // When the list is empty, drawn is 0 and this value is never used.
    const std::size_t newest = m_particles.size() - 1;
    for (std::int32_t n = 0; n < drawn; ++n) {
        // Quad 0 is the newest particle, so at MAX_DRAWN the oldest are the ones left out.
        const SPParticle& p = m_particles[newest - std::size_t(n)];
        const SPSizeAndColour sizeAndColour = SizeAndColourOf(p);
        SPVertex* v = vertices + 4 * n;
        SPIndex* index = indices + 6 * n;
        const SPIndex first = SPIndex(baseVertex + 4 * n);
        // A batch with frames draws every particle as a facing quad, streak or not.
        if (!m_bHasFrames && p.streak)
            WriteStreak(v, index, first, p, sizeAndColour, eye);
        else
            WriteFacingQuad(v, index, first, p, sizeAndColour, right, up);
    }

    // A paused frame keeps the old positions, so streaks keep their direction.
    if (g_fDeltaTime > 0)
        for (SPParticle& p : m_particles)
            p.previousPosition = p.position;
}

CPParticleBatch::SPSizeAndColour CPParticleBatch::SizeAndColourOf(const SPParticle& p) const
{
    float s = p.size + p.age * p.growth;
    DWORD colour = 0xFFFFFFFFu;
    if (m_bHasKeys) {
        // The key at age over lifetime. Past the end, or with no lifetime, the last key.
        const SPParticleKey key = KeyAt(m_keys, p.age / p.lifetime);
        s = key.size;
        colour =
            KeyByte(key.alpha) << 24 | KeyByte(key.red) << 16 | KeyByte(key.green) << 8 | KeyByte(key.blue);
    } else if (p.fade) {
        const DWORD alpha =
            p.age >= p.lifetime ? 0u : FadeByte(double((p.lifetime - p.age) * 256.0f / p.lifetime));
        colour = alpha << 24 | 0x00FFFFFFu;
    }
    return {s, colour};
}

void CPParticleBatch::WriteStreak(SPVertex* v, SPIndex* index, SPIndex first, const SPParticle& p,
                                  const SPSizeAndColour& sizeAndColour, const D3DXVECTOR3& eye)
{
    const float s = sizeAndColour.size;
    const DWORD colour = sizeAndColour.colour;
    D3DXVECTOR3 d = p.position - p.previousPosition;
    D3DXVec3Normalize(&d, &d);
    const D3DXVECTOR3& moving =
        (p.velocity.x == 0 && p.velocity.y == 0 && p.velocity.z == 0) ? p.savedVelocity : p.velocity;
    // The tail lies ahead of the particle along its motion. Example: size 0.5 and speed 4 put it
    // 10 units ahead.
    const D3DXVECTOR3 tail = p.position + d * (s * D3DXVec3Length(&moving) * 5.0f);
    const D3DXVECTOR3 toParticle = p.position - eye;
    const D3DXVECTOR3 along = tail - p.position;
    D3DXVECTOR3 side;
    // Perpendicular to both the view ray and the streak, so the ribbon faces the eye; it is 2 x
    // size wide.
    D3DXVec3Cross(&side, &toParticle, &along);
    D3DXVec3Normalize(&side, &side);
    side *= s;
    SetVertex(v[0], p.position - side, colour, 0, 0);
    SetVertex(v[1], p.position + side, colour, 1, 0);
    SetVertex(v[2], tail + side, colour, 1, 1);
    SetVertex(v[3], tail - side, colour, 0, 1);
    const SPIndex order[6] = {0, 1, 2, 0, 2, 3};
    for (int k = 0; k < 6; ++k)
        index[k] = SPIndex(first + order[k]);
}

void CPParticleBatch::WriteFacingQuad(SPVertex* v, SPIndex* index, SPIndex first, const SPParticle& p,
                                      const SPSizeAndColour& sizeAndColour, const D3DXVECTOR3& right,
                                      const D3DXVECTOR3& up) const
{
    const float s = sizeAndColour.size;
    const DWORD colour = sizeAndColour.colour;
    D3DXVECTOR3 r = right, u = up;
    if (p.roll != 0) {
        const float c = std::cos(p.roll), sn = std::sin(p.roll);
        // Turns the camera basis by the roll angle within the view plane.
        r = right * c + up * sn;
        u = up * c - right * sn;
    }
    r *= s;
    u *= s;
    float left = 0, top = 0, width = 1, height = 1;
    if (m_bHasFrames) {
        const std::int32_t frame = FrameAt(p.frameRate, p.age, m_nFrameCount);
        left = m_frameLeft[std::size_t(frame)];
        top = m_frameTop[std::size_t(frame)];
        width = m_fFrameWidth;
        height = m_fFrameHeight;
    }
    // Corners at plus and minus size along each axis; the UVs cover only the current frame's cell
    // of the texture.
    SetVertex(v[0], p.position - r - u, colour, left, top);
    SetVertex(v[1], p.position + r - u, colour, left + width, top);
    SetVertex(v[2], p.position + r + u, colour, left + width, top + height);
    SetVertex(v[3], p.position - r + u, colour, left, top + height);
    // Its winding is the reverse of the streak's order.
    const SPIndex order[6] = {0, 2, 1, 0, 3, 2};
    for (int k = 0; k < 6; ++k)
        index[k] = SPIndex(first + order[k]);
}
