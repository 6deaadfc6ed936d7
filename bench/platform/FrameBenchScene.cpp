/*
 * Draws a textured scene into an off-screen target, then runs a bloom chain of full-screen passes:
 * downscale, bright-pass with a horizontal blur, vertical blur, additive composite, colour grade
 * and noise overlay. The constructor builds all programs, vertex arrays and targets. Each
 * DrawFrame re-uploads the geometry, draws one call per group, runs the passes in a fixed order
 * with explicit framebuffer and viewport changes, presents and waits. The two 512 x 384 targets
 * take turns as source and destination, and m_sceneCopy provides a texture copy of the scene
 * colour for the grade pass.
 */
#include "platform/FrameBenchScene.h"

#include "platform/DeviceBenchScene.h"
#include "platform/QuadBenchScene.h"

#include <epoxy/gl.h>

#include <cstdint>
#include <string>

namespace plat {

namespace {

// Maps clip-space corners to texture coordinates: x or y of -1 becomes 0 and 1 becomes 1.
const char* const kQuadVertex = R"(#version 330 core
layout(location = 0) in vec2 position;
out vec2 uv;
void main()
{
    gl_Position = vec4(position, 0.0, 1.0);
    uv = position * 0.5 + 0.5;
}
)";

// The full-screen passes' fragment stages: this head, then their own body.
const char* const kQuadFragmentHead = R"(#version 330 core
in vec2 uv;
uniform sampler2D tex;
out vec4 result;
)";

const char* const kBrightFragment =
    R"(vec4 bright(vec2 p) { return vec4(max(texture(tex, p).rgb - 0.6, 0.0) / 0.4, 1.0); }
void main()
{
    const float d = 4.0 / 512.0;
    vec4 sum = bright(uv) * 0.3;
    sum += (bright(uv + vec2(d, 0)) + bright(uv - vec2(d, 0))) * 0.25;
    sum += (bright(uv + vec2(2 * d, 0)) + bright(uv - vec2(2 * d, 0))) * 0.2;
    sum += (bright(uv + vec2(3 * d, 0)) + bright(uv - vec2(3 * d, 0))) * 0.15;
    result = vec4(sum.rgb, 1.0);
}
)";

// The same 7 taps run vertically, spaced 4 texels apart across the 384-texel height of the small
// targets.
const char* const kSpreadFragment = R"(void main()
{
    const float d = 4.0 / 384.0;
    vec4 sum = texture(tex, uv) * 0.3;
    sum += (texture(tex, uv + vec2(0, d)) + texture(tex, uv - vec2(0, d))) * 0.25;
    sum += (texture(tex, uv + vec2(0, 2 * d)) + texture(tex, uv - vec2(0, 2 * d))) * 0.2;
    sum += (texture(tex, uv + vec2(0, 3 * d)) + texture(tex, uv - vec2(0, 3 * d))) * 0.15;
    result = vec4(sum.rgb, 1.0);
}
)";

// Raises contrast by 1.1 around 0.5; for example, 0.9 becomes (0.4 * 1.1) + 0.5 = 0.94, and
// results are clamped to 0..1.
const char* const kGradeFragment =
    R"(void main() { result = vec4(clamp((texture(tex, uv).rgb - 0.5) * 1.1 + 0.5, 0.0, 1.0), 1.0); }
)";

const char* const kCopyFragment = R"(void main() { result = texture(tex, uv); }
)";

// The joined string lives only for this call, which is enough because the source has been compiled
// by the time LinkBenchProgram returns.
unsigned LinkQuadProgram(const char* body)
{
    return LinkBenchProgram(kQuadVertex, (std::string(kQuadFragmentHead) + body).c_str());
}

} // namespace

RawGlFrameScene::RawGlFrameScene(int width, int height, const std::vector<std::vector<D3DCOLOR>>& textures,
                                 const std::vector<D3DCOLOR>& noise64)
    : m_width(width), m_height(height)
{
    // The position is multiplied on the left of the uniform, and DrawFrame loads the matrix's 16
    // floats untransposed.
    m_scene = LinkTexturedProgram("uniform mat4 worldViewProjection;\n",
                                  "gl_Position = vec4(position, 1.0) * worldViewProjection;");
    m_matrixLocation = glGetUniformLocation(m_scene, "worldViewProjection");
    m_bright = LinkQuadProgram(kBrightFragment);
    m_spread = LinkQuadProgram(kSpreadFragment);
    m_grade = LinkQuadProgram(kGradeFragment);
    m_copy = LinkQuadProgram(kCopyFragment);

    // buffers[0] holds scene vertices, buffers[1] scene indices and buffers[2] the full-screen
    // quad.
    glGenBuffers(3, m_buffers);
    glGenVertexArrays(1, &m_vao);
    glBindVertexArray(m_vao);
    glBindBuffer(GL_ARRAY_BUFFER, m_buffers[0]);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, m_buffers[1]);
    // No data is given yet; DrawFrame refills both scene buffers every frame, and m_vao remembers
    // buffers[1] as its element buffer.
    SetTexturedVertexLayout();

    // The strip order (-1,-1), (1,-1), (-1,1), (1,1) covers the whole screen with two triangles.
    static const float quad[] = {-1, -1, 1, -1, -1, 1, 1, 1};
    glGenVertexArrays(1, &m_quadVao);
    glBindVertexArray(m_quadVao);
    glBindBuffer(GL_ARRAY_BUFFER, m_buffers[2]);
    glBufferData(GL_ARRAY_BUFFER, sizeof quad, quad, GL_STATIC_DRAW);
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 8, nullptr);
    glEnableVertexAttribArray(0);

    MakeBenchTarget(width, height, m_fbo, m_colour, m_depth);
    // The fixed 512 x 384 size matches the step constants 4/512 and 4/384 in the blur shaders.
    MakeTarget(m_small[0], 512, 384);
    MakeTarget(m_small[1], 512, 384);
    MakeTarget(m_sceneCopy, width, height);

    for (const auto& t : textures)
        m_textures.push_back(BenchTexture(16, t.data()));
    // The noise texture is 64 x 64, so noise64 must hold 4096 pixels.
    m_noise = BenchTexture(64, noise64.data());
    glActiveTexture(GL_TEXTURE0);
    glBindSampler(0, 0);
    glDisable(GL_CULL_FACE);
    glDisable(GL_SCISSOR_TEST);
    glDepthFunc(GL_LEQUAL);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
}

// A colour-only, texture-backed framebuffer, so its result can be sampled by the next pass; it has
// no depth.
void RawGlFrameScene::MakeTarget(Target& target, int width, int height)
{
    glGenTextures(1, &target.texture);
    glBindTexture(GL_TEXTURE_2D, target.texture);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    glGenFramebuffers(1, &target.fbo);
    glBindFramebuffer(GL_FRAMEBUFFER, target.fbo);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, target.texture, 0);
}

RawGlFrameScene::~RawGlFrameScene()
{
    for (Target* t : {&m_small[0], &m_small[1], &m_sceneCopy}) {
        glDeleteFramebuffers(1, &t->fbo);
        glDeleteTextures(1, &t->texture);
    }
    glDeleteTextures(GLsizei(m_textures.size()), m_textures.data());
    glDeleteTextures(1, &m_noise);
    glDeleteFramebuffers(1, &m_fbo);
    glDeleteRenderbuffers(1, &m_colour);
    glDeleteRenderbuffers(1, &m_depth);
    glDeleteBuffers(3, m_buffers);
    glDeleteVertexArrays(1, &m_vao);
    glDeleteVertexArrays(1, &m_quadVao);
    for (unsigned p : {m_scene, m_bright, m_spread, m_grade, m_copy})
        glDeleteProgram(p);
}

// Draws into whatever framebuffer and viewport are current and relies on the caller having bound
// m_quadVao.
void RawGlFrameScene::FullQuad(unsigned program, unsigned texture)
{
    glUseProgram(program);
    glBindTexture(GL_TEXTURE_2D, texture);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
}

void RawGlFrameScene::DrawFrame(const void* vertices, std::size_t vertexBytes, const WORD* indices,
                                std::size_t indexCount, const std::vector<Group>& groups, const float* matrix)
{
    // The constructor's MakeTarget calls leave other framebuffers bound, so the scene target is
    // rebound on every frame.
    glBindFramebuffer(GL_FRAMEBUFFER, m_fbo);
    glViewport(0, 0, m_width, m_height);
    glDepthMask(GL_TRUE);
    glEnable(GL_DEPTH_TEST);
    glDisable(GL_BLEND);
    glClearColor(0, 0, 0, 0);
    glClearDepth(1.0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);

    glBindVertexArray(m_vao);
    glBindBuffer(GL_ARRAY_BUFFER, m_buffers[0]);
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(vertexBytes), vertices, GL_STREAM_DRAW);
    // With m_vao bound, this upload goes to m_buffers[1], the element buffer it recorded.
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(indexCount * 2), indices, GL_STREAM_DRAW);
    glUseProgram(m_scene);
    glUniformMatrix4fv(m_matrixLocation, 1, GL_FALSE, matrix);
    for (const Group& g : groups) {
        // The group's texture number wraps with a modulo, so any int picks one of the loaded
        // textures.
        glBindTexture(GL_TEXTURE_2D, m_textures[std::size_t(g.texture) % m_textures.size()]);
        // Byte offset is firstIndex * 2 for 16-bit indices, so firstIndex 30 starts at byte 60;
        // baseVertex is added to every index read.
        glDrawElementsBaseVertex(GL_TRIANGLES, g.indexCount, GL_UNSIGNED_SHORT,
                                 reinterpret_cast<void*>(std::uintptr_t(g.firstIndex) * 2), g.baseVertex);
    }

    // The bloom chain.
    glDisable(GL_DEPTH_TEST);
    // The passes neither test nor write depth, so the scene's depth buffer stays untouched.
    glDepthMask(GL_FALSE);
    glBindVertexArray(m_quadVao);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, m_fbo);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, m_small[0].fbo);
    // Downscales the scene colour into the first small target, since the renderbuffer holding it
    // cannot be sampled directly.
    glBlitFramebuffer(0, 0, m_width, m_height, 0, 0, 512, 384, GL_COLOR_BUFFER_BIT, GL_LINEAR);
    // The viewport must match the small targets before the quad passes, or only part of them would
    // be drawn.
    glViewport(0, 0, 512, 384);
    glBindFramebuffer(GL_FRAMEBUFFER, m_small[1].fbo);
    // Bright-pass plus horizontal blur, from small[0] into small[1]; the vertical blur then goes
    // back into small[0].
    FullQuad(m_bright, m_small[0].texture);
    glBindFramebuffer(GL_FRAMEBUFFER, m_small[0].fbo);
    FullQuad(m_spread, m_small[1].texture);
    glBindFramebuffer(GL_FRAMEBUFFER, m_fbo);
    glViewport(0, 0, m_width, m_height);
    glEnable(GL_BLEND);
    // With GL_SRC_COLOR, GL_ONE the result is src * src + dst, so the bloom adds to the scene and
    // its darker parts add less.
    glBlendFunc(GL_SRC_COLOR, GL_ONE);
    FullQuad(m_copy, m_small[0].texture);
    glDisable(GL_BLEND);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, m_fbo);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, m_sceneCopy.fbo);
    // The scene colour is copied into a texture, because the grade pass must read the image it
    // overwrites.
    glBlitFramebuffer(0, 0, m_width, m_height, 0, 0, m_width, m_height, GL_COLOR_BUFFER_BIT, GL_LINEAR);
    glBindFramebuffer(GL_FRAMEBUFFER, m_fbo);
    // Blending is off, so the graded image replaces the scene target's contents.
    FullQuad(m_grade, m_sceneCopy.texture);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    // The noise texture is laid over the whole frame according to its own alpha.
    FullQuad(m_copy, m_noise);
    glDisable(GL_BLEND);

    PresentBenchTarget(m_fbo, m_width, m_height);
    // Waiting for the GPU puts its work inside the measured frame time.
    glFinish();
}

} // namespace plat
