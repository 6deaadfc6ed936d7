// Benchmark aids: the bare-GL side of the draw benchmarks. Built only with the
// benchmarks, into a library of their own that may speak GL.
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

// The textured scenes' program: 48-byte vertices with the position at
// attribute 0, the diffuse colour at 2 and the first texture coordinate at 4;
// the colour is the texture times the diffuse. `declarations` and `place`
// are the vertex stage's uniforms and its statement that sets gl_Position
// from `position`.
unsigned LinkTexturedProgram(const char* declarations, const char* place);

// Points attributes 0, 2 and 4 of the bound vertex array at the bound array
// buffer, laid out as the textured program reads them, and enables them.
void SetTexturedVertexLayout();

// An off-screen target of RGBA8 colour and 16-bit depth, left bound.
void MakeBenchTarget(int width, int height, unsigned& fbo, unsigned& colour, unsigned& depth);

// A square ARGB texture, linear, one level.
unsigned BenchTexture(int size, const D3DCOLOR* pixels);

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
