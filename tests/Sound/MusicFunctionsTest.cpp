// PlayMusic from a script reaches the music task, when there is one.
#include "Core/PMMObject.h"
#include "Script/ScriptApi.h"
#include "Sound/MusicFunctions.h"
#include "Sound/PMusic.h"

#include "lua.hpp"

#include <gtest/gtest.h>

namespace {

TEST(MusicFunctions, PlayMusicStartsTheTrackLoopedThroughTheMusicTask)
{
    RegisterMusicEngineFunctions();
    lua_State* L = luaL_newstate();
    RegisterScriptFunctions(L);
    ASSERT_EQ(CPMusic::GetInstance(), nullptr);
    EXPECT_EQ(luaL_dostring(L, "PlayMusic('menu.ogg')"), 0); // no music task: nothing happens

    {
        SmartPtr<CPMusic> music = new CPMusic();
        // The file is not there: the task keeps the name and stays closed.
        EXPECT_EQ(luaL_dostring(L, "PlayMusic('menu.ogg')"), 0);
        EXPECT_EQ(music->GetName(), "menu.ogg");
        EXPECT_TRUE(music->IsLooping());
        EXPECT_FALSE(music->IsOpen());
        // A name that is not text reads as empty text.
        EXPECT_EQ(luaL_dostring(L, "PlayMusic({})"), 0);
    }
    IPMMObject::DeletePending();
    lua_close(L);
}

} // namespace
