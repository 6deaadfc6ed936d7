/*
 * Bare-GL pieces for the draw benchmarks and a scene built from them. A textured program is
 * assembled from a fixed vertex head plus caller text, a vertex array reads 48-byte vertices, and
 * drawing goes to an off-screen framebuffer. RawGlDrawScene's constructor sets up all GL state
 * once and leaves its program, vertex array and framebuffer bound, so DrawFrame changes only the
 * texture and blending for each draw.
 */
#include "platform/DeviceBenchScene.h"

#include <epoxy/gl.h>

#include <cstdint>
#include <string>
#include <utility>

namespace plat {

namespace {

// The attribute locations 0, 2 and 4 must match SetTexturedVertexLayout; LinkTexturedProgram
// appends the caller's declarations and a main that ends by passing diffuse and uv on.
const char* const kTexturedVertexHead = R"(#version 330 core
layout(location = 0) in vec3 position;
layout(location = 2) in vec4 diffuse;
layout(location = 4) in vec2 uv;
out vec4 colour;
out vec2 texCoord;
)";

const char* const kTexturedFragment = R"(#version 330 core
in vec4 colour;
in vec2 texCoord;
uniform sampler2D tex;
out vec4 result;
void main() { result = texture(tex, texCoord) * colour; }
)";

} // namespace

void FinishGpuWork()
{
    glFinish();
}

// Each shader is deleted right after attaching; GL keeps it alive until the program no longer uses
// it, so only the program handle needs freeing.
unsigned LinkBenchProgram(const char* vertex, const char* fragment)
{
    const GLuint program = glCreateProgram();
    for (const auto& [type, text] :
         {std::pair{GLenum(GL_VERTEX_SHADER), vertex}, {GL_FRAGMENT_SHADER, fragment}}) {
        const GLuint s = glCreateShader(type);
        glShaderSource(s, 1, &text, nullptr);
        glCompileShader(s);
        glAttachShader(program, s);
        glDeleteShader(s);
    }
    glLinkProgram(program);
    glUseProgram(program);
    // The uniform is set here because glUniform1i acts on the current program, which the line
    // above makes current.
    glUniform1i(glGetUniformLocation(program, "tex"), 0);
    return program;
}

unsigned LinkTexturedProgram(const char* declarations, const char* place)
{
    // For example, with empty declarations and place "gl_Position = vec4(position, 1.0);", main
    // holds that statement followed by the colour and texCoord copies.
    const std::string vertex = std::string(kTexturedVertexHead) + declarations + "void main()\n{\n    " +
                               place + "\n    colour = diffuse;\n    texCoord = uv;\n}\n";
    return LinkBenchProgram(vertex.c_str(), kTexturedFragment);
}

void SetTexturedVertexLayout()
{
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 48, nullptr);
    // Passing GL_BGRA as the size reads the four colour bytes in D3DCOLOR order and normalises
    // them to 0..1. Offsets 0, 24 and 32 within a 48-byte stride put the position, diffuse and uv
    // at those bytes.
    glVertexAttribPointer(2, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, 48, reinterpret_cast<void*>(24));
    glVertexAttribPointer(4, 2, GL_FLOAT, GL_FALSE, 48, reinterpret_cast<void*>(32));
    for (GLuint a : {0u, 2u, 4u})
        glEnableVertexAttribArray(a);
}

void MakeBenchTarget(int width, int height, unsigned& fbo, unsigned& colour, unsigned& depth)
{
    glGenRenderbuffers(1, &colour);
    glBindRenderbuffer(GL_RENDERBUFFER, colour);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, width, height);
    glGenRenderbuffers(1, &depth);
    glBindRenderbuffer(GL_RENDERBUFFER, depth);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT16, width, height);
    glGenFramebuffers(1, &fbo);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, colour);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, depth);
}

unsigned BenchTexture(int size, const D3DCOLOR* pixels)
{
    GLuint t = 0;
    glGenTextures(1, &t);
    glBindTexture(GL_TEXTURE_2D, t);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, size, size, 0, GL_BGRA, GL_UNSIGNED_BYTE, pixels);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    // A single level keeps the texture complete without mipmaps.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    return t;
}

RawGlDrawScene::RawGlDrawScene(const void* vertices, std::size_t vertexBytes, const WORD* indices,
                               std::size_t indexCount, const std::vector<std::vector<D3DCOLOR>>& textures,
                               int width, int height)
    : m_width(width), m_height(height)
{
    // Flipping y means the input positions are already in clip space with y pointing down.
    m_program = LinkTexturedProgram("", "gl_Position = vec4(position.x, -position.y, position.z, 1.0);");
    glGenVertexArrays(1, &m_vao);
    glBindVertexArray(m_vao);
    // buffers[0] holds vertices and buffers[1] indices; the element-buffer binding is stored in
    // m_vao, so the VAO is bound first.
    glGenBuffers(2, m_buffers);
    glBindBuffer(GL_ARRAY_BUFFER, m_buffers[0]);
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(vertexBytes), vertices, GL_STATIC_DRAW);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, m_buffers[1]);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(indexCount * 2), indices, GL_STATIC_DRAW);
    SetTexturedVertexLayout();
    MakeBenchTarget(width, height, m_fbo, m_colour, m_depth);
    // Every texture is 16 x 16, so each inner vector must hold 256 pixels.
    for (const auto& t : textures)
        m_textures.push_back(BenchTexture(16, t.data()));
    glUseProgram(m_program);
    glActiveTexture(GL_TEXTURE0);
    // Unbinding any sampler object on unit 0 makes the textures' own filter settings apply.
    glBindSampler(0, 0);
    glViewport(0, 0, width, height);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    glDisable(GL_CULL_FACE);
    // The blend function is set once here; DrawFrame only turns blending on and off.
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glDepthMask(GL_TRUE);
    glDisable(GL_SCISSOR_TEST);
}

RawGlDrawScene::~RawGlDrawScene()
{
    glDeleteTextures(GLsizei(m_textures.size()), m_textures.data());
    glDeleteFramebuffers(1, &m_fbo);
    glDeleteRenderbuffers(1, &m_colour);
    glDeleteRenderbuffers(1, &m_depth);
    glDeleteBuffers(2, m_buffers);
    glDeleteVertexArrays(1, &m_vao);
    glDeleteProgram(m_program);
}

void RawGlDrawScene::DrawFrame(int draws)
{
    glClearColor(0, 0, 0, 1);
    glClearDepth(1.0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    const std::size_t count = m_textures.size();
    for (int i = 0; i < draws; ++i) {
        // The index is taken modulo count, so at least one texture must exist.
        glBindTexture(GL_TEXTURE_2D, m_textures[std::size_t(i) % count]);
        ((i / 4) & 1) ? glEnable(GL_BLEND) : glDisable(GL_BLEND);
        // Each quad uses 6 16-bit indices, 12 bytes, so quad i starts at byte 12 * i of the bound
        // index buffer.
        glDrawElements(GL_TRIANGLES, 6, GL_UNSIGNED_SHORT, reinterpret_cast<void*>(std::uintptr_t(i) * 12));
    }
    // Waiting for the GPU puts its work inside the measured frame time.
    glFinish();
}

} // namespace plat
