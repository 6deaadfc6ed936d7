// The script functions that play videos: PlayVideo, PlayVideoNoSound,
// StopVideo, and PlayVideo1 and StopVideo1, which do nothing.
#pragma once

#include "Script/ScriptApi.h"

const SPScriptFunction* GetVideoFunctions();

// Stops the video player the "obsolete" setting chooses (the multimedia-
// streaming player when set, else the filter graph player) when its task is
// running: StopVideo, and a level that starts loading.
void StopActiveVideo();
