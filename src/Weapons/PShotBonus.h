// A pickup: shows up where it is spawned, waits for the player's vehicle to
// drive over it, and grants slow motion, money, armour or a smart bomb.
// Appearing, expiring and being picked up each spawn a further row.
#pragma once

#include "Weapons/PShot.h"

class CPShotBonus : public CPShot {
public:
    enum Kind { KIND_NONE = -1, KIND_TIME = 0, KIND_MONEY = 1, KIND_ARMOR = 2, KIND_SUPER = 3 };

    explicit CPShotBonus(const std::string& prototypeName);

    SmartPtr<CPShot> Clone() override;
    bool Update() override;
    // model (".rdf" added); appear, expire and pick-up rows; lifetime;
    // "time", "money", "armor" or "super" (any other word: no effect);
    // launch sound.
    bool Setup(const std::vector<std::string>& parameters) override;
    void Launch(const D3DXVECTOR3& position, const D3DXVECTOR3& direction, float value,
                const SmartPtr<CPGameObject>& owner, void* extra) override;
    // A slow motion cut short gives the game its normal speed back.
    void OnCleared() override;

    int GetKind() const { return m_kind; }
    bool IsWaiting() const { return m_waiting; }
    float GetScale() const { return m_scale; }

private:
    bool UpdateSlowMotion();
    void SetTimeScale(float scale);
    void SpawnRow(const std::string& name, const D3DXVECTOR3& direction);

    std::string m_appearName;
    std::string m_expireName;
    std::string m_pickupName;
    float m_lifetime = 0;
    float m_timer = 0;
    bool m_waiting = false;
    int m_phase = 0;
    float m_scale = 1.0f;
    int m_kind = KIND_NONE;
};
