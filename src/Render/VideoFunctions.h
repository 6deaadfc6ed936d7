// The script functions that play videos: PlayVideo, PlayVideoNoSound,
// StopVideo, and PlayVideo1 and StopVideo1, which do nothing.
#pragma once

#include "Script/ScriptApi.h"

const SPScriptFunction* GetVideoFunctions();
