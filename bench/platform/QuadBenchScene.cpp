/*
 * Draws a fixed set of textured quads with plain OpenGL, as a benchmark beside the device's own
 * drawing. The constructor uploads the vertices, the 16-bit indices and one texture, links a
 * two-stage program, and builds an off-screen colour renderbuffer with fixed blend and raster
 * state. DrawFrame then clears that target, issues one indexed draw, hands the target to
 * PresentBenchTarget and waits for the GPU. DrawFrame binds only the framebuffer, so it draws with
 * whatever vertex array, texture and program are current when it runs.
 */
#include "platform/QuadBenchScene.h"

#include "platform/DeviceBenchScene.h"

#include <SDL2/SDL.h>
#include <epoxy/gl.h>

namespace plat {

namespace {

// Maps pixel positions to clip space, with y turned so pixel row 0 is at the top: with a width of
// 1024, x 0 gives -1, x 512 gives 0 and x 1024 gives +1.
const char* const kVertexShader = R"(#version 330 core
layout(location = 0) in vec3 position;
layout(location = 4) in vec2 uv;
uniform vec2 screen;
out vec2 texCoord;
void main()
{
    gl_Position = vec4(position.x / screen.x * 2.0 - 1.0, 1.0 - position.y / screen.y * 2.0, 0.0, 1.0);
    texCoord = uv;
}
)";

const char* const kFragmentShader = R"(#version 330 core
in vec2 texCoord;
uniform sampler2D tex;
out vec4 result;
void main() { result = texture(tex, texCoord); }
)";

} // namespace

void PresentBenchTarget(unsigned fbo, int width, int height)
{
    SDL_Window* window = SDL_GL_GetCurrentWindow();
    int cw = 0, ch = 0;
    SDL_GL_GetDrawableSize(window, &cw, &ch);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    // The source rectangle is scaled over the whole drawable with linear filtering, and the
    // destination y runs from ch down to 0, which turns the rows over.
    glBlitFramebuffer(0, 0, width, height, 0, ch, cw, 0, GL_COLOR_BUFFER_BIT, GL_LINEAR);
    SDL_GL_SwapWindow(window);
}

RawGlQuadScene::RawGlQuadScene(const void* vertices, std::size_t vertexBytes, const WORD* indices,
                               std::size_t indexCount, const std::vector<D3DCOLOR>& texture, int textureWidth,
                               int textureHeight, int width, int height)
    : m_indexCount(int(indexCount)), m_width(width), m_height(height)
{
    m_program = LinkBenchProgram(kVertexShader, kFragmentShader);
    glUniform2f(glGetUniformLocation(m_program, "screen"), float(width), float(height));
    glGenVertexArrays(1, &m_vao);
    glBindVertexArray(m_vao);
    glGenBuffers(2, m_buffers);
    glBindBuffer(GL_ARRAY_BUFFER, m_buffers[0]);
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(vertexBytes), vertices, GL_STATIC_DRAW);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, m_buffers[1]);
    // Two bytes for each 16-bit index. The element buffer binding is recorded in the vertex array,
    // which is why DrawFrame can draw with a null offset.
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(indexCount * 2), indices, GL_STATIC_DRAW);
    // Each vertex is 48 bytes: three position floats start at byte 0 and the two
    // texture-coordinate floats at byte 32.
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 48, nullptr);
    glVertexAttribPointer(4, 2, GL_FLOAT, GL_FALSE, 48, reinterpret_cast<void*>(32));
    // Of attributes 0 to 11, only 0 and 4 are enabled, matching the shader's two inputs.
    for (GLuint a = 0; a < 12; ++a)
        (a == 0 || a == 4) ? glEnableVertexAttribArray(a) : glDisableVertexAttribArray(a);
    glGenRenderbuffers(1, &m_colour);
    glBindRenderbuffer(GL_RENDERBUFFER, m_colour);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, width, height);
    glGenFramebuffers(1, &m_fbo);
    glBindFramebuffer(GL_FRAMEBUFFER, m_fbo);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, m_colour);
    glGenTextures(1, &m_texture);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, m_texture);
    // A D3DCOLOR 0xAARRGGBB lies in memory as B, G, R, A on a little-endian machine, hence
    // GL_BGRA.
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, textureWidth, textureHeight, 0, GL_BGRA, GL_UNSIGNED_BYTE,
                 texture.data());
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    // A maximum level of 0 makes the single level complete without mipmaps.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    glBindSampler(0, 0);
    glViewport(0, 0, width, height);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glDisable(GL_SCISSOR_TEST);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
}

RawGlQuadScene::~RawGlQuadScene()
{
    glDeleteTextures(1, &m_texture);
    glDeleteFramebuffers(1, &m_fbo);
    glDeleteRenderbuffers(1, &m_colour);
    glDeleteBuffers(2, m_buffers);
    glDeleteVertexArrays(1, &m_vao);
    glDeleteProgram(m_program);
}

void RawGlQuadScene::DrawFrame()
{
    // Presenting leaves the default framebuffer bound for drawing, so the off-screen target must
    // be rebound every frame.
    glBindFramebuffer(GL_FRAMEBUFFER, m_fbo);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glDrawElements(GL_TRIANGLES, m_indexCount, GL_UNSIGNED_SHORT, nullptr);
    PresentBenchTarget(m_fbo, m_width, m_height);
    // Waits until the GPU has finished, so the frame's whole cost falls inside the call.
    glFinish();
}

} // namespace plat
