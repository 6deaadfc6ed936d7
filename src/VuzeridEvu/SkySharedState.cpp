/*
 * Keeps one shared SkySharedState, created on first use, and reads the device and view matrices
 * from the renderer's globals.
 */
#include "VuzeridEvu/SkySharedState.h"

#include "Render/PRender.h"

plat::CDevice* SkySharedState::Device() const { return SharedDevice; }

const D3DXMATRIX& SkySharedState::View() const { return CameraOrientation; }

const D3DXMATRIX& SkySharedState::InverseView() const { return CameraOrientationInverse; }

SkySharedState& GetSkySharedState()
{
    static SkySharedState state;
    return state;
}
