#include "World/PCar.h"

#include "Core/Log.h"
#include "Core/PDatorManager.h"
#include "Core/PGlobalTimer.h"
#include "Core/Utils.h"
#include "Platform/System/System.h"
#include "Render/PRender.h"
#include "Render/PSprite.h"
#include "Script/PScriptManager.h"
#include "World/PGameObject.h"
#include "World/PPhysicData.h"
#include "World/PPhysics.h"
#include "World/RotationQuat.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>

namespace {

constexpr float REVERSE_VIEW_ANGLE = 2.0944f; // 2π/3
// Rolling backward faster than this (units a second along the body's rear),
// the car is going in reverse: its front wheels then turn it the other way.
constexpr float REVERSE_ROLL_SPEED = 0.5f;
constexpr float FLIGHT_PITCH_LIMIT = 0.8976f; // 2π/7

float RandomUnit()
{
    return float(plat::Rand()) / 32767.0f;
}

float ClampedAsin(float x)
{
    return std::asin(std::clamp(x, -1.0f, 1.0f));
}

float Dot(const D3DXVECTOR3& a, const D3DXVECTOR3& b)
{
    return D3DXVec3Dot(&a, &b);
}

D3DXVECTOR3 Cross(const D3DXVECTOR3& a, const D3DXVECTOR3& b)
{
    D3DXVECTOR3 out;
    D3DXVec3Cross(&out, &a, &b);
    return out;
}

// Body axes in world space: the rows of the kit's transform.
D3DXVECTOR3 AxisX(const D3DXMATRIX& m)
{
    return {m._11, m._12, m._13};
}
D3DXVECTOR3 AxisY(const D3DXMATRIX& m)
{
    return {m._21, m._22, m._23};
}
D3DXVECTOR3 AxisZ(const D3DXMATRIX& m)
{
    return {m._31, m._32, m._33};
}

bool ReadFloat(const TiXmlElement* element, const char* name, float& value)
{
    double number = 0;
    if (!element || element->QueryDoubleAttribute(name, &number) != TIXML_SUCCESS) return false;
    // "nan", "inf" and numbers beyond a float would reach the solver as
    // garbage (and the narrowing itself is undefined): such a value counts
    // as missing.
    if (!(std::fabs(number) <= double(FLT_MAX))) return false;
    value = float(number);
    return true;
}

const TiXmlElement* Path(const TiXmlNode* node, std::initializer_list<const char*> names)
{
    const TiXmlElement* element = nullptr;
    for (const char* name : names) {
        element = node ? node->FirstChildElement(name) : nullptr;
        node = element;
    }
    return element;
}

// The player's driving values (the steering angle, the camera's field-of-view
// divisor and the acceleration curve) sent to the "jeep" script.
void SendDriverParams(const TiXmlNode* doc, float angle, bool isPlayer)
{
    CPScriptManager* scripts = CPScriptManager::GetInstance();
    if (!isPlayer || !scripts) return;
    // Values the description lacks are sent as 0.
    float fovDiv = 0, accelFront = 0, accelBack = 0, speedFront = 0, speedBack = 0;
    ReadFloat(Path(doc, {"camera"}), "fov_div", fovDiv);
    const TiXmlElement* acceleration = Path(doc, {"physics", "params", "acceleration"});
    ReadFloat(acceleration, "accel_front", accelFront);
    ReadFloat(acceleration, "accel_back", accelBack);
    ReadFloat(acceleration, "speed_front", speedFront);
    ReadFloat(acceleration, "speed_back", speedBack);
    char text[256];
    std::snprintf(text, sizeof(text), "%.2f,%.2f,%.2f,%.2f", double(angle), double(fovDiv),
                  double(accelFront), double(accelBack));
    scripts->SendCommandByName("jeep", "set_car_params", text);
    std::snprintf(text, sizeof(text), "%.2f,%.2f", double(speedFront), double(speedBack));
    scripts->SendCommandByName("jeep", "set_car_params2", text);
}

} // namespace

CPCar::CPCar(CPGameObject* owner) : m_pOwner(owner)
{
    D3DXMatrixIdentity(&m_mBody);
    D3DXMatrixIdentity(&m_mBodyInverse);
}

CPCar::~CPCar()
{
    // The kit keeps calling a controller until it is removed. Only touch the
    // kit while the world that owns it is still there.
    CPPhysics* physics = CPPhysics::GetInstance();
    if (m_pKit && m_controller && physics && physics->GetKit() == m_pKit)
        m_pKit->RemoveController(m_controller);
}

// ---------------------------------------------------------------------------
// Description

void CPCar::ReadWheelGeometry(const TiXmlElement* wheels)
{
    double count = 0;
    if (wheels->QueryDoubleAttribute("count", &count) == TIXML_SUCCESS) {
        // The per-wheel arrays hold MAX_WHEELS; the range check runs on
        // the double so huge or NaN values cannot overflow the int.
        if (!(count >= 0))
            m_nWheels = 0;
        else if (count > MAX_WHEELS)
            m_nWheels = MAX_WHEELS;
        else
            m_nWheels = int(count);
    }
    ReadFloat(wheels, "x", m_fWheelOffset);
    ReadFloat(wheels, "y", m_fSensorHeight);
    ReadFloat(wheels, "length", m_fLength);
    ReadFloat(wheels, "radius", m_fRadius);
    ReadFloat(wheels, "front_min_radius", m_fFrontDropLimit);
    ReadFloat(wheels, "back_min_radius", m_fRearDropLimit);
    ReadFloat(wheels, "width", m_fWidth);
    const char* fixed = wheels->Attribute("fixed");
    const std::string mode = fixed ? fixed : "";
    m_bFixedAtLimit = mode == "min";
    m_bFixedAtFullLength = mode == "max";
}

void CPCar::ReadParams(bool isPlayer)
{
    if (!m_pOwner) return;
    const TiXmlNode* doc = m_pOwner;

    if (const TiXmlElement* wheels = Path(doc, {"physics", "geometry", "wheels"})) ReadWheelGeometry(wheels);

    if (const TiXmlElement* physics = Path(doc, {"physics"})) {
        const char* debug = physics->Attribute("debug");
        if (debug && std::string(debug) == "true") m_bDebugLines = true;
    }

    const TiXmlElement* wheelParams = Path(doc, {"physics", "params", "wheels"});
    ReadFloat(wheelParams, "spring1", m_fFrontSpring);
    ReadFloat(wheelParams, "spring2", m_fRearSpring);
    ReadFloat(wheelParams, "damping", m_fDamping);

    const TiXmlElement* speed = Path(doc, {"physics", "params", "speed"});
    ReadFloat(speed, "max_front_speed", m_fMaxForwardSpeed);
    ReadFloat(speed, "max_rear_speed", m_fMaxReverseSpeed);
    float angle = 0;
    if (ReadFloat(speed, "angle", angle)) SendDriverParams(doc, angle, isPlayer);

    const TiXmlElement* friction = Path(doc, {"physics", "params", "friction"});
    ReadFloat(friction, "front", m_fFrontGrip);
    ReadFloat(friction, "back", m_fRearGrip);
    ReadFloat(friction, "slide", m_fSlide);

    const TiXmlElement* acceleration = Path(doc, {"physics", "params", "acceleration"});
    ReadFloat(acceleration, "front", m_fForwardAccel);
    ReadFloat(acceleration, "back", m_fReverseAccel);
    ReadFloat(acceleration, "brake", m_fBrakeForce);

    const TiXmlElement* inertia = Path(doc, {"physics", "params", "inertion"});
    ReadFloat(inertia, "yaw", m_fYawInertia);
    ReadFloat(inertia, "pitch", m_fPitchInertia);

    if (const TiXmlElement* shadow = Path(doc, {"render", "shadow"}))
        if (const char* name = shadow->Attribute("name")) m_sShadowName = name;
}

// ---------------------------------------------------------------------------
// Set-up

bool CPCar::Init(plat::PhysicsKit& simulator, bool isPlayer)
{
    m_bLocked = false;
    CPPhysicData* data = m_pOwner ? m_pOwner->GetPhysicData() : nullptr;
    const plat::PhysicsBodyHandle body = data ? data->GetRigidBody() : plat::PhysicsBodyHandle{};
    if (!body || !simulator.IsValid(body) || simulator.GetKind(body) != plat::PhysicsBodyKind::Rigid) {
        LogPrint(GetLogStream(), "CPCar: object %s has no rigid body, no car made",
                 m_pOwner ? m_pOwner->GetName().c_str() : "(none)");
        return false;
    }
    ReadParams(isPlayer);
    m_pKit = &simulator;
    m_body = body;

    for (int i = 0; i < m_nWheels; ++i) {
        char name[16];
        std::snprintf(name, sizeof(name), "w%d", i);
        m_wheels[i].node = m_pOwner->GetChild(name);
    }
    for (int i = 0; i < m_nWheels; ++i) {
        SPWheel& wheel = m_wheels[i];
        // A model without the node still gets the wheel's sensor, under the
        // body's centre line.
        const D3DXVECTOR3 node = wheel.node ? wheel.node->GetPosition() : D3DXVECTOR3();
        wheel.sensor = simulator.AddSensor(body);
        wheel.sensorPosition = D3DXVECTOR3(node.x - m_fWheelOffset, node.y, m_fSensorHeight);
        simulator.SetLineSensor(wheel.sensor, wheel.sensorPosition, D3DXVECTOR3(0, 0, -m_fLength));
        wheel.restPosition = D3DXVECTOR3(node.x - m_fWheelOffset, node.y, 0);
        wheel.drop = m_fRadius - m_fLength;
    }
    simulator.UpdateBoundingInfo(body);
    m_controller = simulator.AddController(body, this);

    for (int i = 0; i < m_nWheels; ++i)
        m_wheels[i].position = m_wheels[i].restPosition;
    data->ApplyToBody();

    auto find = [this](const char* name) { return m_pOwner->GetChild(name).Get(); };
    m_pStopLights = find("stoplights");
    m_pStopLights2 = find("stoplights2");
    m_pBackLights = find("backlights");
    m_pBackLights2 = find("backlights2");
    Show(m_pStopLights, true);
    Show(m_pStopLights2, false);
    Show(m_pBackLights, true);
    Show(m_pBackLights2, false);
    const char* effects[5] = {"glass", "e_front", "e_rear", "e_left", "e_right"};
    for (int i = 0; i < 5; ++i)
        m_effectNodes[i] = find(effects[i]);
    return true;
}

void CPCar::LoadSounds(const std::string&, bool withSound)
{
    m_bWithSound = withSound;
    if (!withSound) return;
    if (IPCarSoundCache* cache = IPCarSoundCache::GetInstance()) {
        m_engineSound = cache->GetSound("main.wav", false, true);
        m_brakeSound = cache->GetSound("car_brake.wav", false, true);
        m_nitroSound = cache->GetSound("nitro.wav", false, false);
    }
}

void CPCar::Show(CPGameObject* node, bool visible)
{
    if (node) node->SetVisible(visible);
}

// ---------------------------------------------------------------------------
// Controls

// A value that is not finite (a script's 0/0) would turn every force of the
// car into NaN, which the kit drops; such a value is ignored and the previous
// one stays.
void CPCar::SetControls(float throttle, float steering)
{
    if (std::isfinite(throttle)) {
        if (throttle >= 0) {
            m_fDriveForce = throttle * m_fForwardAccel;
            Show(m_pBackLights, true);
            Show(m_pBackLights2, false);
        } else {
            m_fDriveForce = throttle * m_fReverseAccel;
            // The inverse transform's second column is the body's rear axis.
            const D3DXVECTOR3 rear(m_mBodyInverse._12, m_mBodyInverse._22, m_mBodyInverse._32);
            if (Dot(m_vVelocity, rear) > 0) {
                Show(m_pBackLights, false);
                Show(m_pBackLights2, true);
            }
        }
    }
    m_bControlsGiven = true;
    if (!std::isfinite(steering)) return;
    // Small inputs are squared for a finer touch; full deflection gives 0.5.
    if (steering != 0)
        steering = std::copysign(std::fabs(steering) * std::min(std::fabs(steering), 0.5f), steering);
    // The brake leaves the steering as the driver gives it: everything the
    // slide does (the tail's torque, the drive at full slide) goes the way
    // the car is steered.
    m_fSteering = steering;
}

void CPCar::SetBrake(bool on)
{
    if (on != m_bBrake) {
        Show(m_pStopLights, !on);
        Show(m_pStopLights2, on);
    }
    m_bBrake = on;
}

void CPCar::SetCarButtons(bool b0, bool b1, bool b2, bool b3)
{
    m_buttons = {b0, b1, b2, b3};
}

float CPCar::* const CPCar::s_tuningValues[CPCar::TUNING_VALUES] = {
    &CPCar::m_fWheelOffset,  &CPCar::m_fSensorHeight,    &CPCar::m_fLength,          &CPCar::m_fRadius,
    &CPCar::m_fFrontDropLimit, &CPCar::m_fRearDropLimit, &CPCar::m_fFrontSpring,     &CPCar::m_fRearSpring,
    &CPCar::m_fDamping,      &CPCar::m_fMaxForwardSpeed, &CPCar::m_fMaxReverseSpeed, &CPCar::m_fFrontGrip,
    &CPCar::m_fRearGrip,     &CPCar::m_fSlide,           &CPCar::m_fForwardAccel,    &CPCar::m_fReverseAccel,
    &CPCar::m_fBrakeForce,   &CPCar::m_fYawInertia,      &CPCar::m_fPitchInertia,
};

float CPCar::GetTuningValue(int index) const
{
    return index >= 0 && index < TUNING_VALUES ? this->*s_tuningValues[index] : 0.0f;
}

// A value that is not finite (a script's 0/0) would reach every force the
// value takes part in; it is ignored and the previous one stays.
void CPCar::SetTuningValue(int index, float value)
{
    if (index < 0 || index >= TUNING_VALUES || !std::isfinite(value)) return;
    this->*s_tuningValues[index] = value;
    // Wheel x, y and length placed the sensors and the rest positions.
    if (index > 2) return;
    for (int i = 0; i < m_nWheels; ++i) {
        SPWheel& wheel = m_wheels[i];
        const D3DXVECTOR3 node = wheel.node ? wheel.node->GetPosition() : D3DXVECTOR3();
        wheel.sensorPosition = D3DXVECTOR3(node.x - m_fWheelOffset, node.y, m_fSensorHeight);
        wheel.restPosition = D3DXVECTOR3(node.x - m_fWheelOffset, node.y, 0);
        if (m_pKit && wheel.sensor)
            m_pKit->SetLineSensor(wheel.sensor, wheel.sensorPosition, D3DXVECTOR3(0, 0, -m_fLength));
    }
}

void CPCar::SetFlyParameters(float fly, float param1, float param2)
{
    if (std::isfinite(fly)) m_fFly = fly;
    if (std::isfinite(param1)) m_fFlyParam1 = param1;
    if (std::isfinite(param2)) m_fFlyParam2 = param2;
}

void CPCar::SetNitroInput(float input)
{
    if (std::isfinite(input)) m_fNitroInput = input;
}

void CPCar::ApplyImpulse(const D3DXVECTOR3& point, const D3DXVECTOR3& impulse)
{
    CPPhysics* physics = CPPhysics::GetInstance();
    if (m_pKit && physics && physics->GetKit() == m_pKit) m_pKit->ApplyImpulse(m_body, impulse, point);
}

void CPCar::SetEffectNodeLevel(CPGameObject* node, float intensity)
{
    if (!node) return;
    const float r = RandomUnit();
    const float b = intensity > 0 ? 0.455f + 45.5f * r : intensity < 0 ? intensity : 72.8f;
    // The sprite keeps only the low byte of the brightness limit this gives,
    // so a lit glow flickers from call to call.
    const float level = -(intensity * b) - 0.09f;
    for (const SmartPtr<CPGameObject>& child : node->GetChildren())
        if (CPSprite* sprite = child ? child->GetSprite() : nullptr) sprite->SetSecondBrightness(level);
}

float CPCar::FlightLift(float mass, bool gravity, float stepTime)
{
    if (!(mass > 0) || !std::isfinite(mass)) return 0;
    const float weight = gravity ? mass * 9.8f : 0.0f;
    return weight + 100.0f * FLIGHT_HOVER * stepTime;
}

// ---------------------------------------------------------------------------
// Per-wheel reads

bool CPCar::HasWheelContact(int w) const
{
    return w >= 0 && w < m_nWheels && m_wheels[w].contact;
}
bool CPCar::IsWheelInAir(int w) const
{
    return w >= 0 && w < m_nWheels && m_wheels[w].inAir;
}
float CPCar::GetWheelDrop(int w) const
{
    return w >= 0 && w < m_nWheels ? m_wheels[w].drop : 0.0f;
}
float CPCar::GetWheelSpin(int w) const
{
    return w >= 0 && w < m_nWheels ? m_wheels[w].spin : 0.0f;
}
float CPCar::GetWheelGroundSpeed(int w) const
{
    return w >= 0 && w < m_nWheels ? m_wheels[w].groundSpeed : 0.0f;
}
D3DXVECTOR3 CPCar::GetWheelContactPoint(int w) const
{
    return w >= 0 && w < m_nWheels ? m_wheels[w].contactPoint : D3DXVECTOR3();
}
D3DXVECTOR3 CPCar::GetSensorPosition(int w) const
{
    return w >= 0 && w < m_nWheels ? m_wheels[w].sensorPosition : D3DXVECTOR3();
}
CPGameObject* CPCar::GetWheelNode(int w) const
{
    return w >= 0 && w < m_nWheels ? m_wheels[w].node.Get() : nullptr;
}
plat::PhysicsSensorHandle CPCar::GetSensor(int w) const
{
    return w >= 0 && w < m_nWheels ? m_wheels[w].sensor : plat::PhysicsSensorHandle{};
}

// ---------------------------------------------------------------------------
// The step

void CPCar::SteeringAssist(IPCarLevel* level)
{
    const float yaw = level->GetViewYaw();
    const D3DXVECTOR3 view = level->GetViewDirection();
    const D3DXVECTOR3 heading(std::cos(yaw), std::sin(yaw), 0);
    float desired = yaw;
    if (float(ClampedAcos(Dot(heading, Normalized(view)))) > REVERSE_VIEW_ANGLE)
        desired += D3DX_PI; // reversing: the view looks back along the car
    if (m_buttons[0] || m_buttons[1]) {
        m_fRecordedYaw = yaw;
        return;
    }
    const D3DXVECTOR3 want(std::cos(desired), std::sin(desired), 0);
    const D3DXVECTOR3 flat = Normalized(D3DXVECTOR3(view.x, view.y, 0));
    float angle = float(ClampedAcos(Dot(want, flat)));
    if (Cross(want, flat).z < 0) angle = -angle;
    // Front wheels turned one way turn a car that rolls backward the other
    // way: in reverse the wheels take the opposite angle, so that the view
    // still lines the car up with the road instead of turning it away.
    if (Dot(m_vVelocity, m_vRearAxis) > REVERSE_ROLL_SPEED) angle = -angle;
    angle = std::clamp(angle, -0.1f, 0.1f);
    if (m_fFly > 0)
        m_fFlySteering = angle;
    else
        m_fSteering = angle;
}

void CPCar::ControllerStep(plat::PhysicsKit& kit, plat::PhysicsControllerHandle controller, float dt)
{
    const plat::PhysicsBodyHandle body = kit.GetControllerBody(controller);
    if (!body) return;
    IPCarLevel* level = IPCarLevel::GetInstance();

    // Slide builds up while braking and fades after.
    if (m_bBrake)
        m_fSlideAmount = std::min(m_fSlideAmount + 3.0f * dt, m_fSlide);
    else
        m_fSlideAmount = std::max(m_fSlideAmount - dt, 0.0f);

    // Body state.
    m_mBody = kit.GetTransform(body);
    const D3DXVECTOR3 axisX = AxisX(m_mBody), axisY = AxisY(m_mBody), axisZ = AxisZ(m_mBody);
    m_vPosition = D3DXVECTOR3(m_mBody._41, m_mBody._42, m_mBody._43);
    D3DXMatrixIdentity(&m_mBodyInverse);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            m_mBodyInverse.m[r][c] = m_mBody.m[c][r];
    m_mBodyInverse._41 = -Dot(m_vPosition, axisX);
    m_mBodyInverse._42 = -Dot(m_vPosition, axisY);
    m_mBodyInverse._43 = -Dot(m_vPosition, axisZ);
    for (int i = 0; i < m_nWheels; ++i)
        m_wheels[i].contact = false;
    m_vVelocity = kit.GetVelocity(body);
    m_fSpeed = D3DXVec3Length(&m_vVelocity);
    m_vRearAxis = axisY;

    // The level's camera: scripted shots take the buttons away; the view
    // steers the car unless manual steering is held. Nothing above reads the
    // steering; the view's steering reads which way the body rolls.
    if (level) {
        if (level->IsCameraSequenceRunning()) m_buttons = {};
        SteeringAssist(level);
    }

    // Steered front-wheel direction; fast cars steer less unless sliding.
    const float reduction = m_fSlideAmount == 0 ? 1.0f - std::min(m_fSpeed * 0.0125f, 0.9f) : 1.0f;
    const float steered = reduction * m_fSteering;
    const D3DXVECTOR3 local(-std::sin(steered), -std::cos(steered), 0);
    D3DXVec3TransformNormal(&m_vFrontDirection, &local, &m_mBody);
    m_vFrontDirection.z = 0;

    // Wheels.
    D3DXVECTOR3 force, torque;
    m_vContactAverage = D3DXVECTOR3();
    for (int i = 0; i < m_nWheels; ++i)
        UpdateWheel(kit, i, force, torque);
    // A fixed quarter, whatever the wheel count.
    m_vContactAverage *= 0.25f;
    for (int i = 0; i < m_nWheels; ++i)
        UpdateWheelEffects(i, dt, steered, m_vVelocity);

    // Braking swings the tail out, turning the car further the way its front
    // wheels point: a positive steering turns them toward the body's -x, and
    // a negative torque about z turns the nose (-y) that way. The torque is
    // scaled by the body's mass (steering x speed for each unit of it), so
    // that a car of any weight slides alike (the player's car weighs a
    // thousand).
    if (m_bBrake) torque -= axisZ * (m_fSteering * m_fSpeed * kit.GetMass(body));

    // Nitro pushes along the car's forward axis.
    force += Normalized(-axisY) * (500.0f * m_fForwardAccel * m_fNitroInput * dt);

    // Flight.
    float intensities[5] = {0, 0, 0, 0, 0}; // glass, e_front, e_rear, e_left, e_right
    if (m_fFly > 0) {
        force += axisZ * FlightLift(kit.GetMass(body), kit.IsGravityEnabled(body), dt);
        if (level) {
            const std::int32_t kind = level->GetLevelKind();
            const float ceiling = level->GetCameraHeight() + 15.0f;
            if (kind != 9 && kind != 12 && ceiling < m_vPosition.z)
                force.z -= 100.0f * (m_vPosition.z - ceiling) * dt;
        }
        const float pitch = ClampedAsin(-axisY.z);
        if (std::fabs(pitch) <= FLIGHT_PITCH_LIMIT) {
            if (m_buttons[2]) torque += axisX * 5.0f;
            if (m_buttons[3]) torque -= axisX * 5.0f;
        }
        const float tilt = ClampedAsin(axisX.z);
        const bool manual = m_buttons[0] || m_buttons[1];
        if (!manual)
            torque += axisY * (10.0f * tilt);
        else
            torque += axisZ * (5.0f * m_fFlySteering);
        intensities[1] = intensities[2] = 1;
        if (m_fNitroInput > 0) intensities[0] = 1;
        if (!manual) {
            if (tilt > 0)
                intensities[4] = 1;
            else if (tilt < 0)
                intensities[3] = 1;
        }
    }

    // The summed wheel forces and torques go to the body.
    kit.SetControllerForce(controller, force);
    kit.SetControllerTorque(controller, torque);

    // Nitro use, lights and sounds, once a frame.
    FrameUpdate(intensities);
}

float CPCar::UpdateWheel(plat::PhysicsKit& kit, int i, D3DXVECTOR3& force, D3DXVECTOR3& torque)
{
    SPWheel& wheel = m_wheels[i];
    const bool front = i < 2;

    kit.SetLineSensor(wheel.sensor, kit.GetLinePos(wheel.sensor),
                      kit.GetLineUnitVector(wheel.sensor) * m_fLength);

    const float d = kit.GetDetectDepth(wheel.sensor);
    if (d <= 0 || d > m_fLength) {
        wheel.inAir = true;
        return 0;
    }
    const D3DXVECTOR3 contact = kit.GetDetectContactPoint(wheel.sensor);
    m_vContactAverage += contact;
    wheel.contact = true;
    wheel.contactPoint = contact;
    wheel.inAir = false;

    SetWheelDrop(wheel, front, d);

    const D3DXVECTOR3 axisX = AxisX(m_mBody), axisY = AxisY(m_mBody);
    const D3DXVECTOR3 n = kit.GetDetectNormal(wheel.sensor);

    ApplySuspension(kit, wheel, front, d, n, force, torque);

    // The contact's velocity; its part along the car is the wheel's ground speed.
    const D3DXVECTOR3 contactOffset = contact - m_vPosition;
    const D3DXVECTOR3 vc = kit.GetVelocityAtPoint(m_body, contactOffset);
    wheel.groundSpeed = -Dot(vc, D3DXVECTOR3(m_mBodyInverse._12, m_mBodyInverse._22, m_mBodyInverse._32));
    ApplyGrip(front, n, contactOffset, vc, axisY, force, torque);

    if (!m_bLocked)
        ApplyDrive(front, n, contactOffset, axisX, axisY, force, torque);
    else if (front)
        ApplyLockedBrake(contactOffset, vc, axisY, force, torque);
    return 1;
}

// Where the wheel hangs.
void CPCar::SetWheelDrop(SPWheel& wheel, bool front, float d) const
{
    if (m_bFixedAtFullLength) {
        wheel.drop = m_fRadius - m_fLength;
    } else {
        const float limit = front ? m_fFrontDropLimit : m_fRearDropLimit;
        wheel.drop = m_bFixedAtLimit ? limit : std::min(m_fRadius - (m_fLength - d), limit);
    }
}

// Spring and damper act at the sensor's mount.
void CPCar::ApplySuspension(plat::PhysicsKit& kit, const SPWheel& wheel, bool front, float d,
                            const D3DXVECTOR3& n, D3DXVECTOR3& force, D3DXVECTOR3& torque) const
{
    const float stiffness = front ? m_fFrontSpring : m_fRearSpring;
    D3DXVECTOR3 mountOffset;
    D3DXVec3TransformNormal(&mountOffset, &wheel.sensorPosition, &m_mBody);

    if (m_bDebugLines) {
        if (CPRender* render = GetRender()) {
            const D3DXVECTOR3 line = kit.GetLineVector(wheel.sensor);
            D3DXVECTOR3 worldLine;
            D3DXVec3TransformNormal(&worldLine, &line, &m_mBody);
            const D3DXVECTOR3 mount = m_vPosition + mountOffset;
            render->AddLine(plat::D3DCOLOR_ARGB(255, 255, 0, 255), mount, mount + worldLine);
        }
    }
    const D3DXVECTOR3 mountVelocity = kit.GetVelocityAtPoint(m_body, mountOffset);
    const D3DXVECTOR3 suspension = n * (stiffness * d - m_fDamping * Dot(mountVelocity, n));
    force += suspension;
    torque += Cross(mountOffset, suspension);
}

// Grip against the sideways slip of the contact.
void CPCar::ApplyGrip(bool front, const D3DXVECTOR3& n, const D3DXVECTOR3& contactOffset,
                      const D3DXVECTOR3& vc, const D3DXVECTOR3& axisY, D3DXVECTOR3& force,
                      D3DXVECTOR3& torque) const
{
    const D3DXVECTOR3 planar = vc - n * Dot(vc, n);
    const D3DXVECTOR3 rolling = front ? m_vFrontDirection : axisY;
    const D3DXVECTOR3 slip = planar - rolling * Dot(planar, rolling);
    const float slipSq = D3DXVec3LengthSq(&slip);
    if (slipSq >= 1e-6f) {
        const float slipLength = std::sqrt(slipSq);
        const float grip = front ? m_fFrontGrip : (1.0f - m_fSlideAmount) * m_fRearGrip;
        const D3DXVECTOR3 g = slip * (-grip / slipLength);
        force += D3DXVECTOR3(g.x, g.y, 0);
        D3DXVECTOR3 t = Cross(contactOffset, g);
        t.x *= m_fYawInertia;
        t.y *= m_fYawInertia;
        torque += t;
    }
}

// Drive along the ground under the car's length.
void CPCar::ApplyDrive(bool front, const D3DXVECTOR3& n, const D3DXVECTOR3& contactOffset,
                       const D3DXVECTOR3& axisX, const D3DXVECTOR3& axisY, D3DXVECTOR3& force,
                       D3DXVECTOR3& torque) const
{
    D3DXMATRIX turn;
    D3DXMatrixRotationAxis(&turn, &axisX, HALF_PI);
    D3DXVECTOR3 u;
    D3DXVec3TransformNormal(&u, &n, &turn);
    // At full slide the front wheels push toward the side the car is steered
    // to and the rear ones straight across toward the other: the tail swings
    // out of the turn. With a steering of exactly 0 they all push straight
    // on, and the slide turns the car by nothing.
    if (m_fSlideAmount == m_fSlide) {
        const float s = m_fSteering < 0 ? -1.0f : m_fSteering > 0 ? 1.0f : 0.0f;
        const float a = front ? m_fSteering : HALF_PI;
        const float weight = front ? 0.25f : 0.75f;
        u = (axisX * std::sin(s * a) - axisY * std::cos(s * a)) * weight;
        u.z = 0;
    }
    const D3DXVECTOR3 unit = Normalized(u);
    D3DXVECTOR3 horizontal(u.x, u.y, 0);
    horizontal = D3DXVec3LengthSq(&horizontal) < 1e-6f ? D3DXVECTOR3() : Normalized(horizontal);
    const D3DXVECTOR3 drive =
        u * (m_fDriveForce * (1.0f + 5.0f * std::fabs(float(ClampedAcos(Dot(unit, horizontal))))));
    force += drive;
    torque += Cross(contactOffset, drive * m_fPitchInertia);
}

// Locked: the front wheels hold the car back along their direction.
void CPCar::ApplyLockedBrake(const D3DXVECTOR3& contactOffset, const D3DXVECTOR3& vc,
                             const D3DXVECTOR3& axisY, D3DXVECTOR3& force, D3DXVECTOR3& torque) const
{
    const D3DXVECTOR3 brake = m_vFrontDirection * (m_fBrakeForce * Dot(vc, axisY));
    force += brake;
    torque += Cross(contactOffset, brake * m_fPitchInertia);
}

void CPCar::UpdateWheelEffects(int i, float dt, float steeredAngle, const D3DXVECTOR3& velocity)
{
    SPWheel& wheel = m_wheels[i];
    const bool front = i < 2;

    if (front || !m_bBrake) {
        if (wheel.contact) {
            // A wheel of no radius has nothing to turn with.
            if (m_fRadius != 0) wheel.spin += dt * wheel.groundSpeed / (m_fRadius * 0.5f);
        } else {
            wheel.spin -= dt * m_fDriveForce;
        }
    }

    if (wheel.contact && D3DXVec3LengthSq(&velocity) > 40 && g_nDust && m_fSlideAmount > 0) {
        IPCarParticles* particles = IPCarParticles::GetInstance();
        if (particles && g_nFrameSpawnCount < FRAME_PARTICLE_BUDGET) {
            SPCarParticle dust;
            dust.name = "pil_";
            dust.position = wheel.contactPoint + D3DXVECTOR3(0, 0, 0.25f);
            dust.size = 0.5f + 0.5f * RandomUnit();
            dust.lifetime = 1.0f + RandomUnit();
            particles->EmitParticle(dust);
            ++g_nFrameSpawnCount;
        }
        if (m_bWithSound && m_brakeSound && !m_brakeSound->IsPlaying()) m_brakeSound->Play(0, 0);
    }

    wheel.position = D3DXVECTOR3(wheel.sensorPosition.x, wheel.sensorPosition.y, wheel.drop);
    if (!wheel.node) return;
    // Spin about the axle, then the front wheels turn with the steering (the
    // sign so that they point where the steered direction goes).
    wheel.node->SetRotation(MakeRotationQuat(wheel.spin, front ? -steeredAngle : 0.0f));
    wheel.node->SetPosition(wheel.position);
}

void CPCar::FrameUpdate(const float intensities[5])
{
    if (g_nFrameNumber == m_nLastFrame || !m_bWithSound) return;
    m_nLastFrame = g_nFrameNumber;

    if (m_fNitroInput > 0) {
        m_fNitroReserve -= 25.0f * g_fDeltaTime;
        if (m_fNitroReserve <= 0) {
            m_fNitroReserve = 0;
            m_fNitroInput = 0;
        }
    }
    for (int i = 0; i < 5; ++i)
        SetEffectNodeLevel(m_effectNodes[i], intensities[i]);

    if (m_engineSound && !m_engineSound->IsPlaying()) m_engineSound->Play(0, IPCarSound::PLAY_LOOPING);
    if (m_brakeSound && m_brakeSound->IsPlaying()) m_brakeSound->Stop();
    const float target = std::min(0.5f + m_fSpeed * (m_fFly > 0 ? 0.2f : 0.1f), 3.0f);
    // A long frame moves the pitch at most onto its target, never past it.
    m_fEnginePitch += (target - m_fEnginePitch) * std::clamp(g_fDeltaTime * 5.0f, 0.0f, 1.0f);
    if (m_engineSound) m_engineSound->SetPitch(m_fEnginePitch);
}

// ---------------------------------------------------------------------------
// The game object's car and the world's car calls live with the car.

CPCar* CPGameObject::GetCar() const
{
    return static_cast<CPCar*>(m_car.Get());
}

void CPGameObject::SetCar(const SmartPtr<CPCar>& car)
{
    m_car = car;
}

D3DXVECTOR4 CPGameObject::GetCarVelocity() const
{
    const CPCar* car = GetCar();
    if (!car) return D3DXVECTOR4(0, 0, 0, 0);
    const D3DXVECTOR3& v = car->GetVelocity();
    return D3DXVECTOR4(v.x, v.y, v.z, 0);
}

void CPGameObject::ApplyCarImpulse(const D3DXVECTOR3& point, const D3DXVECTOR3& impulse)
{
    const CPCar* car = GetCar();
    CPGameObject* owner = car ? car->GetOwner() : nullptr;
    if (CPPhysicData* data = owner ? owner->GetPhysicData() : nullptr) data->ApplyImpulse(impulse, point);
}

SmartPtr<CPCar> CPPhysics::CreateCar(CPGameObject* object, bool withSound)
{
    if (!object || !m_kit->HasWorld()) return nullptr;
    SmartPtr<CPCar> car = new CPCar(object);
    if (!car->Init(*m_kit, withSound)) return nullptr;
    object->SetCar(car);
    if (withSound) car->LoadSounds(object->GetName(), true);
    return car;
}

void CPPhysics::SetCarControls(CPGameObject* object, float throttle, float steering)
{
    if (CPCar* car = object ? object->GetCar() : nullptr) car->SetControls(throttle, steering);
}
