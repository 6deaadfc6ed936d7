// The base of every object the weapons system makes by name: projectiles,
// beams, explosions, debris, sprays, mines and pickups. A shot is a game
// object with the name of the prototype it was made from (its pool key), the
// start and direction of its current flight, the value handed over at
// launch and a launch sound.
#pragma once

#include "Core/SmartPtr.h"
#include "Platform/D3DX/D3DXMath.h"
#include "World/PCar.h"
#include "World/PGameObject.h"

#include <string>
#include <string_view>
#include <vector>

class CPPhysicData;
class CPRenderObject;
class IPWeaponsLevel;
struct LevelRayQuery;

class CPShot : public CPGameObject {
public:
    explicit CPShot(const std::string& prototypeName);
    ~CPShot() override;

    // A new object of the same kind and prototype, ready to launch; null for
    // kinds that are never pooled.
    virtual SmartPtr<CPShot> Clone() = 0;
    // One frame; false once the object has finished.
    virtual bool Update() = 0;
    virtual const std::string& GetPrototypeName() const { return m_prototypeName; }
    // Reads the row's parameters by position. The last one is the launch
    // sound: "none", a file, or a file followed by ",2d" for a sound without
    // position. An empty list has no sound.
    virtual bool Setup(const std::vector<std::string>& parameters);
    // Stores the flight's start, direction and value, turns the model's -Y
    // axis onto the direction and restarts the launch sound. The owner is not
    // kept and the position not set: the kinds do that.
    virtual void Launch(const D3DXVECTOR3& position, const D3DXVECTOR3& direction, float value,
                        const SmartPtr<CPGameObject>& owner, void* extra);

    // Told when the level stops while the object is still active; it will
    // get no further update.
    virtual void OnCleared() {}

    // Gives a clone the launch sound (shared, not copied) and its flag.
    void CopySound(CPShot& target) const;

    const D3DXVECTOR3& GetStartPosition() const { return m_startPosition; }
    const D3DXVECTOR3& GetDirection() const { return m_direction; }
    float GetValue() const { return m_value; }
    IPCarSound* GetSound() const { return m_sound.Get(); }
    const std::string& GetSoundName() const { return m_soundName; }
    bool IsFlatSound() const { return m_flatSound; }
    CPRenderObject* GetOwnRenderObject() const { return m_ownRenderObject.Get(); }

protected:
    D3DXVECTOR3 m_startPosition;
    D3DXVECTOR3 m_direction;

private:
    std::string m_prototypeName;
    SmartPtr<IPCarSound> m_sound;
    std::string m_soundName;
    float m_value = -1.0f;
    bool m_flatSound = false;
    SmartPtr<CPRenderObject> m_ownRenderObject;
};

// The parameter at a 1-based position; one the row does not have reads "".
const std::string& ShotParameter(const std::vector<std::string>& parameters, std::size_t position);
float ShotNumber(const std::vector<std::string>& parameters, std::size_t position);
// An integer parameter as atoi reads it, held to the int range beyond it.
int ShotInteger(const std::vector<std::string>& parameters, std::size_t position);

// One line of KIRVALEST_TRACE=data about a row of "Data\weapons.dat" (the
// file itself for an empty row name), once per row and key.
void TraceWeaponsRow(const std::string& row, std::string_view key, const std::string& text);
// A count of a row held to its cap (Weapons/Limits.h); what is held is
// traced once for the row. Counts below the cap pass unchanged.
int CappedCount(const std::string& row, const char* what, int count, int cap);
// Columns or rows of a row's frame grid: below 1 counts as 1.
inline int GridSide(int value)
{
    return value < 1 ? 1 : value;
}
// The side word: "enemy" shots hit the player, all others the opponents.
inline bool IsPlayerSideWord(const std::string& word)
{
    return word != "enemy";
}

// The rotation that turns the model's -Y axis onto the direction; the
// identity for a zero direction and for straight up.
D3DXQUATERNION LaunchRotation(const D3DXVECTOR3& direction);
// The rotation that turns local +Z towards the point seen from the position:
// about (v.y, -v.x, 0) by -acos(v.z) for v the unit vector from the position
// to the eye. Straight up or down there is no axis and no turn.
D3DXQUATERNION FacingRotation(const D3DXVECTOR3& position, const D3DXVECTOR3& eye);

// Degrees to radians, as the weapon rows give their angles.
constexpr float SHOT_DEGREES = 0.017453292f;
// A number of the engine's generator in 0 .. 1.
float ShotRandom();
// The vector v turned by the yaw, pitch and roll rotation of three random
// angles of a full turn, drawn in that order.
D3DXVECTOR3 RandomlyTurned(const D3DXVECTOR3& v);

// Fills the query with the segment and tests it against what the side
// hits: the opponents for the player's side, the player for the other.
bool RayTestSide(IPWeaponsLevel& level, bool playerSide, const D3DXVECTOR3& start,
                 const D3DXVECTOR3& direction, float length, LevelRayQuery& query);
// A flight's step from start along the unit direction, held to where a
// player's shot can still meet an opponent (IPWeaponsLevel::PlayerShotReach):
// the flight ends there, so the shot is not seen flying on past what it can
// no longer hurt. `held` tells whether the step was held; an opponent's
// shot keeps its step.
float HeldStep(const IPWeaponsLevel& level, bool playerSide, const D3DXVECTOR3& start,
               const D3DXVECTOR3& direction, float step, bool& held);

// Loads the model of the name (on the shots' layer) and copies it into the
// shot. Without a loader, or when nothing could be built, the shot keeps what
// it had and false is answered.
bool LoadShotModel(CPGameObject& shot, const std::string& name);

// Puts the shot's physics data into the world as an active body that the
// world moves, and answers it; null, with nothing done, when the shot has
// no physics data or there is no world.
CPPhysicData* EnterPhysicsWorld(CPGameObject& shot);
// Takes the shot's body out of the world again; nothing without physics
// data or a world.
void LeavePhysicsWorld(CPGameObject& shot);

// Sends "shot" to the owner script of the query's scripted root, naming the
// root, the part hit and the damage. Roots without a script are skipped.
void SendShotCommand(const LevelRayQuery& query, float damage);

// Restarts a shared sound from its beginning: at the position unless it is
// null, stopped, rewound and played once.
void RestartSound(IPCarSound* sound, const D3DXVECTOR3* position);
// Plays a sound of the named-sound list once, from its beginning when it was
// still playing, at the position unless it is null. A missing name is
// skipped.
void PlayNamedSound(const std::string& name, const D3DXVECTOR3* position);
