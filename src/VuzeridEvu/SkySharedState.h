// The values through which the renderer, the sky and the clouds meet. The
// device and the two view matrices are the renderer's own published values;
// the rest is written by the sky every frame and read by the clouds and the
// level update.
#pragma once

#include "Platform/D3DX/D3DXMath.h"

namespace plat {
class CDevice;
}

struct SkySharedState {
    // Where the sun stands (100 × the sun body's position).
    D3DXVECTOR3 sunPosition{0, 0, 0};
    // Colour components 0..255.
    D3DXVECTOR3 cloudBaseColor{0, 0, 0};
    D3DXVECTOR3 cloudSunlitColor{0, 0, 0};
    D3DXVECTOR3 cloudDrift{0, 0, 0};
    float cloudTimeScale = 1.0f;

    // The renderer's device, null until it has one.
    plat::CDevice* Device() const;
    // The camera's view without its translation, and its inverse.
    const D3DXMATRIX& View() const;
    const D3DXMATRIX& InverseView() const;
};

SkySharedState& GetSkySharedState();
