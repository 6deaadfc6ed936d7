// The full-screen passes between the 3D scene and the screen interface: a
// motion blur that grows with the player's speed, and a bloom with a noise
// overlay. Both copy the back buffer into render-target textures, run effect
// files over screen-filling quads and blend the result back.
//
// Anything that failed to load or to be created stays null; a pass leaves out
// the steps that would need it and still puts the device state back.
#pragma once

#include "Platform/D3D9/D3D9Types.h"
#include "Platform/Effect/Effect.h"

#include <string>
#include <vector>

namespace plat {
class CDevice;
class CSurface;
class CTexture;
} // namespace plat

class CPBloom {
public:
    static constexpr UINT kSmallWidth = 512;
    static constexpr UINT kSmallHeight = 384;

    CPBloom() = default;
    ~CPBloom();
    CPBloom(const CPBloom&) = delete;
    CPBloom& operator=(const CPBloom&) = delete;

    // E_FAIL for a null device; otherwise S_OK, with whatever could be made.
    HRESULT Create(plat::CDevice* device);
    // Before a device reset: the targets, the saved surfaces, then ReleaseAll.
    void OnLostDevice();
    // The textures and effects loaded from files; forgets the device.
    void ReleaseAll();

    HRESULT MotionBlurPass();
    HRESULT BloomPass();

    // The blur's speed ratio: |velocity| × 0.16 clamped to [0, 1], 0 when
    // there is no level or the level says the blur stands still.
    static float SpeedRatio();

    // For the tests.
    plat::CTexture* GetSmallTarget(int index) const { return m_smallTarget[index].texture; }
    plat::CTexture* GetBlurTarget() const { return m_blurTarget.texture; }
    plat::CTexture* GetSceneCopy() const { return m_sceneCopy.texture; }
    plat::CTexture* GetNoise() const { return m_pNoise; }
    plat::CTexture* GetBlurMask() const { return m_pBlurMask; }
    plat::CEffect* GetBloomEffect(int index) const { return m_bloomEffect[index].effect; }
    plat::CEffect* GetBlurEffect() const { return m_blurEffect.effect; }
    plat::CDevice* GetDevice() const { return m_pDevice; }

private:
    struct Target {
        plat::CTexture* texture = nullptr;
        plat::CSurface* surface = nullptr;
    };
    struct Effect {
        plat::CEffect* effect = nullptr;
        std::vector<plat::D3DXHANDLE> textureParameters;
    };

    plat::CTexture* LoadTexture(const std::string& path);
    plat::CEffect* LoadEffect(const std::string& path);
    void LoadPassEffect(Effect& effect, const std::string& path);
    void CreateTarget(Target& target, UINT width, UINT height, plat::D3DFORMAT format);
    static void ReleaseTarget(Target& target);
    static void ReleaseEffect(Effect& effect);

    void BeginPassState();
    void EndPassState();
    void DrawQuad(bool fullScreen);
    // Runs every pass of the effect over a quad; nothing for a null effect.
    void RunEffect(Effect& effect, plat::CTexture* texture, bool fullScreen);

    plat::CDevice* m_pDevice = nullptr;
    // Two small targets, so that the bloom effects never read the target
    // they draw into.
    Target m_smallTarget[2];
    Target m_blurTarget;
    Target m_sceneCopy;
    plat::CSurface* m_pBackBuffer = nullptr;
    plat::CSurface* m_pDepthSurface = nullptr;
    plat::CTexture* m_pBlurMask = nullptr;
    plat::CTexture* m_pNoise = nullptr;
    Effect m_bloomEffect[3]; // bloom.fx, bloom2.fx, bloom3.fx
    Effect m_blurEffect;
    float m_fScreenWidth = 1024.0f - 0.5f;
    float m_fScreenHeight = 768.0f - 0.5f;
};
