// An electric arc a level script fires and steps itself: a tracer's ribbon
// whose tail stays at the launch point while the head runs forward until it
// touches a racing car or has run 20 units. It damages nothing: it reports
// what it touched. Never pooled and never cloned.
#pragma once

#include "Weapons/PShotTrasser.h"

class CPShotBolt : public CPShotTrasser {
public:
    enum StepResult { REACHED_LENGTH = -1, TOUCHED_CAR = 0, RUNNING = 1 };

    explicit CPShotBolt(const std::string& prototypeName);

    SmartPtr<CPShot> Clone() override { return nullptr; }
    // Steps once; true exactly while the step runs.
    bool Update() override;
    // The direction is used unchanged; a value of 0 or more becomes the
    // damage.
    void Launch(const D3DXVECTOR3& position, const D3DXVECTOR3& direction, float value,
                const SmartPtr<CPGameObject>& owner, void* extra) override;
    // One frame: 1 running, 0 touched a car (the hit's scripted root is
    // handed out and the bullet hit plays at the head, which stays), -1 once
    // more than 20 units were run, or without a level.
    virtual int Step(SmartPtr<CPGameObject>& hitObject);

    // The bolts scripts started and step themselves. Each holds one
    // reference for its script until the script is told it ran out
    // (ReleaseScriptHold) or the level stops (ReleaseScriptHolds), so a bolt
    // a script abandons does not outlive the level.
    static void HoldForScript(CPShotBolt* bolt);
    // False when the bolt was not held (released before, or never held).
    static bool ReleaseScriptHold(CPShotBolt* bolt);
    static void ReleaseScriptHolds();
};
