/*
 * Reads a simple row into a model, a side, two numbers and a name, and launches with no owner or
 * extra. Its clone is a new object of the same prototype name that gets the launch sound, the
 * object's fields and the row's values copied across.
 */
#include "Weapons/PShotSimple.h"

CPShotSimple::CPShotSimple(const std::string& prototypeName) : CPShot(prototypeName)
{
}

bool CPShotSimple::Setup(const std::vector<std::string>& parameters)
{
    LoadShotModel(*this, ShotParameter(parameters, 1));
    m_playerSide = IsPlayerSideWord(ShotParameter(parameters, 2));
    m_first = ShotNumber(parameters, 3);
    m_second = ShotNumber(parameters, 4);
    m_name = ShotParameter(parameters, 5);
    return CPShot::Setup(parameters);
}

void CPShotSimple::Launch(const D3DXVECTOR3& position, const D3DXVECTOR3& direction, float value)
{
    CPShot::Launch(position, direction, value, nullptr, nullptr);
}

SmartPtr<CPShot> CPShotSimple::Clone()
{
    SmartPtr<CPShotSimple> clone = new CPShotSimple(GetPrototypeName());
    CopySound(*clone);
    clone->CopyFrom(SmartPtr<CPGameObject>(this));
    clone->m_first = m_first;
    clone->m_second = m_second;
    clone->m_name = m_name;
    clone->m_playerSide = m_playerSide;
    return clone;
}
