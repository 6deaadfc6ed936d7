/*
 * Sets up a debris shot whose flight CPShotDebris handles and which carries a particle-object
 * child built from the row's emitter names. Setup reads the model, the particle tick interval, up
 * to MAX_DEBRIS_TRAIL_EMITTERS names and the lifetime, then adds the trail child only when a
 * render-object loader exists.
 */
#include "Weapons/PShotGib.h"

#include "Core/PTokenizer.h"
#include "Weapons/Limits.h"
#include "World/PRenderObjectLoader.h"

CPShotGib::CPShotGib(const std::string& prototypeName) : CPShotDebris(prototypeName)
{
}

bool CPShotGib::Setup(const std::vector<std::string>& parameters)
{
    LoadShotModel(*this, ShotParameter(parameters, 1));
    m_tickInterval = ShotNumber(parameters, 2);
    CPTokenizer names(ShotParameter(parameters, 3), ",", true);
    std::string name;
    while (names.NextToken(name)) {
        // Names past the limit are traced once and ignored.
        if (int(m_emitterNames.size()) == MAX_DEBRIS_TRAIL_EMITTERS) {
            TraceWeaponsRow(GetPrototypeName(), "emitters",
                            "emitters held to " + std::to_string(MAX_DEBRIS_TRAIL_EMITTERS));
            break;
        }
        m_emitterNames.push_back(name);
    }
    m_lifetime = ShotNumber(parameters, 4);
    if (CPRenderObjectLoader* loader = CPRenderObjectLoader::GetInstance()) {
        SmartPtr<CPGameObject> trail;
        loader->CreateParticleObject(trail, m_emitterNames, m_tickInterval);
        AddChild(trail);
    }
    return true;
}

SmartPtr<CPShot> CPShotGib::Clone()
{
    SmartPtr<CPShotGib> clone = new CPShotGib(GetPrototypeName());
    CopyDebrisTo(*clone);
    clone->m_emitterNames = m_emitterNames;
    clone->m_tickInterval = m_tickInterval;
    return clone;
}

void CPShotGib::Launch(const D3DXVECTOR3& position, const D3DXVECTOR3& direction, float value,
                       const SmartPtr<CPGameObject>&, void*)
{
    // The same position serves as both throw points, so no ground clearance is applied.
    Throw(position, position, direction, value);
}
