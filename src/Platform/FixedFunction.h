// The fixed-function pipeline of the device, emulated with generated GLSL.
//
// The device keeps the fixed-function state (render states, texture-stage
// states, bound texture kinds, FVF, transforms, lights, material) in its own
// store. For a draw without shaders it fills a FixedFunctionState that points
// into that store, then:
//
//     FixedFunctionKey key = BuildFixedFunctionKey(state);   // only when the state changed
//     FixedFunctionProgram* prog = cache.Get(key);           // a lookup; compiles on first use
//     glUseProgram(prog->Name());                            // the device tracks the bound program
//     UploadFixedFunctionUniforms(*prog, state);             // only what changed since the last upload
//
// The key holds exactly what changes the generated code, normalised so that
// states with the same effect share one program (unused arguments, stages
// past the first disabled one, lights when lighting is off are all zeroed).
//
// Vertex inputs come at fixed attribute locations (FixedFunctionAttrib).
// D3DCOLOR elements are bound as four normalised GL_BGRA bytes. Texture stage
// i samples texture unit i.
//
// Every program ends with the same vertex epilogue: the half-pixel shift that
// puts pixel centres where Direct3D 9 has them, the optional y flip for
// drawing upside down into off-screen targets, and, when the context has no
// clip control, the move of clip z from 0..w to -w..w.
#pragma once

#include "Platform/D3D9Types.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>

namespace plat {

// Attribute locations of the generated vertex programs.
enum FixedFunctionAttrib : unsigned {
    kFfAttribPosition = 0, // XYZ (3 floats) or XYZRHW (4 floats)
    kFfAttribNormal = 1,
    kFfAttribDiffuse = 2,
    kFfAttribSpecular = 3,
    kFfAttribTexCoord0 = 4, // set i at 4 + i, for i < 8
};

// At most this many enabled lights take effect: the lowest-numbered ones.
constexpr UINT kMaxActiveLights = 8;

// What is bound to a texture stage, as far as the generated code cares.
enum class StageTexture : std::uint8_t { None = 0, Tex2D = 1, Cube = 2 };

// A view of the device state a fixed-function draw depends on. Nothing is
// copied; the pointers must stay valid for the call they are passed to.
struct FixedFunctionState {
    DWORD fvf = 0;
    const DWORD* renderStates = nullptr;                          // kRenderStateCount entries
    const DWORD (*stageStates)[kTextureStageStateCount] = nullptr; // kTextureStageCount rows
    StageTexture textures[kTextureStageCount] = {};

    const D3DMATRIX* world = nullptr;
    const D3DMATRIX* view = nullptr;
    const D3DMATRIX* projection = nullptr;
    const D3DMATRIX* textureTransforms[kTextureStageCount] = {}; // null reads as identity

    // The lights that take effect, in index order (see SelectActiveLights).
    const D3DLIGHT9* lights[kMaxActiveLights] = {};
    UINT lightCount = 0;
    const D3DMATERIAL9* material = nullptr;

    D3DVIEWPORT9 viewport = {0, 0, 1, 1, 0.0f, 1.0f};
    // True while drawing into an off-screen target stored upside down (row 0
    // is the top); false when drawing straight to a window framebuffer.
    bool flipY = true;
};

// Picks the lights that take effect: the lowest-numbered enabled slots, at
// most kMaxActiveLights. Fills out[] and returns how many were taken.
UINT SelectActiveLights(const D3DLIGHT9* slots, const bool* enabled, UINT slotCount,
                        const D3DLIGHT9* out[kMaxActiveLights]);

// The packed state that selects a generated program. Plain bytes, every
// field always written, so equality and hashing work on the raw bytes.
struct FixedFunctionKey {
    struct Stage {
        std::uint8_t colorOp; // D3DTEXTUREOP; DISABLE ends the cascade
        std::uint8_t colorArg[3]; // ARG0, ARG1, ARG2 (D3DTA_* with modifiers), 0 when unused
        std::uint8_t alphaOp;
        std::uint8_t alphaArg[3];
        std::uint8_t resultTemp; // RESULTARG is TEMP
        std::uint8_t texture;    // StageTexture when the stage samples, else 0
        std::uint8_t texCoordSet;
        std::uint8_t texCoordGen; // TEXCOORDINDEX mode >> 16
        std::uint8_t transformCount; // TEXTURETRANSFORMFLAGS count, 0 = off
        std::uint8_t projected;
    };

    std::uint8_t pretransformed; // XYZRHW
    std::uint8_t hasNormal;
    std::uint8_t hasDiffuse;
    std::uint8_t hasSpecular;
    std::uint8_t texCoordCount;
    std::uint8_t texCoordSize[kTextureStageCount]; // floats per set, 1..4

    std::uint8_t lighting;
    std::uint8_t specular; // SPECULARENABLE
    std::uint8_t localViewer;
    std::uint8_t normalizeNormals;
    std::uint8_t diffuseSource; // resolved D3DMCS_* (vertex colours only when present)
    std::uint8_t ambientSource;
    std::uint8_t specularSource;
    std::uint8_t emissiveSource;
    std::uint8_t lightType[kMaxActiveLights]; // D3DLIGHTTYPE, 0 = no light

    std::uint8_t fogVertexMode; // D3DFOGMODE when fog is on and table fog is off
    std::uint8_t fogTableMode;  // D3DFOGMODE when fog is on
    std::uint8_t fogFromSpecular; // fog on with neither mode: the factor is the specular alpha
    std::uint8_t rangeFog;

    std::uint8_t alphaFunc; // D3DCMPFUNC when the alpha test is on, else 0

    Stage stages[kTextureStageCount];

    bool operator==(const FixedFunctionKey& other) const;
    bool operator!=(const FixedFunctionKey& other) const { return !(*this == other); }
};

struct FixedFunctionKeyHash {
    std::size_t operator()(const FixedFunctionKey& key) const;
};

// Packs the state into a key, applying Direct3D 9's rules on the way: a
// stage that reads a texture while none is bound passes the current value
// through, and ALPHAOP DISABLE under an enabled COLOROP passes the alpha on.
FixedFunctionKey BuildFixedFunctionKey(const FixedFunctionState& state);

struct FixedFunctionSource {
    std::string vertex;
    std::string fragment;
};

// The GLSL 330 core text for a key. clipZeroToOne says the context runs with
// glClipControl(…, GL_ZERO_TO_ONE), so clip z needs no conversion.
FixedFunctionSource GenerateFixedFunctionSource(const FixedFunctionKey& key, bool clipZeroToOne);

// A linked program with its uniform locations and the inputs it last
// uploaded. Owned by a FixedFunctionCache.
class FixedFunctionProgram {
public:
    ~FixedFunctionProgram();
    FixedFunctionProgram(const FixedFunctionProgram&) = delete;
    FixedFunctionProgram& operator=(const FixedFunctionProgram&) = delete;

    unsigned int Name() const { return m_program; }
    const FixedFunctionKey& Key() const { return m_key; }

    struct Impl;

private:
    friend class FixedFunctionCache;
    friend void UploadFixedFunctionUniforms(FixedFunctionProgram&, const FixedFunctionState&);
    FixedFunctionProgram(const FixedFunctionKey& key, unsigned int program);

    FixedFunctionKey m_key;
    unsigned int m_program;
    std::unique_ptr<Impl> m_impl;
};

// Generated programs by key. Needs the GL context current for Get and for
// destruction.
class FixedFunctionCache {
public:
    explicit FixedFunctionCache(bool clipZeroToOne);
    ~FixedFunctionCache();
    FixedFunctionCache(const FixedFunctionCache&) = delete;
    FixedFunctionCache& operator=(const FixedFunctionCache&) = delete;

    // The program for the key, built on first use. Null when it failed to
    // compile or link (the failure is remembered and not retried; see
    // LastError).
    FixedFunctionProgram* Get(const FixedFunctionKey& key);

    std::size_t Size() const { return m_programs.size(); }
    // How many programs were generated and linked so far.
    std::size_t BuildCount() const { return m_builds; }
    const std::string& LastError() const { return m_lastError; }
    // Drops every program.
    void Clear();

private:
    bool m_clipZeroToOne;
    std::unordered_map<FixedFunctionKey, std::unique_ptr<FixedFunctionProgram>, FixedFunctionKeyHash>
        m_programs;
    const FixedFunctionKey* m_lastKey = nullptr;
    FixedFunctionProgram* m_lastProgram = nullptr;
    std::size_t m_builds = 0;
    std::string m_lastError;
};

// Uploads the uniforms of the program (which must be the bound program)
// whose inputs changed since its last upload: transforms, lights, material
// and ambient, fog, texture factor and stage constants, alpha reference,
// texture transforms, and the viewport the epilogue needs.
void UploadFixedFunctionUniforms(FixedFunctionProgram& program, const FixedFunctionState& state);

} // namespace plat
