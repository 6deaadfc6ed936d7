// The fixed-function pipeline of the device, emulated with generated GLSL.
//
// The device keeps the fixed-function state in its DeviceState. For a draw
// without shaders it does:
//
//     // a new key after a change of render or stage states, FVF, textures or lights
//     FixedFunctionKey key = BuildFixedFunctionKey(state);
//     // a lookup; compiles on first use
//     FixedFunctionProgram* prog = cache.Get(key);
//     // the device tracks the bound program
//     glUseProgram(prog->Name());
//     // only the groups whose change serial moved
//     UploadFixedFunctionUniforms(*prog, state);
//
// The key holds exactly what changes the generated code, normalised so that
// states with the same effect share one program (unused arguments, stages
// past the first disabled one, lights when lighting is off are all zeroed).
//
// Vertex inputs come at the VertexAttrib locations of DeviceState.h, with
// D3DCOLOR elements bound as four normalised GL_BGRA bytes. Texture stage i
// samples texture unit i.
//
// Every program ends with the same vertex epilogue: the half-pixel shift that
// puts pixel centres where Direct3D 9 has them, the y flip (every target,
// the back buffer included, is stored upside down so that row 0 is the top),
// and, when the context has no clip control, the move of clip z from 0..w to
// -w..w. Because of the flip the viewport goes to glViewport as Direct3D
// gives it (y counted from the top row), and the flip reverses the winding
// that culling sees. Pre-transformed (XYZRHW) positions are pixels of the
// render target; their z is the depth as is.
//
// Not emulated: sphere-map coordinate generation (such a stage reads its
// coordinate set), the bump-mapping ops and PREMODULATE (such a stage passes
// the current value on), flat shading, user clip planes and point sprites.
#pragma once

#include "Platform/D3D9/D3D9Types.h"
#include "Platform/D3D9/DeviceState.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>

namespace plat {

// The packed state that selects a generated program. Plain bytes, every
// field always written, so equality and hashing work on the raw bytes.
struct FixedFunctionKey {
    struct Stage {
        std::uint8_t colorOp;     // D3DTEXTUREOP; 0 for this and every later stage once one is disabled
        std::uint8_t colorArg[3]; // ARG0, ARG1, ARG2 (D3DTA_* with modifiers), 0 when unused
        std::uint8_t alphaOp;
        std::uint8_t alphaArg[3];
        std::uint8_t resultTemp; // RESULTARG is TEMP
        std::uint8_t texture;    // TextureKind when the stage samples, else 0
        std::uint8_t texCoordSet;
        std::uint8_t texCoordGen;    // TEXCOORDINDEX mode >> 16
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

    std::uint8_t fogVertexMode;   // D3DFOGMODE when fog is on and table fog is off
    std::uint8_t fogTableMode;    // D3DFOGMODE when fog is on
    std::uint8_t fogFromSpecular; // fog on with neither mode: the factor is the specular alpha
    std::uint8_t rangeFog;

    std::uint8_t alphaFunc;     // D3DCMPFUNC when the alpha test is on, else 0
    std::uint8_t clipZeroToOne; // the context clips z to 0..w itself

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
FixedFunctionKey BuildFixedFunctionKey(const DeviceState& state);

// The key of the vertex stage alone, for fixed-function vertices under an
// effect's pixel shader. As Direct3D's vertex pipeline does, it writes the
// coordinates of every stage (v_TexCoord0..7, by each stage's TEXCOORDINDEX
// and texture transform) whatever the stage ops and textures are; the
// colours go to v_Diffuse and v_Specular, vertex fog to v_Fog. Only its
// vertex source is meant to be used.
FixedFunctionKey BuildFixedFunctionVertexKey(const DeviceState& state);

struct FixedFunctionSource {
    std::string vertex;
    std::string fragment;
};

// The GLSL 330 core text for a key.
FixedFunctionSource GenerateFixedFunctionSource(const FixedFunctionKey& key);

// A linked program with its uniform locations and the inputs it last
// uploaded. Owned by a FixedFunctionCache.
class FixedFunctionProgram {
public:
    ~FixedFunctionProgram();
    FixedFunctionProgram(const FixedFunctionProgram&) = delete;
    FixedFunctionProgram& operator=(const FixedFunctionProgram&) = delete;

    unsigned int Name() const { return m_program; }
    const FixedFunctionKey& Key() const { return m_key; }

    // The generated half of a program that its caller linked from one
    // generated stage of the key and a shader of its own (an effect pass
    // with one shader): UploadFixedFunctionUniforms then feeds the generated
    // half. The GL program stays the caller's and must outlive the result.
    static std::unique_ptr<FixedFunctionProgram> Attach(const FixedFunctionKey& key, unsigned int program);

    struct Impl;

private:
    friend class FixedFunctionCache;
    friend void UploadFixedFunctionUniforms(FixedFunctionProgram&, const DeviceState&);
    FixedFunctionProgram(const FixedFunctionKey& key, unsigned int program, bool owned);
    // Finds the uniforms of the generated stages and points the samplers at
    // their units.
    void Locate();

    FixedFunctionKey m_key;
    unsigned int m_program;
    bool m_owned;
    std::unique_ptr<Impl> m_impl;
};

// Generated programs by key. Needs the GL context current for Get and for
// destruction.
class FixedFunctionCache {
public:
    FixedFunctionCache();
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
    std::unordered_map<FixedFunctionKey, std::unique_ptr<FixedFunctionProgram>, FixedFunctionKeyHash>
        m_programs;
    const FixedFunctionKey* m_lastKey = nullptr;
    FixedFunctionProgram* m_lastProgram = nullptr;
    std::size_t m_builds = 0;
    std::string m_lastError;
};

// The render states programs read as uniforms, packed as they upload.
struct RenderStateUniforms {
    float ambient[4];
    float fogColor[4];
    float textureFactor[4];
    float fogParams[4]; // start, end, density, 1 / (end - start)
    float alphaRef;     // 0..255
};
RenderStateUniforms PackRenderStateUniforms(const DeviceState& state);

// Uploads the uniforms of the program (which must be the bound program)
// whose inputs changed since its last upload, judged by the state's change
// serials: transforms, lights, material and ambient, fog, texture factor and
// stage constants, alpha reference, texture transforms, and the viewport the
// epilogue needs.
void UploadFixedFunctionUniforms(FixedFunctionProgram& program, const DeviceState& state);

} // namespace plat
