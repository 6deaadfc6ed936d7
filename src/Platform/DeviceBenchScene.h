// Benchmark aids: the bare-GL side of the draw benchmarks, kept here because
// only the platform layer speaks GL.
#pragma once

#include "Platform/D3D9/D3D9Types.h"

#include <cstddef>
#include <vector>

namespace plat {

// Waits until the GL has finished every command issued so far.
void FinishGpuWork();

// A hand-written program of the bare-GL benchmark scenes, made current, with
// its sampler "tex" on texture unit 0.
unsigned LinkBenchProgram(const char* vertex, const char* fragment);

// The device benchmark's scene drawn with plain GL calls and one hand-written
// program: 48-byte vertices (position, diffuse, first texture coordinate
// used), 16-bit indices, 16x16 textures, drawn into an off-screen target of
// the given size on the current context.
class RawGlDrawScene {
public:
    RawGlDrawScene(const void* vertices, std::size_t vertexBytes, const WORD* indices, std::size_t indexCount,
                   const std::vector<std::vector<D3DCOLOR>>& textures, int width, int height);
    ~RawGlDrawScene();
    RawGlDrawScene(const RawGlDrawScene&) = delete;
    RawGlDrawScene& operator=(const RawGlDrawScene&) = delete;

    // Clears, then draws quad i (6 indices from 6 * i) with texture i % count,
    // blending every other group of four, for i below draws; then waits.
    void DrawFrame(int draws);

private:
    unsigned m_program = 0, m_vao = 0, m_buffers[2] = {}, m_fbo = 0, m_colour = 0, m_depth = 0;
    std::vector<unsigned> m_textures;
    int m_width, m_height;
};

} // namespace plat
