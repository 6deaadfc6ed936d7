// Platform-private: the GL side of the device, shared by the device's source
// files.
#pragma once

#include "Platform/D3D9/Device.h"
#include "Platform/D3D9/FixedFunction.h"

#include <SDL2/SDL.h>
#include <epoxy/gl.h>

#include <unordered_set>

namespace plat {

// How a Direct3D format is stored in GL.
struct GlFormat {
    GLenum internalFormat = 0;
    GLenum format = 0;
    GLenum type = 0;
    UINT bytesPerPixel = 0; // 0 for block-compressed formats
    UINT blockBytes = 0;    // bytes of a 4x4 block
    GLint swizzle[4] = {GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA};
};

// False for a format the device cannot store.
bool GlFormatOf(D3DFORMAT format, GlFormat* out);
// Bytes of one row of a level (of blocks, for compressed formats) and of the
// whole level.
UINT RowPitch(const GlFormat& f, UINT width);
UINT LevelBytes(const GlFormat& f, UINT width, UINT height);

// The GL state last set, so a draw touches only what differs.
struct GlOutputState {
    bool depthTest = false;
    GLenum depthFunc = GL_LESS;
    bool depthWrite = true;
    bool blend = false;
    GLenum blendSrc = GL_ONE, blendDst = GL_ZERO, blendSrcAlpha = GL_ONE, blendDstAlpha = GL_ZERO;
    GLenum blendOp = GL_FUNC_ADD, blendOpAlpha = GL_FUNC_ADD;
    D3DCOLOR blendColor = 0;
    bool cull = false;
    GLenum cullFace = GL_BACK;
    DWORD colorMask = 0xF;
    bool multisample = true;
    GLenum polygonMode = GL_FILL;
    bool polygonOffset = false;
    float offsetFactor = 0.0f, offsetUnits = 0.0f;
    bool depthClamp = false;
};

struct CDevice::Gl {
    SDL_Window* window = nullptr;
    SDL_GLContext context = nullptr;
    GLuint vao = 0;
    GLuint drawFbo = 0; // the render target and depth surface
    GLuint readFbo = 0; // blits and reads
    GLuint blitFbo = 0; // blit destinations
    GLuint resolveFbo = 0;
    GLuint resolveColor = 0;
    UINT resolveWidth = 0, resolveHeight = 0;
    GLuint samplers[kSamplerCount] = {};
    std::uint64_t samplerSerial[kSamplerCount] = {};
    GLuint streamVbo = 0;
    UINT streamVboSize = 0, streamVboOffset = 0;
    GLuint streamIbo = 0;
    UINT streamIboSize = 0, streamIboOffset = 0;
    float maxAnisotropy = 1.0f;
    bool s3tc = false;

    // Copy of a texture that is sampled while it is also the render target.
    GLuint feedbackTexture = 0;
    UINT feedbackWidth = 0, feedbackHeight = 0;

    GlOutputState output;
    bool outputDirty = true;
    bool targetsDirty = true;
    bool depthAttached = false;
    bool viewportDirty = true;
    bool texturesDirty = true;
    bool keyDirty = true;
    GLuint boundProgram = 0;
    FixedFunctionKey key{};
    FixedFunctionProgram* ffProgram = nullptr;
    // The program the shader stage gave for stageKey.
    FixedFunctionKey stageKey{};
    FixedFunctionProgram* stageProgram = nullptr;
    FixedFunctionCache ffCache;

    // Vertex layout last set on the VAO.
    DWORD layoutFvf = 0xFFFFFFFF;
    GLuint layoutBuffer = 0;
    UINT layoutOffset = 0, layoutStride = 0;
    GLuint boundElements = 0;

    GLuint boundTexture[kSamplerCount] = {};
    GLenum boundTarget[kSamplerCount] = {};

    std::unordered_set<CDeviceObject*> objects;
};

} // namespace plat
