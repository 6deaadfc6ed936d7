// The level's life as the game-flow scripts drive it: InitLevel loads one,
// StartLevel sets it running, StopLevel ends play and DeleteLevel destroys
// it. The level they make is GetLevel() until it is deleted.
#pragma once

#include <cstdint>
#include <string>

// Makes a level and loads it (CPLevel::InitLevel with the same arguments).
// A level made here before is stopped and deleted first; a level made
// elsewhere stays its maker's and only stops being the current level.
void InitLevel(const std::string& name, bool single, bool reverse, std::int32_t cars, bool night,
               std::int32_t lanes, float mission);
// Starts play in the current level: the physics task (400) and the level's
// updater (500) join the task kernel, the camera draws render layers 16 and
// 120, the first mission checkpoint becomes current, the time limit is
// 600 s, and "gamemenu" gets "set_money" and "init_game_interface". A
// second start replaces the updater. Nothing without a level.
void StartLevel();
// Clears every live particle, then stops the current level. Nothing
// without a level.
void StopLevel();
// Destroys the level made by InitLevel, stopping it first when it still
// runs. Nothing without one.
void DeleteLevel();
