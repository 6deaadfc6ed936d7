// Where the level puts the 3D sound listener every frame: the audio manager
// installs itself while it exists; without it the level places no listener.
#pragma once

#include "Platform/D3DX/D3DXMath.h"

class IPLevelListener {
public:
    static IPLevelListener* GetInstance() { return s_instance; }
    static void SetInstance(IPLevelListener* listener) { s_instance = listener; }

    virtual void SetListenerPosition(const D3DXVECTOR3& position, const D3DXVECTOR3& velocity) = 0;
    virtual void SetListenerOrientation(const D3DXVECTOR3& front, const D3DXVECTOR3& top) = 0;

protected:
    ~IPLevelListener() = default;

private:
    static inline IPLevelListener* s_instance = nullptr;
};
