/*
 * Copies the light into the next free slot of the fixed array.
 */
#include "Render/PLightQueue.h"

bool CPLightQueue::Add(const plat::D3DLIGHT9& light)
{
    if (m_nCount >= kMaxLights) return false;
    m_lights[m_nCount++] = light;
    return true;
}
