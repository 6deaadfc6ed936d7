// The lights of one frame: the game objects' lights join it when they are
// handed to the render block, and the frame sets them on the device. It holds
// at most kMaxLights; further lights in the same frame are dropped.
#pragma once

#include "Platform/D3D9/D3D9Types.h"

class CPLightQueue {
public:
    static constexpr int kMaxLights = 30;

    // False (and nothing kept) when the queue is full.
    bool Add(const plat::D3DLIGHT9& light);
    void Clear() { m_nCount = 0; }
    int GetCount() const { return m_nCount; }
    const plat::D3DLIGHT9& Get(int index) const { return m_lights[index]; }

private:
    plat::D3DLIGHT9 m_lights[kMaxLights]{};
    int m_nCount = 0;
};
