// Generated fixed-function programs drawn on the software GL and read back:
// stage ops and arguments, pixel centres and orientation, lighting, fog,
// alpha test, texture coordinates, and the program cache.
#include "Platform/D3D9/FixedFunction.h"
#include "Platform/D3D9/StateValues.h"
#include "Platform/Window/SdlWindow.h"
#include "Platform/Window/Window.h"

#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

using namespace plat;

namespace {

using kvtest::FALSE;
using kvtest::TRUE;

// Window procedure that returns 0 for every message; the window exists only to carry the GL
// context.
std::intptr_t IgnoreMessages(WindowHandle, std::uint32_t, std::uintptr_t, std::intptr_t)
{
    return 0;
}

// One window and context shared by every test in the suite through g_gl. hasClipControl is decided
// once, when the context is made.
struct GlContext {
    WindowHandle window = nullptr;
    SDL_GLContext context = nullptr;
    bool hasClipControl = false;
    // Whatever was current before, handed back afterwards.
    SDL_Window* previousWindow = nullptr;
    SDL_GLContext previousContext = nullptr;
};
// Holds the suite's GL objects from SetUpTestSuite to TearDownTestSuite. Tests reach it through
// SetUp's null check.
GlContext g_gl;

// Eight upper-case hex digits, zero padded, for failure messages.
std::string Hex(std::uint32_t v)
{
    char buf[16];
    std::snprintf(buf, sizeof buf, "%08X", v);
    return buf;
}

// Channel-wise comparison of two A8R8G8B8 values.
::testing::AssertionResult ReadBackNear(std::uint32_t actual, std::uint32_t expected, int tolerance = 3)
{
    // Shifts 0, 8, 16, 24 compare the B, G, R and A bytes separately. With the default tolerance
    // of 3, a byte of 0x80 against 0x83 passes and against 0x84 fails.
    for (int shift = 0; shift < 32; shift += 8) {
        const int a = int((actual >> shift) & 0xFF), e = int((expected >> shift) & 0xFF);
        if (std::abs(a - e) > tolerance)
            return ::testing::AssertionFailure() << "got " << Hex(actual) << ", expected " << Hex(expected);
    }
    return ::testing::AssertionSuccess();
}

// Field order follows kRhwFvf: position with rhw (16 bytes), diffuse, specular, then one two-float
// set, 36 bytes in all.
struct RhwVertex {
    float x, y, z, rhw;
    std::uint32_t diffuse;
    std::uint32_t specular;
    float u, v;
};
constexpr DWORD kRhwFvf = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_SPECULAR | D3DFVF_TEX1;

// Field order follows kLitFvf: position, normal, diffuse, specular, one two-float set, 40 bytes.
struct LitVertex {
    float x, y, z;
    float nx, ny, nz;
    std::uint32_t diffuse;
    std::uint32_t specular;
    float u, v;
};
constexpr DWORD kLitFvf = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE | D3DFVF_SPECULAR | D3DFVF_TEX1;

class FixedFunctionRender : public ::testing::Test {
protected:
    // Runs once per suite; the null check returns early if a context already exists. The context
    // that was current before is saved so TearDownTestSuite can restore it. If window or context
    // creation fails, g_gl.context stays null and SetUp fails every test with the SDL error.
    static void SetUpTestSuite()
    {
        if (g_gl.context) return;
        g_gl.previousWindow = SDL_GL_GetCurrentWindow();
        g_gl.previousContext = SDL_GL_GetCurrentContext();
        WindowDesc desc;
        desc.title = "ff";
        desc.width = 16;
        desc.height = 16;
        desc.proc = IgnoreMessages;
        g_gl.window = CreateAppWindow(desc);
        if (!g_gl.window) return;
        g_gl.context = SDL_GL_CreateContext(NativeWindow(g_gl.window));
        if (g_gl.context) {
            SDL_GL_MakeCurrent(NativeWindow(g_gl.window), g_gl.context);
            // glClipControl is core from GL 4.5, and earlier through the ARB extension. Tests that
            // need a 0..1 depth range skip or assert on this flag.
            g_gl.hasClipControl = epoxy_gl_version() >= 45 || epoxy_has_gl_extension("GL_ARB_clip_control");
        }
    }

    // Deletes the context and window, then makes the saved context current again. Resetting g_gl
    // lets a later run of the suite create a new context.
    static void TearDownTestSuite()
    {
        if (g_gl.context) SDL_GL_DeleteContext(g_gl.context);
        if (g_gl.window) DestroyAppWindow(g_gl.window);
        if (g_gl.previousContext) SDL_GL_MakeCurrent(g_gl.previousWindow, g_gl.previousContext);
        g_gl = GlContext{};
    }

    // Also called by hand inside case loops, so every case gets a fresh cache (BuildCount from 0),
    // fresh device state and a fresh 4×4 target. The assert on the context stops the test before
    // any GL call when there is none.
    void SetUp() override
    {
        ASSERT_NE(g_gl.context, nullptr) << "no GL 3.3 core context: " << SDL_GetError();
        cache = std::make_unique<FixedFunctionCache>();
        // Lighting is off and clipZeroToOne is false, matching GL's default -1..1 depth until
        // UseClipControl changes both.
        state.SetDefaults(true);
        // The steady state the renderer sets up, stage 0 reading the texture
        // and the diffuse colour.
        state.stageStates[0][D3DTSS_COLORARG2] = D3DTA_DIFFUSE;
        state.stageStates[0][D3DTSS_ALPHAARG2] = D3DTA_DIFFUSE;
        state.renderStates[D3DRS_LIGHTING] = FALSE;
        state.clipZeroToOne = false;
        // Drains errors left by earlier code, so the assert below sees only errors from this
        // setup.
        while (glGetError() != GL_NO_ERROR) {
        }
        glGenVertexArrays(1, &m_vao);
        glGenBuffers(1, &m_vbo);
        SetTarget(4, 4);
        ASSERT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    }

    // With no context nothing was created and there is nothing to release. Clip control goes back
    // to -1..1 so the next test starts from GL's default.
    void TearDown() override
    {
        if (!g_gl.context) return;
        cache.reset();
        glDeleteTextures(GLsizei(m_textures.size()), m_textures.data());
        m_textures.clear();
        glDeleteBuffers(1, &m_vbo);
        glDeleteVertexArrays(1, &m_vao);
        DeleteTarget();
        if (g_gl.hasClipControl) glClipControl(GL_LOWER_LEFT, GL_NEGATIVE_ONE_TO_ONE);
        glUseProgram(0);
        glBindVertexArray(0);
    }

    // Replaces the render target with an RGBA8 colour texture and a 16-bit depth buffer. The
    // framebuffer stays bound, so every later draw, clear and glReadPixels uses it. The
    // DeviceState viewport and target size are set to the same w×h so the generated programs map
    // coordinates onto this target.
    void SetTarget(int w, int h)
    {
        DeleteTarget();
        m_width = w;
        m_height = h;
        glGenTextures(1, &m_color);
        glBindTexture(GL_TEXTURE_2D, m_color);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
        glGenRenderbuffers(1, &m_depth);
        glBindRenderbuffer(GL_RENDERBUFFER, m_depth);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT16, w, h);
        glGenFramebuffers(1, &m_fbo);
        glBindFramebuffer(GL_FRAMEBUFFER, m_fbo);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, m_color, 0);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, m_depth);
        ASSERT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), GLenum(GL_FRAMEBUFFER_COMPLETE));
        // Every target is stored upside down, so the viewport goes in as given.
        glViewport(0, 0, w, h);
        state.viewport = {0, 0, DWORD(w), DWORD(h), 0.0f, 1.0f};
        state.targetWidth = UINT(w);
        state.targetHeight = UINT(h);
        Clear();
    }

    // Zero names mean nothing to delete, so the first SetTarget call is harmless. Names are zeroed
    // so a second call deletes nothing twice.
    void DeleteTarget()
    {
        if (m_fbo) glDeleteFramebuffers(1, &m_fbo);
        if (m_color) glDeleteTextures(1, &m_color);
        if (m_depth) glDeleteRenderbuffers(1, &m_depth);
        m_fbo = m_color = m_depth = 0;
    }

    void Clear()
    {
        // Clears to A 0x11, R 0x22, G 0x33, B 0x44, i.e. reads back as 0x11223344, a colour no
        // test draws. Pixels left uncovered therefore fail an equality check. Depth is cleared
        // too.
        glClearColor(float(0x22) / 255, float(0x33) / 255, float(0x44) / 255, float(0x11) / 255);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    }

    void UseClipControl(bool on)
    {
        // Changes GL's depth convention and state.clipZeroToOne together, so the key and GL agree
        // on the range.
        ASSERT_TRUE(g_gl.hasClipControl);
        glClipControl(GL_LOWER_LEFT, on ? GL_ZERO_TO_ONE : GL_NEGATIVE_ONE_TO_ONE);
        state.clipZeroToOne = on;
    }

    // A texture from A8R8G8B8 texels, top row first, bound to a stage.
    void BindTexture(DWORD stage, int w, int h, const std::vector<std::uint32_t>& texels,
                     GLint filter = GL_NEAREST)
    {
        // The texture name is recorded so TearDown deletes it. Texels are uploaded as GL_BGRA
        // bytes, so on a little-endian host a uint32 in A8R8G8B8 lands with the right channels.
        // The active unit is put back to 0 afterwards, and the stage is marked Tex2D so the key
        // samples it.
        GLuint tex = 0;
        glGenTextures(1, &tex);
        m_textures.push_back(tex);
        glActiveTexture(GL_TEXTURE0 + stage);
        glBindTexture(GL_TEXTURE_2D, tex);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_BGRA, GL_UNSIGNED_BYTE, texels.data());
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
        glActiveTexture(GL_TEXTURE0);
        state.textureKind[stage] = TextureKind::Tex2D;
    }

    // A cube texture with one colour per face (+X, -X, +Y, -Y, +Z, -Z).
    void BindCube(DWORD stage, const std::uint32_t faces[6])
    {
        // Faces follow GL's enum order from POSITIVE_X, which matches the +X, -X, +Y, -Y, +Z, -Z
        // order of the faces array. Each face is a single texel.
        GLuint tex = 0;
        glGenTextures(1, &tex);
        m_textures.push_back(tex);
        glActiveTexture(GL_TEXTURE0 + stage);
        glBindTexture(GL_TEXTURE_CUBE_MAP, tex);
        for (int f = 0; f < 6; ++f)
            glTexImage2D(GL_TEXTURE_CUBE_MAP_POSITIVE_X + f, 0, GL_RGBA8, 1, 1, 0, GL_BGRA, GL_UNSIGNED_BYTE,
                         &faces[f]);
        glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glActiveTexture(GL_TEXTURE0);
        state.textureKind[stage] = TextureKind::Cube;
    }

    // The vertex layout of an FVF at the generated programs' attribute slots.
    void SetLayout(DWORD fvf)
    {
        // Slots 0..11 are disabled first, so an attribute enabled for an earlier format does not
        // stay on. Offsets then advance in FVF order. Colours pass GL_BGRA as the size with
        // normalised bytes, so an A8R8G8B8 value reaches the shader as RGBA.
        std::uintptr_t offset = 0;
        GLsizei stride = GLsizei(FvfVertexSize(fvf));
        for (GLuint i = 0; i < 12; ++i)
            glDisableVertexAttribArray(i);
        auto attrib = [&](GLuint slot, GLint size, GLenum type, GLboolean norm, std::uintptr_t bytes) {
            glEnableVertexAttribArray(slot);
            glVertexAttribPointer(slot, size, type, norm, stride, reinterpret_cast<const void*>(offset));
            offset += bytes;
        };
        const bool rhw = (fvf & D3DFVF_POSITION_MASK) == D3DFVF_XYZRHW;
        attrib(kAttribPosition, rhw ? 4 : 3, GL_FLOAT, GL_FALSE, rhw ? 16 : 12);
        if (fvf & D3DFVF_NORMAL) attrib(kAttribNormal, 3, GL_FLOAT, GL_FALSE, 12);
        if (fvf & D3DFVF_DIFFUSE) attrib(kAttribDiffuse, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, 4);
        if (fvf & D3DFVF_SPECULAR) attrib(kAttribSpecular, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, 4);
        const DWORD sets = (fvf & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT;
        static const GLint kSize[4] = {2, 3, 4, 1};
        for (DWORD s = 0; s < sets; ++s) {
            // Each set has a two-bit size code starting at bit 16: 0→2, 1→3, 2→4, 3→1 floats. For
            // example, TEXCOORDSIZE3(0) puts 1 in bits 16–17, so set 0 gets 3 floats and 12 bytes.
            const GLint n = kSize[(fvf >> (16 + 2 * s)) & 3];
            attrib(kAttribTexCoord0 + s, n, GL_FLOAT, GL_FALSE, std::uintptr_t(n) * 4);
        }
    }

    // Draws a strip the way the device does: key, cached program, uniforms.
    // Every state group counts as changed.
    void DrawStrip(const void* vertices, std::size_t bytes, GLsizei count)
    {
        // Bumping every serial makes the upload treat every state group as changed. Otherwise a
        // group whose serial matched the last upload could be skipped.
        for (auto& s : state.serial)
            ++s;
        const FixedFunctionKey key = BuildFixedFunctionKey(state);
        // Get builds the program on a miss. A null result means compile or link failed, and
        // LastError gives the log.
        FixedFunctionProgram* program = cache->Get(key);
        ASSERT_NE(program, nullptr) << cache->LastError();
        glUseProgram(program->Name());
        UploadFixedFunctionUniforms(*program, state);
        Submit(vertices, bytes, count);
    }

    // Draws a strip with whatever program and uniforms are bound.
    void Submit(const void* vertices, std::size_t bytes, GLsizei count)
    {
        // The one buffer is refilled on each draw. The layout is read from state.fvf, so callers
        // set fvf before drawing.
        glBindVertexArray(m_vao);
        glBindBuffer(GL_ARRAY_BUFFER, m_vbo);
        glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(bytes), vertices, GL_STREAM_DRAW);
        SetLayout(state.fvf);
        glDrawArrays(GL_TRIANGLE_STRIP, 0, count);
        ASSERT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    }

    // A pre-transformed quad over the pixels x0..x1-1, y0..y1-1 (Direct3D
    // pixel centres), uv 0..1 unless given.
    void DrawRhwQuad(std::uint32_t diffuse, std::uint32_t specular, float x0, float y0, float x1, float y1,
                     float u0 = 0, float v0 = 0, float u1 = 1, float v1 = 1)
    {
        state.fvf = kRhwFvf;
        // Direct3D puts pixel centres at whole coordinates, so edges at x0-0.5 and x1-0.5 cover
        // centres x0..x1-1. For example, x0 1 and x1 3 give edges 0.5 and 2.5, covering pixels 1
        // and 2. Depth 0.5, rhw 1.
        const RhwVertex quad[4] = {
            {x0 - 0.5f, y0 - 0.5f, 0.5f, 1.0f, diffuse, specular, u0, v0},
            {x1 - 0.5f, y0 - 0.5f, 0.5f, 1.0f, diffuse, specular, u1, v0},
            {x0 - 0.5f, y1 - 0.5f, 0.5f, 1.0f, diffuse, specular, u0, v1},
            {x1 - 0.5f, y1 - 0.5f, 0.5f, 1.0f, diffuse, specular, u1, v1},
        };
        DrawStrip(quad, sizeof quad, 4);
    }

    void DrawFullRhwQuad(std::uint32_t diffuse, std::uint32_t specular = 0)
    {
        // Covers every pixel of the current target with uv 0..1.
        DrawRhwQuad(diffuse, specular, 0, 0, float(m_width), float(m_height));
    }

    // A clip-space quad (with identity transforms) at depth z, normal n.
    void DrawLitQuad(float x0, float y0, float x1, float y1, float z, D3DVECTOR n,
                     std::uint32_t diffuse = 0xFFFFFFFF, std::uint32_t specular = 0)
    {
        // The strip runs top-left, top-right, bottom-left, bottom-right, with uv (0, 0) at the
        // top-left corner (x0, y1).
        state.fvf = kLitFvf;
        const LitVertex quad[4] = {
            {x0, y1, z, n.x, n.y, n.z, diffuse, specular, 0, 0},
            {x1, y1, z, n.x, n.y, n.z, diffuse, specular, 1, 0},
            {x0, y0, z, n.x, n.y, n.z, diffuse, specular, 0, 1},
            {x1, y0, z, n.x, n.y, n.z, diffuse, specular, 1, 1},
        };
        DrawStrip(quad, sizeof quad, 4);
    }

    // Pixel (x, y) of the target, row 0 at the top, as A8R8G8B8.
    std::uint32_t Pixel(int x, int y)
    {
        std::uint32_t v = 0;
        // y goes to glReadPixels unflipped: targets are stored upside down, so GL row 0 holds the
        // top row. The BGRA bytes read into a uint32 give A8R8G8B8 on a little-endian host.
        glReadPixels(x, y, 1, 1, GL_BGRA, GL_UNSIGNED_BYTE, &v);
        return v;
    }

public:
    // Public so the StageCase lambdas can set stages through a fixture reference.
    void SetStage(DWORD stage, DWORD colorOp, DWORD c1, DWORD c2, DWORD alphaOp, DWORD a1, DWORD a2)
    {
        DWORD* ts = state.stageStates[stage];
        ts[D3DTSS_COLOROP] = colorOp;
        ts[D3DTSS_COLORARG1] = c1;
        ts[D3DTSS_COLORARG2] = c2;
        ts[D3DTSS_ALPHAOP] = alphaOp;
        ts[D3DTSS_ALPHAARG1] = a1;
        ts[D3DTSS_ALPHAARG2] = a2;
    }

    // Public for the same lambdas; state is the device state keyed and uploaded on each DrawStrip.
    DeviceState state{};
    std::unique_ptr<FixedFunctionCache> cache;
    int m_width = 0, m_height = 0;

private:
    GLuint m_vao = 0, m_vbo = 0, m_fbo = 0, m_color = 0, m_depth = 0;
    std::vector<GLuint> m_textures;
};

// Inputs of the stage-op table: channel values near 0, 1/4, 1/2, 3/4 and 1.
constexpr std::uint32_t kDiffuse = 0x80FF8040;  // a .5,  r 1,   g .5,  b .25
constexpr std::uint32_t kTexel = 0xC04080C0;    // a .75, r .25, g .5,  b .75
constexpr std::uint32_t kFactor = 0x40808080;   // a .25, rgb .5
constexpr std::uint32_t kSpecular = 0x00400040; // a 0,   r .25, g 0,   b .25

// setup receives both the fixture and its state. expected is checked against pixel (1, 2) within 3
// per channel.
struct StageCase {
    const char* name;
    std::function<void(FixedFunctionRender&, DeviceState&)> setup;
    std::uint32_t expected;
};

} // namespace

TEST_F(FixedFunctionRender, StageOpsAndArguments)
{
    using F = FixedFunctionRender;
    // Builds a setup that writes stage 0 only; later stages keep their defaults.
    auto one = [](DWORD cop, DWORD c1, DWORD c2, DWORD aop, DWORD a1, DWORD a2) {
        return [=](F& f, DeviceState&) { f.SetStage(0, cop, c1, c2, aop, a1, a2); };
    };
    const DWORD T = D3DTA_TEXTURE, D = D3DTA_DIFFUSE, C = D3DTA_CURRENT, TF = D3DTA_TFACTOR,
                S = D3DTA_SPECULAR;
    const DWORD CPL = D3DTA_COMPLEMENT, REP = D3DTA_ALPHAREPLICATE;
    // Worked examples. MODULATE of texel and diffuse gives a .75×.5=.375→0x60, r .25×1→0x40, g
    // .5×.5→0x40, b .75×.25=.1875→0x30. SUBTRACT D−T clamps b at .25−.75→0 and gives r .75→0xBF;
    // on alpha T−D is .25→0x40.
    const StageCase cases[] = {
        {"SELECTARG1", one(D3DTOP_SELECTARG1, T, D, D3DTOP_SELECTARG1, T, D), kTexel},
        {"SELECTARG2", one(D3DTOP_SELECTARG2, T, D, D3DTOP_SELECTARG2, T, D), kDiffuse},
        {"MODULATE", one(D3DTOP_MODULATE, T, D, D3DTOP_MODULATE, T, D), 0x60404030},
        {"MODULATE2X", one(D3DTOP_MODULATE2X, T, D, D3DTOP_MODULATE2X, T, D), 0xC0808060},
        {"MODULATE4X saturates", one(D3DTOP_MODULATE4X, T, D, D3DTOP_MODULATE4X, T, D), 0xFFFFFFC0},
        {"ADD saturates", one(D3DTOP_ADD, T, TF, D3DTOP_ADD, T, TF), 0xFFC0FFFF},
        {"ADDSIGNED", one(D3DTOP_ADDSIGNED, T, D, D3DTOP_ADDSIGNED, T, D), 0xC0C08080},
        {"ADDSIGNED2X", one(D3DTOP_ADDSIGNED2X, T, TF, D3DTOP_ADDSIGNED2X, T, TF), 0xFF81FFFF},
        {"SUBTRACT clamps at 0", one(D3DTOP_SUBTRACT, D, T, D3DTOP_SUBTRACT, T, D), 0x40BF0000},
        {"ADDSMOOTH", one(D3DTOP_ADDSMOOTH, T, TF, D3DTOP_ADDSMOOTH, T, TF), 0xD0A0C0E0},
        {"BLENDDIFFUSEALPHA", one(D3DTOP_BLENDDIFFUSEALPHA, T, TF, D3DTOP_BLENDDIFFUSEALPHA, T, TF),
         0x806080A0},
        {"BLENDTEXTUREALPHA", one(D3DTOP_BLENDTEXTUREALPHA, D, TF, D3DTOP_BLENDTEXTUREALPHA, D, TF),
         0x70E08050},
        {"BLENDFACTORALPHA", one(D3DTOP_BLENDFACTORALPHA, T, D, D3DTOP_BLENDFACTORALPHA, T, D), 0x90CF8060},
        {"BLENDTEXTUREALPHAPM", one(D3DTOP_BLENDTEXTUREALPHAPM, D, TF, D3DTOP_BLENDTEXTUREALPHAPM, TF, D),
         0x60FFA060},
        {"BLENDCURRENTALPHA blends by the previous stage's alpha",
         [](F& f, DeviceState&) {
             // Stage 0 passes the texel, alpha .75. Stage 1 gives TF×.75 + D×.25: r
             // .375+.25=.625→0x9F, g .5→0x80, b .375+.0625=.4375→0x70. Alpha keeps CURRENT, 0xC0.
             f.SetStage(0, D3DTOP_SELECTARG1, D3DTA_TEXTURE, 0, D3DTOP_SELECTARG1, D3DTA_TEXTURE, 0);
             f.SetStage(1, D3DTOP_BLENDCURRENTALPHA, D3DTA_TFACTOR, D3DTA_DIFFUSE, D3DTOP_SELECTARG1,
                        D3DTA_CURRENT, 0);
         },
         0xC09F8070},
        {"MODULATEALPHA_ADDCOLOR", one(D3DTOP_MODULATEALPHA_ADDCOLOR, T, D, D3DTOP_SELECTARG1, D, T),
         0x80FFE0F0},
        {"MODULATECOLOR_ADDALPHA", one(D3DTOP_MODULATECOLOR_ADDALPHA, T, D, D3DTOP_SELECTARG1, T, D),
         0xC0FFFFF0},
        {"MODULATEINVALPHA_ADDCOLOR", one(D3DTOP_MODULATEINVALPHA_ADDCOLOR, T, D, D3DTOP_SELECTARG2, T, D),
         0x807FA0D0},
        {"MODULATEINVCOLOR_ADDALPHA", one(D3DTOP_MODULATEINVCOLOR_ADDALPHA, T, D, D3DTOP_SELECTARG1, TF, D),
         0x40FFFFD0},
        {"DOTPRODUCT3 fills alpha too", one(D3DTOP_DOTPRODUCT3, T, T, D3DTOP_SELECTARG1, TF, D), 0x80808080},
        {"MULTIPLYADD",
         [](F& f, DeviceState& s) {
             // ARG0 + ARG1×ARG2 = TF + T×D: a .25+.375=.625→0xA0, r .5+.25→0xC0, g .5+.25→0xC0, b
             // .5+.1875=.6875→0xB0.
             f.SetStage(0, D3DTOP_MULTIPLYADD, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_MULTIPLYADD,
                        D3DTA_TEXTURE, D3DTA_DIFFUSE);
             s.stageStates[0][D3DTSS_COLORARG0] = D3DTA_TFACTOR;
             s.stageStates[0][D3DTSS_ALPHAARG0] = D3DTA_TFACTOR;
         },
         0xA0C0C0B0},
        {"LERP",
         [](F& f, DeviceState& s) {
             // ARG0×ARG1 + (1−ARG0)×ARG2 with TF as ARG0: a .25×.75+.75×.5=.5625→0x90, r
             // .5×.25+.5×1=.625→0x9F, g .5→0x80, b .5×.75+.5×.25=.5→0x80.
             f.SetStage(0, D3DTOP_LERP, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_LERP, D3DTA_TEXTURE,
                        D3DTA_DIFFUSE);
             s.stageStates[0][D3DTSS_COLORARG0] = D3DTA_TFACTOR;
             s.stageStates[0][D3DTSS_ALPHAARG0] = D3DTA_TFACTOR;
         },
         0x909F8080},
        {"COMPLEMENT", one(D3DTOP_SELECTARG1, T | CPL, D, D3DTOP_SELECTARG1, T | CPL, D), 0x3FBF7F3F},
        {"ALPHAREPLICATE", one(D3DTOP_SELECTARG1, T | REP, D, D3DTOP_SELECTARG1, D, T), 0x80C0C0C0},
        {"COMPLEMENT with ALPHAREPLICATE",
         one(D3DTOP_MODULATE, T, D | REP | CPL, D3DTOP_MODULATE, T, D | CPL), 0x60204060},
        {"TFACTOR", one(D3DTOP_SELECTARG1, TF, D, D3DTOP_SELECTARG1, TF, D), kFactor},
        {"SPECULAR", one(D3DTOP_ADD, D, S, D3DTOP_SELECTARG1, S, D), 0x00FF8080},
        {"CONSTANT",
         [](F& f, DeviceState& s) {
             // CONSTANT reads the stage's own D3DTSS_CONSTANT, so the result is that value
             // exactly.
             f.SetStage(0, D3DTOP_SELECTARG1, D3DTA_CONSTANT, 0, D3DTOP_SELECTARG1, D3DTA_CONSTANT, 0);
             s.stageStates[0][D3DTSS_CONSTANT] = 0x11223344;
         },
         0x11223344},
        {"CURRENT at stage 0 is the diffuse colour", one(D3DTOP_SELECTARG1, C, T, D3DTOP_SELECTARG1, C, T),
         kDiffuse},
        {"COLOROP DISABLE at stage 0 gives the diffuse colour",
         one(D3DTOP_DISABLE, T, T, D3DTOP_SELECTARG1, T, T), kDiffuse},
        {"ALPHAOP DISABLE passes the diffuse alpha on", one(D3DTOP_MODULATE, T, D, D3DTOP_DISABLE, T, D),
         0x80404030},
        {"a result kept in TEMP for the next stage",
         [](F& f, DeviceState& s) {
             // Stage 0 writes the texel into TEMP, so CURRENT is still the diffuse colour at stage
             // 1. TEMP×CURRENT then equals the MODULATE case, 0x60404030.
             f.SetStage(0, D3DTOP_SELECTARG1, D3DTA_TEXTURE, 0, D3DTOP_SELECTARG1, D3DTA_TEXTURE, 0);
             s.stageStates[0][D3DTSS_RESULTARG] = D3DTA_TEMP;
             f.SetStage(1, D3DTOP_MODULATE, D3DTA_TEMP, D3DTA_CURRENT, D3DTOP_MODULATE, D3DTA_TEMP,
                        D3DTA_CURRENT);
         },
         0x60404030},
        {"a stage without a texture passes the current value",
         [](F& f, DeviceState&) {
             // Only stage 0 has a texture bound. Stage 1 therefore passes CURRENT on, which is the
             // texel from stage 0.
             f.SetStage(0, D3DTOP_SELECTARG1, D3DTA_TEXTURE, 0, D3DTOP_SELECTARG1, D3DTA_TEXTURE, 0);
             f.SetStage(1, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_TFACTOR, D3DTOP_SELECTARG1, D3DTA_TEXTURE,
                        0);
         },
         kTexel},
        {"a disabled stage ends the cascade",
         [](F& f, DeviceState&) {
             // Stage 1's DISABLE stops the cascade, so stage 2's TFACTOR never reaches the pixel.
             f.SetStage(0, D3DTOP_SELECTARG1, D3DTA_TEXTURE, 0, D3DTOP_SELECTARG1, D3DTA_TEXTURE, 0);
             f.SetStage(1, D3DTOP_DISABLE, D3DTA_TFACTOR, 0, D3DTOP_SELECTARG1, D3DTA_TFACTOR, 0);
             f.SetStage(2, D3DTOP_SELECTARG1, D3DTA_TFACTOR, 0, D3DTOP_SELECTARG1, D3DTA_TFACTOR, 0);
         },
         kTexel},
        {"SPECULARENABLE adds the specular colour after the stages",
         [](F& f, DeviceState& s) {
             // Specular adds to colour only: r 1+.25 saturates at 0xFF, g .5+0→0x80, b
             // .25+.25→0x80. Alpha stays the diffuse .5.
             f.SetStage(0, D3DTOP_SELECTARG1, D3DTA_DIFFUSE, 0, D3DTOP_SELECTARG1, D3DTA_DIFFUSE, 0);
             s.renderStates[D3DRS_SPECULARENABLE] = TRUE;
         },
         0x80FF8080},
    };
    // Each case runs between its own SetUp and TearDown. Stage 0 gets the 1×1 kTexel texture and
    // TFACTOR is kFactor before the case's setup runs, so cases only state what differs.
    for (const StageCase& c : cases) {
        SetUp();
        BindTexture(0, 1, 1, {kTexel});
        state.renderStates[D3DRS_TEXTUREFACTOR] = kFactor;
        c.setup(*this, state);
        DrawFullRhwQuad(kDiffuse, kSpecular);
        EXPECT_TRUE(ReadBackNear(Pixel(1, 2), c.expected)) << c.name;
        TearDown();
    }
    // Leaves the fixture set up as it was on entry, so the TearDown that gtest runs after the test
    // has objects to release.
    SetUp();
}

// The loading screen's untextured logo: SELECTARG1(TEXTURE) with no texture
// shows the diffuse colour, transparent black there.
TEST_F(FixedFunctionRender, MissingTextureShowsTheDiffuseColour)
{
    SetStage(0, D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_SELECTARG1, D3DTA_TEXTURE,
             D3DTA_DIFFUSE);
    // No texture is bound in this test, so TEXTURE passes the diffuse colour, which is transparent
    // black. Matching it shows the missing texture adds nothing.
    DrawFullRhwQuad(0x00000000);
    EXPECT_TRUE(ReadBackNear(Pixel(0, 0), 0x00000000));
}

// Texel centres, pixel centres and orientation together: a 2×2 texture drawn
// over a 2×2 target with linear filtering must land each texel exactly on its
// pixel, row 0 at the top.
TEST_F(FixedFunctionRender, PreTransformedQuadMapsTexelsOntoPixels)
{
    // On a 2×2 target the quad's edges sit at -0.5 and 1.5, so pixel centres 0 and 1 get u and v
    // of .25 and .75. Those are the texel centres, so even linear filtering returns each texel
    // unmixed, and the tolerance is 1.
    SetTarget(2, 2);
    const std::uint32_t red = 0xFFFF0000, green = 0xFF00FF00, blue = 0xFF0000FF, white = 0xFFFFFFFF;
    BindTexture(0, 2, 2, {red, green, blue, white}, GL_LINEAR);
    SetStage(0, D3DTOP_SELECTARG1, D3DTA_TEXTURE, 0, D3DTOP_SELECTARG1, D3DTA_TEXTURE, 0);
    DrawFullRhwQuad(0xFFFFFFFF);
    EXPECT_TRUE(ReadBackNear(Pixel(0, 0), red, 1));
    EXPECT_TRUE(ReadBackNear(Pixel(1, 0), green, 1));
    EXPECT_TRUE(ReadBackNear(Pixel(0, 1), blue, 1));
    EXPECT_TRUE(ReadBackNear(Pixel(1, 1), white, 1));
}

TEST_F(FixedFunctionRender, PreTransformedQuadCoversExactlyItsPixels)
{
    SetStage(0, D3DTOP_SELECTARG1, D3DTA_DIFFUSE, 0, D3DTOP_SELECTARG1, D3DTA_DIFFUSE, 0);
    // Edges at x 0.5..2.5 and y 0.5..1.5. Covered pixels are exactly white; the rest keep the
    // clear colour 0x11223344.
    DrawRhwQuad(0xFFFFFFFF, 0, 1, 1, 3, 2); // pixels x 1..2, y 1
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) {
            const bool inside = x >= 1 && x <= 2 && y == 1;
            EXPECT_EQ(Pixel(x, y) == 0xFFFFFFFF, inside) << x << "," << y;
        }
}

// A transformed edge at clip x = -0.4 on a 4-pixel target sits at Direct3D
// window x 1.2: columns 0 and 1 have their centres left of it. Without the
// half-pixel shift GL would cover column 0 only. Clip y 0.4..1 is the top.
TEST_F(FixedFunctionRender, TransformedGeometryUsesDirect3DPixelCentres)
{
    SetStage(0, D3DTOP_SELECTARG1, D3DTA_DIFFUSE, 0, D3DTOP_SELECTARG1, D3DTA_DIFFUSE, 0);
    // Lighting is off from SetUp, so the white vertex colour comes through unchanged.
    DrawLitQuad(-1.0f, 0.4f, -0.4f, 1.0f, 0.5f, {0, 0, -1});
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) {
            // Clip y 0.4..1 maps to Direct3D window y 1.2..0 on four rows, covering the centres of
            // rows 0 and 1.
            const bool inside = x <= 1 && y <= 1;
            EXPECT_EQ(Pixel(x, y) == 0xFFFFFFFF, inside) << x << "," << y;
        }
}

// The world, view and projection transforms compose in row-vector order.
TEST_F(FixedFunctionRender, TransformsComposeWorldViewProjection)
{
    SetStage(0, D3DTOP_SELECTARG1, D3DTA_DIFFUSE, 0, D3DTOP_SELECTARG1, D3DTA_DIFFUSE, 0);
    state.world._41 = 0.5f;       // move right by half the clip range
    state.view._11 = 2.0f;        // then double x
    state.projection._42 = 0.75f; // then move up
    // x: (-0.5 + 0.5) * 2 = 0 .. (-0.25 + 0.5) * 2 = 0.5; y: -0.75 + 0.75 = 0 .. 1
    DrawLitQuad(-0.5f, -0.75f, -0.25f, 0.25f, 0.5f, {0, 0, -1});
    // Direct3D window x 2..3, y 0..2: columns 2, rows 0 and 1.
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(Pixel(x, y) == 0xFFFFFFFF, x == 2 && y <= 1) << x << "," << y;
}

namespace {

// D3DLIGHT9 is zero-initialised, so specular and ambient are black unless a case sets them. Range
// 100 and constant attenuation 1 mean full strength everywhere the test looks.
D3DLIGHT9 Light(D3DLIGHTTYPE type, D3DCOLORVALUE diffuse, D3DVECTOR position, D3DVECTOR direction)
{
    D3DLIGHT9 l{};
    l.Type = type;
    l.Diffuse = diffuse;
    l.Position = position;
    l.Direction = direction;
    l.Range = 100.0f;
    l.Attenuation0 = 1.0f;
    return l;
}

// normal defaults to facing the viewer, -z; the two world-transform cases give their own.
struct LightCase {
    const char* name;
    std::function<void(DeviceState&)> setup;
    std::uint32_t expected;
    D3DVECTOR normal = {0, 0, -1};
};

} // namespace

// A lit quad facing the viewer at z 0.5 with its corners at (±1, ±1); point
// and spot lights sit at (0, 0, -1.5), so every corner is sqrt(6) away with
// N·L = 2/sqrt(6) = 0.8165.
TEST_F(FixedFunctionRender, Lighting)
{
    // Worked value for the point lights: N·L .8165 × white = 208 → 0xD0. The quadratic case has
    // attenuation 1/(6/3)=.5, giving .408 → 0x68.
    const D3DCOLORVALUE white{1, 1, 1, 1};
    const D3DVECTOR front{0, 0, -1.5f};
    const LightCase cases[] = {
        {"directional, head on",
         [&](DeviceState& s) {
             // The light travels +z, so L is (0, 0, -1), equal to the normal and N·L is 1. The
             // light's diffuse passes through unchanged, and alpha comes from the material diffuse
             // alpha of 1.
             s.lights[0] = Light(D3DLIGHT_DIRECTIONAL, {1, 0.5f, 0.25f, 1}, {}, {0, 0, 1});
             s.lightEnabled[0] = true;
         },
         0xFFFF8040},
        {"directional at 60 degrees, direction not normalised",
         [&](DeviceState& s) {
             // (0, √3, 1) normalises to (0, .866, .5), so N·L is .5 → 0x80.
             s.lights[0] = Light(D3DLIGHT_DIRECTIONAL, white, {}, {0, 1.7320508f, 1});
             s.lightEnabled[0] = true;
         },
         0xFF808080},
        {"directional from behind leaves the global ambient",
         [&](DeviceState& s) {
             // Light from behind gives N·L −1, clamped to 0. Only AMBIENT 0x40 × material ambient
             // 1 remains.
             s.lights[0] = Light(D3DLIGHT_DIRECTIONAL, white, {}, {0, 0, -1});
             s.lightEnabled[0] = true;
             s.renderStates[D3DRS_AMBIENT] = 0x00404040;
             s.material.Ambient = {1, 1, 1, 1};
         },
         0xFF404040},
        {"light ambient counts even where the light does not reach the face",
         [&](DeviceState& s) {
             // The light's own ambient .5 × material ambient 1 adds 0x80 although N·L is 0.
             s.lights[0] = Light(D3DLIGHT_DIRECTIONAL, white, {}, {0, 0, -1});
             s.lights[0].Ambient = {0.5f, 0.5f, 0.5f, 1};
             s.lightEnabled[0] = true;
             s.material.Ambient = {1, 1, 1, 1};
         },
         0xFF808080},
        {"point light, constant attenuation",
         [&](DeviceState& s) {
             s.lights[0] = Light(D3DLIGHT_POINT, white, front, {});
             s.lightEnabled[0] = true;
         },
         0xFFD0D0D0},
        {"point light, quadratic attenuation halves it",
         [&](DeviceState& s) {
             s.lights[0] = Light(D3DLIGHT_POINT, white, front, {});
             s.lights[0].Attenuation0 = 0.0f;
             s.lights[0].Attenuation2 = 1.0f / 3.0f;
             s.lightEnabled[0] = true;
         },
         0xFF686868},
        {"point light out of range",
         [&](DeviceState& s) {
             // Every corner is √6 ≈ 2.45 away, past Range 2, so the light adds nothing.
             s.lights[0] = Light(D3DLIGHT_POINT, white, front, {});
             s.lights[0].Range = 2.0f;
             s.lightEnabled[0] = true;
         },
         0xFF000000},
        {"point light placed in world space and moved by the view",
         [&](DeviceState& s) {
             // The quad goes to world z -0.5, 2 from the light at -2.5. The view adds 1 to both,
             // giving the same camera-space layout as the first point case, 0xD0.
             s.lights[0] = Light(D3DLIGHT_POINT, white, {0, 0, -2.5f}, {});
             s.lightEnabled[0] = true;
             s.world._43 = -1.0f; // the quad goes to world z -0.5 ...
             s.view._43 = 1.0f;   // ... and the view brings both back
         },
         0xFFD0D0D0},
        {"spot light, inside the cone",
         [&](DeviceState& s) {
             // Theta is the full inner angle, so the inner half-angle is 45°. cos 45° = .707 is
             // below .8165, so the corners are inside and get full strength.
             s.lights[0] = Light(D3DLIGHT_SPOT, white, front, {0, 0, 1});
             s.lights[0].Theta = 1.5707964f; // cos 45° < 0.8165
             s.lights[0].Phi = 2.0f;
             s.lights[0].Falloff = 1.0f;
             s.lightEnabled[0] = true;
         },
         0xFFD0D0D0},
        {"spot light, outside the cone",
         [&](DeviceState& s) {
             // Phi's half-angle is 30°. cos 30° = .866 is above .8165, so the corners lie outside
             // the outer cone and get nothing.
             s.lights[0] = Light(D3DLIGHT_SPOT, white, front, {0, 0, 1});
             s.lights[0].Theta = 0.5f;
             s.lights[0].Phi = 1.0471976f; // cos 30° > 0.8165
             s.lightEnabled[0] = true;
         },
         0xFF000000},
        {"diffuse from the vertex colour",
         [&](DeviceState& s) {
             // The vertex colour 0x80408020 times a white light at N·L 1 reads back unchanged,
             // alpha .5 included.
             s.lights[0] = Light(D3DLIGHT_DIRECTIONAL, white, {}, {0, 0, 1});
             s.lightEnabled[0] = true;
             s.renderStates[D3DRS_DIFFUSEMATERIALSOURCE] = D3DMCS_COLOR1;
         },
         0x80408020},
        {"diffuse from the material ignores the vertex colour",
         [&](DeviceState& s) {
             // The material diffuse (.5, .25, 1, .75) gives r 0x80, g 0x40, b 0xFF, a 0xBF.
             s.lights[0] = Light(D3DLIGHT_DIRECTIONAL, white, {}, {0, 0, 1});
             s.lightEnabled[0] = true;
             s.renderStates[D3DRS_DIFFUSEMATERIALSOURCE] = D3DMCS_MATERIAL;
             s.material.Diffuse = {0.5f, 0.25f, 1.0f, 0.75f};
         },
         0xBF8040FF},
        {"emissive and ambient from the material",
         [&](DeviceState& s) {
             // With no lights: AMBIENT .5 × material ambient .5 gives red .25 → 0x40, and emissive
             // adds green .25 → 0x40.
             s.renderStates[D3DRS_AMBIENT] = 0x00808080;
             s.material.Ambient = {0.5f, 0, 0, 1};
             s.material.Emissive = {0, 0.25f, 0, 1};
         },
         0xFF404000},
        {"specular, viewer at infinity: the half vector faces the normal",
         [&](DeviceState& s) {
             // The light has no diffuse, only specular. With the viewer at infinity, H is
             // normalise(L + (0, 0, -1)), which is the normal, so N·H is 1 and 1^10 is 1. The
             // material's .5 specular gives 0x80.
             s.lights[0] = Light(D3DLIGHT_DIRECTIONAL, {0, 0, 0, 1}, {}, {0, 0, 1});
             s.lights[0].Specular = white;
             s.lightEnabled[0] = true;
             s.renderStates[D3DRS_SPECULARENABLE] = TRUE;
             s.renderStates[D3DRS_LOCALVIEWER] = FALSE;
             s.renderStates[D3DRS_SPECULARMATERIALSOURCE] = D3DMCS_MATERIAL;
             s.material.Specular = {0.5f, 0.5f, 0.5f, 1};
             s.material.Power = 10.0f;
         },
         0xFF808080},
        {"normals turn with the world",
         [&](DeviceState& s) {
             // The world turns normal (1, 0, -1) into (0, 1, -1) without renormalising. With L =
             // (0, 1, 0), N·L is 1, and the light's .5 gives 0x80.
             s.lights[0] = Light(D3DLIGHT_DIRECTIONAL, {0.5f, 0.5f, 0.5f, 1}, {}, {0, -1, 0});
             s.lightEnabled[0] = true;
             s.world._11 = s.world._22 = 0.0f; // 90 degrees about z: x goes to y
             s.world._12 = 1.0f;
             s.world._21 = -1.0f;
         },
         0xFF808080,
         {1, 0, -1}},
        {"normals go through the inverse transpose of a stretching world",
         [&](DeviceState& s) {
             // The inverse transpose halves n.x: (.707, 0, -.707) becomes (.354, 0, -.707). N·L
             // with L = (1, 0, 0) is .354 → 0x5A.
             s.lights[0] = Light(D3DLIGHT_DIRECTIONAL, white, {}, {-1, 0, 0});
             s.lightEnabled[0] = true;
             s.world._11 = 2.0f; // n.x halves instead of doubling
         },
         0xFF5A5A5A,
         {0.70710678f, 0, -0.70710678f}},
        {"only the eight lowest-numbered enabled lights count",
         [&](DeviceState& s) {
             // Lights 0..7 all shine from behind and add nothing. Light 9 faces the quad but is
             // the ninth enabled, so the pixel stays black.
             for (int i = 0; i < 8; ++i) {
                 s.lights[i] = Light(D3DLIGHT_DIRECTIONAL, white, {}, {0, 0, -1});
                 s.lightEnabled[i] = true;
             }
             s.lights[9] = Light(D3DLIGHT_DIRECTIONAL, white, {}, {0, 0, 1});
             s.lightEnabled[9] = true;
         },
         0xFF000000},
        {"a ninth light moves up when a lower one is disabled",
         [&](DeviceState& s) {
             // Disabling light 3 leaves seven, so light 9 becomes the eighth and lights the quad
             // fully.
             for (int i = 0; i < 8; ++i) {
                 s.lights[i] = Light(D3DLIGHT_DIRECTIONAL, white, {}, {0, 0, -1});
                 s.lightEnabled[i] = true;
             }
             s.lightEnabled[3] = false;
             s.lights[9] = Light(D3DLIGHT_DIRECTIONAL, white, {}, {0, 0, 1});
             s.lightEnabled[9] = true;
         },
         0xFFFFFFFF},
    };
    for (const LightCase& c : cases) {
        SetUp();
        state.renderStates[D3DRS_LIGHTING] = TRUE;
        // Baseline: white material diffuse, black ambient, specular and emissive, power 0, diffuse
        // source MATERIAL. Cases change only what they test.
        state.material = D3DMATERIAL9{{1, 1, 1, 1}, {0, 0, 0, 1}, {0, 0, 0, 1}, {0, 0, 0, 1}, 0};
        state.renderStates[D3DRS_DIFFUSEMATERIALSOURCE] = D3DMCS_MATERIAL;
        SetStage(0, D3DTOP_SELECTARG1, D3DTA_DIFFUSE, 0, D3DTOP_SELECTARG1, D3DTA_DIFFUSE, 0);
        c.setup(state);
        // The vertex colour 0x80408020 matters only where a case picks COLOR1. Pixel (1, 1) is
        // near the middle of the 4×4 target.
        DrawLitQuad(-1, -1, 1, 1, 0.5f, c.normal, 0x80408020);
        EXPECT_TRUE(ReadBackNear(Pixel(1, 1), c.expected)) << c.name;
        TearDown();
    }
    SetUp();
}

namespace {

struct FogCase {
    const char* name;
    std::function<void(DeviceState&)> setup;
    std::uint32_t expected;
};

} // namespace

// White geometry at view depth 0.25, red fog.
TEST_F(FixedFunctionRender, Fog)
{
    // Geometry sits at depth .25 with START 0 and END 1. Linear fog gives (1−.25)/1 = .75, so
    // white×.75 + red×.25 has g and b .75 → 0xBF.
    const FogCase cases[] = {
        {"vertex linear", [](DeviceState& s) { s.renderStates[D3DRS_FOGVERTEXMODE] = D3DFOG_LINEAR; },
         0xFFFFBFBF},
        {"vertex exp",
         [](DeviceState& s) {
             // exp(−2×.25) = .607 → 0x9B for green and blue.
             s.renderStates[D3DRS_FOGVERTEXMODE] = D3DFOG_EXP;
             s.renderStates[D3DRS_FOGDENSITY] = FloatToDword(2.0f);
         },
         0xFFFF9B9B},
        {"vertex exp2",
         [](DeviceState& s) {
             // exp(−(2×.25)²) = exp(−.25) = .779 → 0xC6.
             s.renderStates[D3DRS_FOGVERTEXMODE] = D3DFOG_EXP2;
             s.renderStates[D3DRS_FOGDENSITY] = FloatToDword(2.0f);
         },
         0xFFFFC6C6},
        {"start and end beyond the geometry leave it clear",
         [](DeviceState& s) {
             // Depth .25 is before START 50, so the factor is 1 and the quad stays white.
             s.renderStates[D3DRS_FOGVERTEXMODE] = D3DFOG_LINEAR;
             s.renderStates[D3DRS_FOGSTART] = FloatToDword(50.0f);
             s.renderStates[D3DRS_FOGEND] = FloatToDword(900.0f);
         },
         0xFFFFFFFF},
        {"start equal to end: a hard edge, no division by zero",
         [](DeviceState& s) {
             // Depth .25 lies past START = END = .1, so the pixel is all fog colour.
             s.renderStates[D3DRS_FOGVERTEXMODE] = D3DFOG_LINEAR;
             s.renderStates[D3DRS_FOGSTART] = FloatToDword(0.1f);
             s.renderStates[D3DRS_FOGEND] = FloatToDword(0.1f);
         },
         0xFFFF0000},
        {"table linear on depth (no w-friendly projection)",
         [](DeviceState& s) { s.renderStates[D3DRS_FOGTABLEMODE] = D3DFOG_LINEAR; }, 0xFFFFBFBF},
        {"table linear on w with a perspective projection",
         [](DeviceState& s) {
             // _34 1 and _44 0 make w equal view z, .25. Table fog on w then gives the same .75
             // factor as the depth case.
             s.renderStates[D3DRS_FOGTABLEMODE] = D3DFOG_LINEAR;
             s.projection._33 = 0.5f;
             s.projection._34 = 1.0f;
             s.projection._44 = 0.0f;
         },
         0xFFFFBFBF},
        {"fog off", [](DeviceState& s) { s.renderStates[D3DRS_FOGENABLE] = FALSE; }, 0xFFFFFFFF},
    };
    for (const FogCase& c : cases) {
        // Each case runs under GL's default -1..1 depth, and again under 0..1 clip control when
        // the context has it, so the fog depth is checked under both conventions.
        for (bool clipControl : {false, true}) {
            if (clipControl && !g_gl.hasClipControl) continue;
            SetUp();
            if (clipControl) UseClipControl(true);
            SetStage(0, D3DTOP_SELECTARG1, D3DTA_DIFFUSE, 0, D3DTOP_SELECTARG1, D3DTA_DIFFUSE, 0);
            state.renderStates[D3DRS_FOGENABLE] = TRUE;
            state.renderStates[D3DRS_FOGCOLOR] = 0xFFFF0000;
            state.renderStates[D3DRS_FOGSTART] = FloatToDword(0.0f);
            state.renderStates[D3DRS_FOGEND] = FloatToDword(1.0f);
            c.setup(state);
            // With the perspective projection, x and y are divided by z.
            const float e = state.projection._34 != 0.0f ? 0.25f : 1.0f;
            // With the perspective projection, the divide by w = .25 stretches ±0.25 to the full
            // clip range.
            DrawLitQuad(-e, -e, e, e, 0.25f, {0, 0, -1});
            EXPECT_TRUE(ReadBackNear(Pixel(1, 1), c.expected))
                << c.name << (clipControl ? " (clip control)" : "");
            TearDown();
        }
    }
    SetUp();
}

// Fog on with neither mode set: the factor comes from the specular alpha.
TEST_F(FixedFunctionRender, FogFactorFromSpecularAlpha)
{
    SetStage(0, D3DTOP_SELECTARG1, D3DTA_DIFFUSE, 0, D3DTOP_SELECTARG1, D3DTA_DIFFUSE, 0);
    state.renderStates[D3DRS_FOGENABLE] = TRUE;
    state.renderStates[D3DRS_FOGCOLOR] = 0xFFFF0000;
    // Specular alpha 0x40 is a factor of .25, so white×.25 + red×.75 leaves r 0xFF and g, b .25 →
    // 0x40.
    DrawFullRhwQuad(0xFFFFFFFF, 0x40000000);
    EXPECT_TRUE(ReadBackNear(Pixel(1, 1), 0xFFFF4040));
}

TEST_F(FixedFunctionRender, AlphaTest)
{
    struct Case {
        DWORD func;
        DWORD ref;
        bool passes;
    };
    // The vertex alpha is 0x80, and each ref sits on or just either side of it. The last case, ref
    // 0x180, passes EQUAL because only its low byte 0x80 is compared.
    const Case cases[] = {
        {D3DCMP_NEVER, 0x00, false},        {D3DCMP_LESS, 0x80, false},
        {D3DCMP_LESS, 0x81, true},          {D3DCMP_EQUAL, 0x80, true},
        {D3DCMP_EQUAL, 0x7F, false},        {D3DCMP_LESSEQUAL, 0x80, true},
        {D3DCMP_LESSEQUAL, 0x7F, false},    {D3DCMP_GREATER, 0x80, false},
        {D3DCMP_GREATER, 0x7F, true},       {D3DCMP_NOTEQUAL, 0x80, false},
        {D3DCMP_NOTEQUAL, 0x81, true},      {D3DCMP_GREATEREQUAL, 0x80, true},
        {D3DCMP_GREATEREQUAL, 0x81, false}, {D3DCMP_ALWAYS, 0xFF, true},
        {D3DCMP_EQUAL, 0x180, true}, // only the low byte of the reference counts
    };
    for (const Case& c : cases) {
        SetUp();
        SetStage(0, D3DTOP_SELECTARG1, D3DTA_DIFFUSE, 0, D3DTOP_SELECTARG1, D3DTA_DIFFUSE, 0);
        state.renderStates[D3DRS_ALPHATESTENABLE] = TRUE;
        state.renderStates[D3DRS_ALPHAFUNC] = c.func;
        state.renderStates[D3DRS_ALPHAREF] = c.ref;
        DrawFullRhwQuad(0x80FFFFFF);
        // A passing fragment leaves 0x80FFFFFF; a failing one leaves the clear colour 0x11223344.
        EXPECT_EQ(Pixel(2, 2) == 0x80FFFFFF, c.passes) << "func " << c.func << " ref " << c.ref;
        TearDown();
    }
    SetUp();
}

// A 2-component set goes through the texture matrix as (u, v, 1, 0), so the
// third row translates.
TEST_F(FixedFunctionRender, TextureTransformTranslatesThroughTheThirdRow)
{
    // A 2×1 texture, red left and green right. u .25 samples red.
    BindTexture(0, 2, 1, {0xFFFF0000, 0xFF00FF00});
    SetStage(0, D3DTOP_SELECTARG1, D3DTA_TEXTURE, 0, D3DTOP_SELECTARG1, D3DTA_TEXTURE, 0);
    DrawRhwQuad(0xFFFFFFFF, 0, 0, 0, 4, 4, 0.25f, 0.5f, 0.25f, 0.5f);
    EXPECT_TRUE(ReadBackNear(Pixel(1, 1), 0xFFFF0000));

    state.stageStates[0][D3DTSS_TEXTURETRANSFORMFLAGS] = D3DTTFF_COUNT2;
    // (u, v, 1, 0) times the matrix adds the third row's .5 to u, so .25 becomes .75 and samples
    // green.
    state.textureTransform[0]._31 = 0.5f;
    DrawRhwQuad(0xFFFFFFFF, 0, 0, 0, 4, 4, 0.25f, 0.5f, 0.25f, 0.5f);
    EXPECT_TRUE(ReadBackNear(Pixel(1, 1), 0xFF00FF00));
}

TEST_F(FixedFunctionRender, ProjectedTextureCoordinatesDivideByTheLastCount)
{
    BindTexture(0, 2, 1, {0xFFFF0000, 0xFF00FF00});
    SetStage(0, D3DTOP_SELECTARG1, D3DTA_TEXTURE, 0, D3DTOP_SELECTARG1, D3DTA_TEXTURE, 0);
    // COUNT3 | PROJECTED divides by the third result. With _33 2 and the third input 1, q is 2.
    state.stageStates[0][D3DTSS_TEXTURETRANSFORMFLAGS] = D3DTTFF_COUNT3 | D3DTTFF_PROJECTED;
    state.textureTransform[0]._33 = 2.0f; // q = 2
    // u 0.6 would be the green texel; divided by 2 it is the red one.
    DrawRhwQuad(0xFFFFFFFF, 0, 0, 0, 4, 4, 0.6f, 0.5f, 0.6f, 0.5f);
    // u .6 ÷ 2 = .3 falls in the left, red texel.
    EXPECT_TRUE(ReadBackNear(Pixel(1, 1), 0xFFFF0000));
}

TEST_F(FixedFunctionRender, TexCoordIndexPicksTheSet)
{
    // Two sets; stage 0 reads set 1.
    struct V {
        float x, y, z, rhw;
        std::uint32_t diffuse;
        float u0, v0, u1, v1;
    };
    // Set 0 has u .25 (red) and set 1 has u .75 (green). Green shows that index 1 picked set 1.
    BindTexture(0, 2, 1, {0xFFFF0000, 0xFF00FF00});
    SetStage(0, D3DTOP_SELECTARG1, D3DTA_TEXTURE, 0, D3DTOP_SELECTARG1, D3DTA_TEXTURE, 0);
    state.stageStates[0][D3DTSS_TEXCOORDINDEX] = 1;
    state.fvf = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX2;
    const V quad[4] = {{-0.5f, -0.5f, 0.5f, 1, 0xFFFFFFFF, 0.25f, 0.5f, 0.75f, 0.5f},
                       {3.5f, -0.5f, 0.5f, 1, 0xFFFFFFFF, 0.25f, 0.5f, 0.75f, 0.5f},
                       {-0.5f, 3.5f, 0.5f, 1, 0xFFFFFFFF, 0.25f, 0.5f, 0.75f, 0.5f},
                       {3.5f, 3.5f, 0.5f, 1, 0xFFFFFFFF, 0.25f, 0.5f, 0.75f, 0.5f}};
    DrawStrip(quad, sizeof quad, 4);
    EXPECT_TRUE(ReadBackNear(Pixel(1, 1), 0xFF00FF00));
}

TEST_F(FixedFunctionRender, CubeTextures)
{
    const std::uint32_t faces[6] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFF00, 0xFF00FFFF, 0xFFFF00FF};
    SetStage(0, D3DTOP_SELECTARG1, D3DTA_TEXTURE, 0, D3DTOP_SELECTARG1, D3DTA_TEXTURE, 0);

    // Three-component coordinates from the vertex.
    BindCube(0, faces);
    struct V {
        float x, y, z, rhw;
        std::uint32_t diffuse;
        float s, t, r;
    };
    // TEXCOORDSIZE3(0) makes set 0 three floats. SetLayout reads the same code, so s, t, r all
    // reach the program.
    state.fvf = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1 | D3DFVF_TEXCOORDSIZE3(0);
    const V quad[4] = {{-0.5f, -0.5f, 0.5f, 1, 0, 0, 0, -1},
                       {3.5f, -0.5f, 0.5f, 1, 0, 0, 0, -1},
                       {-0.5f, 3.5f, 0.5f, 1, 0, 0, 0, -1},
                       {3.5f, 3.5f, 0.5f, 1, 0, 0, 0, -1}};
    // The direction (0, 0, -1) selects the -Z face, faces[5].
    DrawStrip(quad, sizeof quad, 4);
    EXPECT_TRUE(ReadBackNear(Pixel(1, 1), faces[5])) << "-Z face";

    // Camera-space normal (0, 0, -1) and the reflection of the view ray
    // (0, 0, 1) off the normal (1, 0, -1), which is +X.
    state.stageStates[0][D3DTSS_TEXCOORDINDEX] = D3DTSS_TCI_CAMERASPACENORMAL;
    DrawLitQuad(-1, -1, 1, 1, 0.5f, {0, 0, -1});
    EXPECT_TRUE(ReadBackNear(Pixel(1, 1), faces[5])) << "normal";

    state.stageStates[0][D3DTSS_TEXCOORDINDEX] = D3DTSS_TCI_CAMERASPACEREFLECTIONVECTOR;
    state.renderStates[D3DRS_LOCALVIEWER] = FALSE;
    // Normal n = (.707, 0, -.707) and view ray v = (0, 0, 1), so n·v = −.707. r = v − 2(n·v)n =
    // (0, 0, 1) + (1, 0, -1) = (1, 0, 0), the +X face.
    DrawLitQuad(-1, -1, 1, 1, 0.5f, {1, 0, -1});
    EXPECT_TRUE(ReadBackNear(Pixel(1, 1), faces[0])) << "reflection";
}

TEST_F(FixedFunctionRender, CacheBuildsEachStateOnce)
{
    SetStage(0, D3DTOP_SELECTARG1, D3DTA_DIFFUSE, 0, D3DTOP_SELECTARG1, D3DTA_DIFFUSE, 0);
    DrawFullRhwQuad(0xFFFFFFFF);
    // The first draw misses the new cache and builds exactly one program.
    ASSERT_EQ(cache->BuildCount(), 1u);
    const FixedFunctionKey first = BuildFixedFunctionKey(state);
    FixedFunctionProgram* program = cache->Get(first);

    // Values that live in uniforms change no program.
    state.renderStates[D3DRS_TEXTUREFACTOR] = 0xFF00FF00;
    state.world._41 = 1.0f;
    DrawFullRhwQuad(0xFFFFFFFF);
    // The texture factor and world translation are uniform values, so the key and program stay the
    // same.
    EXPECT_EQ(cache->BuildCount(), 1u);

    // Going back and forth between two states builds two programs.
    for (int i = 0; i < 3; ++i) {
        state.renderStates[D3DRS_ALPHATESTENABLE] = TRUE;
        state.renderStates[D3DRS_ALPHAFUNC] = D3DCMP_GREATER;
        DrawFullRhwQuad(0xFFFFFFFF);
        state.renderStates[D3DRS_ALPHATESTENABLE] = FALSE;
        DrawFullRhwQuad(0xFFFFFFFF);
    }
    // Alternating alpha test on and off gives two keys. Each is built on its first use only,
    // however often the loop returns to it.
    EXPECT_EQ(cache->BuildCount(), 2u);
    EXPECT_EQ(cache->Size(), 2u);
    EXPECT_EQ(cache->Get(first), program);

    cache->Clear();
    EXPECT_EQ(cache->Size(), 0u);
    EXPECT_NE(cache->Get(first), nullptr);
    // Clear empties the map but BuildCount keeps counting, so the Get after Clear rebuilds and the
    // count reaches 3.
    EXPECT_EQ(cache->BuildCount(), 3u);
}

// Uploads follow the change serials: lights are re-placed when only the view
// moved, and a program used with another state block uploads everything.
TEST_F(FixedFunctionRender, UniformsFollowTheStateThatChanged)
{
    // The program is fetched and bound by hand rather than through DrawStrip, so serials are not
    // bumped. The upload then sees exactly the serials the test sets.
    SetStage(0, D3DTOP_SELECTARG1, D3DTA_DIFFUSE, 0, D3DTOP_SELECTARG1, D3DTA_DIFFUSE, 0);
    state.fvf = kLitFvf;
    state.renderStates[D3DRS_LIGHTING] = TRUE;
    state.renderStates[D3DRS_DIFFUSEMATERIALSOURCE] = D3DMCS_MATERIAL;
    state.material = D3DMATERIAL9{{1, 1, 1, 1}, {0, 0, 0, 1}, {0, 0, 0, 1}, {0, 0, 0, 1}, 0};
    state.lights[0] = Light(D3DLIGHT_POINT, {1, 1, 1, 1}, {0, 0, -1.5f}, {});
    state.lightEnabled[0] = true;
    const LitVertex quad[4] = {{-1, 1, 0.5f, 0, 0, -1, 0, 0, 0, 0},
                               {1, 1, 0.5f, 0, 0, -1, 0, 0, 0, 0},
                               {-1, -1, 0.5f, 0, 0, -1, 0, 0, 0, 0},
                               {1, -1, 0.5f, 0, 0, -1, 0, 0, 0, 0}};
    const FixedFunctionKey key = BuildFixedFunctionKey(state);
    FixedFunctionProgram* program = cache->Get(key);
    ASSERT_NE(program, nullptr) << cache->LastError();
    ASSERT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    glUseProgram(program->Name());
    ASSERT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    UploadFixedFunctionUniforms(*program, state);
    ASSERT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    Submit(quad, sizeof quad, 4);
    EXPECT_TRUE(ReadBackNear(Pixel(1, 1), 0xFFD0D0D0)); // distance sqrt(6), N·L 2/sqrt(6)

    // The view moves one unit; the world moves the quad back by the same, so
    // only the light (still at world z -1.5) comes nearer: view z -0.5,
    // distance sqrt(3), N·L 1/sqrt(3). Only the transform serial moves.
    state.view._43 = 1.0f;
    state.world._43 = -1.0f;
    // Light at view z -0.5 and quad corner at (±1, ±1, 0.5): distance √3, N·L 1/√3 = .577 → 0x93.
    ++state.serial[kGroupTransforms];
    // The key must stay the same, so the new light position can only arrive through the upload.
    ASSERT_TRUE(BuildFixedFunctionKey(state) == key);
    UploadFixedFunctionUniforms(*program, state);
    Clear();
    Submit(quad, sizeof quad, 4);
    EXPECT_TRUE(ReadBackNear(Pixel(1, 1), 0xFF939393));

    // Another state block with equal serials and a dimmer light.
    DeviceState other = state;
    // Same serials as state, but the light is halved: .577 × .5 = .289 → 0x4A. Reading 0x4A shows
    // the upload did not skip because the serials matched.
    other.lights[0].Diffuse = {0.5f, 0.5f, 0.5f, 1};
    UploadFixedFunctionUniforms(*program, other);
    Clear();
    Submit(quad, sizeof quad, 4);
    EXPECT_TRUE(ReadBackNear(Pixel(1, 1), 0xFF4A4A4A));
}

// Every op on both channels with every argument kind and modifier, every
// light type, fog mode, alpha function and coordinate source compiles and
// links.
TEST_F(FixedFunctionRender, GeneratedProgramsCompileAcrossTheStateSpace)
{
    // Seven argument kinds, several with modifiers.
    const DWORD args[] = {D3DTA_TEXTURE,
                          D3DTA_DIFFUSE | D3DTA_COMPLEMENT,
                          D3DTA_CURRENT | D3DTA_ALPHAREPLICATE,
                          D3DTA_SPECULAR,
                          D3DTA_TFACTOR | D3DTA_COMPLEMENT | D3DTA_ALPHAREPLICATE,
                          D3DTA_TEMP,
                          D3DTA_CONSTANT};
    const std::size_t argCount = sizeof args / sizeof args[0];
    std::vector<std::function<void(DeviceState&)>> variants;
    for (DWORD op = D3DTOP_SELECTARG1; op <= D3DTOP_LERP; ++op)
        variants.push_back([=](DeviceState& s) {
            for (DWORD st = 0; st < 2; ++st) {
                DWORD* ts = s.stageStates[st];
                ts[D3DTSS_COLOROP] = op;
                ts[D3DTSS_ALPHAOP] = op;
                // Offsets (op + st + k) mod 7 rotate the kinds, so each op and stage sees
                // different kinds in ARG0, ARG1 and ARG2. Stage 0 writes TEMP on odd ops, and
                // every third op samples a cube.
                ts[D3DTSS_COLORARG0] = args[(op + st) % argCount];
                ts[D3DTSS_COLORARG1] = args[(op + st + 1) % argCount];
                ts[D3DTSS_COLORARG2] = args[(op + st + 2) % argCount];
                ts[D3DTSS_ALPHAARG0] = args[(op + st + 3) % argCount];
                ts[D3DTSS_ALPHAARG1] = args[(op + st + 4) % argCount];
                ts[D3DTSS_ALPHAARG2] = args[(op + st + 5) % argCount];
                ts[D3DTSS_RESULTARG] = st == 0 && op % 2 ? D3DTA_TEMP : D3DTA_CURRENT;
                s.textureKind[st] = op % 3 == 0 ? TextureKind::Cube : TextureKind::Tex2D;
            }
        });
    // Three light types, each with and without specular and local viewer. Even-numbered lights are
    // point lights, odd ones the type under test, with colour sources from COLOR1 and COLOR2.
    for (DWORD type : {D3DLIGHT_POINT, D3DLIGHT_SPOT, D3DLIGHT_DIRECTIONAL})
        for (int withSpecular = 0; withSpecular < 2; ++withSpecular)
            variants.push_back([=](DeviceState& s) {
                s.renderStates[D3DRS_LIGHTING] = TRUE;
                s.renderStates[D3DRS_SPECULARENABLE] = withSpecular;
                s.renderStates[D3DRS_LOCALVIEWER] = withSpecular;
                s.renderStates[D3DRS_NORMALIZENORMALS] = TRUE;
                s.renderStates[D3DRS_AMBIENTMATERIALSOURCE] = D3DMCS_COLOR2;
                s.renderStates[D3DRS_EMISSIVEMATERIALSOURCE] = D3DMCS_COLOR1;
                for (DWORD i = 0; i < 8; ++i) {
                    s.lights[i] =
                        Light(i % 2 ? D3DLIGHTTYPE(type) : D3DLIGHT_POINT, {1, 1, 1, 1}, {}, {0, 0, 1});
                    s.lightEnabled[i] = true;
                }
            });
    // Every fog mode from NONE to LINEAR, once as a table mode and once as a vertex mode, with
    // range fog on.
    for (DWORD mode = D3DFOG_NONE; mode <= D3DFOG_LINEAR; ++mode)
        for (DWORD table = 0; table < 2; ++table)
            variants.push_back([=](DeviceState& s) {
                s.renderStates[D3DRS_FOGENABLE] = TRUE;
                s.renderStates[table ? D3DRS_FOGTABLEMODE : D3DRS_FOGVERTEXMODE] = mode;
                s.renderStates[D3DRS_RANGEFOGENABLE] = TRUE;
            });
    // Every compare function from NEVER to ALWAYS.
    for (DWORD func = D3DCMP_NEVER; func <= D3DCMP_ALWAYS; ++func)
        variants.push_back([=](DeviceState& s) {
            s.renderStates[D3DRS_ALPHATESTENABLE] = TRUE;
            s.renderStates[D3DRS_ALPHAFUNC] = func;
        });
    for (DWORD gen = 0; gen <= 4; ++gen)
        for (DWORD ttff :
             {DWORD(D3DTTFF_DISABLE), DWORD(D3DTTFF_COUNT2), DWORD(D3DTTFF_COUNT4 | D3DTTFF_PROJECTED)})
            variants.push_back([=](DeviceState& s) {
                s.textureKind[0] = gen == 2 ? TextureKind::Cube : TextureKind::Tex2D;
                // Generation modes 0..4 go above bit 16. Mode 2 samples a cube, and mode 4 reads
                // set 5, past every format's sets.
                s.stageStates[0][D3DTSS_TEXCOORDINDEX] = (gen << 16) | (gen == 4 ? 5 : 1);
                s.stageStates[0][D3DTSS_TEXTURETRANSFORMFLAGS] = ttff;
            });

    // The formats are the full lit format, pre-transformed, position only, and three sets of sizes
    // 1, 3 and 4.
    const DWORD fvfs[] = {D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE | D3DFVF_SPECULAR | D3DFVF_TEX2,
                          D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1, D3DFVF_XYZ,
                          D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX3 | D3DFVF_TEXCOORDSIZE1(0) |
                              D3DFVF_TEXCOORDSIZE3(1) | D3DFVF_TEXCOORDSIZE4(2)};
    for (std::size_t v = 0; v < variants.size(); ++v) {
        for (std::size_t f = 0; f < sizeof fvfs / sizeof fvfs[0]; ++f) {
            // Keep the run short: every variant with the full format, a
            // rotating pick of the others.
            if (f != 0 && (v + f) % 3 != 0) continue;
            DeviceState s{};
            s.SetDefaults(true);
            s.fvf = fvfs[f];
            // The clip convention alternates with the variant index, so both conventions get
            // generated.
            s.clipZeroToOne = (v % 2) == 0;
            variants[v](s);
            const FixedFunctionKey key = BuildFixedFunctionKey(s);
            // On failure the message shows the link log and both generated sources.
            EXPECT_NE(cache->Get(key), nullptr)
                << "variant " << v << ", format " << f << "\n"
                << cache->LastError() << "\n"
                << GenerateFixedFunctionSource(key).vertex << GenerateFixedFunctionSource(key).fragment;
        }
    }
}

namespace {

// A compile failure adds a test failure with the log and the source. The shader is still returned,
// so the link status check that follows also fails.
GLuint CompileStage(GLenum type, const std::string& text)
{
    const GLuint shader = glCreateShader(type);
    const char* src = text.c_str();
    glShaderSource(shader, 1, &src, nullptr);
    glCompileShader(shader);
    GLint ok = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (ok != GL_TRUE) {
        char log[2048] = {};
        glGetShaderInfoLog(shader, sizeof log, nullptr, log);
        ADD_FAILURE() << log << "\n" << text;
    }
    return shader;
}

} // namespace

// Under a pixel shader the vertex stage writes every stage's coordinates by
// its TEXCOORDINDEX and texture transform, whatever the stage ops and the
// bound textures say.
TEST_F(FixedFunctionRender, VertexStageAloneWritesEveryStagesCoordinates)
{
    state.fvf = kRhwFvf;
    // Stage 0 is disabled and no texture is bound anywhere, so the vertex key gets no help from
    // stage ops or textures.
    SetStage(0, D3DTOP_DISABLE, D3DTA_TEXTURE, 0, D3DTOP_DISABLE, D3DTA_TEXTURE, 0); // no texture, no ops
    state.stageStates[3][D3DTSS_TEXCOORDINDEX] = 0;
    state.stageStates[3][D3DTSS_TEXTURETRANSFORMFLAGS] = D3DTTFF_COUNT2;
    state.textureTransform[3]._31 = 0.5f;
    // Only stage 3 has a texture transform. Its coordinates come from set 0 through COUNT2, with
    // .5 in the third row.
    const FixedFunctionKey key = BuildFixedFunctionVertexKey(state);
    const std::string vs = GenerateFixedFunctionSource(key).vertex;
    // The fragment program writes one varying straight to the colour, so each coordinate can be
    // read back as a pixel.
    const std::string fs =
        "#version 330 core\n"
        "in vec4 v_TexCoord0;\nin vec4 v_TexCoord3;\nin vec4 v_Diffuse;\n"
        "uniform int u_Which;\n"
        "layout(location = 0) out vec4 o_Color;\n"
        "void main() { o_Color = u_Which == 0 ? v_TexCoord0 : (u_Which == 1 ? v_TexCoord3 : "
        "v_Diffuse); }\n";
    const GLuint v = CompileStage(GL_VERTEX_SHADER, vs), f = CompileStage(GL_FRAGMENT_SHADER, fs);
    const GLuint prog = glCreateProgram();
    glAttachShader(prog, v);
    glAttachShader(prog, f);
    glLinkProgram(prog);
    glDeleteShader(v);
    glDeleteShader(f);
    GLint ok = GL_FALSE;
    glGetProgramiv(prog, GL_LINK_STATUS, &ok);
    ASSERT_EQ(ok, GL_TRUE);

    // The uniform upload works on a program object of the cache; give it
    // the viewport by hand here.
    glUseProgram(prog);
    // u_Viewport is given as (0, 0, width, height), the 4×4 target.
    glUniform4f(glGetUniformLocation(prog, "u_Viewport"), 0, 0, float(m_width), float(m_height));
    // Every vertex has set 0 at (.25, .75) and colour 0xFF336699.
    const RhwVertex quad[4] = {
        {-0.5f, -0.5f, 0.5f, 1, 0xFF336699, 0, 0.25f, 0.75f},
        {3.5f, -0.5f, 0.5f, 1, 0xFF336699, 0, 0.25f, 0.75f},
        {-0.5f, 3.5f, 0.5f, 1, 0xFF336699, 0, 0.25f, 0.75f},
        {3.5f, 3.5f, 0.5f, 1, 0xFF336699, 0, 0.25f, 0.75f},
    };
    const GLint which = glGetUniformLocation(prog, "u_Which");
    const GLint texMatrix = glGetUniformLocation(prog, "u_TexMatrix3");
    ASSERT_GE(texMatrix, 0);
    glUniformMatrix4fv(texMatrix, 1, GL_FALSE, &state.textureTransform[3].m[0][0]);
    // Output 0 is (.25, .75, 1, 0), read as A 0, R .25→0x40, G .75→0xBF, B 1→0xFF. Output 1 moves
    // u to .75, so R is 0xBF too. Output 2 is the vertex colour unchanged.
    const std::pair<int, std::uint32_t> reads[] = {
        {0, 0x0040BFFF}, // (u, v, 1, 0)
        {1, 0x00BFBFFF}, // u moved by 0.5 through the third row
        {2, 0xFF336699},
    };
    // Each output gets a fresh clear, so a failed draw shows the clear colour rather than the
    // previous output.
    for (const auto& [w, expected] : reads) {
        glUniform1i(which, w);
        Clear();
        Submit(quad, sizeof quad, 4);
        EXPECT_TRUE(ReadBackNear(Pixel(1, 1), expected)) << "output " << w;
    }
    glUseProgram(0);
    glDeleteProgram(prog);
}
