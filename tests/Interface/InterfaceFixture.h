// What the interface tests share: a data folder with a copy of the demo data,
// two owner scripts whose mailboxes the tests read ("menu" is also of the
// category "interface"), a text table in place of the game database, the
// fonts, and optionally a renderer at a chosen screen size.
#pragma once

#include "Core/PDatorManager.h"
#include "Core/PGlobalTimer.h"
#include "Core/TextLookup.h"
#include "Interface/InterfaceFunctions.h"
#include "Interface/PFontManager.h"
#include "Interface/PInterface.h"
// The device fixture's one-line checks trip -Wdangling-else (gtest's macros
// end in an if); the renderer tests see the same.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdangling-else"
#include "Render/RendererFixture.h"
#pragma GCC diagnostic pop
#include "Script/PLuaScript.h"
#include "Script/PScriptManager.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace kvtest {

class TableLookup : public IPTextLookup {
public:
    std::string GetText(const std::string& key) override
    {
        auto it = texts.find(key);
        return it != texts.end() ? it->second : std::string();
    }
    std::map<std::string, std::string> texts;
};

class InterfaceFixture : public RendererFixture {
protected:
    void SetUp() override
    {
        RendererFixture::SetUp();
        g_nScreenWidth = 1024;
        g_nScreenHeight = 768;
        m_dir->Write("Data/Scripts/list.dat", "menu t_interface interface\r\nother t_interface\r\n");
        m_dir->Write("Data/Scripts/menu.lua", "log = {}\n");
        m_dir->Write("Data/Scripts/other.lua", "log = {}\n");
        RegisterInterfaceEngineFunctions();
        LoadScripts();
        if (HasFatalFailure()) return;
        AddTasks({"menu", "other"});
        if (HasFatalFailure()) return;
        // Windows-1251: "Главное меню", "Играть".
        m_lookup.texts = {{"menu_title", "\xC3\xEB\xE0\xE2\xED\xEE\xE5 \xEC\xE5\xED\xFE"},
                          {"menu_start", "\xC8\xE3\xF0\xE0\xF2\xFC"},
                          {"menu_options", "Options"},
                          {"menu_exit", "Exit"}};
        IPTextLookup::SetInstance(&m_lookup);
        m_fonts = std::make_unique<CPFontManager>();
    }

    void TearDown() override
    {
        // An activated screen holds the reference that "add_object" hands to
        // its owner script, which no script here gives back.
        for (auto& screen : m_screens)
            if (screen->IsActive()) {
                screen->Deactivate();
                screen->Release();
            }
        m_screens.clear();
        IPMMObject::DeletePending();
        m_fonts.reset();
        IPTextLookup::SetInstance(nullptr);
        scripts.reset();
        IPMMObject::DeletePending();
        RendererFixture::TearDown();
        IPMMObject::DeletePending(); // the scripts the kernel held
        // A screen left over would take the next tests' pointer and menu
        // events.
        for (CPInterface* screen : CPInterface::GetLiveInterfaces())
            ADD_FAILURE() << "the screen \"" << screen->GetScreenName() << "\" outlived the test with "
                          << screen->GetRefCount() << " references";
    }

    // A renderer at the screen size, the material manager and the fonts.
    void StartAt(int width, int height)
    {
        g_nScreenWidth = width;
        g_nScreenHeight = height;
        ASSERT_TRUE(StartRenderer());
        m_fonts->LoadFonts();
    }

    template <class Screen = CPInterface> Screen* Load(const std::string& name, int layer = 0)
    {
        SmartPtr<Screen> screen = new Screen();
        screen->Load(name, layer);
        m_screens.emplace_back(screen.Get());
        return screen.Get();
    }

    // The commands a script received since the last call, oldest first, as
    // "name(p1|p2)".
    std::vector<std::string> Mail(const char* script)
    {
        SmartPtr<CPLuaScript> s = scripts->GetScript(script);
        std::vector<std::string> out;
        while (s->SetNextCommand()) {
            const SPCommand* c = s->GetCurrentCommand();
            std::string text = c->name + "(";
            for (std::size_t i = 0; i < c->params.size(); ++i)
                text += (i ? "|" : "") + c->params[i];
            out.push_back(text + ")");
        }
        return out;
    }

    // Draws the screens in order and renders one frame.
    void Frame(const std::vector<CPInterface*>& screens)
    {
        ++g_nFrameNumber;
        for (CPInterface* screen : screens)
            screen->Draw();
        m_render->Update();
    }

    std::unique_ptr<CPFontManager> m_fonts;
    TableLookup m_lookup;
    std::vector<SmartPtr<CPInterface>> m_screens;
};

} // namespace kvtest
