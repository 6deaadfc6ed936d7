// What the frame needs of the world around it: the level (while one exists)
// and the sky. Both live in other parts of the engine; they plug in here, so
// the renderer runs the same with or without them. While no level is plugged
// in, the frame draws no sky and runs no screen passes.
#pragma once

#include "Platform/D3DX/D3DXMath.h"

#include <memory>
#include <string>

class CPBaseCamera;

class IPRenderLevel {
public:
    virtual ~IPRenderLevel() = default;
    // The level camera's second camera: the sky is drawn with its
    // orientation view and sky projection. Null when there is none.
    virtual CPBaseCamera* GetSkyCamera() = 0;
    // The player vehicle's velocity, for the motion blur. False when the
    // blur must stand still: the level is stopped or of kind 12, a camera
    // sequence is playing, or there is no player vehicle.
    virtual bool GetBlurVelocity(D3DXVECTOR3* velocity) = 0;
    // Whether the level has been stopped: nothing is drawn for scripts then.
    virtual bool IsStopped() const { return false; }
};

// Set by the level while it exists, null otherwise.
void SetRenderLevel(IPRenderLevel* level);
IPRenderLevel* GetRenderLevel();

// The dynamic sky as the renderer drives it: loaded from a preset file name,
// then updated and drawn once per frame with the view and projection the
// frame has set.
class IPSkyscape {
public:
    virtual ~IPSkyscape() = default;
    virtual bool Load(const std::string& fileName) = 0;
    virtual void Render(float deltaTime) = 0;
};

// How CPRender::LoadSkyscape makes a sky. The sky code installs its maker;
// without one the renderer has no sky.
using SkyscapeFactory = std::unique_ptr<IPSkyscape> (*)();
void SetSkyscapeFactory(SkyscapeFactory factory);
SkyscapeFactory GetSkyscapeFactory();
