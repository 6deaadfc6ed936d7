/*
 * Keeps two render cameras in step and computes their view once per frame. Construction makes the
 * first camera MainCamera and registers this object as the level camera; destruction undoes each
 * only while it is still this object's. Update makes sure a field of view is set, then takes one
 * of two paths. It either copies a view given through SetView, or runs the chase view and then the
 * flight view, which reads the eye and target the chase just wrote. Each path writes both render
 * cameras through SetRenderView and SetRenderFov. The cameras' matrices are refreshed last.
 */
#include "Level/PCamera.h"

#include "Core/PDatorManager.h"
#include "Core/PGlobalTimer.h"
#include "Core/Utils.h"
#include "Level/PLevel.h"
#include "Platform/System/System.h"
#include "Render/MainCamera.h"
#include "Render/PRender.h"
#include "World/PCar.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr float SECOND_FAR_PLANE = 2000.0f;

SmartPtr<CPPerspectiveCamera> MakeRenderCamera(float farPlane)
{
    // The field of view starts at 0. Update sets it before the first frame is drawn. World up is
    // +z.
    SmartPtr<CPPerspectiveCamera> camera = new CPPerspectiveCamera();
    camera->SetFieldOfView(0.0f);
    camera->SetPlanes(1.0f, farPlane);
    camera->SetUp(D3DXVECTOR3(0, 0, 1));
    return camera;
}

// The frame time, never more than a tenth of a second.
float FrameStep()
{
    // A 0.5 s hitch counts as 0.1 s. That keeps easing factors such as dtc * 5 at or below 0.5, so
    // a value never jumps past its target.
    return std::min(g_fDeltaTime, 0.1f);
}

// A shake component: uniform in [-amplitude, amplitude] / 1000.
float ShakeComponent(float amplitude)
{
    return (float(plat::Rand()) * 0.000030518509f * 2.0f - 1.0f) * amplitude * 0.001f;
}

} // namespace

CPCamera::CPCamera()
    : renderCamera1(MakeRenderCamera(float(g_nDistance))), renderCamera2(MakeRenderCamera(SECOND_FAR_PLANE))
{
    MainCamera = renderCamera1;
    IPLevelCamera::SetInstance(this);
}

CPCamera::~CPCamera()
{
    // Checked first, so a camera made later and already installed is not cleared.
    if (MainCamera == renderCamera1) MainCamera = nullptr;
    if (IPLevelCamera::GetInstance() == this) IPLevelCamera::SetInstance(nullptr);
}

void CPCamera::BindFirstCamera(int layerId)
{
    if (CPRender* render = GetRender())
        render->SetLayerCamera(layerId, SmartPtr<CPBaseCamera>(renderCamera1));
}

void CPCamera::BindSecondCamera(int layerId)
{
    if (CPRender* render = GetRender())
        render->SetLayerCamera(layerId, SmartPtr<CPBaseCamera>(renderCamera2));
}

void CPCamera::SetView(const D3DXVECTOR3& eyePoint, const D3DXVECTOR3& lookAtPoint,
                       const D3DXVECTOR3& upVector)
{
    eye = eyePoint;
    lookAt = lookAtPoint;
    up = upVector;
}

void CPCamera::SetFov(float degrees)
{
    m_bFovSet = true;
    fovTarget = degrees;
    // A field of view of 0 means it was never set. The first call jumps straight to the value
    // instead of easing up from zero.
    if (fov == 0.0f) {
        fov = degrees;
        SetRenderFov(fov);
    }
}

void CPCamera::SetRenderFov(float degrees)
{
    renderCamera1->SetFieldOfView(degrees * RADIANS_PER_DEGREE);
    renderCamera2->SetFieldOfView(degrees * RADIANS_PER_DEGREE);
}

void CPCamera::SetRenderView(const D3DXVECTOR3& eyePoint, const D3DXVECTOR3& lookAtPoint,
                             const D3DXVECTOR3& upVector)
{
    for (CPPerspectiveCamera* camera : {renderCamera1.Get(), renderCamera2.Get()}) {
        camera->SetEye(eyePoint);
        camera->SetTarget(lookAtPoint);
        camera->SetUp(upVector);
    }
}

void CPCamera::Update()
{
    // A camera that was never given a field of view would project to
    // infinity; it opens with the level's first one.
    if (!m_bFovSet) {
        const CPLevel* level = GetLevel();
        SetFov(level ? level->fov1 : 50.0f);
    }
    if (manualView) {
        SetRenderView(eye, lookAt, up);
        // The requested field of view is used as it is, with no easing, and `fov` is left
        // unchanged.
        SetRenderFov(fovTarget);
    } else {
        const float dtc = FrameStep();
        // The order matters: the flight view starts from the view the chase has just written to
        // the first render camera.
        UpdateChase(dtc);
        UpdateFlight(dtc);
    }
    renderCamera1->UpdateMatrices();
    renderCamera2->UpdateMatrices();
}

void CPCamera::UpdateChase(float dtc)
{
    // Each value eases toward its target at a fixed rate per second. For example, with dtc 0.1,
    // fov 50 and target 70: 50 + 20 × 0.2 = 54. The distance eases toward 1.5 times its target.
    fov += (fovTarget - fov) * dtc * 2.0f;
    SetRenderFov(fov);
    distance += (distanceTarget * 1.5f - distance) * dtc * 2.0f;
    pitch += (pitchTarget - pitch) * dtc * 5.0f;

    // The heading follows the target vehicle's forward direction.
    const CPLevel* level = GetLevel();
    // The heading is recomputed every frame from the level's startDirection with its height
    // dropped. This overwrites any heading stored through SetHeading or ResetFollowHeading.
    D3DXVECTOR3 forward = level ? level->startDirection : D3DXVECTOR3(0, 0, 0);
    forward.z = 0.0f;
    D3DXVec3Normalize(&forward, &forward);
    heading = HeadingOf(forward);
    // Keeps the heading in [0, 2π).
    if (heading < 0.0f) heading += TWO_PI;
    const float rate = 2.0f * dtc;
    // Takes the short way round the circle. For example, with a heading of 0.1 and a smoothed
    // heading of 6.2, the gap of -6.1 becomes about 0.18. The smoothed heading then eases forward
    // rather than swinging almost a full turn. The rate is capped at 1, so it never overshoots.
    if (heading - smoothedHeading > D3DX_PI)
        smoothedHeading += TWO_PI;
    else if (heading - smoothedHeading < -D3DX_PI)
        smoothedHeading -= TWO_PI;
    smoothedHeading += (heading - smoothedHeading) * std::min(rate, 1.0f);

    // Sudden speed changes shake the camera. Compared as a difference, so a
    // frame of no time (right after a start) shakes nothing.
    if (speed > shakeAmplitude) {
        if (std::fabs(speed - previousSpeed) > 3.0f * dtc)
            shakeAmplitude += (speed - shakeAmplitude) * dtc;
        else
            shakeAmplitude -= shakeAmplitude * dtc;
    } else {
        shakeAmplitude = 0.0f;
    }
    previousSpeed = speed;
    shakeLift += (shakeAmplitude - shakeLift) * dtc;

    // The shake point walks toward shakeTarget at shakeAmplitude per second. When a step would
    // reach the target, it stops on it and a new random target is drawn.
    const D3DXVECTOR3 toTarget = shakeTarget - shake;
    const float length = D3DXVec3Length(&toTarget);
    D3DXVECTOR3 direction;
    D3DXVec3Normalize(&direction, &toTarget);
    float step = dtc * shakeAmplitude;
    if (step > length) {
        step = length;
        shakeTarget.x = ShakeComponent(shakeAmplitude);
        shakeTarget.y = ShakeComponent(shakeAmplitude);
        shakeTarget.z = ShakeComponent(shakeAmplitude);
    }
    shake += direction * step;

    // The speed's lift is in degrees, like the description's camera angle.
    const float liftDegrees = angleDivisor != 0.0f ? shakeLift / angleDivisor : 0.0f;
    // With no pitch or lift, elevation π/2 gives theta 0 and the offset points straight up.
    // Elevation 0 gives theta -π/2, which lays the offset level on the side opposite the heading.
    const float theta = liftDegrees * RADIANS_PER_DEGREE + (elevation - HALF_PI) + pitch;
    D3DXMATRIX rotY, rotZ, orientation;
    D3DXMatrixRotationY(&rotY, theta);
    D3DXMatrixRotationZ(&rotZ, smoothedHeading);
    D3DXMatrixMultiply(&orientation, &rotY, &rotZ);
    const D3DXVECTOR3 zAxis(0, 0, 1), xAxis(1, 0, 0);
    D3DXVECTOR3 offset, viewUp;
    D3DXVec3TransformNormal(&offset, &zAxis, &orientation);
    // The eye sits at two thirds of the eased distance from the follow target.
    offset *= distance * 0.6666667f;
    D3DXVec3TransformNormal(&viewUp, &xAxis, &orientation);

    const D3DXVECTOR3 viewEye = followTarget + offset;
    // The look-at point takes the eye's height. The line of sight is therefore level, apart from
    // the shake, and pitch comes only from the tilt below.
    const D3DXVECTOR3 viewLookAt(followTarget.x + shake.x, followTarget.y + shake.y,
                                 followTarget.z + offset.z + shake.z);

    // Tilt with the car's pitch about the camera's side axis.
    D3DXVECTOR3 ahead = viewLookAt - viewEye, upUnit, side;
    D3DXVec3Normalize(&ahead, &ahead);
    D3DXVec3Normalize(&upUnit, &viewUp);
    D3DXVec3Cross(&side, &ahead, &upUnit);
    D3DXMATRIX tilt;
    D3DXMatrixRotationAxis(&tilt, &side, -pitch);
    D3DXVECTOR3 tiltedAhead, tiltedUp;
    D3DXVec3TransformNormal(&tiltedAhead, &ahead, &tilt);
    D3DXVec3TransformNormal(&tiltedUp, &upUnit, &tilt);
    SetRenderView(viewEye, viewEye + tiltedAhead, tiltedUp);
}

void CPCamera::UpdateFlight(float dtc)
{
    const CPLevel* level = GetLevel();
    // No flight view is used in the levels with index 9 or 12.
    if (!level || level->levelIndex == 9 || level->levelIndex == 12) return;
    if (!level->viewPlayer || !level->pathSpline || !level->splineCursor) return;
    const CPCar* car = level->viewPlayer->GetCar();
    // Runs only while the car's fly value is positive. Written as a negated comparison, the test
    // also rejects NaN.
    if (!car || !(car->GetFlyValue() > 0.0f)) return;

    pathPosition = level->splineCursor->distance;
    D3DXVECTOR3 point, direction;
    // Without a point on the spline, the last road height is kept.
    if (level->pathSpline->GetPointAtDistance(pathPosition, point, direction))
        roadHeight += (point.z - roadHeight) * dtc * 3.0f;

    const D3DXVECTOR3 target = renderCamera1->GetTarget();
    D3DXVECTOR3 horizontal = target - renderCamera1->GetEye();
    horizontal.z = 0.0f;
    D3DXVec3Normalize(&horizontal, &horizontal);
    // The eye is placed a third of the distance behind the target along the flattened view
    // direction, then raised by 1.
    horizontal *= distance * (1.0f / 3.0f);
    D3DXVECTOR3 flightEye = target - horizontal;
    flightEye.z += 1.0f;
    // Eases the eye up, at 3 per second, whenever it is less than 3 above the road.
    if (!(flightEye.z > roadHeight + 3.0f)) flightEye.z += (roadHeight + 3.0f - flightEye.z) * dtc * 3.0f;
    SetRenderView(flightEye, flightEye + horizontal, D3DXVECTOR3(0, 0, 1));
}
