// The video renderer filter that draws the video player's frames into its
// texture: it takes only 24-bit RGB frames and converts them to the texture's
// 32-bit or 16-bit format. With "critical" on, frames are copied on the
// streaming thread at once; with it off, the filter keeps the latest frame
// and the game thread copies it.
#pragma once

#include "Platform/D3D9/Device.h"
#include "Platform/Video/VideoRenderer.h"

// What the filter shares with its player: the texture (one reference, or
// null), its pixel format and the section copies run under.
struct SPVideoTexture {
    plat::CTexture* texture = nullptr;
    plat::D3DFORMAT format = plat::D3DFMT_UNKNOWN;
    plat::video::CRITICAL_SECTION critical;
};

class CPTextureRenderer : public plat::video::CBaseVideoRenderer {
public:
    explicit CPTextureRenderer(SPVideoTexture* player, HRESULT* result = nullptr);
    ~CPTextureRenderer() override;
    CPTextureRenderer(const CPTextureRenderer&) = delete;
    CPTextureRenderer& operator=(const CPTextureRenderer&) = delete;

    void SetDevice(plat::CDevice* device) { m_device = device; }

    // S_OK for 24-bit RGB video in a VIDEOINFOHEADER; E_POINTER without a
    // type, E_INVALIDARG for another format block, E_FAIL otherwise.
    HRESULT CheckMediaType(const plat::video::AM_MEDIA_TYPE* type) override;
    // Makes the player's texture for the frame size: the frame's own size, or
    // the powers of two around it when the device asks for them.
    // VFW_E_TYPE_NOT_ACCEPTED for a size the device cannot hold.
    HRESULT SetMediaType(const plat::video::AM_MEDIA_TYPE* type) override;
    HRESULT DoRenderSample(plat::video::CMediaSample* sample) override;

    // The frame into the texture's top-left corner, row for row; only the
    // rows the sample holds. E_UNEXPECTED before the texture exists.
    virtual HRESULT CopySampleToTexture(plat::video::CMediaSample* sample);
    // The kept frame, on the game thread; S_OK when none is kept.
    HRESULT CopyKeptSample();

    int GetFrameWidth() const { return m_width; }
    int GetFrameHeight() const { return m_height; }
    int GetSourcePitch() const { return m_pitch; }

private:
    void ReleaseTexture();

    int m_discard = 0;
    int m_width = 0;
    int m_height = 0;
    int m_pitch = 0;
    plat::CDevice* m_device = nullptr;
    plat::video::CMediaSample* m_keptSample = nullptr;
    SPVideoTexture* m_player;
};
