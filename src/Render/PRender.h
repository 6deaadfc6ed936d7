// The renderer: the task that owns the Direct3D object and the device,
// creates the device from the configuration, draws the loading screen while
// the game starts, draws one frame per main-loop pass and gets the device
// back after the window was minimised or deactivated. It runs last in every
// pass (priority 10000, which the application sets).
#pragma once

#include "Core/PTask.h"
#include "Core/SmartPtr.h"
#include "Platform/D3D9/D3D9Types.h"
#include "Platform/D3DX/D3DXMath.h"
#include "Render/PBaseCamera.h"
#include "Render/PBloom.h"
#include "Render/PLightQueue.h"
#include "Render/PMaterial.h"
#include "Render/PRenderBlock.h"
#include "Render/PStaticBufferTable.h"
#include "Render/RenderLevel.h"
#include "Render/Vertex.h"

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <unordered_map>
#include <vector>

namespace plat {
class CDirect3D;
class CDevice;
class CTexture;
class CVertexBuffer;
class CIndexBuffer;
class CEffect;
} // namespace plat

class CPBaseCamera;
class CPEffect;
class CPMaterial;
class CPRenderBlock;
class CPTextureBlock;
class IPSkyscape;
class IPRenderable;
struct SPBatchRange;

// One material of a layer: one entry per (effect, texture block).
struct SPLayerMaterial {
    std::int32_t frameStamp = 0;
    std::int32_t count = 0;
    SmartPtr<CPTextureBlock> textureBlock;
    SmartPtr<CPMaterial> material;
};

struct SPLayerEffect {
    std::int32_t frameStamp = 0;
    std::int32_t useCount = 0;
    SmartPtr<CPEffect> effect;
    std::unordered_map<CPTextureBlock*, SPLayerMaterial> materials;
};

struct SPRenderLayer {
    std::int32_t useCount = 0;
    std::int32_t id = 0;
    SmartPtr<CPBaseCamera> camera;
    bool hasWorld = false;
    D3DXMATRIX world;
    std::unordered_map<CPEffect*, SPLayerEffect> effects;
};

struct SPVideoMode {
    UINT height;
    UINT width;
    plat::D3DFORMAT format;
    bool operator==(const SPVideoMode&) const = default;
};

class CPRender : public IPTask {
public:
    static constexpr int kDefaultFadeMaximum = 256;

    CPRender();
    ~CPRender() override;

    std::uint32_t GetSize() override { return sizeof(*this); }
    const char* GetClassName() override { return "CPRender"; }
    std::int32_t GetKind() override { return 3; }

    bool Start() override;
    void Update() override;
    void Stop() override;

    HRESULT CreateDevice();
    void ListVideoModes();
    void InitDeviceStates();
    void SetTextureFilters();
    // One loading-screen frame, drawn and presented; the device states it
    // sets for it are put back afterwards.
    void DrawLoadingScreen(int percent);
    void ResetDevice();
    void LoadSkyscape(int number);
    SmartPtr<CPMaterial> GetShadowMaterial() const { return m_shadowMaterial; }
    void EvictManagedResources();

    // Named geometry in buffer pairs of its own; see CPStaticBufferTable.
    SmartPtr<SPStaticBuffer> GetStaticBuffer(const std::string& name, const SPVertex* vertices,
                                             const SPIndex* indices, int vertexCount, int indexCount)
    {
        return m_staticBuffers.GetStaticBuffer(name, vertices, indices, vertexCount, indexCount);
    }
    void ReleaseStaticBuffers() { m_staticBuffers.ReleaseStaticBuffers(); }

    // The frame's inputs.
    void RegisterMaterial(CPMaterial* material);
    void SetLayerCamera(int layerId, const SmartPtr<CPBaseCamera>& camera);
    void SetLayerWorldMatrix(const D3DXMATRIX& matrix, int layerId);
    void SetFade(float level);
    void AddLine(plat::D3DCOLOR color, const D3DXVECTOR3& from, const D3DXVECTOR3& to);
    void SetAmbientColor(plat::D3DCOLOR color, float r, float g, float b);
    void SetFogColor(plat::D3DCOLOR color);
    bool AddLight(const plat::D3DLIGHT9& light) { return m_lightQueue.Add(light); }
    void ApplyLights();
    D3DXVECTOR3 ProjectToScreen(const D3DXVECTOR3& point) const;
    void DrawLines();

    float GetLightCoefficient() const { return m_fLightCoefficient; }
    void SetLightCoefficient(float k) { m_fLightCoefficient = k; }
    // Kept for the scripts that set it; no pass reads it.
    float GetRadialBlur() const { return m_fRadialBlur; }
    void SetRadialBlur(float value) { m_fRadialBlur = value; }

    plat::CDevice* GetDevice() const { return m_pDevice; }
    CPRenderBlock* GetMainRenderBlock() const { return m_mainBlock.Get(); }
    // The block for objects added once and kept: the level fills it, the
    // frame never submits it. Null while the renderer is not started.
    SmartPtr<CPRenderBlock> GetStaticBlock() const { return m_staticBlock; }
    CPStaticBufferTable& GetStaticBufferTable() { return m_staticBuffers; }

    // Motion-blur values that the game's script functions set and read; the
    // blur pass itself follows the "blur" setting and the player's speed.
    // An amount of 0 switches the blur off, any other amount on.
    void SetMotionBlur(float amount);
    void SetMotionBlurByte(std::uint8_t value) { m_nMotionBlurByte = value; }
    bool IsMotionBlurOn() const { return m_bMotionBlur; }
    float GetMotionBlurAmount() const { return m_fMotionBlurAmount; }
    std::uint8_t GetMotionBlurByte() const { return m_nMotionBlurByte; }

    // Objects the level tree handed over; nothing resets it.
    void AddDrawnObjects(std::int32_t count) { m_nDrawnObjects += count; }
    std::int32_t GetDrawnObjectCount() const { return m_nDrawnObjects; }
    CPLightQueue& GetLightQueue() { return m_lightQueue; }
    CPBloom& GetBloom() { return m_bloom; }
    IPSkyscape* GetSkyscape() const { return m_sky.get(); }
    const plat::D3DPRESENT_PARAMETERS& GetPresentParameters() const { return m_params; }
    const std::vector<SPVideoMode>& GetVideoModes() const { return m_videoModes; }
    bool IsMultisampling() const { return m_bMultisampling; }
    int GetDisplayWidth() const { return m_nDisplayWidth; }
    int GetDisplayHeight() const { return m_nDisplayHeight; }
    // The display's width-to-height ratio over the configured one's, set
    // when the device is created: 1 in a window.
    float GetPixelAspect() const { return m_fAspectFactor; }
    int GetMaxAnisotropy() const { return m_nMaxAnisotropy; }
    float GetFadeValue() const { return m_fFadeValue; }
    const std::map<int, SPRenderLayer>& GetLayers() const { return m_layers; }
    std::size_t GetQueuedLineVertexCount() const { return m_lines.size(); }
    const std::vector<SPVertex>& GetQueuedLines() const { return m_lines; }
    // The logo textures of the loading screen, once loaded.
    plat::CTexture* GetLogo(bool red) const { return red ? m_pRedLogo : m_pLogo; }

private:
    void SetTransform(plat::D3DTRANSFORMSTATETYPE type, const D3DXMATRIX& matrix);
    // At a frame's end: lines this frame did not draw wait for a later one,
    // those of the last two frames only (a queue that is never drawn, as in
    // the menus, does not grow).
    void AgeLines();
    plat::CTexture* LoadLogo(const char* path);
    void TakeMainCamera(D3DXMATRIX& view, D3DXMATRIX& projection, D3DXMATRIX& viewInverse,
                        D3DXVECTOR4& cameraPosition);
    void SetSharedEffectParameters(const D3DXMATRIX& viewInverse, const D3DXVECTOR4& cameraPosition);
    void DrawSky();
    void DrawLayers(const D3DXMATRIX& viewProjection, const D3DXMATRIX& view);
    void DrawScreenPass(bool bloom);
    void DrawLayer(SPRenderLayer& layer, const D3DXMATRIX& viewProjection, const D3DXMATRIX& view);
    // What every draw of one effect in one layer shares.
    struct LayerPass {
        plat::CEffect* fx;
        UINT passes;
        const SPRenderLayer& layer;
        const D3DXMATRIX& viewProjection;
        const D3DXMATRIX& view;
        const D3DXMATRIX& identity;
    };
    void DrawBatchRange(const LayerPass& pass, const SPBatchRange& range);
    void DrawSingleObjects(const LayerPass& pass, const std::vector<SmartPtr<IPRenderable>>& objects);
    void BindBuffers(plat::CVertexBuffer* vertices, plat::CIndexBuffer* indices);
    void DrawFade();
    void ClearSubmittedDrawLists();

    plat::CDirect3D* m_pD3D = nullptr;
    plat::CDevice* m_pDevice = nullptr;
    plat::D3DPRESENT_PARAMETERS m_params{};
    plat::D3DFORMAT m_format16 = plat::D3DFMT_UNKNOWN;
    plat::D3DFORMAT m_format32 = plat::D3DFMT_A8R8G8B8;
    bool m_bMultisampling = false;
    DWORD m_nQualityLevels = 0;
    DWORD m_nVertexProcessing;
    std::vector<SPVideoMode> m_videoModes;
    int m_nMaxAnisotropy = 1;
    int m_nDisplayWidth = 0;
    int m_nDisplayHeight = 0;
    float m_fAspectFactor = 1.0f;
    plat::CTexture* m_pLogo = nullptr;
    plat::CTexture* m_pRedLogo = nullptr;
    SmartPtr<CPRenderBlock> m_mainBlock;
    SmartPtr<CPRenderBlock> m_staticBlock;
    CPStaticBufferTable m_staticBuffers;
    bool m_bMotionBlur = false;
    float m_fMotionBlurAmount = 0.0f;
    std::uint8_t m_nMotionBlurByte = 255;
    std::int32_t m_nDrawnObjects = 0;
    SmartPtr<CPMaterial> m_shadowMaterial;
    std::unique_ptr<IPSkyscape> m_sky;
    CPBloom m_bloom;

    // The frame's state.
    std::map<int, SPRenderLayer> m_layers;
    CPLightQueue m_lightQueue;
    plat::D3DLIGHT9 m_shaderLight{};
    plat::D3DCOLOR m_ambientColor = 0;
    float m_ambient[4] = {0, 0, 0, 1};
    plat::D3DCOLOR m_fogColor = 0;
    float m_fLightCoefficient = 1.0f;
    float m_fRadialBlur = 0.0f;
    float m_fFadeValue = float(kDefaultFadeMaximum);
    int m_nFadeMaximum = kDefaultFadeMaximum;
    std::vector<SPVertex> m_lines;
    // How many vertices each frame that did not draw them left in the line
    // queue, oldest first.
    std::deque<std::size_t> m_lineFrames;
    bool m_bLinesPending = false;
    D3DXMATRIX m_mDirectionViewProjection;
    plat::CVertexBuffer* m_pBoundVertexBuffer = nullptr;
    plat::CIndexBuffer* m_pBoundIndexBuffer = nullptr;
    bool m_bRestoreWorld = false;
};

// The renderer, null while there is none.
CPRender* GetRender();
// The renderer's pixel aspect factor; 1 while there is no renderer.
float GetPixelAspectFactor();

// The device for the sky and cloud code: set by Start, cleared by Stop.
extern plat::CDevice* SharedDevice;
// The camera orientation and its inverse, published by every frame that has
// a main camera.
extern D3DXMATRIX CameraOrientation;
extern D3DXMATRIX CameraOrientationInverse;

// The sky's fog colour: components 0..255, each truncated to its low 8 bits.
void SetFogColor(float r, float g, float b);

// Which frame of a frame animation is shown t seconds after it started: -1
// when the animation cannot be shown (no frames, or a length or frame
// duration that is not positive).
int SelectAnimationFrame(double elapsed, float length, float frameDuration, int frameCount);
