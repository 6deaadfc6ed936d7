/*
 * Drives the screen functions that scripts call, through the GUI fixture. m_lua runs Lua snippets
 * and reads their globals, Load builds a screen, m_lookup supplies looked-up texts and Mail drains
 * a script's messages. The tests cover how CreateInterface names the video screen under
 * g_nObsolete, finding windows, texts and edit boxes by name, activation and arrow-key focus, and
 * SetLensFlare, which only acts while a level exists. The global state they touch, g_nObsolete and
 * the sky's sun position, is saved first and put back at the end.
 */
#include "GameApi/GuiFixture.h"

#include "Core/PDatorManager.h"
#include "Interface/PLensFlareInterface.h"
#include "Level/PLevel.h"
#include "VuzeridEvu/SkySharedState.h"

#include <gtest/gtest.h>

#include <cfloat>

namespace {

using ScreenFunctions = guitest::GuiFixture;

TEST_F(ScreenFunctions, CreateInterfaceRenamesTheVideoScreenOnlyForTheOlderPlayer)
{
    // Saved and restored around the runs so later tests see the original value. Only the
    // lower-case "video" made while it is nonzero becomes "video_obsolete".
    const std::int32_t saved = g_nObsolete;
    g_nObsolete = 1;
    m_lua->Run(R"(
        old = CreateInterface("video", 0)
        mixed = CreateInterface("Video", 0)
    )");
    g_nObsolete = 0;
    m_lua->Run(R"(new = CreateInterface("video", 3))");
    g_nObsolete = saved;
    EXPECT_EQ(m_lua->Object<CPInterface>("old")->GetScreenName(), "video_obsolete");
    EXPECT_EQ(m_lua->Object<CPInterface>("mixed")->GetScreenName(), "Video");
    EXPECT_EQ(m_lua->Object<CPInterface>("new")->GetScreenName(), "video");
    // The script holds the one reference: its Release deletes the screen.
    CPInterface* screen = m_lua->Object<CPInterface>("new");
    EXPECT_EQ(screen->GetRefCount(), 1);
    m_lua->Run("Release(old) Release(mixed) Release(new)");
    // Pending deletions are flushed before Exists is checked, so any deletion that Release queued
    // has taken place by then.
    IPMMObject::DeletePending();
    EXPECT_FALSE(IPMMObject::Exists(screen));
}

TEST_F(ScreenFunctions, ElementsTextsAndEditBoxesByName)
{
    CPInterface* form = Load("form");
    m_lookup.texts["form_ok"] = "OK";
    m_lua->SetObject("s", form);
    m_lua->SetObject("notScreen", form->GetEditBox("name")); // an engine object of another kind
    // The script's worked numbers: the shop variant places "arrow" half a unit up and left, so
    // 100,50 reads back as 99.5,49.5. A missing window reads 0,0, while a missing text or a
    // non-screen reads -1,-1. With a nil screen, GetWindowPosition still returns two values but
    // the edit box getters return none. Key codes 168, 184 and 424 leave "AB" alone, while 256 +
    // 99 is taken by its low byte and adds one character.
    m_lua->Run(R"(
        SetWindowPosition(s, "arrow", 100, 50)
        local x, y = GetWindowPosition(s, "arrow")
        check("position x", x, 100) check("position y", y, 50)
        SetWindowPositionShop(s, "arrow", 100, 50)
        x, y = GetWindowPosition(s, "arrow")
        check("shop x", x, 99.5) check("shop y", y, 49.5)
        SetWindowPositionShop(notScreen, "arrow", 1, 1)
        SetWindowPosition(s, "missing", 1, 1)
        x, y = GetWindowPosition(s, "missing")
        check("missing window", x + y, 0)
        check("position results without a screen", count(GetWindowPosition(nil, "arrow")), 2)
        DrawInterfaceArrow(s, "arrow", 90)
        SetWindowVisible(s, "arrow", false)

        x, y = GetTextPosition(s, "missing")
        check("missing text x", x, -1) check("missing text y", y, -1)
        x, y = GetTextPosition(notScreen, "title")
        check("no screen x", x, -1) check("no screen y", y, -1)
        SetTextPosition(s, "title", 30, 40)
        x, y = GetTextPosition(s, "title")
        check("text x", x, 30) check("text y", y, 40)

        check("edit text", GetEditBoxText(s, "name"), "AB")
        EditBoxProcessKey(s, "name", 168)
        EditBoxProcessKey(s, "name", 184)
        EditBoxProcessKey(s, "name", 424)
        check("ignored codes", GetEditBoxText(s, "name"), "AB")
        EditBoxProcessKey(s, "name", 256 + 99)
        check("low byte", GetEditBoxText(s, "name"), "ABC")
        check("length", EditBoxTextLength(s, "name"), 3)
        check("missing box length", EditBoxTextLength(s, "nope"), 0)
        check("missing box text", GetEditBoxText(s, "nope"), "")
        check("no screen length", count(EditBoxTextLength(nil, "name")), 0)
        check("no screen text", count(GetEditBoxText(nil, "name")), 0)
        SetEditBoxText(s, "name", "xyz")
        check("set edit text", GetEditBoxText(s, "name"), "xyz")
    )");
    const CPWindow* arrow = form->GetElement("arrow");
    // DrawInterfaceArrow's 90 is in degrees and is stored as radians: 90 × π/180 ≈ 1.5707963.
    EXPECT_FLOAT_EQ(arrow->GetRotation(), 1.5707963f);
    EXPECT_FALSE(arrow->IsVisible());

    const struct {
        const char* call;
        const char* shown;
    } texts[] = {
        {"SetText(s, 'title', 'Hello')", "Hello"},
        {"SetText(s, 'title')", " "},
        {"SetText(s, 'title', 42)", "42"},
        {"SetTextString(s, 'title', 'form_ok')", "OK"},
        {"SetTextString(s, 'title')", " "},
        {"SetText(s, 'nope', 'x')", " "}, // unchanged
    };
    // Rows run in order on one title. The last row's " " is the text the row before it left, which
    // shows that a missing element leaves it unchanged; a missing text argument also shows a
    // single space.
    for (const auto& c : texts) {
        m_lua->Run(c.call);
        EXPECT_EQ(form->GetText("title")->text, c.shown) << c.call;
    }
}

TEST_F(ScreenFunctions, ActivationDeactivationAndTheMenuFocus)
{
    CPInterface* form = Load("form");
    m_lua->SetObject("s", form);
    m_lua->Run("SilentActivateInterface(s)");
    ASSERT_TRUE(form->IsScreenActive());
    EXPECT_TRUE(form->IsActive());

    // With nothing highlighted, the first IMenuRight lands on "ok"; the next moves to "cancel",
    // and IMenuLeft steps back.
    m_lua->Run("IMenuRight()");
    ASSERT_NE(form->GetHighlighted(), nullptr);
    EXPECT_EQ(form->GetHighlighted()->GetName(), "ok");
    m_lua->Run("IMenuRight()");
    EXPECT_EQ(form->GetHighlighted()->GetName(), "cancel");
    m_lua->Run("IMenuLeft()");
    EXPECT_EQ(form->GetHighlighted()->GetName(), "ok");
    // Drains the menu mailbox so the check below sees only what DeselectCurrentButton posts.
    Mail("menu");
    m_lua->Run("DeselectCurrentButton(s)");
    EXPECT_EQ(form->GetHighlighted(), nullptr);
    EXPECT_EQ(Mail("menu"), (std::vector<std::string>{"mouse_button_out(ok)"}));

    // The shared name runs the screen's own deactivation.
    m_lua->Run("DeactivateObject(s)");
    EXPECT_FALSE(form->IsScreenActive());
    EXPECT_FALSE(form->IsActive());
    // The nil and numeric arguments are not screens and must leave the screen as the previous
    // deactivation left it.
    m_lua->Run("ActivateInterface(s) DeactivateInterface(s) DeactivateInterface(nil) ActivateInterface(42)");
    EXPECT_FALSE(form->IsScreenActive());
    // Each activation handed the owner script a reference, which it gives
    // back on "delete_object"; the test's script does not.
    while (form->GetRefCount() > 1)
        form->Release();
}

TEST_F(ScreenFunctions, LensFlareNeedsALevel)
{
    m_lua->Run("SetLensFlare(1, 2, 3)"); // no level: nothing
    // The sun position lives in shared sky state that outlives the level, so it is saved here and
    // restored after the block.
    const D3DXVECTOR3 savedSun = GetSkySharedState().sunPosition;
    {
        CPLevel level;
        m_lua->Run("SetLensFlare(1, 2, 3)");
        auto* flare = dynamic_cast<CPLensFlareInterface*>(level.lensFlare.Get());
        ASSERT_NE(flare, nullptr);
        EXPECT_FALSE(flare->GetFlares().empty());
        // Coordinates are scaled by ten, so 1, 2, 3 give 10, 20, 30.
        EXPECT_EQ(GetSkySharedState().sunPosition, D3DXVECTOR3(10, 20, 30));
        m_lua->Run("SetLensFlare(0, 0, 1)");
        EXPECT_NE(level.lensFlare.Get(), flare); // replaced
        // A number that is no number makes no flare; a huge one is held to
        // the float's range, its scaled place too.
        IPMMObject* kept = level.lensFlare.Get();
        m_lua->Run("SetLensFlare(0/0, 0, 1) SetLensFlare(0, -1/0, 1)");
        EXPECT_EQ(level.lensFlare.Get(), kept);
        // This is still the result of the 0, 0, 1 call (0, 0, 10): neither the NaN call nor the
        // infinite one moved the sun.
        EXPECT_EQ(GetSkySharedState().sunPosition, D3DXVECTOR3(0, 0, 10));
        m_lua->Run("SetLensFlare(1e300, -1e38, 1)");
        // 1e300 is clamped to FLT_MAX. -1e38 is in range, but scaled by ten to -1e39 it is clamped
        // to -FLT_MAX. 1 scales to 10.
        EXPECT_EQ(GetSkySharedState().sunPosition, D3DXVECTOR3(FLT_MAX, -FLT_MAX, 10));
    }
    GetSkySharedState().sunPosition = savedSun;
    // Flushes the deletions left pending by the flares that were replaced.
    IPMMObject::DeletePending();
}

} // namespace
