// The cloud puffs of one frame, drawn from the farthest to the nearest as
// camera-facing quads with the cloud atlas and the cloud effect.
#pragma once

#include "VuzeridEvu/VertexObject.h"

#include <array>
#include <cstdint>
#include <utility>
#include <vector>

class VolumeClouds : public VertexObject {
public:
    using Quad = std::array<SPVertex, 4>;
    // The buffers hold this many quads; past it the farthest are dropped.
    static constexpr std::size_t kMaxQuads = kMaxVertices / 4;

    // Loads "data\textures\cloud.tga" and "data\effects\volume_cloud.fx".
    VolumeClouds();

    void ClearSprites();
    // A quad at a view depth; quads of equal depth are drawn in the reverse
    // of the order they were added.
    void AddSprite(float depth, const Quad& quad);
    // Uploads the collected quads back to front and draws them.
    void Render(float dt);

    std::size_t SpriteCount() const { return m_quads.size(); }

private:
    // Reused from frame to frame: the quads in the order they came, and
    // (depth, arrival) keys sorted to give the drawing order.
    std::vector<Quad> m_quads;
    std::vector<std::pair<float, std::uint32_t>> m_order;
    std::vector<SPVertex> m_vertexList;
    std::vector<SPIndex> m_indexList;
};
