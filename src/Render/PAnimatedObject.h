// The render object of a frame-animated game object: the animations of its
// node by name, one of them playing against the total running time, drawn
// from the buffer pair of the frame shown. It tells a script when a play
// stops and when a chosen frame is reached.
#pragma once

#include "Core/SmartPtr.h"
#include "Platform/D3DX/D3DXMath.h"
#include "Render/PAnimation.h"
#include "Render/PRenderable.h"
#include "Render/PVertexEffect.h"
#include "Script/PLuaScript.h"

#include <cstdint>
#include <string>
#include <unordered_map>

class CPMaterial;
class IPRenderOwner;

class CPAnimatedObject : public IPRenderable {
public:
    CPAnimatedObject();
    ~CPAnimatedObject() override;

    std::uint32_t GetSize() override { return sizeof(*this); }
    const char* GetClassName() override { return "CPAnimatedObject"; }

    std::int32_t GetRenderMode() override { return m_nRenderMode; }
    void SetRenderMode(std::int32_t mode) override { m_nRenderMode = mode; }
    // The geometry the shown frame still holds in its lists (none for frames
    // read from a stream).
    std::int32_t GetVertexCount() override;
    std::int32_t GetIndexCount() override;
    // Advances the play in every render mode (posting "animation_stopped" and
    // "animation_report"); writes the shown frame's geometry only in mode 0
    // and only where the destinations are given.
    void FillBuffers(SPVertex* vertices, SPIndex* indices, SPIndex baseVertex, std::int32_t reserved) override;
    void CopyIndices(SPIndex*, std::int32_t, SPIndex*, SPIndex*) override {}
    SmartPtr<CPMaterial> GetMaterial() override;
    // The shown frame's pair; before the first fill, the frame for the time
    // since the start.
    SPStaticBuffer* GetDrawBuffer() override;
    const D3DXMATRIX& GetDrawWorldMatrix() override { return m_mWorld; }

    // Takes over the source's animations and play, material, render mode,
    // scale, speed and clones of its vertex effects; not the owner, the
    // playback factor or the world matrix.
    virtual void Assign(SmartPtr<CPAnimatedObject> source);

    // The first animation added becomes the current one, from time 0.
    void AddAnimation(const std::string& name, const SmartPtr<CPAnimation>& animation);
    SmartPtr<CPAnimation> FindAnimation(const std::string& name) const;
    void SetMaterial(const SmartPtr<CPMaterial>& material);

    struct SPPlay {
        float startTime = 0.0f;
        std::int32_t playLimit = 0;      // above 0: stop after this many wraps
        std::int32_t reportFrame = -1;   // frame that posts "animation_report", -1 none
        SmartPtr<CPLuaScript> receiver;  // gets the commands; none posts nothing
        float playbackFactor = 1.0f;
    };
    // Plays the named animation of the table from the start time, the play
    // state reset. False, changing nothing, for a name the table lacks.
    bool Play(const std::string& name, const SPPlay& play);

    IPRenderOwner* GetOwner() const { return m_pOwner; }
    void SetOwner(IPRenderOwner* owner) { m_pOwner = owner; }
    const D3DXMATRIX& GetWorldMatrix() const { return m_mWorld; }
    void SetWorldMatrix(const D3DXMATRIX& matrix) { m_mWorld = matrix; }

    CPAnimation* GetCurrentAnimation() const { return m_currentAnimation.Get(); }
    const std::string& GetCurrentAnimationName() const { return m_sCurrentName; }
    // The index of the frame shown, -1 before the first.
    std::int32_t GetCurrentFrame() const { return CurrentFrame(); }
    bool IsStopped() const { return m_bStopped; }
    std::int32_t GetPlayCount() const { return m_nPlayCount; }
    float GetStartTime() const { return m_fStartTime; }
    float GetPlaybackFactor() const { return m_fPlaybackFactor; }
    float GetScale() const { return m_fScale; }
    void SetScale(float scale) { m_fScale = scale; }
    float GetSpeed() const { return m_fSpeed; }
    void SetSpeed(float speed) { m_fSpeed = speed; }
    VertexEffectList& VertexEffects() { return m_effects; }
    bool HasVertexEffects() const { return m_bHasVertexEffects; }
    void SetHasVertexEffects(bool enabled) { m_bHasVertexEffects = enabled; }

private:
    // The current frame index checked against the animation as it is now: a
    // reload may have changed its frame count.
    std::int32_t CurrentFrame() const;
    const SPAnimationFrame* ShownFrame() const;
    void Post(const char* command);
    // What the next fill does at the current time: the frame for the time
    // (-1: nothing can be shown), whether the play wraps and stops, and the
    // frame shown afterwards. The counts and the fill both go by it, so the
    // fill never writes more than was counted.
    struct SPStep {
        std::int32_t timeFrame = -1;
        bool wraps = false;
        bool stops = false;
        std::int32_t frame = -1;
    };
    SPStep NextStep() const;
    void AdvancePlay(const SPStep& step);

    IPRenderOwner* m_pOwner = nullptr;
    SmartPtr<CPMaterial> m_material;
    std::unordered_map<std::string, SmartPtr<CPAnimation>> m_animations;
    SmartPtr<CPAnimation> m_currentAnimation;
    float m_fStartTime = 0.0f;
    std::int32_t m_nPlayLimit = 0;
    std::int32_t m_nPlayCount = 0;
    std::int32_t m_nReportedFrame = -1;
    std::int32_t m_nReportFrame = -1;
    SmartPtr<CPLuaScript> m_receiver;
    std::int32_t m_nCurrentFrame = -1;
    bool m_bStopped = false;
    std::string m_sCurrentName;
    bool m_bHasVertexEffects = false;
    VertexEffectList m_effects;
    float m_fScale = 1.0f;
    std::int32_t m_nRenderMode = RENDERMODE_DYNAMIC;
    float m_fSpeed = 1.0f;
    float m_fPlaybackFactor = 2.0f;
    D3DXMATRIX m_mWorld;
};
