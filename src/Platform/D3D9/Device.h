// The graphics device over OpenGL 3.3 core: resources, states, targets and
// draws with the behaviour of a Direct3D 9 device, which is what the renderer
// was written against.
//
// Every target, the back buffer included, is stored upside down (row 0 is the
// top of the picture, as Direct3D samples it); Present makes the one flip
// when it scales the back buffer into the window. Draws without an external
// program run on generated fixed-function programs.
#pragma once

#include "Platform/D3D9/D3D9Types.h"
#include "Platform/D3D9/DeviceState.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace plat {

class CDevice;
class CSurface;
struct FixedFunctionKey;
class FixedFunctionProgram;

// The one shader stage of an effect pass that draws with the fixed-function
// pipeline on its other side. The device generates that side from its state
// at each draw, as Direct3D does, so a vertex format or a state set after
// the pass began is what the draw uses.
class IShaderOverFixedFunction {
public:
    // True when the shader is a pixel shader (the device generates the
    // vertex side, keyed by BuildFixedFunctionVertexKey); false for a vertex
    // shader (the pixel side, keyed by BuildFixedFunctionKey).
    virtual bool OverFixedFunctionVertices() const = 0;
    // The linked program joining the shader to the generated side for the
    // key, with the shader's own uniforms current. Asked only when the key
    // changed since the last draw; null when the program cannot be built.
    virtual FixedFunctionProgram* ProgramFor(const FixedFunctionKey& key) = 0;

protected:
    ~IShaderOverFixedFunction() = default;
};

// Intrusive reference counting, as the renderer expects of device objects:
// creation gives one reference, Release drops one and frees at zero.
class CDeviceObject {
public:
    CDeviceObject(const CDeviceObject&) = delete;
    CDeviceObject& operator=(const CDeviceObject&) = delete;

    virtual UINT AddRef();
    virtual UINT Release();
    D3DPOOL Pool() const { return m_pool; }

protected:
    CDeviceObject(CDevice* device, D3DPOOL pool);
    virtual ~CDeviceObject();
    // Frees the GL objects; called with the context current, at the latest
    // when the device goes away before the object.
    virtual void FreeGl() {}
    friend class CDevice;

    CDevice* m_device;
    D3DPOOL m_pool;
    UINT m_refs = 1;
    // Default-pool objects the game holds keep Reset from succeeding; the
    // device's own surfaces do not.
    bool m_holdsReset;
};

// A reference the device itself holds on a bound object.
template <class T> class DeviceRef {
public:
    DeviceRef() = default;
    ~DeviceRef() { Reset(nullptr); }
    DeviceRef(const DeviceRef&) = delete;
    DeviceRef& operator=(const DeviceRef&) = delete;
    void Reset(T* p)
    {
        if (p) p->AddRef();
        T* old = m_p;
        m_p = p;
        if (old) old->Release();
    }
    T* Get() const { return m_p; }

private:
    T* m_p = nullptr;
};

class CBuffer : public CDeviceObject {
public:
    // Offset and size in bytes; a size of 0 means "to the end".
    HRESULT Lock(UINT offset, UINT size, void** data, DWORD flags);
    HRESULT Unlock();
    UINT Size() const { return m_size; }
    DWORD Usage() const { return m_usage; }

protected:
    CBuffer(CDevice* device, UINT size, DWORD usage, D3DPOOL pool, unsigned target);
    ~CBuffer() override;
    HRESULT CreateGl();
    void FreeGl() override;
    // Dynamic write-only vertex buffers in the default pool are written
    // straight into GL's storage when locked for writing.
    bool MapsOnLock() const;
    BYTE* Shadow();

    friend class CDevice;
    unsigned m_target;
    unsigned m_name = 0;
    DWORD m_usage;
    UINT m_size;
    // CPU copy of the contents; buffers that map on lock make it only when a
    // lock cannot map.
    std::vector<BYTE> m_shadow;
    BYTE* m_mapped = nullptr; // GL storage while a lock maps it
    bool m_locked = false;
    bool m_discard = false;
    UINT m_lockOffset = 0;
    UINT m_lockSize = 0;
    // Index buffers: the largest index the buffer holds.
    bool m_maxIndexKnown = false;
    UINT m_maxIndex = 0;
};

class CVertexBuffer : public CBuffer {
public:
    HRESULT GetDesc(D3DVERTEXBUFFER_DESC* desc) const;

private:
    friend class CDevice;
    CVertexBuffer(CDevice* device, UINT size, DWORD usage, DWORD fvf, D3DPOOL pool);
    DWORD m_fvf;
};

class CIndexBuffer : public CBuffer {
public:
    HRESULT GetDesc(D3DINDEXBUFFER_DESC* desc) const;
    D3DFORMAT Format() const { return m_format; }

private:
    friend class CDevice;
    CIndexBuffer(CDevice* device, UINT size, DWORD usage, D3DFORMAT format, D3DPOOL pool);
    D3DFORMAT m_format;
};

// What textures and cube textures share: GL name, format, levels, LOD.
class CBaseTexture : public CDeviceObject {
public:
    virtual TextureKind Kind() const = 0;
    DWORD GetLevelCount() const { return m_levels; }
    // Drops the top levels when sampling; returns the previous LOD. Only
    // managed textures have one (0 for the others).
    DWORD SetLOD(DWORD lod);
    DWORD GetLOD() const { return m_lod; }
    D3DFORMAT Format() const { return m_format; }
    DWORD Usage() const { return m_usage; }

protected:
    CBaseTexture(CDevice* device, UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format,
                 D3DPOOL pool);
    ~CBaseTexture() override;

    friend class CDevice;
    friend class CSurface;
    UINT LevelWidth(UINT level) const;
    UINT LevelHeight(UINT level) const;
    HRESULT LockLevel(UINT face, UINT level, D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags);
    HRESULT UnlockLevel(UINT face, UINT level);
    unsigned GlTarget() const;
    unsigned FaceTarget(UINT face) const;
    UINT FaceCount() const { return Kind() == TextureKind::Cube ? 6 : 1; }
    HRESULT CreateGl();
    void FreeGl() override;
    // Sends the levels written under locks to GL (on the GL thread).
    void Upload();
    bool Lockable() const;
    bool IsRenderTarget() const { return (m_usage & D3DUSAGE_RENDERTARGET) != 0; }

    unsigned m_name = 0;
    UINT m_width;
    UINT m_height;
    UINT m_levels;
    DWORD m_usage;
    D3DFORMAT m_format;
    DWORD m_lod = 0;
    // Without S3TC in the driver, DXT levels are kept as blocks for locks and
    // decoded into 32-bit texels when uploaded.
    bool m_decode = false;
    // CPU copies of the levels, kept for locks: [face * levels + level].
    std::vector<std::vector<BYTE>> m_shadow;
    std::vector<char> m_levelLocked;
    std::vector<char> m_levelDirty;
    bool m_anyDirty = false;
    // Locks may come from a decoder thread; uploads happen on the GL thread.
    std::mutex m_mutex;
    std::vector<std::unique_ptr<CSurface>> m_surfaces;
};

class CTexture : public CBaseTexture {
public:
    TextureKind Kind() const override { return TextureKind::Tex2D; }
    HRESULT GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) const;
    HRESULT GetSurfaceLevel(UINT level, CSurface** surface);
    HRESULT LockRect(UINT level, D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags);
    HRESULT UnlockRect(UINT level);

private:
    friend class CDevice;
    using CBaseTexture::CBaseTexture;
};

class CCubeTexture : public CBaseTexture {
public:
    TextureKind Kind() const override { return TextureKind::Cube; }
    HRESULT GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) const;
    HRESULT GetCubeMapSurface(D3DCUBEMAP_FACES face, UINT level, CSurface** surface);
    HRESULT LockRect(D3DCUBEMAP_FACES face, UINT level, D3DLOCKED_RECT* locked, const RECT* rect,
                     DWORD flags);
    HRESULT UnlockRect(D3DCUBEMAP_FACES face, UINT level);

private:
    friend class CDevice;
    using CBaseTexture::CBaseTexture;
};

// A level of a texture, or a surface of the device (back buffer, depth
// buffer). A texture's surfaces share the texture's reference count.
class CSurface : public CDeviceObject {
public:
    UINT AddRef() override;
    UINT Release() override;
    HRESULT GetDesc(D3DSURFACE_DESC* desc) const;
    // The texture the surface belongs to (null for device surfaces). Adds no
    // reference.
    CBaseTexture* Container() const { return m_container; }

private:
    friend class CDevice;
    friend class CBaseTexture;
    friend class CTexture;
    friend class CCubeTexture;
    friend struct std::default_delete<CSurface>;
    CSurface(CDevice* device, D3DPOOL pool);
    ~CSurface() override;
    void FreeGl() override;

    CBaseTexture* m_container = nullptr;
    UINT m_face = 0;
    UINT m_level = 0;
    D3DSURFACE_DESC m_desc{};
    unsigned m_renderbuffer = 0; // device surfaces
    int m_samples = 0;
    bool m_depth = false;
};

class CDevice {
public:
    CDevice(const CDevice&) = delete;
    CDevice& operator=(const CDevice&) = delete;

    // Used by CDirect3D::CreateDevice.
    static HRESULT Create(WindowHandle focusWindow, const D3DPRESENT_PARAMETERS& params, CDevice** device);

    UINT AddRef() { return ++m_refs; }
    UINT Release();

    // --- cooperative level and presentation
    HRESULT TestCooperativeLevel();
    // Rebuilds the back buffer when its parameters changed and returns every
    // state, binding and target to the defaults. Fails while default-pool
    // objects or references to the device's surfaces are still held.
    HRESULT Reset(D3DPRESENT_PARAMETERS* params);
    HRESULT Present(const RECT* source, const RECT* dest, WindowHandle overrideWindow, const void* dirty);
    HRESULT BeginScene();
    HRESULT EndScene();
    HRESULT Clear(DWORD count, const RECT* rects, DWORD flags, D3DCOLOR color, float z, DWORD stencil);
    HRESULT EvictManagedResources() { return D3D_OK; }
    HRESULT GetDeviceCaps(D3DCAPS9* caps) const;

    // --- resources
    HRESULT CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool, CVertexBuffer** out);
    HRESULT CreateIndexBuffer(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool, CIndexBuffer** out);
    HRESULT CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                          CTexture** out);
    HRESULT CreateCubeTexture(UINT edge, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                              CCubeTexture** out);

    // --- targets
    HRESULT GetBackBuffer(UINT swapChain, UINT index, CSurface** out);
    HRESULT GetRenderTarget(DWORD index, CSurface** out);
    HRESULT SetRenderTarget(DWORD index, CSurface* surface);
    HRESULT GetDepthStencilSurface(CSurface** out);
    HRESULT SetDepthStencilSurface(CSurface* surface);
    HRESULT StretchRect(CSurface* source, const RECT* sourceRect, CSurface* dest, const RECT* destRect,
                        D3DTEXTUREFILTERTYPE filter);
    HRESULT SetViewport(const D3DVIEWPORT9* viewport);
    HRESULT GetViewport(D3DVIEWPORT9* viewport) const;

    // --- states
    HRESULT SetRenderState(D3DRENDERSTATETYPE state, DWORD value);
    HRESULT GetRenderState(D3DRENDERSTATETYPE state, DWORD* value) const;
    HRESULT SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value);
    HRESULT GetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD* value) const;
    HRESULT SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value);
    HRESULT GetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD* value) const;
    HRESULT SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix);
    HRESULT GetTransform(D3DTRANSFORMSTATETYPE state, D3DMATRIX* matrix) const;
    HRESULT SetLight(DWORD index, const D3DLIGHT9* light);
    HRESULT GetLight(DWORD index, D3DLIGHT9* light) const;
    HRESULT LightEnable(DWORD index, BOOL enable);
    HRESULT GetLightEnable(DWORD index, BOOL* enable) const;
    HRESULT SetMaterial(const D3DMATERIAL9* material);
    HRESULT GetMaterial(D3DMATERIAL9* material) const;
    HRESULT SetTexture(DWORD stage, CBaseTexture* texture);
    HRESULT GetTexture(DWORD stage, CBaseTexture** texture);

    // --- vertex input and draws
    HRESULT SetFVF(DWORD fvf);
    HRESULT GetFVF(DWORD* fvf) const;
    HRESULT SetStreamSource(UINT stream, CVertexBuffer* buffer, UINT offset, UINT stride);
    HRESULT GetStreamSource(UINT stream, CVertexBuffer** buffer, UINT* offset, UINT* stride);
    HRESULT SetIndices(CIndexBuffer* buffer);
    HRESULT GetIndices(CIndexBuffer** buffer);
    HRESULT DrawPrimitive(D3DPRIMITIVETYPE type, UINT startVertex, UINT primitiveCount);
    HRESULT DrawIndexedPrimitive(D3DPRIMITIVETYPE type, INT baseVertex, UINT minIndex, UINT numVertices,
                                 UINT startIndex, UINT primitiveCount);
    HRESULT DrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT primitiveCount, const void* vertices, UINT stride);
    HRESULT DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE type, UINT minIndex, UINT numVertices,
                                   UINT primitiveCount, const void* indices, D3DFORMAT indexFormat,
                                   const void* vertices, UINT stride);

    // --- for the effect framework and the tools
    // The state block the fixed-function programs are built from.
    const DeviceState& State() const { return m_state; }
    // A GL program the caller linked, used by the following draws instead of
    // the fixed-function one (0 goes back to fixed function). Its vertex
    // inputs are at the VertexAttrib locations; the caller sets its uniforms.
    void SetActiveProgram(unsigned program);
    unsigned ActiveProgram() const { return m_externalProgram; }
    // A shader stage drawn over the generated fixed-function one, used by
    // the following draws (null goes back to fixed function). Either this or
    // an active program is in use: setting one drops the other.
    void SetShaderStage(IShaderOverFixedFunction* stage);
    IShaderOverFixedFunction* ShaderStage() const { return m_shaderStage; }
    // The device remembers what it last set in GL to skip repeats. Code that
    // changes GL state behind its back calls this afterwards.
    void ForgetGlState();
    // Makes the device's GL context current on this thread.
    void MakeCurrent();
    // Reads a surface (a render target, the back buffer or a texture level)
    // as D3DCOLOR values, top row first. Multisampled surfaces are resolved.
    HRESULT ReadSurface(CSurface* surface, std::vector<D3DCOLOR>* pixels);
    // Fixed-function programs built so far (to check that state changes cost
    // no compile).
    std::size_t FixedFunctionProgramCount() const;

    const D3DPRESENT_PARAMETERS& PresentParameters() const { return m_params; }
    bool UsesClipControl() const { return m_state.clipZeroToOne; }

    struct Gl;

private:
    friend class CDeviceObject;
    friend class CBuffer;
    friend class CBaseTexture;
    friend class CSurface;
    CDevice();
    ~CDevice();
    template <class T, class Layout>
    HRESULT CreateBufferObject(UINT length, DWORD usage, Layout layout, D3DPOOL pool, T** out);
    template <class T>
    HRESULT CreateTextureObject(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format,
                                D3DPOOL pool, T** out);

    HRESULT Init(WindowHandle window, const D3DPRESENT_PARAMETERS& params);
    HRESULT CreateBackBuffer();
    void ReleaseBackBuffer();
    // Drops the device's references to what it draws from (textures, the
    // vertex stream, the indices), and with ReleaseBindings also to what it
    // draws into (the render target and the depth-stencil surface).
    void ReleaseSourceBindings();
    void ReleaseBindings();
    void ResetStates();
    void SetDefaultViewport();
    void BindTargets();
    bool PrepareDraw(DWORD fvf, unsigned vertexBuffer, UINT offset, UINT stride);
    void FullDirty();
    bool IsLost() const;
    void ApplyOutputState();
    void ApplyTextures();
    bool BindProgram();
    unsigned ResolvedReadFramebuffer(CSurface* surface);
    static void AttachSurface(unsigned target, CSurface* surface);
    void SetLayout(DWORD fvf, unsigned buffer, UINT offset, UINT stride);

    UINT m_refs = 1;
    WindowHandle m_window = nullptr;
    D3DPRESENT_PARAMETERS m_params{};
    DeviceState m_state{};
    bool m_inScene = false;
    bool m_needsReset = false;
    UINT m_defaultPoolObjects = 0;

    DeviceRef<CSurface> m_renderTarget;
    DeviceRef<CSurface> m_depthStencil;
    CSurface* m_backBuffer = nullptr; // owned by the device
    CSurface* m_autoDepth = nullptr;  // owned by the device
    DeviceRef<CBaseTexture> m_textures[kSamplerCount];
    DeviceRef<CVertexBuffer> m_stream;
    UINT m_streamOffset = 0;
    UINT m_streamStride = 0;
    DeviceRef<CIndexBuffer> m_indices;
    unsigned m_externalProgram = 0;
    IShaderOverFixedFunction* m_shaderStage = nullptr;

    std::unique_ptr<Gl> m_gl;
};

} // namespace plat
