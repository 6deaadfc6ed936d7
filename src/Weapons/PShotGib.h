// A piece of debris with a particle-system child that trails fire or smoke
// behind it while it flies.
#pragma once

#include "Weapons/PShotDebris.h"

class CPShotGib : public CPShotDebris {
public:
    explicit CPShotGib(const std::string& prototypeName);

    SmartPtr<CPShot> Clone() override;
    // model; tick interval of the particle system; emitter names "a,b";
    // lifetime. No launch sound.
    bool Setup(const std::vector<std::string>& parameters) override;
    // Throws the piece from the position and starts its particle system.
    // The owner and extra are not used.
    void Launch(const D3DXVECTOR3& position, const D3DXVECTOR3& direction, float value,
                const SmartPtr<CPGameObject>& owner, void* extra) override;

    const std::vector<std::string>& GetEmitterNames() const { return m_emitterNames; }

private:
    std::vector<std::string> m_emitterNames;
    float m_tickInterval = 0;
};
