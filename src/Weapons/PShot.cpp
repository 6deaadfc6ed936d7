/*
 * Implements the shot base and the free helpers that the weapon kinds share. Setup reads the
 * launch sound from the last row parameter and fetches it from the sound cache. Launch records the
 * flight and replays that sound, and CopySound hands the same sound object to clones, so clones of
 * a prototype share one sound. The other helpers read row parameters by position, trace data
 * problems, build rotations and random turns, and test rays against the side a shot hits. They
 * also move shots into and out of the physics world and tell a hit root's script about damage.
 */
#include "Weapons/PShot.h"

#include "Core/PGlobalTimer.h"
#include "Core/PTokenizer.h"
#include "Core/Utils.h"
#include "Platform/System/System.h"
#include "Platform/System/Trace.h"
#include "Render/PRenderObject.h"
#include "Script/PLuaScript.h"
#include "Script/PScriptManager.h"
#include "Script/ScriptApi.h"
#include "Weapons/WeaponsLevel.h"
#include "World/PPhysicData.h"
#include "World/PPhysics.h"
#include "World/PRenderObjectLoader.h"

#include <cstdio>
#include <cstdlib>

CPShot::CPShot(const std::string& prototypeName) : CPGameObject("CPShot"), m_prototypeName(prototypeName)
{
    // m_ownRenderObject keeps its own reference to this render object, so GetOwnRenderObject still
    // answers it whatever render object is set later.
    m_ownRenderObject = new CPRenderObject(this);
    SetRenderObject(m_ownRenderObject);
}

CPShot::~CPShot() = default;

bool CPShot::Setup(const std::vector<std::string>& parameters)
{
    // An empty parameter list reads as "none", so such a row ends with no sound and still reports
    // success.
    const std::string soundParameter = parameters.empty() ? std::string("none") : parameters.back();
    CPTokenizer tokenizer(soundParameter, ",", true);
    std::string name, flag;
    // Only an exact second token of "2d" makes the sound flat; any other token, or none, keeps it
    // positional.
    tokenizer.NextToken(name);
    tokenizer.NextToken(flag);
    m_soundName = name;
    // With "none" the name is stored but m_sound and m_flatSound are not touched, so a fresh shot
    // keeps no sound and a positional flag.
    if (name == "none") return true;
    m_flatSound = flag == "2d";
    IPCarSoundCache* cache = IPCarSoundCache::GetInstance();
    // Without a cache instance the shot simply has no sound, and Setup still succeeds.
    m_sound = cache ? cache->GetSound(name, !m_flatSound, false) : nullptr;
    return true;
}

void CPShot::Launch(const D3DXVECTOR3& position, const D3DXVECTOR3& direction, float value,
                    const SmartPtr<CPGameObject>&, void*)
{
    // Until the first launch the value stays at its default of -1; the kinds read it through
    // GetValue.
    m_value = value;
    m_startPosition = position;
    m_direction = direction;
    SetRotation(LaunchRotation(direction));
    if (m_sound) {
        m_sound->SetFrameStamp(g_nFrameNumber);
        // A flat sound is restarted with no position, so SetPosition is skipped; a positional one
        // is moved to the launch point first.
        RestartSound(m_sound.Get(), m_flatSound ? nullptr : &position);
    }
}

void CPShot::CopySound(CPShot& target) const
{
    // The SmartPtr is shared, not duplicated, so restarting the sound for one clone restarts it
    // for every shot holding it.
    target.m_sound = m_sound;
    target.m_soundName = m_soundName;
    target.m_flatSound = m_flatSound;
}

const std::string& ShotParameter(const std::vector<std::string>& parameters, std::size_t position)
{
    static const std::string empty;
    // Position 0 and any position past the end both read as the static empty string, which
    // outlives the call; for {"a","b"} position 2 is "b" and position 3 is "".
    return position >= 1 && position <= parameters.size() ? parameters[position - 1] : empty;
}

float ShotNumber(const std::vector<std::string>& parameters, std::size_t position)
{
    // A missing or non-numeric parameter reads 0 through atof.
    return float(std::atof(ShotParameter(parameters, position).c_str()));
}

int ShotInteger(const std::vector<std::string>& parameters, std::size_t position)
{
    return TextToInt(ShotParameter(parameters, position));
}

void TraceWeaponsRow(const std::string& row, std::string_view key, const std::string& text)
{
    // Returns before any text is built when data tracing is off.
    if (!plat::Tracing(plat::kTraceData)) return;
    const std::string subject = row.empty() ? std::string("Data\\weapons.dat") : "Data\\weapons.dat, row " + row;
    // The once-key joins the subject, "|" and the key, so the same key on two different rows
    // traces twice.
    plat::TraceLineOnce(plat::kTraceData, subject + "|" + std::string(key), subject, text);
}

int CappedCount(const std::string& row, const char* what, int count, int cap)
{
    // A count equal to the cap also passes unchanged; count 12 with cap 8 traces "what 12 held to
    // 8" and answers 8.
    if (count <= cap) return count;
    TraceWeaponsRow(row, what, std::string(what) + " " + std::to_string(count) + " held to " + std::to_string(cap));
    return cap;
}

D3DXQUATERNION LaunchRotation(const D3DXVECTOR3& direction)
{
    D3DXVECTOR3 d;
    D3DXVec3Normalize(&d, &direction);
    // (d.z, 0, -d.x) is the reverse of -Y crossed with d, which is why the angle below is negated;
    // acos(-d.y) is the angle from -Y to d. Straight down also gives a zero axis and the identity,
    // which is right because -Y already points there.
    const D3DXVECTOR3 axis(d.z, 0.0f, -d.x);
    D3DXQUATERNION rotation(0, 0, 0, 1);
    if (D3DXVec3Length(&axis) > 0.0f) D3DXQuaternionRotationAxis(&rotation, &axis, -float(ClampedAcos(-d.y)));
    return rotation;
}

D3DXQUATERNION FacingRotation(const D3DXVECTOR3& position, const D3DXVECTOR3& eye)
{
    D3DXVECTOR3 v = eye - position;
    D3DXVec3Normalize(&v, &v);
    // (v.y, -v.x, 0) is the reverse of +Z crossed with v, hence the negated angle; acos(v.z) is
    // the angle from +Z to v.
    const D3DXVECTOR3 axis(v.y, -v.x, 0.0f);
    D3DXQUATERNION rotation(0, 0, 0, 1);
    if (D3DXVec3Length(&axis) > 0.0f) D3DXQuaternionRotationAxis(&rotation, &axis, -float(ClampedAcos(v.z)));
    return rotation;
}

float ShotRandom()
{
    return float(plat::Rand()) / 32767.0f;
}

D3DXVECTOR3 RandomlyTurned(const D3DXVECTOR3& v)
{
    // The three draws are taken in yaw, pitch, roll order, so the generator is always called three
    // times per turn.
    const float yaw = ShotRandom() * TWO_PI;
    const float pitch = ShotRandom() * TWO_PI;
    const float roll = ShotRandom() * TWO_PI;
    D3DXMATRIX rotation;
    D3DXMatrixRotationYawPitchRoll(&rotation, yaw, pitch, roll);
    D3DXVECTOR3 turned;
    // TransformCoord treats v as a point, but the matrix is a pure rotation, so the result equals
    // the turned direction.
    D3DXVec3TransformCoord(&turned, &v, &rotation);
    return turned;
}

void RestartSound(IPCarSound* sound, const D3DXVECTOR3* position)
{
    if (!sound) return;
    if (position) sound->SetPosition(*position, D3DXVECTOR3(0, 0, 0));
    // Stop and Rewind run every time, so a sound still playing from an earlier launch starts over
    // instead of carrying on.
    sound->Stop();
    sound->Rewind();
    sound->Play(0, 0);
}

void PlayNamedSound(const std::string& name, const D3DXVECTOR3* position)
{
    IPCarSoundCache* cache = IPCarSoundCache::GetInstance();
    SmartPtr<IPCarSound> sound = cache ? cache->GetNamedSound(name) : nullptr;
    if (!sound) return;
    if (position) sound->SetPosition(*position, D3DXVECTOR3(0, 0, 0));
    // Unlike RestartSound, a sound that is not playing is neither stopped nor rewound before Play.
    if (sound->IsPlaying()) {
        sound->Stop();
        sound->Rewind();
    }
    sound->Play(0, 0);
}

bool RayTestSide(IPWeaponsLevel& level, bool playerSide, const D3DXVECTOR3& start,
                 const D3DXVECTOR3& direction, float length, LevelRayQuery& query)
{
    query.start = start;
    query.direction = direction;
    query.distance = length;
    // The level's answer is returned unchanged; the query carries the segment in and is left for
    // the caller to read.
    return playerSide ? level.RayTestEnemies(query) : level.RayTestPlayer(query);
}

float HeldStep(const IPWeaponsLevel& level, bool playerSide, const D3DXVECTOR3& start,
               const D3DXVECTOR3& direction, float step, bool& held)
{
    held = false;
    // An opponent's shot is never held: held stays false and the full step returns.
    if (!playerSide) return step;
    const float reach = level.PlayerShotReach(start, direction);
    // Written as !(reach < step), so a NaN reach also keeps the full step; with step 5, a reach of
    // 3 returns 3 with held true, and a reach of 7 returns 5.
    if (!(reach < step)) return step;
    held = true;
    return reach;
}

bool LoadShotModel(CPGameObject& shot, const std::string& name)
{
    constexpr std::int32_t SHOT_LAYER = 20;
    CPRenderObjectLoader* loader = CPRenderObjectLoader::GetInstance();
    if (!loader) return false;
    SmartPtr<CPGameObject> model;
    loader->LoadRenderObject(model, name, SHOT_LAYER, false, 0.0f, 0.0f);
    if (!model) return false;
    shot.CopyFrom(model);
    return true;
}

namespace {

// Enter and Leave both go through this check, so neither touches physics data when there is no
// physics world.
CPPhysicData* WorldBody(CPGameObject& shot)
{
    CPPhysics* physics = GetPhysics();
    return physics && physics->HasWorld() ? shot.GetPhysicData() : nullptr;
}

} // namespace

CPPhysicData* EnterPhysicsWorld(CPGameObject& shot)
{
    CPPhysicData* body = WorldBody(shot);
    if (!body) return nullptr;
    // The body goes into the world before the object is activated; LeavePhysicsWorld undoes the
    // two in the same order, body first.
    body->AddToWorld(true);
    GetPhysics()->ActivateObject(&shot);
    return body;
}

void LeavePhysicsWorld(CPGameObject& shot)
{
    if (CPPhysicData* body = WorldBody(shot)) {
        body->RemoveFromWorld();
        GetPhysics()->DeactivateObject(&shot);
    }
}

void SendShotCommand(const LevelRayQuery& query, float damage)
{
    CPGameObject* root = query.hitRoot.Get();
    // Nothing is sent without a hit root or when the root has no owner script.
    if (!root || !root->GetOwnerScript()) return;
    CPScriptManager* scripts = CPScriptManager::GetInstance();
    if (!scripts) return;
    char amount[64];
    // The damage is written with two decimals, e.g. 7.5 becomes "7.50".
    std::snprintf(amount, sizeof amount, "%.2f", double(damage));
    // The params read "root,part,amount", with both pointers turned into text; hitObject is passed
    // to PointerToText even when it is null.
    const std::string params = PointerToText(root) + "," + PointerToText(query.hitObject.Get()) + "," + amount;
    scripts->SendCommandByObject(SmartPtr<CPLuaScript>(root->GetOwnerScript()), "shot", params);
}
