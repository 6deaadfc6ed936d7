// Benchmark aid for the renderer's frame: the same frame drawn with plain GL
// calls. The scene's vertex data is uploaded every frame (the engine refills
// its dynamic buffers every frame too) and drawn one call per material group
// with a hand-written copy of the scene effect, followed by the bloom chain
// with hand-written copies of the bloom effects, the additive composite and
// the noise overlay, into off-screen targets of the same sizes, and presented
// the way the device presents: a scaling blit into the window and a swap.
#pragma once

#include "Platform/D3D9/D3D9Types.h"

#include <cstddef>
#include <vector>

namespace plat {

class RawGlFrameScene {
public:
    struct Group {
        int firstIndex;
        int indexCount;
        int baseVertex;
        int texture;
    };

    // Groups draw ranges of 16-bit indices from a base vertex, each with one
    // of the textures (16 x 16 ARGB).
    RawGlFrameScene(int width, int height, const std::vector<std::vector<D3DCOLOR>>& textures,
                    const std::vector<D3DCOLOR>& noise64);
    ~RawGlFrameScene();
    RawGlFrameScene(const RawGlFrameScene&) = delete;
    RawGlFrameScene& operator=(const RawGlFrameScene&) = delete;

    // One frame: upload, the groups with the matrix, the bloom chain, the
    // present into the current context's window (blit + swap), wait.
    void DrawFrame(const void* vertices, std::size_t vertexBytes, const WORD* indices, std::size_t indexCount,
                   const std::vector<Group>& groups, const float* matrix);

private:
    struct Target {
        unsigned fbo = 0, texture = 0;
    };
    void MakeTarget(Target& target, int width, int height);
    void FullQuad(unsigned program, unsigned texture);

    int m_width, m_height;
    unsigned m_scene = 0, m_bright = 0, m_spread = 0, m_grade = 0, m_copy = 0;
    unsigned m_vao = 0, m_quadVao = 0, m_buffers[3] = {};
    unsigned m_fbo = 0, m_colour = 0, m_depth = 0;
    Target m_small[2], m_sceneCopy;
    std::vector<unsigned> m_textures;
    unsigned m_noise = 0;
    int m_matrixLocation = -1;
};

} // namespace plat
