// The explosion: a stack of animated sprites turned towards the viewer, a
// short glow and a point light that fade over 0.4 s, smoke, flames and a
// long-lived cloud, and a blast that pushes, damages and sets fire to what
// stands within 1.5 times its size. The silent kind starts no fires and
// sends no "damage" to the scripts of what it hits.
#pragma once

#include "Platform/D3D9/D3D9Types.h"
#include "Render/FrameGrid.h"
#include "Weapons/PShot.h"
#include "Weapons/Limits.h"

class CPSprite;

class CPShotSExplosion : public CPShot {
public:
    static constexpr int MAX_SPRITES = MAX_ROW_SPRITES;
    // How long the glow and the light last.
    static constexpr float GLOW_TIME = 0.4f;
    // The blast reaches this many times the size.
    static constexpr float REACH = 1.5f;

    CPShotSExplosion(const std::string& prototypeName, bool silent = false);

    SmartPtr<CPShot> Clone() override;
    bool Update() override;
    // texture; names; name; number (these three are kept, unused); impulse
    // factor; damage factor; columns; rows; frames per second; size; sprite
    // count; size step; spacing; light colour "r,g,b"; smoke name and count;
    // flame name and count; cloud name; launch sound. False, logged, for a
    // grid of more cells or more sprites than allowed.
    bool Setup(const std::vector<std::string>& parameters) override;
    // Sets the position, emits the particles and strikes what is in reach.
    void Launch(const D3DXVECTOR3& position, const D3DXVECTOR3& direction, float value,
                const SmartPtr<CPGameObject>& owner, void* extra) override;

    bool IsSilent() const { return m_silent; }
    float GetAge() const { return m_age; }
    int GetCurrentFrame() const { return m_currentFrame; }
    int GetFrameCount() const { return int(m_frames.size()); }
    float GetSize() const { return m_size; }
    const plat::D3DLIGHT9& GetLightRecord() const { return m_light; }
    const std::vector<SPFrameRect>& GetFrames() const { return m_frames; }
    const std::vector<SmartPtr<CPSprite>>& GetSprites() const { return m_sprites; }
    CPSprite* GetGlow() const { return m_glow.Get(); }
    CPGameObject* GetGlowObject() const { return m_glowObject.Get(); }
    const std::vector<std::string>& GetStoredNames() const { return m_storedNames; }

protected:
    // Fills a new clone: the sound, a copy of the tree, every field, and the
    // sprite stack and glow from the clone's children from firstSprite on.
    void CloneInto(CPShotSExplosion& clone, std::size_t firstSprite);

private:
    void EmitParticles(const D3DXVECTOR3& position);
    void Strike(const D3DXVECTOR3& position);
    void CopyFields(CPShotSExplosion& target) const;

    std::vector<std::string> m_storedNames;
    std::string m_storedName;
    float m_storedNumber = 0;
    float m_impulseFactor = 0;
    float m_damageFactor = 0;
    plat::D3DCOLORVALUE m_baseColour{0, 0, 0, 1};
    plat::D3DLIGHT9 m_light{};
    float m_framesPerSecond = 0;
    int m_currentFrame = 0;
    float m_age = 0;
    int m_spriteCount = 0;
    float m_size = 0;
    std::string m_smokeName;
    int m_smokeCount = 0;
    std::string m_flameName;
    int m_flameCount = 0;
    std::string m_cloudName;
    bool m_silent = false;
    std::vector<SPFrameRect> m_frames;
    std::vector<SmartPtr<CPSprite>> m_sprites;
    SmartPtr<CPSprite> m_glow;
    SmartPtr<CPGameObject> m_glowObject;
};
