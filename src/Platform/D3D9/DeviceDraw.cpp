// The device's state setters, resource creation and draws.
#include "Platform/D3D9/DeviceGl.h"

#include "Platform/D3D9/Direct3D.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace plat {

namespace {

// Render states that only the output merger reads; the others can change
// the generated fixed-function program.
bool IsOutputState(DWORD s)
{
    // Only the states listed here reach GL through outputDirty and ApplyOutputState on the next
    // draw. Every other render state sets keyDirty instead, so BindProgram builds the
    // fixed-function key again. D3DRS_CLIPPING belongs here because it only feeds the depth-clamp
    // decision.
    switch (s) {
    case D3DRS_ZENABLE:
    case D3DRS_ZWRITEENABLE:
    case D3DRS_ZFUNC:
    case D3DRS_ALPHABLENDENABLE:
    case D3DRS_SRCBLEND:
    case D3DRS_DESTBLEND:
    case D3DRS_BLENDOP:
    case D3DRS_SEPARATEALPHABLENDENABLE:
    case D3DRS_SRCBLENDALPHA:
    case D3DRS_DESTBLENDALPHA:
    case D3DRS_BLENDOPALPHA:
    case D3DRS_BLENDFACTOR:
    case D3DRS_CULLMODE:
    case D3DRS_COLORWRITEENABLE:
    case D3DRS_MULTISAMPLEANTIALIAS:
    case D3DRS_FILLMODE:
    case D3DRS_DEPTHBIAS:
    case D3DRS_SLOPESCALEDEPTHBIAS:
    case D3DRS_DITHERENABLE:
    case D3DRS_CLIPPING:
        return true;
    default:
        return false;
    }
}

// Looks up a GL depth function with the Direct3D compare value as the index, so f = 4 gives
// GL_LEQUAL. Index 0 and any value of 9 or more fall back to GL_ALWAYS.
GLenum CompareFunc(DWORD f)
{
    static const GLenum kFuncs[] = {GL_ALWAYS,  GL_NEVER,    GL_LESS,   GL_EQUAL, GL_LEQUAL,
                                    GL_GREATER, GL_NOTEQUAL, GL_GEQUAL, GL_ALWAYS};
    return f < 9 ? kFuncs[f] : GL_ALWAYS;
}

// Uses the Direct3D blend value as the index, and anything from 16 up gives GL_ONE. The two
// constant-colour factors at the end blend against the colour that ApplyOutputState sets with
// glBlendColor from D3DRS_BLENDFACTOR.
GLenum BlendFactor(DWORD b)
{
    static const GLenum kFactors[] = {GL_ONE,
                                      GL_ZERO,
                                      GL_ONE,
                                      GL_SRC_COLOR,
                                      GL_ONE_MINUS_SRC_COLOR,
                                      GL_SRC_ALPHA,
                                      GL_ONE_MINUS_SRC_ALPHA,
                                      GL_DST_ALPHA,
                                      GL_ONE_MINUS_DST_ALPHA,
                                      GL_DST_COLOR,
                                      GL_ONE_MINUS_DST_COLOR,
                                      GL_SRC_ALPHA_SATURATE,
                                      GL_SRC_ALPHA,
                                      GL_ONE_MINUS_SRC_ALPHA,
                                      GL_CONSTANT_COLOR,
                                      GL_ONE_MINUS_CONSTANT_COLOR};
    return b < 16 ? kFactors[b] : GL_ONE;
}

// Both add and any unknown operation map to GL_FUNC_ADD.
GLenum BlendOp(DWORD op)
{
    switch (op) {
    case D3DBLENDOP_SUBTRACT:
        return GL_FUNC_SUBTRACT;
    case D3DBLENDOP_REVSUBTRACT:
        return GL_FUNC_REVERSE_SUBTRACT;
    case D3DBLENDOP_MIN:
        return GL_MIN;
    case D3DBLENDOP_MAX:
        return GL_MAX;
    default:
        return GL_FUNC_ADD;
    }
}

GLint AddressMode(DWORD a)
{
    switch (a) {
    case D3DTADDRESS_MIRROR:
        return GL_MIRRORED_REPEAT;
    case D3DTADDRESS_CLAMP:
        return GL_CLAMP_TO_EDGE;
    case D3DTADDRESS_BORDER:
        return GL_CLAMP_TO_BORDER;
    case D3DTADDRESS_MIRRORONCE:
        // epoxy reports the version times ten, so 44 means GL 4.4. Below that, mirror-once falls
        // back to mirrored repeat, which keeps mirroring past the one mirrored copy instead of
        // clamping.
        return epoxy_gl_version() >= 44 ? GL_MIRROR_CLAMP_TO_EDGE : GL_MIRRORED_REPEAT;
    default:
        return GL_REPEAT;
    }
}

// Returns 0 for an unknown type, and every draw below treats 0 as an invalid call before it
// touches GL.
GLenum PrimitiveMode(D3DPRIMITIVETYPE type)
{
    switch (type) {
    case D3DPT_POINTLIST:
        return GL_POINTS;
    case D3DPT_LINELIST:
        return GL_LINES;
    case D3DPT_LINESTRIP:
        return GL_LINE_STRIP;
    case D3DPT_TRIANGLELIST:
        return GL_TRIANGLES;
    case D3DPT_TRIANGLESTRIP:
        return GL_TRIANGLE_STRIP;
    case D3DPT_TRIANGLEFAN:
        return GL_TRIANGLE_FAN;
    default:
        return 0;
    }
}

// Vertices (or indices) a draw of n primitives reads; 0 for an unknown type.
UINT VertexCount(D3DPRIMITIVETYPE type, UINT n)
{
    // A strip of 4 triangles reads 4 + 2 = 6 vertices, and a list of 4 reads 12. The draws reject
    // unknown types through PrimitiveMode first, so they never get the 0 from here.
    switch (type) {
    case D3DPT_POINTLIST:
        return n;
    case D3DPT_LINELIST:
        return n * 2;
    case D3DPT_LINESTRIP:
        return n + 1;
    case D3DPT_TRIANGLELIST:
        return n * 3;
    case D3DPT_TRIANGLESTRIP:
    case D3DPT_TRIANGLEFAN:
        return n + 2;
    default:
        return 0;
    }
}

// Larger primitive counts are refused rather than letting sizes overflow.
constexpr UINT kMaxPrimitives = 0x100000;

} // namespace

// ---------------------------------------------------------------------------
// Resource creation

// What a buffer's layout may be: any vertex format (drawing checks it), 16-
// or 32-bit indices.
static bool BufferLayoutValid(DWORD /*fvf*/)
{
    // Vertex buffers accept any FVF here. A format the device cannot draw shows up later as a zero
    // FvfVertexSize, which the draws refuse. Overload resolution on the Layout type picks this
    // version for vertex buffers and the D3DFORMAT one for index buffers.
    return true;
}
static bool BufferLayoutValid(D3DFORMAT format)
{
    // Only 16- and 32-bit index formats pass, and DrawIndexedPrimitive takes the index size from
    // this format.
    return format == D3DFMT_INDEX16 || format == D3DFMT_INDEX32;
}

// Both kinds of buffer are made alike: checked arguments, the object, its GL
// buffer.
template <class T, class Layout>
HRESULT CDevice::CreateBufferObject(UINT length, DWORD usage, Layout layout, D3DPOOL pool, T** out)
{
    // The null check comes first so that every later failure can leave *out cleared.
    if (!out) return D3DERR_INVALIDCALL;
    *out = nullptr;
    // The scratch pool, and any pool not listed, is refused.
    if (!BufferLayoutValid(layout) ||
        (pool != D3DPOOL_DEFAULT && pool != D3DPOOL_MANAGED && pool != D3DPOOL_SYSTEMMEM))
        return D3DERR_INVALIDCALL;
    // The context must be current before the object is made and CreateGl creates its GL buffer.
    MakeCurrent();
    auto* buffer = new T(this, length, usage, layout, pool);
    // On failure, Release drops the single reference the object was created with, which frees it,
    // so *out stays null and nothing is kept.
    const HRESULT hr = buffer->CreateGl();
    if (FAILED(hr)) {
        buffer->Release();
        return hr;
    }
    *out = buffer;
    return D3D_OK;
}

HRESULT CDevice::CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool, CVertexBuffer** out)
{
    return CreateBufferObject(length, usage, fvf, pool, out);
}

HRESULT CDevice::CreateIndexBuffer(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                   CIndexBuffer** out)
{
    return CreateBufferObject(length, usage, format, pool, out);
}

// Counts levels down to 1x1, halving each side and clamping it at 1. For example, 256x64 goes
// 128x32, 64x16, 32x8, 16x4, 8x2, 4x1, 2x1, 1x1, which makes 9 levels, one more than log2 of the
// larger side.
static UINT FullLevelCount(UINT w, UINT h)
{
    UINT levels = 1;
    while (w > 1 || h > 1) {
        w = std::max<UINT>(1, w >> 1);
        h = std::max<UINT>(1, h >> 1);
        ++levels;
    }
    return levels;
}

static HRESULT CheckTextureArgs(UINT w, UINT h, UINT* levels, DWORD usage, D3DFORMAT format, D3DPOOL pool)
{
    // Each side must be from 1 to 16384 texels.
    if (w == 0 || h == 0 || w > 16384 || h > 16384) return D3DERR_INVALIDCALL;
    GlFormat f;
    // The format must have a GL mapping, or creation is refused.
    if (!GlFormatOf(format, &f)) return D3DERR_INVALIDCALL;
    // When the capability profile rules out DXT5, it is reported as not available rather than
    // invalid.
    if (format == D3DFMT_DXT5 && GetCapabilityProfile().noDxt5) return D3DERR_NOTAVAILABLE;
    // Render-target textures are limited to the default pool and the two 32-bit colour formats.
    if (usage & D3DUSAGE_RENDERTARGET) {
        if (pool != D3DPOOL_DEFAULT || (format != D3DFMT_A8R8G8B8 && format != D3DFMT_X8R8G8B8))
            return D3DERR_INVALIDCALL;
    }
    // Depth-stencil textures are refused here.
    if (usage & D3DUSAGE_DEPTHSTENCIL) return D3DERR_INVALIDCALL;
    if (pool == D3DPOOL_SCRATCH) return D3DERR_INVALIDCALL;
    const UINT full = FullLevelCount(w, h);
    // Zero levels, or more than the full chain, means the full chain: 256x64 asked with levels 0
    // or 12 gets 9.
    if (*levels == 0 || *levels > full) *levels = full;
    return D3D_OK;
}

// Both kinds of texture are made alike: checked arguments, the object, its GL
// texture (DXT decoded on upload when the driver has no S3TC).
template <class T>
HRESULT CDevice::CreateTextureObject(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format,
                                     D3DPOOL pool, T** out)
{
    if (!out) return D3DERR_INVALIDCALL;
    *out = nullptr;
    HRESULT hr = CheckTextureArgs(width, height, &levels, usage, format, pool);
    if (FAILED(hr)) return hr;
    MakeCurrent();
    auto* t = new T(this, width, height, levels, usage, format, pool);
    // Fixed at creation from the driver's S3TC support and set before CreateGl runs. Under the
    // member's rule, DXT levels are then kept as blocks and decoded when uploaded.
    t->m_decode = !m_gl->s3tc;
    hr = t->CreateGl();
    if (FAILED(hr)) {
        // This is the same cleanup as for buffers: releasing the creation reference frees the
        // half-made texture.
        t->Release();
        return hr;
    }
    *out = t;
    return D3D_OK;
}

HRESULT CDevice::CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format,
                               D3DPOOL pool, CTexture** out)
{
    return CreateTextureObject(width, height, levels, usage, format, pool, out);
}

HRESULT CDevice::CreateCubeTexture(UINT edge, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                   CCubeTexture** out)
{
    // A cube texture is square, so the edge serves as both width and height, and FullLevelCount
    // sees equal sides.
    return CreateTextureObject(edge, edge, levels, usage, format, pool, out);
}

// ---------------------------------------------------------------------------
// States

HRESULT CDevice::SetRenderState(D3DRENDERSTATETYPE state, DWORD value)
{
    // An out-of-range state is refused before anything changes.
    if (state >= kRenderStateCount) return D3DERR_INVALIDCALL;
    // Setting the value already held changes nothing: no serial bump and no dirty flag, so
    // repeated sets cost no GL work and no program lookup.
    if (m_state.renderStates[state] == value) return D3D_OK;
    m_state.renderStates[state] = value;
    // Each group's serial counts that group's changes, so readers of DeviceState can tell whether
    // the group moved since they last looked.
    ++m_state.serial[kGroupRenderStates];
    // The split follows IsOutputState. For example, D3DRS_ZFUNC only reapplies the GL output
    // state, while a state outside that list may change which fixed-function program is used.
    if (IsOutputState(state))
        m_gl->outputDirty = true;
    else
        m_gl->keyDirty = true;
    return D3D_OK;
}

HRESULT CDevice::GetRenderState(D3DRENDERSTATETYPE state, DWORD* value) const
{
    if (!value || state >= kRenderStateCount) return D3DERR_INVALIDCALL;
    *value = m_state.renderStates[state];
    return D3D_OK;
}

HRESULT CDevice::SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value)
{
    if (sampler >= kSamplerCount || type >= kSamplerStateCount) return D3DERR_INVALIDCALL;
    if (m_state.samplerStates[sampler][type] == value) return D3D_OK;
    m_state.samplerStates[sampler][type] = value;
    ++m_state.serial[kGroupSamplerStates];
    // A sampler serial of 0 marks that one sampler as stale. ApplyTextures then resends all its
    // parameters and sets the serial back to 1. Sampler states never touch the program key.
    m_gl->samplerSerial[sampler] = 0;
    return D3D_OK;
}

HRESULT CDevice::GetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD* value) const
{
    if (!value || sampler >= kSamplerCount || type >= kSamplerStateCount) return D3DERR_INVALIDCALL;
    *value = m_state.samplerStates[sampler][type];
    return D3D_OK;
}

HRESULT CDevice::SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value)
{
    if (stage >= kTextureStageCount || type >= kTextureStageStateCount) return D3DERR_INVALIDCALL;
    if (m_state.stageStates[stage][type] == value) return D3D_OK;
    m_state.stageStates[stage][type] = value;
    ++m_state.serial[kGroupStageStates];
    // Each texture stage state can change the generated program, so every change dirties the key.
    m_gl->keyDirty = true;
    return D3D_OK;
}

HRESULT CDevice::GetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD* value) const
{
    if (!value || stage >= kTextureStageCount || type >= kTextureStageStateCount) return D3DERR_INVALIDCALL;
    *value = m_state.stageStates[stage][type];
    return D3D_OK;
}

static D3DMATRIX* TransformSlot(DeviceState& s, D3DTRANSFORMSTATETYPE t)
{
    // Only world, view, projection and the eight texture matrices have slots. For any other type,
    // both SetTransform and GetTransform return D3DERR_INVALIDCALL.
    if (t == D3DTS_WORLD) return &s.world;
    if (t == D3DTS_VIEW) return &s.view;
    if (t == D3DTS_PROJECTION) return &s.projection;
    if (t >= D3DTS_TEXTURE0 && t <= D3DTS_TEXTURE7) return &s.textureTransform[t - D3DTS_TEXTURE0];
    return nullptr; // vertex blending matrices are not kept
}

HRESULT CDevice::SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix)
{
    D3DMATRIX* slot = TransformSlot(m_state, state);
    if (!matrix || !slot) return D3DERR_INVALIDCALL;
    // Matrices are compared byte by byte, so an unchanged matrix bumps no serial. Transforms never
    // set keyDirty here; they are only counted in the transforms serial.
    if (std::memcmp(slot, matrix, sizeof *matrix) != 0) {
        *slot = *matrix;
        ++m_state.serial[kGroupTransforms];
    }
    return D3D_OK;
}

HRESULT CDevice::GetTransform(D3DTRANSFORMSTATETYPE state, D3DMATRIX* matrix) const
{
    // The const_cast only lets the getter share the slot lookup; the slot is only read.
    const D3DMATRIX* slot = TransformSlot(const_cast<DeviceState&>(m_state), state);
    if (!matrix || !slot) return D3DERR_INVALIDCALL;
    *matrix = *slot;
    return D3D_OK;
}

HRESULT CDevice::SetLight(DWORD index, const D3DLIGHT9* light)
{
    if (!light || index >= kLightSlotCount) return D3DERR_INVALIDCALL;
    // Only point, spot and directional types pass, and Range must be neither negative nor NaN.
    if (light->Type < D3DLIGHT_POINT || light->Type > D3DLIGHT_DIRECTIONAL || light->Range < 0.0f ||
        std::isnan(light->Range))
        return D3DERR_INVALIDCALL;
    // A spotlight needs a non-negative inner cone Theta that is no wider than its outer cone Phi.
    if (light->Type == D3DLIGHT_SPOT && (light->Theta < 0.0f || light->Phi < light->Theta))
        return D3DERR_INVALIDCALL;
    D3DLIGHT9& slot = m_state.lights[index];
    // Setting an identical light does nothing.
    if (std::memcmp(&slot, light, sizeof *light) == 0) return D3D_OK;
    // The key is dirtied only when an enabled light changes type. Other fields only bump the
    // lights serial. A disabled light's type reaches the key later, when LightEnable turns it on
    // and dirties the key.
    if (slot.Type != light->Type && m_state.lightEnabled[index]) m_gl->keyDirty = true;
    slot = *light;
    ++m_state.serial[kGroupLights];
    return D3D_OK;
}

HRESULT CDevice::GetLight(DWORD index, D3DLIGHT9* light) const
{
    // A slot whose Type is 0 has never been set or enabled, and reading it fails.
    if (!light || index >= kLightSlotCount || m_state.lights[index].Type == 0) return D3DERR_INVALIDCALL;
    *light = m_state.lights[index];
    return D3D_OK;
}

HRESULT CDevice::LightEnable(DWORD index, BOOL enable)
{
    if (index >= kLightSlotCount) return D3DERR_INVALIDCALL;
    // Enabling a slot that was never set first fills it with DefaultLight, so an enabled slot
    // never has Type 0. Disabling an unset slot leaves it unset, and its getters keep failing.
    if (enable && m_state.lights[index].Type == 0) m_state.lights[index] = DefaultLight();
    const bool on = enable != 0;
    // Only a real change between on and off bumps the serial and the key; enabling a light that is
    // already on does nothing more.
    if (m_state.lightEnabled[index] != on) {
        m_state.lightEnabled[index] = on;
        ++m_state.serial[kGroupLights];
        m_gl->keyDirty = true;
    }
    return D3D_OK;
}

HRESULT CDevice::GetLightEnable(DWORD index, BOOL* enable) const
{
    if (!enable || index >= kLightSlotCount || m_state.lights[index].Type == 0) return D3DERR_INVALIDCALL;
    *enable = m_state.lightEnabled[index] ? 1 : 0;
    return D3D_OK;
}

HRESULT CDevice::SetMaterial(const D3DMATERIAL9* material)
{
    if (!material) return D3DERR_INVALIDCALL;
    if (std::memcmp(&m_state.material, material, sizeof *material) != 0) {
        m_state.material = *material;
        ++m_state.serial[kGroupMaterial];
    }
    return D3D_OK;
}

HRESULT CDevice::GetMaterial(D3DMATERIAL9* material) const
{
    if (!material) return D3DERR_INVALIDCALL;
    *material = m_state.material;
    return D3D_OK;
}

HRESULT CDevice::SetTexture(DWORD stage, CBaseTexture* texture)
{
    // A texture from another device is refused, and a null texture unbinds the stage.
    if (stage >= kSamplerCount || (texture && texture->m_device != this)) return D3DERR_INVALIDCALL;
    if (m_textures[stage].Get() == texture) return D3D_OK;
    // The device keeps its own reference on the bound texture until the stage is rebound or
    // cleared.
    m_textures[stage].Reset(texture);
    const TextureKind kind = texture ? texture->Kind() : TextureKind::None;
    // Only a change of kind (none, 2D or cube) can change the program. Swapping one 2D texture for
    // another only dirties the texture bindings.
    if (m_state.textureKind[stage] != kind) {
        m_state.textureKind[stage] = kind;
        m_gl->keyDirty = true;
    }
    m_gl->texturesDirty = true;
    return D3D_OK;
}

HRESULT CDevice::GetTexture(DWORD stage, CBaseTexture** texture)
{
    if (!texture || stage >= kSamplerCount) return D3DERR_INVALIDCALL;
    *texture = m_textures[stage].Get();
    // The getter adds a reference, which the caller must release.
    if (*texture) (*texture)->AddRef();
    return D3D_OK;
}

HRESULT CDevice::SetFVF(DWORD fvf)
{
    if (m_state.fvf != fvf) {
        m_state.fvf = fvf;
        // The vertex format chooses the program's inputs, so it dirties the key.
        m_gl->keyDirty = true;
        m_gl->outputDirty = true; // depth clamping follows the position type
    }
    return D3D_OK;
}

HRESULT CDevice::GetFVF(DWORD* fvf) const
{
    if (!fvf) return D3DERR_INVALIDCALL;
    *fvf = m_state.fvf;
    return D3D_OK;
}

HRESULT CDevice::SetStreamSource(UINT stream, CVertexBuffer* buffer, UINT offset, UINT stride)
{
    // Only stream 0 exists, and a buffer from another device is refused.
    if (stream != 0 || (buffer && buffer->m_device != this)) return D3DERR_INVALIDCALL;
    m_stream.Reset(buffer);
    // Unbinding also zeroes the offset and stride, so GetStreamSource reports zeros afterwards.
    m_streamOffset = buffer ? offset : 0;
    m_streamStride = buffer ? stride : 0;
    return D3D_OK;
}

HRESULT CDevice::GetStreamSource(UINT stream, CVertexBuffer** buffer, UINT* offset, UINT* stride)
{
    if (stream != 0 || !buffer || !offset || !stride) return D3DERR_INVALIDCALL;
    *buffer = m_stream.Get();
    if (*buffer) (*buffer)->AddRef();
    *offset = m_streamOffset;
    *stride = m_streamStride;
    return D3D_OK;
}

HRESULT CDevice::SetIndices(CIndexBuffer* buffer)
{
    if (buffer && buffer->m_device != this) return D3DERR_INVALIDCALL;
    m_indices.Reset(buffer);
    return D3D_OK;
}

HRESULT CDevice::GetIndices(CIndexBuffer** buffer)
{
    if (!buffer) return D3DERR_INVALIDCALL;
    *buffer = m_indices.Get();
    if (*buffer) (*buffer)->AddRef();
    return D3D_OK;
}

void CDevice::SetActiveProgram(unsigned program)
{
    // An external program replaces both generated paths. The stage and its cached program are
    // dropped, so a later SetShaderStage asks ProgramFor again.
    m_externalProgram = program;
    m_shaderStage = nullptr;
    m_gl->stageProgram = nullptr;
}

void CDevice::SetShaderStage(IShaderOverFixedFunction* stage)
{
    m_shaderStage = stage;
    // Asked again even for the same stage: it may stand for another pass now.
    m_gl->stageProgram = nullptr;
    // Only a non-null stage clears the external program; SetShaderStage(nullptr) leaves an active
    // program in place.
    if (stage) m_externalProgram = 0;
}

void CDevice::ForgetGlState()
{
    MakeCurrent();
    FullDirty();
    // Zeroing the cached bindings makes the next draw bind the program, the index buffer and every
    // texture again, since their real GL values are unknown now.
    m_gl->boundProgram = 0;
    m_gl->boundElements = 0;
    for (DWORD s = 0; s < kSamplerCount; ++s) {
        m_gl->boundTexture[s] = 0;
        // The device's own sampler objects are put back on each unit, in case other samplers were
        // bound there.
        glBindSampler(s, m_gl->samplers[s]);
    }
    // The device's vertex array is made current again before its element binding is reset.
    glBindVertexArray(m_gl->vao);
    // The element buffer binding lives in the vertex array; rebind what we hold.
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    // Program 0 matches the cached boundProgram of 0, so the next draw binds its own program.
    glUseProgram(0);
}

std::size_t CDevice::FixedFunctionProgramCount() const
{
    // Counts only the builds of the fixed-function cache; programs for shader stages come from
    // ProgramFor and are not counted.
    return m_gl->ffCache.BuildCount();
}

// ---------------------------------------------------------------------------
// Applying the state to GL

void CDevice::ApplyOutputState()
{
    // Builds the whole wanted output state from the render states, then makes GL calls only for
    // the fields that differ from the cached m_gl->output, and finally stores the result as the
    // new cache.
    const DWORD* rs = m_state.renderStates;
    const bool pretransformed = (m_state.fvf & D3DFVF_POSITION_MASK) == D3DFVF_XYZRHW;
    GlOutputState want = m_gl->output;
    // Depth testing also needs a depth surface attached to the current target.
    want.depthTest = rs[D3DRS_ZENABLE] != D3DZB_FALSE && m_gl->depthAttached;
    want.depthFunc = CompareFunc(rs[D3DRS_ZFUNC]);
    want.depthWrite = rs[D3DRS_ZWRITEENABLE] != 0;
    want.blend = rs[D3DRS_ALPHABLENDENABLE] != 0;
    DWORD src = rs[D3DRS_SRCBLEND], dst = rs[D3DRS_DESTBLEND];
    // The "both" factors set source and destination from the source alone.
    if (src == D3DBLEND_BOTHSRCALPHA) {
        src = D3DBLEND_SRCALPHA;
        dst = D3DBLEND_INVSRCALPHA;
    } else if (src == D3DBLEND_BOTHINVSRCALPHA) {
        // For example, with SRCBLEND set to BOTHINVSRCALPHA, the source becomes INVSRCALPHA and
        // the destination SRCALPHA, whatever DESTBLEND holds.
        src = D3DBLEND_INVSRCALPHA;
        dst = D3DBLEND_SRCALPHA;
    }
    want.blendSrc = BlendFactor(src);
    want.blendDst = BlendFactor(dst);
    want.blendOp = BlendOp(rs[D3DRS_BLENDOP]);
    // Without separate alpha blending, the alpha channel uses the colour factors and operation.
    if (rs[D3DRS_SEPARATEALPHABLENDENABLE]) {
        want.blendSrcAlpha = BlendFactor(rs[D3DRS_SRCBLENDALPHA]);
        want.blendDstAlpha = BlendFactor(rs[D3DRS_DESTBLENDALPHA]);
        want.blendOpAlpha = BlendOp(rs[D3DRS_BLENDOPALPHA]);
    } else {
        want.blendSrcAlpha = want.blendSrc;
        want.blendDstAlpha = want.blendDst;
        want.blendOpAlpha = want.blendOp;
    }
    want.blendColor = rs[D3DRS_BLENDFACTOR];
    // Targets are stored upside down, which turns the winding seen on the
    // screen around: what the screen shows clockwise is counter-clockwise in
    // GL's window space. GL's front faces stay counter-clockwise.
    want.cull = rs[D3DRS_CULLMODE] == D3DCULL_CW || rs[D3DRS_CULLMODE] == D3DCULL_CCW;
    // So D3DCULL_CW, which culls triangles that are clockwise on screen, culls GL front faces, and
    // D3DCULL_CCW culls back faces. D3DCULL_NONE, or any other value, turns culling off.
    want.cullFace = rs[D3DRS_CULLMODE] == D3DCULL_CW ? GL_FRONT : GL_BACK;
    // The low four bits enable red, green, blue and alpha in that order, so 0x7 writes colour but
    // keeps alpha.
    want.colorMask = rs[D3DRS_COLORWRITEENABLE] & 0xF;
    want.multisample = rs[D3DRS_MULTISAMPLEANTIALIAS] != 0;
    want.polygonMode = rs[D3DRS_FILLMODE] == D3DFILL_POINT       ? GL_POINT
                       : rs[D3DRS_FILLMODE] == D3DFILL_WIREFRAME ? GL_LINE
                                                                 : GL_FILL;
    // The depth bias is a float carried in the DWORD's bits, scaled by 65535 into GL offset units:
    // a bias of 0.0001 becomes about 6.55 units.
    want.offsetUnits = DwordToFloat(rs[D3DRS_DEPTHBIAS]) * 65535.0f;
    want.offsetFactor = DwordToFloat(rs[D3DRS_SLOPESCALEDEPTHBIAS]);
    // Polygon offset is enabled only when one of its two values is non-zero.
    want.polygonOffset = want.offsetUnits != 0.0f || want.offsetFactor != 0.0f;
    // Pre-transformed vertices are not clipped by depth.
    want.depthClamp = pretransformed || rs[D3DRS_CLIPPING] == 0;

    GlOutputState& have = m_gl->output;
    auto toggle = [](GLenum cap, bool on) { on ? glEnable(cap) : glDisable(cap); };
    if (want.depthTest != have.depthTest) toggle(GL_DEPTH_TEST, want.depthTest);
    if (want.depthFunc != have.depthFunc) glDepthFunc(want.depthFunc);
    if (want.depthWrite != have.depthWrite) glDepthMask(want.depthWrite ? GL_TRUE : GL_FALSE);
    if (want.blend != have.blend) toggle(GL_BLEND, want.blend);
    if (want.blendSrc != have.blendSrc || want.blendDst != have.blendDst ||
        want.blendSrcAlpha != have.blendSrcAlpha || want.blendDstAlpha != have.blendDstAlpha)
        glBlendFuncSeparate(want.blendSrc, want.blendDst, want.blendSrcAlpha, want.blendDstAlpha);
    if (want.blendOp != have.blendOp || want.blendOpAlpha != have.blendOpAlpha)
        glBlendEquationSeparate(want.blendOp, want.blendOpAlpha);
    if (want.blendColor != have.blendColor) {
        float c[4];
        ColorToFloats(want.blendColor, c);
        glBlendColor(c[0], c[1], c[2], c[3]);
    }
    if (want.cull != have.cull) toggle(GL_CULL_FACE, want.cull);
    if (want.cullFace != have.cullFace) glCullFace(want.cullFace);
    if (want.colorMask != have.colorMask)
        glColorMask(want.colorMask & 1, (want.colorMask >> 1) & 1, (want.colorMask >> 2) & 1,
                    (want.colorMask >> 3) & 1);
    if (want.multisample != have.multisample) toggle(GL_MULTISAMPLE, want.multisample);
    if (want.polygonMode != have.polygonMode) glPolygonMode(GL_FRONT_AND_BACK, want.polygonMode);
    if (want.polygonOffset != have.polygonOffset) toggle(GL_POLYGON_OFFSET_FILL, want.polygonOffset);
    if (want.offsetFactor != have.offsetFactor || want.offsetUnits != have.offsetUnits)
        glPolygonOffset(want.offsetFactor, want.offsetUnits);
    if (want.depthClamp != have.depthClamp) toggle(GL_DEPTH_CLAMP, want.depthClamp);
    // The cache is updated only after every call above, so later draws compare against what GL now
    // holds.
    have = want;
}

// Runs on every draw. It uploads, binds each sampler unit, then resends sampler parameters only
// for samplers marked stale.
void CDevice::ApplyTextures()
{
    const CSurface* rt = m_renderTarget.Get();
    // Every texture's new texels first: an upload goes through unit 0 and
    // leaves it empty, so it must not come after a unit is bound.
    for (DWORD s = 0; s < kSamplerCount; ++s)
        if (CBaseTexture* t = m_textures[s].Get()) t->Upload();
    for (DWORD s = 0; s < kSamplerCount; ++s) {
        CBaseTexture* t = m_textures[s].Get();
        GLuint name = 0;
        GLenum target = GL_TEXTURE_2D;
        if (t) {
            name = t->m_name;
            target = t->GlTarget();
            if (rt && rt->m_container == t) {
                // Sampling the texture that is being drawn into: sample a copy
                // of it as it is before the draw.
                const UINT w = rt->m_desc.Width, h = rt->m_desc.Height;
                glActiveTexture(GL_TEXTURE0 + s);
                // The copy texture is made once and reallocated only when the target size changes.
                // MAX_LEVEL 0 makes its single level complete, even under mipmapped min filters.
                if (!m_gl->feedbackTexture || m_gl->feedbackWidth != w || m_gl->feedbackHeight != h) {
                    if (!m_gl->feedbackTexture) glGenTextures(1, &m_gl->feedbackTexture);
                    glBindTexture(GL_TEXTURE_2D, m_gl->feedbackTexture);
                    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, GLsizei(w), GLsizei(h), 0, GL_BGRA,
                                 GL_UNSIGNED_BYTE, nullptr);
                    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
                    m_gl->feedbackWidth = w;
                    m_gl->feedbackHeight = h;
                }
                glBindTexture(GL_TEXTURE_2D, m_gl->feedbackTexture);
                // The copy reads the whole target, from its origin, out of the framebuffer the
                // device draws into.
                glBindFramebuffer(GL_READ_FRAMEBUFFER, m_gl->drawFbo);
                glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 0, 0, GLsizei(w), GLsizei(h));
                // Recording the copy as the unit's binding makes the next draw that samples the
                // real texture bind it again, since the names differ.
                m_gl->boundTexture[s] = m_gl->feedbackTexture;
                m_gl->boundTarget[s] = GL_TEXTURE_2D;
                continue;
            }
        }
        // Rebinds only when the unit's texture or target changed; an empty unit is bound as 2D
        // name 0.
        if (m_gl->boundTexture[s] != name || (name && m_gl->boundTarget[s] != target)) {
            glActiveTexture(GL_TEXTURE0 + s);
            // When a unit switches between 2D and cube, the old target is unbound first, so the
            // unit does not keep a texture on the other target.
            if (m_gl->boundTexture[s] && m_gl->boundTarget[s] != target)
                glBindTexture(m_gl->boundTarget[s], 0);
            glBindTexture(target, name);
            m_gl->boundTexture[s] = name;
            m_gl->boundTarget[s] = target;
        }
    }
    for (DWORD s = 0; s < kSamplerCount; ++s) {
        // Only samplers whose state changed since the last draw (serial 0) are resent.
        if (m_gl->samplerSerial[s]) continue;
        m_gl->samplerSerial[s] = 1;
        const DWORD* ss = m_state.samplerStates[s];
        const GLuint smp = m_gl->samplers[s];
        glSamplerParameteri(smp, GL_TEXTURE_WRAP_S, AddressMode(ss[D3DSAMP_ADDRESSU]));
        glSamplerParameteri(smp, GL_TEXTURE_WRAP_T, AddressMode(ss[D3DSAMP_ADDRESSV]));
        glSamplerParameteri(smp, GL_TEXTURE_WRAP_R, AddressMode(ss[D3DSAMP_ADDRESSW]));
        float border[4];
        ColorToFloats(ss[D3DSAMP_BORDERCOLOR], border);
        glSamplerParameterfv(smp, GL_TEXTURE_BORDER_COLOR, border);
        const DWORD mag = ss[D3DSAMP_MAGFILTER], min = ss[D3DSAMP_MINFILTER], mip = ss[D3DSAMP_MIPFILTER];
        // Any magnification filter other than point, anisotropic included, becomes linear.
        glSamplerParameteri(smp, GL_TEXTURE_MAG_FILTER, mag == D3DTEXF_POINT ? GL_NEAREST : GL_LINEAR);
        // D3DTEXF_NONE as the min filter is treated like point.
        const bool minLinear = min != D3DTEXF_POINT && min != D3DTEXF_NONE;
        GLint minFilter;
        // For example, a linear min filter with a point mip filter gives GL_LINEAR_MIPMAP_NEAREST.
        // Any mip filter other than none or point blends between levels.
        if (mip == D3DTEXF_NONE)
            minFilter = minLinear ? GL_LINEAR : GL_NEAREST;
        else if (mip == D3DTEXF_POINT)
            minFilter = minLinear ? GL_LINEAR_MIPMAP_NEAREST : GL_NEAREST_MIPMAP_NEAREST;
        else
            minFilter = minLinear ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_LINEAR;
        glSamplerParameteri(smp, GL_TEXTURE_MIN_FILTER, minFilter);
        // Set only when the driver reports anisotropy above 1. MAXANISOTROPY 16 on a driver
        // limited to 8 gives 8, and 0 gives 1.
        if (m_gl->maxAnisotropy > 1.0f) {
            // The anisotropy limit counts only under an anisotropic minification filter.
            const float aniso = min == D3DTEXF_ANISOTROPIC
                                    ? std::clamp(float(std::max<DWORD>(ss[D3DSAMP_MAXANISOTROPY], 1)), 1.0f,
                                                 m_gl->maxAnisotropy)
                                    : 1.0f;
            glSamplerParameterf(smp, GL_TEXTURE_MAX_ANISOTROPY_EXT, aniso);
        }
        // The LOD bias is a float carried in the DWORD's bits.
        glSamplerParameterf(smp, GL_TEXTURE_LOD_BIAS, DwordToFloat(ss[D3DSAMP_MIPMAPLODBIAS]));
        // MAXMIPLEVEL names the largest level to sample, which is GL's minimum LOD: 2 keeps levels
        // 0 and 1 out of sampling.
        glSamplerParameterf(smp, GL_TEXTURE_MIN_LOD, float(ss[D3DSAMP_MAXMIPLEVEL]));
    }
}

bool CDevice::BindProgram()
{
    // A program set with SetActiveProgram wins outright: no key is built and no uniforms are
    // uploaded.
    GLuint program = m_externalProgram;
    FixedFunctionProgram* generated = nullptr;
    if (!program) {
        Gl& g = *m_gl;
        // Each path keeps its own key; when one consumes a state change it
        // drops the other's program so that the other looks again when used.
        if (m_shaderStage) {
            // A stage builds its key only when state changed or it has no program yet. Which key
            // it builds depends on the side the device generates.
            if (g.keyDirty || !g.stageProgram) {
                const FixedFunctionKey key = m_shaderStage->OverFixedFunctionVertices()
                                                 ? BuildFixedFunctionVertexKey(m_state)
                                                 : BuildFixedFunctionKey(m_state);
                // When the state changed back to the same key, building the key again costs no
                // program lookup.
                if (!g.stageProgram || key != g.stageKey) {
                    g.stageKey = key;
                    g.stageProgram = m_shaderStage->ProgramFor(key);
                }
                // The stage path consumed the state change, so the fixed-function program is
                // dropped. Without this, that path would later see keyDirty as false and keep a
                // program built for older state.
                g.keyDirty = false;
                g.ffProgram = nullptr;
            }
            generated = g.stageProgram;
        } else {
            if (g.keyDirty || !g.ffProgram) {
                const FixedFunctionKey key = BuildFixedFunctionKey(m_state);
                if (!g.ffProgram || key != g.key) {
                    g.key = key;
                    g.ffProgram = g.ffCache.Get(key);
                }
                g.keyDirty = false;
                g.stageProgram = nullptr;
            }
            generated = g.ffProgram;
        }
        // No program could be had, so the caller refuses the draw with D3DERR_DRIVERINTERNALERROR.
        // Since the program stays null, the next draw asks again, even with the same key.
        if (!generated) return false;
        program = generated->Name();
    }
    if (program != m_gl->boundProgram) {
        glUseProgram(program);
        m_gl->boundProgram = program;
    }
    // A generated program's uniforms are uploaded on every draw, whether or not the program
    // changed.
    if (generated) UploadFixedFunctionUniforms(*generated, m_state);
    return true;
}

void CDevice::SetLayout(DWORD fvf, unsigned buffer, UINT offset, UINT stride)
{
    Gl& g = *m_gl;
    // The layout is cached as fvf, buffer, offset and stride. A change in any one of them rebuilds
    // every attribute pointer.
    if (g.layoutFvf == fvf && g.layoutBuffer == buffer && g.layoutOffset == offset &&
        g.layoutStride == stride)
        return;
    g.layoutFvf = fvf;
    g.layoutBuffer = buffer;
    g.layoutOffset = offset;
    g.layoutStride = stride;
    // Attribute pointers capture the buffer bound to GL_ARRAY_BUFFER at the time of the call, so
    // it is bound first.
    glBindBuffer(GL_ARRAY_BUFFER, buffer);
    const GLsizei s = GLsizei(stride);
    // Attribute addresses are byte offsets into that buffer, counted from the stream offset.
    auto at = [&](UINT o) { return reinterpret_cast<const void*>(std::uintptr_t(offset + o)); };
    bool used[12] = {};
    UINT o = 0;
    const bool rhw = (fvf & D3DFVF_POSITION_MASK) == D3DFVF_XYZRHW;
    // XYZRHW positions are 4 floats (16 bytes); every other position type is read as 3 floats (12
    // bytes).
    glVertexAttribPointer(kAttribPosition, rhw ? 4 : 3, GL_FLOAT, GL_FALSE, s, at(0));
    used[kAttribPosition] = true;
    o = rhw ? 16 : 12;
    if (fvf & D3DFVF_NORMAL) {
        glVertexAttribPointer(kAttribNormal, 3, GL_FLOAT, GL_FALSE, s, at(o));
        used[kAttribNormal] = true;
        o += 12;
    }
    // A point size takes 4 bytes in the vertex but gets no attribute.
    if (fvf & D3DFVF_PSIZE) o += 4;
    if (fvf & D3DFVF_DIFFUSE) {
        // Size GL_BGRA reads the four bytes of a D3DCOLOR in their stored order, normalised to
        // 0..1.
        glVertexAttribPointer(kAttribDiffuse, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, s, at(o));
        used[kAttribDiffuse] = true;
        o += 4;
    }
    if (fvf & D3DFVF_SPECULAR) {
        glVertexAttribPointer(kAttribSpecular, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, s, at(o));
        used[kAttribSpecular] = true;
        o += 4;
    }
    // At most 8 texture coordinate sets are read.
    const DWORD sets = std::min<DWORD>((fvf & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT, 8);
    for (DWORD i = 0; i < sets; ++i) {
        static const int kSizes[4] = {2, 3, 4, 1};
        // Each set's size comes from two FVF bits starting at bit 16: codes 0, 1, 2 and 3 mean 2,
        // 3, 4 and 1 floats. For example, XYZ, NORMAL, DIFFUSE and one 2D set put the normal at
        // 12, the colour at 24 and the coordinates at 28, for 36 bytes in all.
        const int n = kSizes[(fvf >> (16 + i * 2)) & 3];
        glVertexAttribPointer(kAttribTexCoord0 + i, n, GL_FLOAT, GL_FALSE, s, at(o));
        used[kAttribTexCoord0 + i] = true;
        o += UINT(n) * 4;
    }
    // All 12 attribute slots are set each time, so a slot left enabled by an earlier format is
    // turned off. Disabled slots take constant values: white for diffuse, zero for specular (alpha
    // included) and (0,0,0,1) for the rest.
    for (unsigned a = 0; a < 12; ++a) {
        if (used[a]) {
            glEnableVertexAttribArray(a);
        } else {
            glDisableVertexAttribArray(a);
            // A vertex without a colour is white; one without specular is black.
            if (a == kAttribDiffuse)
                glVertexAttrib4f(a, 1.0f, 1.0f, 1.0f, 1.0f);
            else
                glVertexAttrib4f(a, 0.0f, 0.0f, 0.0f, a == kAttribSpecular ? 0.0f : 1.0f);
        }
    }
}

bool CDevice::PrepareDraw(DWORD fvf, unsigned vertexBuffer, UINT offset, UINT stride)
{
    // The order is targets, viewport, output state, textures, program, then the vertex layout.
    BindTargets();
    if (m_gl->viewportDirty) {
        // For example, a viewport at Y 100 with height 50 covers GL rows 100 to 149, which are
        // rows 100 to 149 counted from the top of the stored picture.
        const D3DVIEWPORT9& v = m_state.viewport;
        // Rows are stored top first, so the viewport's top is GL's row Y.
        glViewport(GLint(v.X), GLint(v.Y), GLsizei(v.Width), GLsizei(v.Height));
        // MinZ and MaxZ map straight onto GL's depth range.
        glDepthRange(v.MinZ, v.MaxZ);
        m_gl->viewportDirty = false;
    }
    if (m_gl->outputDirty) {
        ApplyOutputState();
        m_gl->outputDirty = false;
    }
    // Textures are applied on every draw, whether or not anything changed.
    ApplyTextures();
    // When no program can be bound, the vertex layout stays as it was.
    if (!BindProgram()) return false;
    SetLayout(fvf, vertexBuffer, offset, stride);
    return true;
}

// Copies bytes into a streaming buffer; returns the offset they landed at.
static UINT Stream(GLenum target, GLuint name, UINT* size, UINT* offset, const void* data, UINT bytes)
{
    constexpr UINT kMinSize = 1u << 20;
    // The write position is rounded up to 16 bytes, so an offset of 37 starts the copy at 48.
    UINT at = (*offset + 15) & ~15u;
    glBindBuffer(target, name);
    // Data larger than the whole buffer grows it to twice the data, at least 1 MiB, and the copy
    // starts at 0.
    if (bytes > *size) {
        *size = std::max(kMinSize, bytes * 2);
        glBufferData(target, *size, nullptr, GL_STREAM_DRAW);
        at = 0;
    } else if (at + bytes > *size) {
        glBufferData(target, *size, nullptr, GL_STREAM_DRAW); // fresh storage, no wait
        at = 0;
    }
    glBufferSubData(target, at, bytes, data);
    *offset = at + bytes;
    return at;
}

HRESULT CDevice::DrawPrimitive(D3DPRIMITIVETYPE type, UINT startVertex, UINT primitiveCount)
{
    const GLenum mode = PrimitiveMode(type);
    if (!mode || primitiveCount > kMaxPrimitives) return D3DERR_INVALIDCALL;
    // A draw of zero primitives succeeds without touching GL, once the type and count checks pass.
    if (primitiveCount == 0) return D3D_OK;
    CVertexBuffer* vb = m_stream.Get();
    const UINT vertexSize = FvfVertexSize(m_state.fvf);
    // The FVF must give a vertex size, and the stride must hold at least one vertex of that size.
    if (!vb || !vertexSize || m_streamStride < vertexSize) return D3DERR_INVALIDCALL;
    // GL draws nothing from a buffer that is mapped for writing.
    if (vb->m_mapped) return D3DERR_INVALIDCALL;
    const UINT count = VertexCount(type, primitiveCount);
    // This is the end of the last vertex read, computed in 64 bits so it cannot wrap. With offset
    // 0, start 10, 2 triangles (6 vertices), stride 32 and size 28: (10 + 5) * 32 + 28 = 508, so
    // the buffer needs at least 508 bytes.
    const std::uint64_t end = std::uint64_t(m_streamOffset) +
                              (std::uint64_t(startVertex) + count - 1) * m_streamStride + vertexSize;
    if (end > vb->Size()) return D3DERR_INVALIDCALL;
    MakeCurrent();
    if (!PrepareDraw(m_state.fvf, vb->m_name, m_streamOffset, m_streamStride))
        return D3DERR_DRIVERINTERNALERROR;
    // startVertex becomes GL's first vertex; the stream offset is already in the attribute
    // pointers.
    glDrawArrays(mode, GLint(startVertex), GLsizei(count));
    return D3D_OK;
}

HRESULT CDevice::DrawIndexedPrimitive(D3DPRIMITIVETYPE type, INT baseVertex, UINT minIndex, UINT numVertices,
                                      UINT startIndex, UINT primitiveCount)
{
    (void)minIndex;
    (void)numVertices;
    const GLenum mode = PrimitiveMode(type);
    if (!mode || primitiveCount > kMaxPrimitives) return D3DERR_INVALIDCALL;
    if (primitiveCount == 0) return D3D_OK;
    CVertexBuffer* vb = m_stream.Get();
    CIndexBuffer* ib = m_indices.Get();
    const UINT vertexSize = FvfVertexSize(m_state.fvf);
    // The buffer size must reach the stream offset, so the subtractions below cannot wrap.
    if (!vb || !ib || !vertexSize || m_streamStride < vertexSize || vb->Size() < m_streamOffset ||
        vb->m_mapped)
        return D3DERR_INVALIDCALL;
    const UINT indexSize = ib->Format() == D3DFMT_INDEX32 ? 4 : 2;
    const UINT count = VertexCount(type, primitiveCount);
    // Every index this draw reads must lie inside the index buffer, checked in 64 bits.
    if ((std::uint64_t(startIndex) + count) * indexSize > ib->Size()) return D3DERR_INVALIDCALL;
    // Every vertex the indices reach must lie inside the vertex buffer: a
    // broken mesh is refused instead of reading past the buffer.
    const std::int64_t available =
        vb->Size() - m_streamOffset < vertexSize
            ? 0
            : std::int64_t((vb->Size() - m_streamOffset - vertexSize) / m_streamStride) + 1;
    // available counts the whole vertices after the stream offset: size 1000, offset 40, vertex
    // size 28 and stride 32 give (1000 - 40 - 28) / 32 + 1 = 30. The fast path uses the largest
    // index in the whole buffer: if baseVertex plus that index stays below available, every index
    // passes unread. A negative base vertex or an unknown maximum always scans.
    const bool fast = baseVertex >= 0 && ib->m_maxIndexKnown &&
                      std::int64_t(baseVertex) + std::int64_t(ib->m_maxIndex) < available;
    if (!fast) {
        // Scans the indices this draw reads from the buffer's CPU copy; memcpy allows unaligned
        // positions.
        const BYTE* p = ib->m_shadow.data() + std::size_t(startIndex) * indexSize;
        for (UINT i = 0; i < count; ++i) {
            std::uint32_t v = 0;
            if (indexSize == 2) {
                std::uint16_t s;
                std::memcpy(&s, p + i * 2, 2);
                v = s;
            } else {
                std::memcpy(&v, p + i * 4, 4);
            }
            const std::int64_t vertex = std::int64_t(baseVertex) + v;
            // One index out of range refuses the whole draw.
            if (vertex < 0 || vertex >= available) return D3DERR_INVALIDCALL;
        }
    }
    MakeCurrent();
    if (!PrepareDraw(m_state.fvf, vb->m_name, m_streamOffset, m_streamStride))
        return D3DERR_DRIVERINTERNALERROR;
    // The element buffer binding is cached because it lives in the vertex array and persists
    // between draws.
    if (m_gl->boundElements != ib->m_name) {
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, ib->m_name);
        m_gl->boundElements = ib->m_name;
    }
    // With an element buffer bound, the pointer argument is a byte offset into it.
    const void* first = reinterpret_cast<const void*>(std::uintptr_t(startIndex) * indexSize);
    const GLenum indexType = indexSize == 2 ? GL_UNSIGNED_SHORT : GL_UNSIGNED_INT;
    // The base-vertex variant is used only for a non-zero base.
    if (baseVertex)
        glDrawElementsBaseVertex(mode, GLsizei(count), indexType, first, baseVertex);
    else
        glDrawElements(mode, GLsizei(count), indexType, first);
    return D3D_OK;
}

HRESULT CDevice::DrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT primitiveCount, const void* vertices,
                                 UINT stride)
{
    const GLenum mode = PrimitiveMode(type);
    const UINT vertexSize = FvfVertexSize(m_state.fvf);
    if (!mode || primitiveCount > kMaxPrimitives || !vertices || !vertexSize || stride < vertexSize)
        return D3DERR_INVALIDCALL;
    // The stream source is given up, drawn or not.
    m_stream.Reset(nullptr);
    // Once the arguments pass, the stream binding is dropped whether or not anything is then
    // drawn.
    m_streamOffset = m_streamStride = 0;
    if (primitiveCount == 0) return D3D_OK;
    const UINT count = VertexCount(type, primitiveCount);
    // Caps the copy at 0x40000000 bytes, which keeps count * stride, and the doubled size in
    // Stream, within a UINT.
    if (std::uint64_t(count) * stride > 0x40000000u) return D3DERR_INVALIDCALL;
    MakeCurrent();
    // The vertices go into the device's streaming buffer. The draw then starts at vertex 0,
    // because the landing offset is carried by the attribute pointers.
    const UINT at = Stream(GL_ARRAY_BUFFER, m_gl->streamVbo, &m_gl->streamVboSize, &m_gl->streamVboOffset,
                           vertices, count * stride);
    m_gl->layoutFvf = 0xFFFFFFFF; // the buffer was rebound for the copy
    if (!PrepareDraw(m_state.fvf, m_gl->streamVbo, at, stride)) return D3DERR_DRIVERINTERNALERROR;
    glDrawArrays(mode, 0, GLsizei(count));
    return D3D_OK;
}

HRESULT CDevice::DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE type, UINT minIndex, UINT numVertices,
                                        UINT primitiveCount, const void* indices, D3DFORMAT indexFormat,
                                        const void* vertices, UINT stride)
{
    const GLenum mode = PrimitiveMode(type);
    const UINT vertexSize = FvfVertexSize(m_state.fvf);
    if (!mode || primitiveCount > kMaxPrimitives || !indices || !vertices || !vertexSize ||
        stride < vertexSize || (indexFormat != D3DFMT_INDEX16 && indexFormat != D3DFMT_INDEX32))
        return D3DERR_INVALIDCALL;
    m_stream.Reset(nullptr);
    m_streamOffset = m_streamStride = 0;
    // The index buffer binding is dropped along with the stream, before any count checks.
    m_indices.Reset(nullptr);
    if (primitiveCount == 0) return D3D_OK;
    const UINT count = VertexCount(type, primitiveCount);
    const UINT indexSize = indexFormat == D3DFMT_INDEX16 ? 2 : 4;
    // Vertices from index 0 up to minIndex + numVertices are copied, including those below
    // minIndex. With minIndex 4, numVertices 10 and stride 24, 14 * 24 = 336 bytes are copied, and
    // any index of 14 or more refuses the draw.
    const std::uint64_t vertexCount = std::uint64_t(minIndex) + numVertices;
    if (vertexCount == 0 || vertexCount * stride > 0x40000000u) return D3DERR_INVALIDCALL;
    // Only the vertices up to minIndex + numVertices are copied; an index
    // beyond them would read past the caller's array.
    const BYTE* p = static_cast<const BYTE*>(indices);
    for (UINT i = 0; i < count; ++i) {
        std::uint32_t v = 0;
        if (indexSize == 2) {
            std::uint16_t s;
            std::memcpy(&s, p + i * 2, 2);
            v = s;
        } else {
            std::memcpy(&v, p + i * 4, 4);
        }
        if (v >= vertexCount) return D3DERR_INVALIDCALL;
    }
    MakeCurrent();
    const UINT at = Stream(GL_ARRAY_BUFFER, m_gl->streamVbo, &m_gl->streamVboSize, &m_gl->streamVboOffset,
                           vertices, UINT(vertexCount * stride));
    m_gl->layoutFvf = 0xFFFFFFFF;
    if (!PrepareDraw(m_state.fvf, m_gl->streamVbo, at, stride)) return D3DERR_DRIVERINTERNALERROR;
    // Bound and recorded before the copy, so the cached binding matches the vertex array. The next
    // DrawIndexedPrimitive then sees a different name and binds its own buffer.
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, m_gl->streamIbo);
    m_gl->boundElements = m_gl->streamIbo;
    const UINT indexAt = Stream(GL_ELEMENT_ARRAY_BUFFER, m_gl->streamIbo, &m_gl->streamIboSize,
                                &m_gl->streamIboOffset, indices, count * indexSize);
    // Draws from the offset where the copied indices landed.
    glDrawElements(mode, GLsizei(count), indexSize == 2 ? GL_UNSIGNED_SHORT : GL_UNSIGNED_INT,
                   reinterpret_cast<const void*>(std::uintptr_t(indexAt)));
    return D3D_OK;
}

} // namespace plat
