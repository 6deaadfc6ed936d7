// A model left where it was loaded (a crater, a scorch mark): once launched
// it stays in the active list, drawn every frame, until the level stops.
#pragma once

#include "Weapons/PShot.h"

class CPShotSimple : public CPShot {
public:
    explicit CPShotSimple(const std::string& prototypeName);

    SmartPtr<CPShot> Clone() override;
    // Never finishes by itself.
    bool Update() override { return true; }
    // model; side; two numbers; a name; launch sound. The numbers and the
    // name are carried along for the row, nothing reads them.
    bool Setup(const std::vector<std::string>& parameters) override;
    // Orients the model and plays the sound; the object does not move.
    void Launch(const D3DXVECTOR3& position, const D3DXVECTOR3& direction, float value);
    using CPShot::Launch;
    const char* GetTypeName() const { return "simple"; }

    bool IsPlayerSide() const { return m_playerSide; }

private:
    float m_first = 0;
    float m_second = 0;
    std::string m_name;
    bool m_playerSide = true;
};
