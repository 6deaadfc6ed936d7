/*
 * Script functions for the save slots, each going through the game data and pushing false, nothing
 * or an empty list when that is absent.
 */
#include "GameApi/SaveFunctions.h"

#include "GameApi/GameFunctionSupport.h"
#include "Level/PGameData.h"

namespace {

// Each writer answers whether its file was written.
int SaveGame(lua_State* L)
{
    CPGameData* data = NeedGameData("SaveGame");
    PushFlag(L, data && data->SaveGame());
    return 1;
}

int LoadGame(lua_State* L)
{
    // The outcome of loading is not returned, unlike the writer and DeleteSave.
    if (CPGameData* data = NeedGameData("LoadGame")) data->LoadGame(ReadGameText(L, 1));
    return 0;
}

int DeleteSave(lua_State* L)
{
    CPGameData* data = NeedGameData("DeleteSave");
    PushFlag(L, data && data->DeleteSave(ReadGameText(L, 1)));
    return 1;
}

// 3 and the profile names of the slots; empty text for a free slot.
int GetSaves(lua_State* L)
{
    CPGameData* data = NeedGameData("GetSaves");
    // The slot count and a table go out even without game data, so a caller always gets two
    // values.
    PushNumber(L, CPGameData::SAVE_SLOTS);
    PushNewTable(L);
    if (!data) return 2;
    int position = 1;
    // Entries are numbered from 1 in the order GetSaves returns them.
    for (const std::string& profile : data->GetSaves()) {
        PushText(L, profile);
        SetArrayElement(L, position++);
    }
    return 2;
}

const SPScriptFunction s_saveFunctions[] = {
    {"SaveGame", SaveGame},
    {"LoadGame", LoadGame},
    {"DeleteSave", DeleteSave},
    {"GetSaves", GetSaves},
    {nullptr, nullptr},
};

} // namespace

const SPScriptFunction* GetSaveFunctions()
{
    return s_saveFunctions;
}
