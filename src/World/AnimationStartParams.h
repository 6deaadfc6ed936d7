// How a script starts a frame animation on a game object and its subtree.
#pragma once

#include "Core/SmartPtr.h"
#include "Script/PLuaScript.h"

#include <cstdint>
#include <string>

struct AnimationStartParams {
    std::string name;
    float speed = 1.0f;                // the playback factor
    std::int32_t mode = 0;             // the play limit: above 0, the wraps before the play stops
    SmartPtr<CPLuaScript> receiver;    // gets "animation_stopped" and "animation_report"
    std::int32_t startFrame = -1;      // the frame that posts "animation_report", -1 none
    float timeOffset = 0.0f;           // seconds added to the total running time
};
