// The state block of the graphics device: every render, sampler and
// texture-stage state, the transforms, lights and material, the vertex format
// and what is bound on each stage. The device owns one; the fixed-function
// program generator and the effect framework read it. GL-free.
#pragma once

#include "Platform/D3D9/D3D9Types.h"

#include <cstdint>

namespace plat {

// Light slots the device keeps (the renderer uses indices 0..29).
constexpr DWORD kLightSlotCount = 64;
// Enabled lights beyond the lowest-numbered eight take no effect.
constexpr DWORD kMaxActiveLights = 8;

enum class TextureKind : std::uint8_t { None = 0, Tex2D = 1, Cube = 2 };

// Generic vertex attribute locations of the vertex layouts (FVF decoding)
// and of every program that draws with them.
enum VertexAttrib : unsigned {
    kAttribPosition = 0,
    kAttribNormal = 1,
    kAttribDiffuse = 2,
    kAttribSpecular = 3,
    kAttribTexCoord0 = 4, // sets 0..7 at 4..11
};

// Change counters: each group's counter moves whenever a value of the group
// really changes, so a consumer uploads a group only when its counter differs
// from what it uploaded last.
enum StateGroup : unsigned {
    kGroupRenderStates = 0,
    kGroupStageStates,
    kGroupSamplerStates,
    kGroupTransforms,
    kGroupLights,
    kGroupMaterial,
    kGroupTarget, // viewport, render-target size
    kGroupCount
};

struct DeviceState {
    DWORD renderStates[kRenderStateCount];
    DWORD samplerStates[kSamplerCount][kSamplerStateCount];
    DWORD stageStates[kTextureStageCount][kTextureStageStateCount];

    D3DMATRIX world;
    D3DMATRIX view;
    D3DMATRIX projection;
    D3DMATRIX textureTransform[kTextureStageCount];

    D3DLIGHT9 lights[kLightSlotCount];
    bool lightEnabled[kLightSlotCount];

    D3DMATERIAL9 material;

    DWORD fvf;
    // What is bound for sampling on each stage (null-texture rules depend on it).
    TextureKind textureKind[kSamplerCount];

    // Viewport and size of render target 0, for the position epilogue.
    D3DVIEWPORT9 viewport;
    UINT targetWidth;
    UINT targetHeight;
    // True when the GL clip volume already runs z 0..1 (glClipControl);
    // otherwise generated vertex code remaps z' = 2z - w itself.
    bool clipZeroToOne;

    std::uint64_t serial[kGroupCount];

    // Direct3D 9's defaults, as after device creation or Reset. The depth
    // test starts enabled only when the device has an automatic depth buffer.
    void SetDefaults(bool autoDepthStencil);

    // Indices of the enabled lights that take effect, lowest-numbered first.
    // Returns how many (at most kMaxActiveLights).
    unsigned ActiveLights(unsigned out[kMaxActiveLights]) const;

    float RenderStateFloat(D3DRENDERSTATETYPE s) const { return DwordToFloat(renderStates[s]); }
};

// The light LightEnable creates on a slot that was never set: directional,
// white diffuse, shining along +z.
D3DLIGHT9 DefaultLight();

// Size in bytes of one vertex of an FVF; 0 for a format the device does not
// decode (position blending, XYZW).
UINT FvfVertexSize(DWORD fvf);

} // namespace plat
