#include "GameApi/SoundFunctions.h"

#include "Core/Limits.h"
#include "Core/PDatorManager.h"
#include "Core/PGlobalTimer.h"
#include "Core/SmartPtr.h"
#include "GameApi/GuiFunctionSupport.h"
#include "Render/PRender.h"
#include "Render/RenderGlobals.h"
#include "Sound/NAudio.h"
#include "Sound/NSound.h"
#include "Sound/NSoundCache.h"
#include "Sound/PMusic.h"

#include <string>

namespace {

// The named sound of "Sounds.dat"; null for an unknown name and while there
// is no audio manager.
SmartPtr<CNSound> NamedSound(const std::string& name)
{
    CNAudio* audio = CNAudio::GetInstance();
    return audio ? audio->GetSound(name) : SmartPtr<CNSound>();
}

void Rewind(CNSound* sound)
{
    sound->Stop();
    sound->Rewind();
}

// A playing sound starts again from the beginning; a stopped one goes on
// from where it stood.
int PlaySpecialSound(lua_State* L)
{
    PlaySoundFromStart(ReadStrictText(L, 1));
    return 0;
}

// A playing sound goes on undisturbed.
int PlaySpecialSoundContinue(lua_State* L)
{
    SmartPtr<CNSound> sound = NamedSound(ReadStrictText(L, 1));
    if (!sound || sound->IsPlaying()) return 0;
    Rewind(sound.Get());
    sound->Play(0, 0);
    return 0;
}

// Only a boolean counts as a flag here: PlaySpecialSound3D(name, x, y, z, 1)
// does not loop.
bool ReadBooleanOnly(lua_State* L, int index)
{
    return lua_isboolean(L, index) && lua_toboolean(L, index);
}

// False only when `keep` leaves a playing sound alone.
int PlaySpecialSound3D(lua_State* L)
{
    SmartPtr<CNSound> sound = NamedSound(ReadStrictText(L, 1));
    const bool loop = ReadBooleanOnly(L, 5);
    const bool keep = ReadBooleanOnly(L, 6);
    // A refused position plays nothing, as an unknown name does.
    const std::optional<D3DXVECTOR3> position = ReadVector(L, 2, "PlaySpecialSound3D");
    if (sound && position) {
        CNAudio::GetInstance()->SetSoundPosition(sound.Get(), *position, D3DXVECTOR3(0, 0, 0));
        if (sound->IsPlaying()) {
            if (keep) {
                PushFlag(L, false);
                return 1;
            }
            Rewind(sound.Get());
        }
        sound->Play(0, loop ? 1 : 0);
    }
    PushFlag(L, true);
    return 1;
}

int StopSpecialSound(lua_State* L)
{
    if (SmartPtr<CNSound> sound = NamedSound(ReadStrictText(L, 1))) sound->Stop();
    return 0;
}

int IsSpecialSoundPlaying(lua_State* L)
{
    SmartPtr<CNSound> sound = NamedSound(ReadStrictText(L, 1));
    PushFlag(L, sound && sound->IsPlaying());
    return 1;
}

int UpdateSoundPosition(lua_State* L)
{
    SmartPtr<CNSound> sound = NamedSound(ReadTextOrEmpty(L, 1));
    if (!sound) return 0;
    const bool moving = lua_isnumber(L, 5) && lua_isnumber(L, 6) && lua_isnumber(L, 7);
    const std::optional<D3DXVECTOR3> position = ReadVector(L, 2, "UpdateSoundPosition");
    const std::optional<D3DXVECTOR3> velocity =
        moving ? ReadVector(L, 5, "UpdateSoundPosition") : std::optional<D3DXVECTOR3>(D3DXVECTOR3(0, 0, 0));
    if (position && velocity) CNAudio::GetInstance()->SetSoundPosition(sound.Get(), *position, *velocity);
    return 0;
}

// Every live sound stops where it is; none is rewound.
int StopSounds(lua_State*)
{
    if (CNSoundCache* cache = CNSoundCache::GetInstance())
        cache->StopSounds();
    else
        CNSound::StopAll();
    return 0;
}

int PlayMusicNoLoop(lua_State* L)
{
    if (CPMusic* music = CPMusic::GetInstance()) {
        music->Play(ReadTextOrEmpty(L, 1), false);
        music->Start();
    } else {
        ReportMissing("PlayMusicNoLoop", "music task");
    }
    return 0;
}

int GetMusicName(lua_State* L)
{
    CPMusic* music = CPMusic::GetInstance();
    PushText(L, music ? music->GetName() : std::string());
    return 1;
}

int GetSoundVolume(lua_State* L)
{
    PushNumber(L, g_fSoundVolume);
    return 1;
}

// A volume is held to its range, as "config.cfg" holds it.
int SetSoundVolume(lua_State* L)
{
    const std::optional<float> volume = ReadFloatIn(L, 1, MIN_VOLUME, MAX_VOLUME, "SetSoundVolume");
    if (!volume) return 0;
    g_fSoundVolume = *volume;
    if (CNAudio* audio = CNAudio::GetInstance()) audio->SetSoundVolume(g_fSoundVolume);
    return 0;
}

int GetMusicVolume(lua_State* L)
{
    PushNumber(L, g_fMusicVolume);
    return 1;
}

int SetMusicVolume(lua_State* L)
{
    const std::optional<float> volume = ReadFloatIn(L, 1, MIN_VOLUME, MAX_VOLUME, "SetMusicVolume");
    if (!volume) return 0;
    g_fMusicVolume = *volume;
    if (CNAudio* audio = CNAudio::GetInstance()) audio->SetMusicVolume(g_fMusicVolume);
    return 0;
}

int GetMouse(lua_State* L)
{
    PushNumber(L, g_fMouse);
    return 1;
}

// The pointer's speed, held to its range; NaN would leave the pointer NaN.
int SetMouse(lua_State* L)
{
    if (const std::optional<float> speed = ReadFloatIn(L, 1, MIN_MOUSE_SPEED, MAX_MOUSE_SPEED, "SetMouse"))
        g_fMouse = *speed;
    return 0;
}

int GetBrightness(lua_State* L)
{
    PushNumber(L, g_fPlane);
    return 1;
}

// The screen's width, then its height.
int GetCurrentResolution(lua_State* L)
{
    PushNumber(L, g_nScreenWidth);
    PushNumber(L, g_nScreenHeight);
    return 2;
}

// The size of the screen the picture fills, its width, then its height: in
// full screen the desktop's, over which the screen stretches the picture of
// the configured size; in a window the configured size.
int GetDisplaySize(lua_State* L)
{
    const SPDisplaySize display = ::GetDisplaySize();
    PushNumber(L, display.width);
    PushNumber(L, display.height);
    return 2;
}

int SetMotionBlur(lua_State* L)
{
    CPRender* render = GetRender();
    const std::optional<float> amount = ReadFloat(L, 1, "SetMotionBlur");
    if (render && amount) render->SetMotionBlur(*amount);
    return 0;
}

// A negative tempo would run every timer backward; it pauses the game
// instead. A tempo past the largest is held to it, so that the frame timer's
// delta stays finite. A tempo that is no number is refused: the game runs on
// as it ran.
int SetTemp(lua_State* L)
{
    if (const std::optional<float> scale = ReadFloatIn(L, 1, 0.0f, MAX_TIME_SCALE, "SetTemp"))
        g_fTimeScale = *scale;
    return 0;
}

int GetTemp(lua_State* L)
{
    PushNumber(L, g_fTimeScale);
    return 1;
}

const SPScriptFunction s_soundFunctions[] = {
    {"PlaySpecialSound", PlaySpecialSound},
    {"PlaySpecialSound3D", PlaySpecialSound3D},
    {"PlaySpecialSoundContinue", PlaySpecialSoundContinue},
    {"StopSpecialSound", StopSpecialSound},
    {"IsSpecialSoundPlaying", IsSpecialSoundPlaying},
    {"UpdateSoundPosition", UpdateSoundPosition},
    {"StopSounds", StopSounds},
    {"PlayMusicNoLoop", PlayMusicNoLoop},
    {"GetMusicName", GetMusicName},
    {"GetSoundVolume", GetSoundVolume},
    {"SetSoundVolume", SetSoundVolume},
    {"GetMusicVolume", GetMusicVolume},
    {"SetMusicVolume", SetMusicVolume},
    {"GetMouse", GetMouse},
    {"SetMouse", SetMouse},
    {"GetBrightness", GetBrightness},
    {"GetCurrentResolution", GetCurrentResolution},
    {"GetDisplaySize", GetDisplaySize},
    {"SetMotionBlur", SetMotionBlur},
    {"SetTemp", SetTemp},
    {"GetTemp", GetTemp},
    {nullptr, nullptr},
};

} // namespace

const SPScriptFunction* GetSoundFunctions()
{
    return s_soundFunctions;
}
