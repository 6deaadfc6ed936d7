// All live decals ("spots") of one template. A spot does not move: its quad
// is placed once when it is added and kept in a cache; a frame only ages the
// spots, drops those that expired or lie far from where the camera looks,
// recolours the cached quads and copies them out.
#pragma once

#include "Particles/PParticleBatch.h"

#include <array>
#include <vector>

class CPSpotBatch : public CPParticleBatch {
public:
    // Spots further than this from the camera's look-at point in x or y go.
    static constexpr float KEEP_DISTANCE = 10.0f;

    void FillBuffers(SPVertex* vertices, SPIndex* indices, SPIndex baseVertex, std::int32_t reserved) override;
    void Update() override;
    // The velocity of a spot holds its rotation angles about x, y and z.
    void AddParticle(const SPParticle& particle) override;
    void Clear() override;

    using Quad = std::array<SPVertex, 4>;
    const std::vector<Quad>& GetQuads() const { return m_quads; }

private:
    std::vector<Quad> m_quads;
};
