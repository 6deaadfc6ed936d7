// All live particles of one template: a dynamic render object that moves
// and ages them once a frame and writes them as camera-facing textured
// quads into the renderer's dynamic buffers.
#pragma once

#include "Particles/ParticleDesc.h"
#include "Render/PRenderObject.h"

#include <cstdint>
#include <vector>

class CPPerspectiveCamera;

// Colour and size at one point of a particle's life; channels 0 to 1.
struct SPParticleKey {
    float alpha = 0, red = 0, green = 0, blue = 0;
    float size = 0;
};

// Keeps the base's class name and size for the object report.
class CPParticleBatch : public CPRenderObject {
public:
    // Indices are 16 bits: a batch writes at most this many particles a
    // frame (the newest) and holds at most MAX_LIVE; an emission into a full
    // batch is dropped.
    static constexpr std::int32_t MAX_DRAWN = 16383;
    static constexpr std::size_t MAX_LIVE = 65536;
    // Larger frame grids are refused when templates are read.
    static constexpr std::int32_t MAX_FRAME_GRID = 256;

    CPParticleBatch();

    std::int32_t GetRenderMode() override { return RENDERMODE_DYNAMIC; }
    void SetRenderMode(std::int32_t) override {}
    std::int32_t GetVertexCount() override { return 4 * DrawnCount(); }
    std::int32_t GetIndexCount() override { return 6 * DrawnCount(); }
    void FillBuffers(SPVertex* vertices, SPIndex* indices, SPIndex baseVertex, std::int32_t reserved) override;
    void CopyIndices(SPIndex*, std::int32_t, SPIndex*, SPIndex*) override {}

    // Ages, moves and removes the particles; children and callbacks may
    // emit meanwhile, into this batch too.
    virtual void Update();
    virtual void AddParticle(const SPParticle& particle);
    virtual void Clear();

    // Columns and rows below 1 count as 1; 1 x 1 has no frames.
    void SetFrames(std::int32_t columns, std::int32_t rows);
    void SetKeys(std::vector<SPParticleKey> keys);
    void SetUnusedFields(std::int32_t integer, bool flag)
    {
        m_nUnused = integer;
        m_bUnused = flag;
    }

    bool IsLive() const { return m_bLive; }
    const std::vector<SPParticle>& GetParticles() const { return m_particles; }
    std::vector<SPParticle>& Particles() { return m_particles; }
    const std::vector<SPParticleKey>& GetKeys() const { return m_keys; }
    bool HasKeys() const { return m_bHasKeys; }
    bool HasFrames() const { return m_bHasFrames; }
    std::int32_t GetColumns() const { return m_nColumns; }
    std::int32_t GetRows() const { return m_nRows; }
    std::int32_t GetFrameCount() const { return m_nFrameCount; }
    float GetFrameLeft(std::int32_t frame) const { return m_frameLeft[std::size_t(frame)]; }
    float GetFrameTop(std::int32_t frame) const { return m_frameTop[std::size_t(frame)]; }

    // The frame shown at an age: a rate that is not finite shows frame 0.
    static std::int32_t FrameAt(float frameRate, float age, std::int32_t frameCount);
    // Truncation that stays defined for every value: NaN gives 0, the rest
    // is clamped to the int range.
    static std::int32_t Truncate(double value);
    // A colour byte from a fade value: 0 for non-finite values, at most 255,
    // otherwise the low byte of the truncated value.
    static std::uint32_t FadeByte(double value);

protected:
    std::int32_t DrawnCount() const
    {
        return m_particles.size() < std::size_t(MAX_DRAWN) ? std::int32_t(m_particles.size()) : MAX_DRAWN;
    }
    // Appends unless the batch is full; false when dropped.
    bool Append(SPParticle particle);

    std::vector<SPParticleKey> m_keys;
    bool m_bLive = false;
    std::vector<SPParticle> m_particles;
    bool m_bHasFrames = false;
    std::int32_t m_nRows = 1;
    std::int32_t m_nColumns = 1;
    std::int32_t m_nUnused = 0;
    std::vector<float> m_frameLeft{0.0f};
    std::vector<float> m_frameTop{0.0f};
    std::int32_t m_nFrameCount = 1;
    float m_fFrameWidth = 1;
    float m_fFrameHeight = 1;
    bool m_bUnused = false;
    bool m_bHasKeys = false;
    // Counts Clear calls, so that a walk notices one made by a callback.
    std::uint32_t m_nClears = 0;

private:
    // Steps of FillBuffers for one particle: its size and colour (from the
    // keys, the fade or as made), then its quad: a streak from its last
    // position along its motion, turned to the eye, or a square facing the
    // camera (right and up), turned by its roll and showing its frame.
    struct SPSizeAndColour {
        float size;
        DWORD colour;
    };
    SPSizeAndColour SizeAndColourOf(const SPParticle& p) const;
    static void WriteStreak(SPVertex* v, SPIndex* index, SPIndex first, const SPParticle& p,
                            const SPSizeAndColour& sizeAndColour, const D3DXVECTOR3& eye);
    void WriteFacingQuad(SPVertex* v, SPIndex* index, SPIndex first, const SPParticle& p,
                         const SPSizeAndColour& sizeAndColour, const D3DXVECTOR3& right,
                         const D3DXVECTOR3& up) const;
};
