// The charge-up of the plasma weapon: a cloud of animated sprites around a
// point of the firing object that closes in on it and grows opaque over the
// charge time, then releases the bolt (a further row, by name) from there in
// the firing object's current direction. The charge rides on its owner: its
// launch position is taken in the owner's frame.
#pragma once

#include "Render/FrameGrid.h"
#include "Weapons/PShot.h"
#include "Weapons/Limits.h"

class CPSprite;

class CPShotPlazma : public CPShot {
public:
    // A row may ask for at most this many sprites.
    static constexpr int MAX_SPRITES = MAX_ROW_SPRITES;

    explicit CPShotPlazma(const std::string& prototypeName);

    SmartPtr<CPShot> Clone() override;
    bool Update() override;
    // lifetime; radius; sprite count; layer offset (+ 20); texture; effect;
    // sprite size; columns; rows; frame time; release name; launch sound.
    // False, logged, for a grid of more cells or more sprites than allowed.
    bool Setup(const std::vector<std::string>& parameters) override;
    // The owner becomes the anchor, held until the next launch; without one
    // the charge ends at its first update.
    void Launch(const D3DXVECTOR3& position, const D3DXVECTOR3& direction, float value,
                const SmartPtr<CPGameObject>& owner, void* extra) override;

    float GetAge() const { return m_age; }
    float GetLifetime() const { return m_lifetime; }
    int GetCurrentFrame() const { return m_currentFrame; }
    const std::vector<SPFrameRect>& GetFrames() const { return m_frames; }
    const std::vector<SmartPtr<CPSprite>>& GetSprites() const { return m_sprites; }
    CPGameObject* GetAnchor() const { return m_anchor.Get(); }
    const std::string& GetReleaseName() const { return m_releaseName; }

private:
    void PlaceSprite(CPGameObject& child);
    void ShowFrame(int frame);

    std::string m_releaseName;
    float m_age = 0;
    float m_lifetime = 0;
    float m_radius = 0;
    int m_spriteCount = 0;
    int m_columns = 1;
    int m_rows = 1;
    float m_frameTime = 0;
    int m_currentFrame = 0;
    std::vector<SPFrameRect> m_frames;
    std::vector<SmartPtr<CPSprite>> m_sprites;
    SmartPtr<CPGameObject> m_anchor;
};
