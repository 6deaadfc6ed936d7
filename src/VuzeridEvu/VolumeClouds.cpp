#include "VuzeridEvu/VolumeClouds.h"

#include <algorithm>

VolumeClouds::VolumeClouds()
{
    LoadTexture("data\\textures\\cloud.tga");
    LoadEffect("data\\effects\\volume_cloud.fx");
}

void VolumeClouds::ClearSprites()
{
    m_quads.clear();
    m_order.clear();
}

void VolumeClouds::AddSprite(float depth, const Quad& quad)
{
    m_order.emplace_back(depth, std::uint32_t(m_quads.size()));
    m_quads.push_back(quad);
}

void VolumeClouds::Render(float /*dt*/)
{
    // Nearest first, equal depths in the order they came: walked from the
    // end this is farthest first, equal depths latest first. Past the
    // buffers' capacity the farthest quads are the ones left out.
    std::sort(m_order.begin(), m_order.end());
    const std::size_t count = std::min(m_order.size(), kMaxQuads);

    m_vertexList.resize(count * 4);
    m_indexList.resize(count * 6);
    for (std::size_t i = 0; i < count; ++i) {
        const Quad& quad = m_quads[m_order[count - 1 - i].second];
        std::copy(quad.begin(), quad.end(), m_vertexList.begin() + std::ptrdiff_t(i * 4));
        const SPIndex c = SPIndex(i * 4);
        SPIndex* index = &m_indexList[i * 6];
        index[0] = c, index[1] = SPIndex(c + 2), index[2] = SPIndex(c + 1);
        index[3] = c, index[4] = SPIndex(c + 3), index[5] = SPIndex(c + 2);
    }
    SetGeometry(m_vertexList, m_indexList, false);
    Draw();
}
