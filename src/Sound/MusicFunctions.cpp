#include "Sound/MusicFunctions.h"

#include "Script/ScriptApi.h"
#include "Sound/PMusic.h"

namespace {

// PlayMusic(track): plays "Data\Music\" + track looped, fading out what plays.
// Nothing happens while there is no music task.
int PlayMusic(lua_State* L)
{
    const std::string track = ReadTextOrEmpty(L, 1);
    if (CPMusic* music = CPMusic::GetInstance()) music->Play(track, true);
    return 0;
}

const SPScriptFunction s_table[] = {
    {"PlayMusic", PlayMusic},
    {nullptr, nullptr},
};

} // namespace

void RegisterMusicEngineFunctions()
{
    AddEngineTable(s_table);
}
