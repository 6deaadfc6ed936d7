// Every function of the families called with missing, unsuitable and dead
// arguments, with and without a level: none may fail unsafely, and the
// strict-text ones end the caller with an argument error.
#include "GameApi/CameraFunctions.h"
#include "GameApi/GuiFixture.h"
#include "GameApi/HudFunctions.h"
#include "GameApi/KeyBindingFunctions.h"
#include "GameApi/LightFunctions.h"
#include "GameApi/ScreenFunctions.h"
#include "GameApi/SoundFunctions.h"

#include "Level/PGameData.h"
#include "Level/PLevel.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace {

using GuiSweep = guitest::GuiFixture;

TEST_F(GuiSweep, EveryFunctionSurvivesBadArguments)
{
    const std::set<std::string> strict = {"PlaySpecialSound", "PlaySpecialSound3D", "PlaySpecialSoundContinue",
                                          "StopSpecialSound", "IsSpecialSoundPlaying"};
    // A released object's address, and an engine object of the wrong kind.
    IPMMObject* dead = nullptr;
    {
        SmartPtr<CPGameObject> object = new CPGameObject("gone");
        dead = object.Get();
    }
    IPMMObject::DeletePending();
    m_lua->SetObject("dead", dead);
    SmartPtr<CPGameObject> plain = new CPGameObject("plain");
    m_lua->SetObject("plain", plain.Get());
    m_lua->Run("wrongKind = {}");

    std::vector<std::string> names;
    for (const SPScriptFunction* table : {GetScreenFunctions(), GetKeyBindingFunctions(), GetHudFunctions(),
                                          GetHudSecondFunctions(), GetSoundFunctions(), GetCameraFunctions(),
                                          GetLightFunctions()})
        for (; table->name; ++table)
            names.push_back(table->name);

    const struct {
        const char* arguments;
        bool firstIsText; // what the strict-text functions accept
    } argumentSets[] = {
        {"", false},
        {"nil, nil, nil, nil", false},
        {"dead, 'x', 1, 2, 3, 4, 5", false},
        {"plain, plain, plain", false},
        {"42, 0/0, 1/0, -1e30, 'text', true, false", true},
        {"'name', -1, 1e10, 0/0", true},
        {"wrongKind, {}, {}, {}", false},
    };
    for (int withLevel = 0; withLevel < 2; ++withLevel) {
        std::unique_ptr<CPLevel> level;
        std::unique_ptr<CPGameData> data;
        if (withLevel) {
            level = std::make_unique<CPLevel>();
            data = std::make_unique<CPGameData>();
            level->viewPlayer = plain.Get();
        }
        for (const std::string& name : names)
            for (const auto& set : argumentSets) {
                const std::string call = "local results = count(" + name + "(" + set.arguments + "))";
                const std::string error = m_lua->Error(call);
                if (strict.count(name) && !set.firstIsText)
                    EXPECT_NE(error.find("bad argument #1"), std::string::npos) << call;
                else
                    EXPECT_EQ(error, "") << call << (withLevel ? " with a level" : "");
            }
        m_lua->Run("SetLensFlare(0, 0, 0)"); // the level drops the flare it made
    }
    // Screens the sweep created through CreateInterface hold the script's
    // reference; the state's end does not give it back.
    for (CPInterface* screen : std::vector<CPInterface*>(CPInterface::GetLiveInterfaces()))
        if (screen->GetRefCount() == 1) {
            m_screens.emplace_back(screen);
            screen->Release();
        }
}

} // namespace
