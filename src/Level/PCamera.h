// The level's camera. It owns two render cameras that always get the same
// eye, target, up vector and field of view: the first draws the main scene
// layer and is the renderer's MainCamera, the second draws the later layer.
// Every frame the level update stores the follow target, distances, angles
// and speed, then calls Update, which either copies a view given directly
// (in-car camera, cut-scenes) or computes the chase view behind the vehicle
// the camera follows.
#pragma once

#include "Core/PMMObject.h"
#include "Core/SmartPtr.h"
#include "Core/Utils.h"
#include "Level/LevelCamera.h"
#include "Platform/D3DX/D3DXMath.h"
#include "Render/PPerspectiveCamera.h"

#include <cstdint>

class CPCamera : public IPMMObject, public IPLevelCamera {
public:
    static constexpr float RADIANS_PER_DEGREE = 0.017453292f;

    // Makes both render cameras and the first one MainCamera; the camera is
    // the player vehicle's level camera while it exists.
    CPCamera();
    // Clears MainCamera when it is still this camera's.
    ~CPCamera() override;

    std::uint32_t GetSize() override { return sizeof(*this); }
    const char* GetClassName() override { return "CPCamera"; }

    void Update();

    // Draw render layer `layerId` through the first or second render camera.
    void BindFirstCamera(int layerId);
    void BindSecondCamera(int layerId);
    // The first render camera: projection, frustum tests and visibility.
    CPPerspectiveCamera* GetRenderCamera() override { return renderCamera1.Get(); }
    void ResetFollowHeading(float value) override
    {
        heading = value;
        headingReset = true;
    }
    CPPerspectiveCamera* GetSecondRenderCamera() const { return renderCamera2.Get(); }

    void SetView(const D3DXVECTOR3& eyePoint, const D3DXVECTOR3& lookAtPoint, const D3DXVECTOR3& upVector);
    // Sets the requested field of view (degrees). The first call also sets
    // the current one at once, so the view does not open from nothing.
    void SetFov(float degrees);
    void SetDistance(float value) { distanceTarget = value; }
    void SetElevation(float radians) { elevation = radians; }
    void SetHeading(float radians) { heading = radians; }
    // Whether SetFov was ever called; until then Update asks for the
    // level's first field of view.
    bool HasFov() const { return m_bFovSet; }

    float distance = 0.0f;
    float distanceTarget = 0.0f;
    // Radians: the chase view's heading about z, and its elevation over the
    // horizontal. The car description gives its camera angle in degrees; the
    // level turns it into radians before it lands here.
    float heading = -HALF_PI;
    float elevation = 0.0f;
    // Degrees.
    float fov = 0.0f;
    float fovTarget = 0.0f;
    D3DXVECTOR3 followTarget{0, 0, 0};
    SmartPtr<CPPerspectiveCamera> renderCamera1;
    SmartPtr<CPPerspectiveCamera> renderCamera2;
    D3DXVECTOR3 shakeTarget{0, 0, 0};
    D3DXVECTOR3 shake{0, 0, 0};
    float shakeAmplitude = 0.0f;
    bool manualView = false;
    float pathPosition = 0.0f;
    // The speed lift: shakeLift follows the shake amplitude (a speed), and
    // shakeLift / angleDivisor is the lift in degrees added to the elevation.
    float angleDivisor = 0.0f;
    float previousSpeed = 0.0f;
    float speed = 0.0f;
    float shakeLift = 0.0f;
    D3DXVECTOR3 lookAt{0, 0, 0};
    D3DXVECTOR3 eye{0, 0, 0};
    D3DXVECTOR3 up{0, 0, 0};
    // Radians.
    float pitchTarget = 0.0f;
    float pitch = 0.0f;
    float smoothedHeading = 0.0f;
    float roadHeight = 0.0f;
    // Written by the player's respawn; the chase view recomputes the heading
    // every frame and does not read it.
    bool headingReset = false;

private:
    void SetRenderFov(float degrees);
    void SetRenderView(const D3DXVECTOR3& eyePoint, const D3DXVECTOR3& lookAtPoint,
                       const D3DXVECTOR3& upVector);
    void UpdateChase(float dtc);
    void UpdateFlight(float dtc);

    bool m_bFovSet = false;
};
