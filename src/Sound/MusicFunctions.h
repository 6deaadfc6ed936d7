// The engine script function of the music task: PlayMusic.
#pragma once

// Adds the table to the engine functions of every script state loaded after.
void RegisterMusicEngineFunctions();
