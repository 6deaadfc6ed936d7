#include "Render/VideoFunctions.h"

#include "Core/PDatorManager.h"
#include "Core/PTaskManager.h"
#include "Render/PVideoPlayer.h"

namespace {

constexpr std::int32_t VIDEO_PRIORITY = 400;

// The multimedia-streaming player is not part of this build: its branch
// plays nothing.
int PlayVideo(lua_State* L)
{
    const std::string name = ReadTextOrEmpty(L, 1);
    if (g_nObsolete) return 0;
    CPVideoPlayer* player = CPVideoPlayer::GetInstance();
    if (!player) return 0;
    player->Open(name); // the player runs even when the file did not open
    player->SetPriority(VIDEO_PRIORITY);
    if (CPTaskManager* kernel = CPTaskManager::GetInstance()) kernel->AddTask(SmartPtr<IPTask>(player));
    return 0;
}

int PlayVideoNoSound(lua_State*)
{
    return 0;
}

int StopVideo(lua_State*)
{
    if (g_nObsolete) return 0;
    CPVideoPlayer* player = CPVideoPlayer::GetInstance();
    if (player && player->IsRunning()) player->Stop();
    return 0;
}

int Nothing(lua_State*)
{
    return 0;
}

const SPScriptFunction s_videoFunctions[] = {
    {"PlayVideo", PlayVideo}, {"PlayVideoNoSound", PlayVideoNoSound}, {"StopVideo", StopVideo},
    {"PlayVideo1", Nothing},  {"StopVideo1", Nothing},                {nullptr, nullptr},
};

} // namespace

const SPScriptFunction* GetVideoFunctions()
{
    return s_videoFunctions;
}
