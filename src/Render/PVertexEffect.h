// Per-vertex animation done on the processor while an object's vertices are
// copied into the dynamic buffer: texture-atlas frames, flickering or fading
// transparency, scrolling texture coordinates and environment-style second
// coordinates. Model descriptions name them with "vertexeffect".
#pragma once

#include "Render/FrameGrid.h"
#include "Render/Vertex.h"

#include <memory>
#include <string>
#include <vector>

class IPVertexEffect {
public:
    // Advances the effect's state.
    virtual void Update(float seconds) = 0;
    virtual ~IPVertexEffect() = default;
    // Advances by the frame delta, then copies each source vertex to the
    // destination and changes it. Source and destination may be the same.
    virtual void Apply(SPVertex* destination, const SPVertex* source, int count) = 0;
    // Same kind, parameters and current state.
    virtual std::unique_ptr<IPVertexEffect> Clone() const = 0;
    // Back to the start state (only the fade has one).
    virtual void Reset() {}
};

using VertexEffectList = std::vector<std::unique_ptr<IPVertexEffect>>;

// Builds an effect from its name ("anim", "flick", "movingtex", "fade",
// "environment", any case) and its arguments, which may hold only '-', '.'
// and digits (empty reads as 0). Null for an unknown name, a wrong argument
// count, other characters, or parameters the effect cannot work with: an
// atlas with fewer than one column or row or more than kMaxAnimFrames
// cells, an environment scale of 0.
std::unique_ptr<IPVertexEffect> CreateVertexEffect(const std::string& name,
                                                   const std::vector<std::string>& args);

VertexEffectList CloneVertexEffects(const VertexEffectList& effects);

class CPVertexEffectAnim : public IPVertexEffect {
public:
    static constexpr int kMaxAnimFrames = kMaxFrameGridCells;

    // Columns and rows must be at least 1 and their product at most
    // kMaxAnimFrames (CreateVertexEffect checks it).
    CPVertexEffectAnim(int columns, int rows, float framesPerSecond);
    void Update(float seconds) override;
    void Apply(SPVertex* destination, const SPVertex* source, int count) override;
    std::unique_ptr<IPVertexEffect> Clone() const override;

    int GetCurrentFrame() const { return m_nCurrentFrame; }

private:
    int m_nColumns;
    int m_nRows;
    float m_fFramesPerSecond;
    float m_fTime = 0;
    int m_nCurrentFrame = 0;
    int m_nFrameCount;
    float m_fCellWidth;
    float m_fCellHeight;
    std::vector<float> m_uOffsets;
    std::vector<float> m_vOffsets;
};

class CPVertexEffectFlick : public IPVertexEffect {
public:
    CPVertexEffectFlick(float speed, unsigned char minimumAlpha, unsigned char maximumAlpha);
    void Update(float seconds) override;
    void Apply(SPVertex* destination, const SPVertex* source, int count) override;
    std::unique_ptr<IPVertexEffect> Clone() const override;

    int GetCurrentAlpha() const { return m_nCurrentAlpha; }
    float GetAmplitude() const { return m_fAmplitude; }
    unsigned char GetMiddle() const { return m_middle; }

private:
    float m_fSpeed;
    unsigned char m_minimum;
    unsigned char m_maximum;
    float m_fAmplitude;
    unsigned char m_middle;
    float m_fTime;
    int m_nCurrentAlpha = 0;
};

class CPVertexEffectMovingTex : public IPVertexEffect {
public:
    CPVertexEffectMovingTex(float uSpeed, float vSpeed);
    void Update(float seconds) override;
    void Apply(SPVertex* destination, const SPVertex* source, int count) override;
    std::unique_ptr<IPVertexEffect> Clone() const override;

    float GetUOffset() const { return m_fUOffset; }
    float GetVOffset() const { return m_fVOffset; }

private:
    float m_fUSpeed;
    float m_fVSpeed;
    float m_fUOffset;
    float m_fVOffset;
};

class CPVertexEffectFade : public IPVertexEffect {
public:
    explicit CPVertexEffectFade(float rate);
    void Update(float seconds) override;
    void Apply(SPVertex* destination, const SPVertex* source, int count) override;
    std::unique_ptr<IPVertexEffect> Clone() const override;
    void Reset() override { m_fAlpha = 255.0f; }

    float GetAlpha() const { return m_fAlpha; }

private:
    float m_fRate;
    float m_fAlpha = 255.0f;
};

class CPVertexEffectEnvironment : public IPVertexEffect {
public:
    // scale must not be 0 (CreateVertexEffect checks it).
    explicit CPVertexEffectEnvironment(float scale);
    void Update(float) override {}
    void Apply(SPVertex* destination, const SPVertex* source, int count) override;
    std::unique_ptr<IPVertexEffect> Clone() const override;

private:
    float m_fScale;
};
