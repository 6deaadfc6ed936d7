// A textured square that always faces the main camera: glows, flares, lamp
// halos, shot sprites. With a positive cone it shows only when seen from
// within that angle of its facing axis, dimmer towards the cone's edge; a
// negative cone is a fixed brightness instead.
#pragma once

#include "Core/SmartPtr.h"
#include "Platform/D3DX/D3DXMath.h"
#include "Render/PRenderable.h"
#include "Render/PVertexEffect.h"

class IPRenderOwner;

class CPSprite : public IPRenderable {
public:
    explicit CPSprite(float size);
    ~CPSprite() override;

    std::uint32_t GetSize() override { return sizeof(*this); }
    const char* GetClassName() override { return "CPSprite"; }

    std::int32_t GetRenderMode() override { return RENDERMODE_DYNAMIC; }
    void SetRenderMode(std::int32_t) override {}
    std::int32_t GetVertexCount() override { return UpdateVisibility() ? 4 : 0; }
    std::int32_t GetIndexCount() override { return UpdateVisibility() ? 6 : 0; }
    void FillBuffers(SPVertex* vertices, SPIndex* indices, SPIndex baseVertex,
                     std::int32_t reserved) override;
    void CopyIndices(SPIndex*, std::int32_t, SPIndex*, SPIndex*) override {}
    SmartPtr<CPMaterial> GetMaterial() override;

    // Decides whether the sprite shows this frame and how bright. A sprite
    // without an owner never shows, nor does a sprite with a positive cone
    // while there is no main camera.
    bool UpdateVisibility();

    void SetOwner(IPRenderOwner* owner) { m_pOwner = owner; }
    IPRenderOwner* GetOwner() const { return m_pOwner; }
    void SetMaterial(const SmartPtr<CPMaterial>& material);
    void SetFacing(const D3DXVECTOR3& axis, float cone)
    {
        m_vFacing = axis;
        m_fCone = cone;
    }
    void SetSecondBrightness(float brightness) { m_fSecondBrightness = brightness; }
    void SetRotation(float radians) { m_fRotation = radians; }
    void SetColour(DWORD colour) { m_colour = colour; }
    void SetTextureRect(float left, float top, float right, float bottom)
    {
        m_fTexLeft = left;
        m_fTexTop = top;
        m_fTexRight = right;
        m_fTexBottom = bottom;
    }

    float GetSpriteSize() const { return m_fSize; }
    float GetRotation() const { return m_fRotation; }
    DWORD GetColour() const { return m_colour; }
    const D3DXVECTOR3& GetFacing() const { return m_vFacing; }
    float GetCone() const { return m_fCone; }
    float GetSecondBrightness() const { return m_fSecondBrightness; }
    bool IsVisible() const { return m_bVisible; }

    VertexEffectList& VertexEffects() { return m_effects; }
    bool HasVertexEffects() const { return m_bHasVertexEffects; }
    void SetHasVertexEffects(bool enabled) { m_bHasVertexEffects = enabled; }

private:
    bool m_bHasVertexEffects = false;
    VertexEffectList m_effects;
    IPRenderOwner* m_pOwner = nullptr;
    SmartPtr<CPMaterial> m_material;
    float m_fSize;
    float m_fRotation = 0;
    DWORD m_colour = 0xFFFFFFFFu;
    float m_fTexLeft = 0, m_fTexTop = 0, m_fTexRight = 1, m_fTexBottom = 1;
    D3DXVECTOR3 m_vFacing;
    float m_fCone = 0;
    float m_fSecondBrightness = 0;
    bool m_bVisible = true;
};
