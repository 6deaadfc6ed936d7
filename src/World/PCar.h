// The car: a game object's rigid body driven through one line sensor per
// wheel. The car is the controller of its body, so the kit calls it once per
// physics step (1/150 s); between steps the player feeds it throttle,
// steering and brake, and once a frame it sets its glows and engine sound.
//
// World space is z-up; a car's forward is its body's -Y axis.
#pragma once

#include "Core/SmartPtr.h"
#include "Platform/D3DX/D3DXMath.h"
#include "Platform/Physics/PhysicsKit.h"
#include "World/PVehicle.h"

#include <array>
#include <cstdint>
#include <string>

class CPGameObject;
class TiXmlElement;

// A sound buffer as cars and shots drive it. The audio side supplies them.
class IPCarSound : public IPMMObject {
public:
    // The looping flag of Play.
    static constexpr std::uint32_t PLAY_LOOPING = 1;

    virtual void Play(std::uint32_t priority, std::uint32_t flags) = 0;
    virtual void Stop() = 0;
    virtual bool IsPlaying() = 0;
    virtual void SetPitch(float factor) = 0;
    // Back to the beginning; a later Play starts there.
    virtual void Rewind() {}
    // The 3D position and velocity; nothing for a sound without 3D control.
    virtual void SetPosition(const D3DXVECTOR3&, const D3DXVECTOR3&) {}
    // 0..1; nothing for a sound that cannot change its volume.
    virtual void SetVolume(float) {}
    // The distances of full volume and of silence; 3D sounds only.
    virtual void SetDistances(float, float) {}
    // The frame in which a shot last restarted the sound.
    virtual std::int32_t GetFrameStamp() const { return 0; }
    virtual void SetFrameStamp(std::int32_t) {}
};

// The sound cache the car takes its sounds from; the audio side installs it.
// Without one a car has no sounds and stays silent.
class IPCarSoundCache {
public:
    static IPCarSoundCache* GetInstance() { return s_instance; }
    static void SetInstance(IPCarSoundCache* cache) { s_instance = cache; }

    // Null when the file cannot be loaded. Unique sounds are never shared.
    virtual SmartPtr<IPCarSound> GetSound(const std::string& file, bool is3D, bool unique) = 0;
    // A sound of the named-sound list ("Data\Sounds\Sounds.dat"), or null.
    virtual SmartPtr<IPCarSound> GetNamedSound(const std::string&) { return nullptr; }
    // The factor every sound's frequency is multiplied by from its next Play.
    virtual void SetFrequencyFactor(float) {}

protected:
    ~IPCarSoundCache() = default;

private:
    static inline IPCarSoundCache* s_instance = nullptr;
};

// One particle request of the car (wheel dust).
struct SPCarParticle {
    std::string name;
    D3DXVECTOR3 position;
    float size = 0;
    float lifetime = 0;
};

// The particle side installs it; without it the wheels raise no dust.
class IPCarParticles {
public:
    static IPCarParticles* GetInstance() { return s_instance; }
    static void SetInstance(IPCarParticles* particles) { s_instance = particles; }

    virtual void EmitParticle(const SPCarParticle& particle) = 0;

protected:
    ~IPCarParticles() = default;

private:
    static inline IPCarParticles* s_instance = nullptr;
};

// What the car reads of the level while it steps. The level installs it
// while it exists; the car asks for it afresh every step, because cars are
// made while the level is still loading.
class IPCarLevel {
public:
    static IPCarLevel* GetInstance() { return s_instance; }
    static void SetInstance(IPCarLevel* level) { s_instance = level; }

    virtual float GetViewYaw() = 0;
    virtual D3DXVECTOR3 GetViewDirection() = 0;
    // The scripted camera is running: the car buttons are cleared.
    virtual bool IsCameraSequenceRunning() = 0;
    // The camera's height value, which bounds flight.
    virtual float GetCameraHeight() = 0;
    // 1 to 12; kinds 9 and 12 have no flight ceiling.
    virtual std::int32_t GetLevelKind() = 0;

protected:
    ~IPCarLevel() = default;

private:
    static inline IPCarLevel* s_instance = nullptr;
};

class CPCar : public IPVehicle, public plat::PhysicsController {
public:
    static constexpr int MAX_WHEELS = 8;
    // Wheel dust counts against the frame's effect budget.
    static constexpr std::int32_t FRAME_PARTICLE_BUDGET = 40;

    explicit CPCar(CPGameObject* owner);
    ~CPCar() override;

    std::uint32_t GetSize() override { return sizeof(*this); }
    const char* GetClassName() override { return "CPCar"; }

    // Reads the description, adds a sensor per wheel and the controller to
    // the owner's rigid body and applies the physics data to it. False, with
    // nothing added, when the owner has no rigid body in this simulator.
    bool Init(plat::PhysicsKit& simulator, bool isPlayer);
    void ReadParams(bool isPlayer);
    void LoadSounds(const std::string& name, bool withSound);

    void SetControls(float throttle, float steering);
    void SetBrake(bool on);
    void SetEffectNodeLevel(CPGameObject* node, float intensity);

    // plat::PhysicsController: the per-step dynamics.
    void ControllerStep(plat::PhysicsKit& kit, plat::PhysicsControllerHandle controller, float dt) override;

    // Impulse at a world point on the body.
    void ApplyImpulse(const D3DXVECTOR3& point, const D3DXVECTOR3& impulse);

    // Script and player state.
    void SetCarButtons(bool b0, bool b1, bool b2, bool b3);
    // The description values that can be tuned while the game runs, by
    // index: wheel x, y, length, radius, front and back minimum radius,
    // spring1, spring2, damping, front and rear top speed, front and back
    // friction, slide, front and back acceleration, brake, yaw and pitch
    // inertia. A new value is used from the next step on; the wheel sensors
    // placed from it move with it. An index out of range reads 0 and sets
    // nothing; so does a value that is not finite.
    static constexpr int TUNING_VALUES = 19;
    float GetTuningValue(int index) const;
    void SetTuningValue(int index, float value);
    bool GetCarButton(int index) const { return index >= 0 && index < 4 && m_buttons[index]; }
    void SetFlyParameters(float fly, float param1, float param2);
    float GetFlyValue() const { return m_fFly; }
    float GetFlyParam1() const { return m_fFlyParam1; }
    float GetFlyParam2() const { return m_fFlyParam2; }
    bool IsFlying() const { return m_fFly > 0; }
    void SetNitroInput(float input);
    float GetNitroInput() const { return m_fNitroInput; }
    float GetNitroReserve() const { return m_fNitroReserve; }
    void SetNitroReserve(float reserve) { m_fNitroReserve = reserve; }
    void SetLocked(bool locked) { m_bLocked = locked; }
    bool IsLocked() const { return m_bLocked; }

    // Description values.
    int GetWheelCount() const { return m_nWheels; }
    float GetWheelOffset() const { return m_fWheelOffset; }
    float GetSensorHeight() const { return m_fSensorHeight; }
    float GetSuspensionLength() const { return m_fLength; }
    float GetWheelRadius() const { return m_fRadius; }
    float GetFrontDropLimit() const { return m_fFrontDropLimit; }
    float GetRearDropLimit() const { return m_fRearDropLimit; }
    float GetWidth() const { return m_fWidth; }
    bool IsFixedAtLimit() const { return m_bFixedAtLimit; }
    bool IsFixedAtFullLength() const { return m_bFixedAtFullLength; }
    bool HasDebugLines() const { return m_bDebugLines; }
    float GetFrontSpring() const { return m_fFrontSpring; }
    float GetRearSpring() const { return m_fRearSpring; }
    float GetDamping() const { return m_fDamping; }
    float GetMaxForwardSpeed() const { return m_fMaxForwardSpeed; }
    float GetMaxReverseSpeed() const { return m_fMaxReverseSpeed; }
    float GetFrontGrip() const { return m_fFrontGrip; }
    float GetRearGrip() const { return m_fRearGrip; }
    float GetSlideLimit() const { return m_fSlide; }
    float GetForwardAcceleration() const { return m_fForwardAccel; }
    float GetReverseAcceleration() const { return m_fReverseAccel; }
    float GetBrakeForce() const { return m_fBrakeForce; }
    float GetYawInertia() const { return m_fYawInertia; }
    float GetPitchInertia() const { return m_fPitchInertia; }
    const std::string& GetShadowName() const { return m_sShadowName; }

    // Control and step state.
    float GetDriveForce() const { return m_fDriveForce; }
    float GetSteering() const { return m_fSteering; }
    float GetFlySteering() const { return m_fFlySteering; }
    bool HasControls() const { return m_bControlsGiven; }
    bool IsBraking() const { return m_bBrake; }
    float GetSlideAmount() const { return m_fSlideAmount; }
    const D3DXVECTOR3& GetVelocity() const { return m_vVelocity; }
    float GetSpeed() const { return m_fSpeed; }
    const D3DXMATRIX& GetBodyTransform() const { return m_mBody; }
    const D3DXMATRIX& GetBodyInverse() const { return m_mBodyInverse; }
    const D3DXVECTOR3& GetFrontDirection() const { return m_vFrontDirection; }
    const D3DXVECTOR3& GetAveragedContactPoint() const { return m_vContactAverage; }
    float GetEnginePitch() const { return m_fEnginePitch; }
    float GetRecordedViewYaw() const { return m_fRecordedYaw; }
    bool HasSound() const { return m_bWithSound; }
    IPCarSound* GetEngineSound() const { return m_engineSound.Get(); }
    IPCarSound* GetBrakeSound() const { return m_brakeSound.Get(); }
    IPCarSound* GetNitroSound() const { return m_nitroSound.Get(); }
    CPGameObject* GetOwner() const { return m_pOwner; }
    plat::PhysicsBodyHandle GetBody() const { return m_body; }

    // Per wheel; an index outside the wheel count reads nothing.
    bool HasWheelContact(int wheel) const;
    bool IsWheelInAir(int wheel) const;
    float GetWheelDrop(int wheel) const;
    float GetWheelSpin(int wheel) const;
    float GetWheelGroundSpeed(int wheel) const;
    D3DXVECTOR3 GetWheelContactPoint(int wheel) const;
    D3DXVECTOR3 GetSensorPosition(int wheel) const;
    CPGameObject* GetWheelNode(int wheel) const;
    plat::PhysicsSensorHandle GetSensor(int wheel) const;

    // The upward push of a flying car: the weight its body carries (none
    // while its gravity is off, as the flight set-up leaves it) and a margin
    // that the ceiling's push balances FLIGHT_HOVER units above the ceiling,
    // whatever the mass. Below that the car climbs; above it, it sinks back.
    static constexpr float FLIGHT_HOVER = 10.0f;
    static float FlightLift(float mass, bool gravity, float stepTime);

private:
    static float CPCar::* const s_tuningValues[TUNING_VALUES];
    struct SPWheel {
        SmartPtr<CPGameObject> node;
        plat::PhysicsSensorHandle sensor;
        D3DXVECTOR3 sensorPosition;
        D3DXVECTOR3 restPosition;
        D3DXVECTOR3 position;
        float drop = 0;
        float spin = 0;
        bool contact = false;
        bool inAir = false;
        D3DXVECTOR3 contactPoint;
        float groundSpeed = 0;
    };

    // A step of ReadParams: the wheel count, the sensor placement and the
    // suspension limits of the geometry's wheels element.
    void ReadWheelGeometry(const TiXmlElement* wheels);
    float UpdateWheel(plat::PhysicsKit& kit, int i, D3DXVECTOR3& force, D3DXVECTOR3& torque);
    // Steps of UpdateWheel for a wheel on the ground, in its order: where the
    // wheel hangs, then the forces it adds at the sensor's mount (spring and
    // damper) and at the contact (grip, then drive, or the locked front
    // wheels' brake). d is the detected depth, n the ground normal, vc the
    // contact's velocity.
    void SetWheelDrop(SPWheel& wheel, bool front, float d) const;
    void ApplySuspension(plat::PhysicsKit& kit, const SPWheel& wheel, bool front, float d,
                         const D3DXVECTOR3& n, D3DXVECTOR3& force, D3DXVECTOR3& torque) const;
    void ApplyGrip(bool front, const D3DXVECTOR3& n, const D3DXVECTOR3& contactOffset, const D3DXVECTOR3& vc,
                   const D3DXVECTOR3& axisY, D3DXVECTOR3& force, D3DXVECTOR3& torque) const;
    void ApplyDrive(bool front, const D3DXVECTOR3& n, const D3DXVECTOR3& contactOffset,
                    const D3DXVECTOR3& axisX, const D3DXVECTOR3& axisY, D3DXVECTOR3& force,
                    D3DXVECTOR3& torque) const;
    void ApplyLockedBrake(const D3DXVECTOR3& contactOffset, const D3DXVECTOR3& vc, const D3DXVECTOR3& axisY,
                          D3DXVECTOR3& force, D3DXVECTOR3& torque) const;
    void UpdateWheelEffects(int i, float dt, float steeredAngle, const D3DXVECTOR3& velocity);
    void SteeringAssist(IPCarLevel* level);
    void FrameUpdate(const float intensities[5]);
    static void Show(CPGameObject* node, bool visible);

    CPGameObject* m_pOwner = nullptr;
    plat::PhysicsKit* m_pKit = nullptr;
    plat::PhysicsBodyHandle m_body;
    plat::PhysicsControllerHandle m_controller;

    // Description.
    int m_nWheels = 4;
    float m_fWheelOffset = 0;
    float m_fSensorHeight = 0;
    float m_fLength = 1.5f;
    float m_fRadius = 0.5f;
    float m_fFrontDropLimit = 0;
    float m_fRearDropLimit = 0;
    float m_fWidth = 0;
    bool m_bFixedAtLimit = false;
    bool m_bFixedAtFullLength = false;
    bool m_bDebugLines = false;
    float m_fFrontSpring = 140;
    float m_fRearSpring = 150;
    float m_fDamping = 150;
    float m_fMaxForwardSpeed = 30;
    float m_fMaxReverseSpeed = 15;
    float m_fFrontGrip = 100;
    float m_fRearGrip = 240;
    float m_fSlide = 0.9f;
    float m_fForwardAccel = 100;
    float m_fReverseAccel = 100;
    float m_fBrakeForce = 100;
    float m_fYawInertia = 0;
    float m_fPitchInertia = 0.1f;
    std::string m_sShadowName;

    std::array<SPWheel, MAX_WHEELS> m_wheels;

    CPGameObject* m_pStopLights = nullptr;
    CPGameObject* m_pStopLights2 = nullptr;
    CPGameObject* m_pBackLights = nullptr;
    CPGameObject* m_pBackLights2 = nullptr;
    // "glass", "e_front", "e_rear", "e_left", "e_right".
    std::array<CPGameObject*, 5> m_effectNodes{};

    SmartPtr<IPCarSound> m_engineSound;
    SmartPtr<IPCarSound> m_brakeSound;
    SmartPtr<IPCarSound> m_nitroSound;
    bool m_bWithSound = false;

    float m_fDriveForce = 0;
    float m_fSteering = 0;
    float m_fFlySteering = 0;
    bool m_bControlsGiven = false;
    bool m_bBrake = false;
    bool m_bLocked = false;
    float m_fSlideAmount = 0;
    std::array<bool, 4> m_buttons{};
    float m_fFly = 0;
    float m_fFlyParam1 = 0;
    float m_fFlyParam2 = 0;
    float m_fNitroReserve = 100000.0f;
    float m_fNitroInput = 0;
    float m_fRecordedYaw = 0;

    D3DXMATRIX m_mBody;
    D3DXMATRIX m_mBodyInverse;
    D3DXVECTOR3 m_vPosition;
    D3DXVECTOR3 m_vVelocity;
    float m_fSpeed = 0;
    D3DXVECTOR3 m_vFrontDirection;
    D3DXVECTOR3 m_vRearAxis;
    D3DXVECTOR3 m_vContactAverage;
    float m_fEnginePitch = 0.5f;
    std::int32_t m_nLastFrame = -1;
};
