// The player's armed car: a game object that wraps the car model the physics
// world drives. It keeps the driver's controls and hands them to the car in
// fixed steps of 1/60 s, respawns the car onto the level's path, carries two
// weapon mounts, takes bonuses and reacts to special zones, and draws itself
// with a soft shadow that follows the ground.
//
// The level makes the one player vehicle, places it, mounts its weapons and
// applies the equipment; then each frame it runs the weapon steps, the fixed
// steps its accumulator holds, and Draw. The fields below are read and
// written directly by the level and the script functions.
#pragma once

#include "Core/SmartPtr.h"
#include "Level/PGameData.h"
#include "Platform/D3DX/D3DXMath.h"
#include "World/PGameObject.h"

#include <array>
#include <cstdint>
#include <string>
#include <unordered_set>

class CPCar;
class CPLine;
class CPRenderBlock;
class IPLevelCamera;
struct SPParticle;

class CPPlayer : public CPGameObject {
public:
    // The fixed step the level runs the vehicle with.
    static constexpr float FIXED_STEP = 1.0f / 60.0f;
    // Player-type bits.
    static constexpr std::int32_t TYPE_SIDE_A = 1 << 0;
    static constexpr std::int32_t TYPE_SIDE_B = 1 << 1;
    static constexpr std::int32_t TYPE_NO_BONUSES = 1 << 2;
    static constexpr std::int32_t TYPE_HUMAN = 1 << 3;
    // Shot types of the weapon names; NO_SHOT fires nothing.
    enum ShotType : std::int32_t {
        SHOT_GUN = 0,
        SHOT_LIGHT_GUN = 1,
        SHOT_HEAVY_GUN = 2,
        SHOT_ROCKET = 3,
        SHOT_PLASMA = 5,
        SHOT_SHOTGUN = 6,
        SHOT_GAUSS = 7,
        SHOT_FLAME = 8,
        NO_SHOT = 9,
    };

    CPPlayer();
    ~CPPlayer() override;

    // Driving.
    void SetControls(float throttle, float steering);
    void LockControls(bool lock);
    void SetCutThrottle(bool cut);
    void CutThrottle() { SetCutThrottle(true); }
    void SetBrake(bool on);
    void SetNitro(float value);
    void SetSoundVolume(float volume);
    std::int32_t GetPlayerType() const { return playerType; }
    // Puts the car back onto the level's path when it is stuck, off the
    // ground, falling or tipped over (or at once when forced).
    void Spawn(bool force);
    // The committed set-up's equipment and armour, and the shadow.
    bool ApplyEquipment();

    // One fixed step of the controls, timers and contacts.
    void FixedUpdate(float step);
    // Queues the vehicle (and near the camera its shadow) and runs the
    // respawn fade.
    void Draw(IPLevelCamera* camera, CPRenderBlock& block);

    // Weapon mounts: the caller sets the mount's slot first.
    void MountWeapon();
    void MountSecondWeapon();
    void UpdateFire(const D3DXVECTOR3& target, const SmartPtr<CPGameObject>& targetObject);
    void UpdateSecondFire(const D3DXVECTOR3& target, const SmartPtr<CPGameObject>& targetObject);
    // The callback of every flame particle; the object is the vehicle.
    static void OnFireParticle(IPMMObject* owner, SPParticle& particle);

    // Bonuses and zones in contact; once per fixed step.
    void ProcessBonuses();

    CPCar* GetPlayerCar() const { return GetCar(); }
    const SmartPtr<CPGameObject>& GetShadowObject() const { return m_shadow; }
    // Makes the object the vehicle's shadow as the equipment step does:
    // material, no physics data, visible, drawn as a tree, render mode 0.
    // An object without a mesh leaves the vehicle without a shadow.
    void SetupShadowObject(const SmartPtr<CPGameObject>& shadow);
    bool IsFadingOut() const { return m_bFadeOut; }
    bool IsFadingIn() const { return m_bFadeIn; }
    float GetRespawnCooldown() const { return m_fRespawnCooldown; }
    float GetStoredThrottle() const { return m_fThrottle; }
    float GetStoredSteering() const { return m_fSteering; }
    bool AreControlsLocked() const { return m_bControlsLocked; }
    bool IsThrottleCut() const { return m_bThrottleCut; }
    bool IsLockTimerRunning() const { return m_bLockTimerRunning; }
    float GetLockTimer() const { return m_fLockTimer; }
    float GetImpactTimer() const { return m_fImpactTimer; }
    std::int32_t GetSphereBounceCount() const { return m_nSphereBounces; }
    const std::unordered_set<CPGameObject*>& GetBurntObjects() const { return m_burnt; }

    // One weapon mount.
    struct Mount {
        std::int32_t slot = 0;
        std::string weaponName;
        SmartPtr<CPGameObject> model;
        std::array<SmartPtr<CPGameObject>, 4> flashes;
        std::int32_t flashIndex = 3;
        float flashTime = 0;
        bool flashShown = false;
        WeaponInfo weapon;
        bool trigger = false;
        std::int32_t shotType = NO_SHOT;
        float cadenceTimer = 0;
    };

    Mount firstMount;
    Mount secondMount;
    D3DXVECTOR3 targetPoint;
    // Remaining ammunition of the loadout slots, 1.0 = full.
    std::array<float, 3> ammunition{1.0f, 1.0f, 1.0f};
    // Weapon heat, 0 to 1, shown by the heads-up display; nothing in the game
    // heats the weapons, so it keeps its starting value.
    float overheat = 0.0f;
    float armour = 100000.0f;
    float armourMaximum = 100000.0f;
    float ammunitionFactor = 1.0f;
    float cadenceFactor = 1.0f;
    std::int32_t abilityCount = 0;
    std::string modelName;
    std::int32_t playerType = 0;
    float damage = 0;
    // Cleared at creation; nothing in the game sets it yet.
    bool dead = false;
    // Seconds of time bonus left; the fixed step counts it down.
    float timeBonusTimer = 0;
    bool realm = false;
    bool slowed = false;
    // Set by the level on its player vehicle; contacts of the physics world
    // set it as the vehicle's impact flag.
    bool impactSoundRule = false;
    // The line of the level's path the vehicle was last near, starting at the
    // path's first line, and whether the vehicle follows the path.
    CPLine* lineCursor = nullptr;
    bool pathTracking = false;

    static std::int32_t ShotTypeOf(const std::string& weaponName);

private:
    void Mount_(Mount& mount);
    void Fire(Mount& mount, const D3DXVECTOR3& target, const SmartPtr<CPGameObject>& targetObject,
              float jitter);
    // The steps of Fire.
    D3DXVECTOR3 AimDirection(const Mount& mount, const D3DXVECTOR3& target,
                             const SmartPtr<CPGameObject>& targetObject, float jitter) const;
    float AmmunitionAfterVolley(const Mount& mount, bool hasSlot) const;
    void SpawnVolley(Mount& mount, const D3DXVECTOR3& position, const D3DXVECTOR3& aim,
                     const SmartPtr<CPGameObject>& flash);
    void StepFlash(Mount& mount, float step);
    bool IsLevelPlayer() const;
    void EndLock();
    // Contacts.
    void SphereBounce(CPGameObject& zone);
    void WallSpin();
    void HaloPush(CPGameObject& halo, const D3DXVECTOR3& haloCentre);
    // The kinds of bonus and zone ProcessBonuses checks, in order, and what
    // each does to the vehicle.
    struct BonusKind;
    struct BonusContact;
    void ShowBonusMessage(const char* text) const;
    void TakeRepair(const BonusContact& contact);
    void TakeThrottleCut(const BonusContact& contact);
    void TakeBrake(const BonusContact& contact);
    void TakeAbilityMinus(const BonusContact& contact);
    void TakeAbilityPlus(const BonusContact& contact);
    void TouchSphere(const BonusContact& contact);
    void EnterPortal(const BonusContact& contact);
    void TouchWall(const BonusContact& contact);
    void TouchLight(const BonusContact& contact);
    void TouchHalo(const BonusContact& contact);
    void Burn(CPGameObject* object);

    SmartPtr<CPGameObject> m_shadow;
    float m_fRespawnCooldown = 0;
    bool m_bFadeIn = false;
    bool m_bFadeOut = false;
    float m_fFadeTimer = 0;
    float m_fSteering = 0;
    float m_fThrottle = 0;
    std::unordered_set<CPGameObject*> m_burnt{100};
    bool m_bControlsLocked = false;
    bool m_bThrottleCut = false;
    bool m_bLockTimerRunning = false;
    float m_fLockTimer = 0;
    std::int32_t m_nSphereBounces = 0;
    double m_dSphereBounceTime = 0;
    D3DXVECTOR3 m_vSphereDirection;
    double m_dHaloTime = 0;
    float m_fImpactTimer = 0;
};
