// The screen flash of the super weapon: a full-screen quad that fades from
// black up to full brightness in at most 0.2 s, holds until 1 s, and fades
// out again, ending by 2 s. Its launch plays a named sound and tells the main
// scripts "say_super".
#pragma once

#include "Weapons/PShot.h"

class CPShotSuper : public CPShot {
public:
    enum Phase { FADE_IN = 0, HOLD = 1, FADE_OUT = 2, FINISHED = 3 };

    explicit CPShotSuper(const std::string& prototypeName);

    SmartPtr<CPShot> Clone() override;
    bool Update() override;
    // A sound of the named-sound list; the launch sound.
    bool Setup(const std::vector<std::string>& parameters) override;
    void Launch(const D3DXVECTOR3& position, const D3DXVECTOR3& direction, float value,
                const SmartPtr<CPGameObject>& owner, void* extra) override;

    float GetTime() const { return m_time; }
    int GetPhase() const { return m_phase; }
    float GetLevel() const { return m_level; }
    CPRenderObject* GetQuad() const { return m_quad.Get(); }

private:
    void SetGrey(int grey);

    float m_time = 0;
    int m_phase = FADE_IN;
    float m_level = 0;
    std::string m_namedSound;
    SmartPtr<CPRenderObject> m_quad;
};
