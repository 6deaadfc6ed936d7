#include "Render/VideoFunctions.h"

#include "Core/PDatorManager.h"
#include "Core/PTaskManager.h"
#include "Render/PAVIPlayer.h"
#include "Render/PVideoPlayer.h"

namespace {

constexpr std::int32_t VIDEO_PRIORITY = 400;

// The multimedia-streaming branch: the player opens the file with its sound
// in a stream of its own, whatever "silent" means to its video stream.
void PlayAVI(const std::string& name, bool loop)
{
    CPAVIPlayer* player = CPAVIPlayer::GetInstance();
    if (!player) return;
    player->Open(name, true); // the player runs even when the file did not open
    player->SetLoop(loop);
    player->SetPriority(VIDEO_PRIORITY);
    if (CPTaskManager* kernel = CPTaskManager::GetInstance()) kernel->AddTask(SmartPtr<IPTask>(player));
}

int PlayVideo(lua_State* L)
{
    const std::string name = ReadTextOrEmpty(L, 1);
    if (g_nObsolete) {
        PlayAVI(name, lua_toboolean(L, 2) != 0);
        return 0;
    }
    CPVideoPlayer* player = CPVideoPlayer::GetInstance();
    if (!player) return 0;
    player->Open(name); // the player runs even when the file did not open; the loop flag is not used
    player->SetPriority(VIDEO_PRIORITY);
    if (CPTaskManager* kernel = CPTaskManager::GetInstance()) kernel->AddTask(SmartPtr<IPTask>(player));
    return 0;
}

int PlayVideoNoSound(lua_State* L)
{
    PlayAVI(ReadTextOrEmpty(L, 1), lua_toboolean(L, 2) != 0);
    return 0;
}

int StopVideo(lua_State*)
{
    StopActiveVideo();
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

void StopActiveVideo()
{
    IPTask* player = nullptr;
    if (g_nObsolete)
        player = CPAVIPlayer::GetInstance();
    else
        player = CPVideoPlayer::GetInstance();
    if (player && player->IsRunning()) player->Stop();
}

const SPScriptFunction* GetVideoFunctions()
{
    return s_videoFunctions;
}
