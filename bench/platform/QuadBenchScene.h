// Benchmark aid for the interface screens: the same quads drawn with plain GL
// calls from one pre-filled buffer, one texture and a minimal program that
// maps pixel positions to the screen, blended by alpha into an off-screen
// target and presented the way the device presents (a blit into the window
// and a swap).
#pragma once

#include "Platform/D3D9/D3D9Types.h"

#include <cstddef>
#include <vector>

namespace plat {

// Presents an off-screen target the way the device presents: scaled over the
// current window's drawable, turned over on the way, then the swap.
void PresentBenchTarget(unsigned fbo, int width, int height);

class RawGlQuadScene {
public:
    // 48-byte vertices (position in pixels, first texture coordinate used),
    // 16-bit indices and one ARGB texture, top row first.
    RawGlQuadScene(const void* vertices, std::size_t vertexBytes, const WORD* indices, std::size_t indexCount,
                   const std::vector<D3DCOLOR>& texture, int textureWidth, int textureHeight, int width,
                   int height);
    ~RawGlQuadScene();
    RawGlQuadScene(const RawGlQuadScene&) = delete;
    RawGlQuadScene& operator=(const RawGlQuadScene&) = delete;

    // Clears, draws every quad in one call, presents and waits.
    void DrawFrame();

private:
    unsigned m_program = 0, m_vao = 0, m_buffers[2] = {}, m_fbo = 0, m_colour = 0, m_texture = 0;
    int m_indexCount;
    int m_width, m_height;
};

} // namespace plat
