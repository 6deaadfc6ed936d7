#include "Platform/Window/DialogHost.h"
#include "Platform/Window/MessageQueue.h"
#include "Platform/Window/SdlWindow.h"

#include "TestSupport.h"

#if defined(KV_HAVE_XSESSION)
#include "Platform/Window/Window.h"
#include "Platform/Window/X11Watch.h"
#include "desktop/XSession.h"

#include <cstring>
#endif

#include <SDL2/SDL.h>

#include <gtest/gtest.h>
#include <stb/stb_image.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using plat::CDialog;
using plat::DialogControlKind;

namespace {

struct Seen {
    std::uint32_t message;
    int id;
    int code;
    int check; // the box's state as the procedure sees it
};

plat::DialogControlTemplate Make(DialogControlKind kind, int id, int x, int y, int cx, int cy,
                                 bool enabled = true, bool visible = true)
{
    plat::DialogControlTemplate c;
    c.kind = kind;
    c.id = id;
    c.text = "c" + std::to_string(id);
    c.x = x;
    c.y = y;
    c.cx = cx;
    c.cy = cy;
    c.enabled = enabled;
    c.visible = visible;
    return c;
}

enum : int { kBox = 10, kButton = 11, kDisabled = 12, kHidden = 13, kList = 14, kLabel = 15, kNested = 16 };

plat::DialogTemplate Sample(bool withDefault = true)
{
    plat::DialogTemplate t;
    t.id = 200;
    t.caption = "sample";
    t.cx = 200;
    t.cy = 120;
    t.controls = {
        Make(DialogControlKind::AutoCheckBox, kBox, 10, 10, 80, 10),
        Make(DialogControlKind::PushButton, kButton, 10, 30, 50, 14),
        Make(DialogControlKind::PushButton, kDisabled, 70, 30, 50, 14, false),
        Make(DialogControlKind::PushButton, kHidden, 130, 30, 50, 14, true, false),
        Make(DialogControlKind::DropDownList, kList, 10, 50, 80, 60),
        Make(DialogControlKind::Label, kLabel, 100, 50, 60, 10),
        Make(DialogControlKind::PushButton, kNested, 100, 70, 50, 14),
        Make(withDefault ? DialogControlKind::DefPushButton : DialogControlKind::PushButton, plat::IDOK, 90,
             100, 50, 14),
        Make(DialogControlKind::PushButton, plat::IDCANCEL, 145, 100, 50, 14),
    };
    return t;
}

// A procedure that records what it is sent and ends on OK, Cancel and close.
struct Recorder {
    std::vector<Seen> seen;
    plat::DialogProc Proc()
    {
        return
            [this](CDialog& d, std::uint32_t message, std::uintptr_t wParam, std::intptr_t) -> std::intptr_t {
                const int id = plat::LoWord(wParam);
                seen.push_back({message, message == plat::WM_COMMAND ? id : -1, plat::HiWord(wParam),
                                message == plat::WM_COMMAND ? d.IsDlgButtonChecked(id) : -1});
                if (message == plat::WM_INITDIALOG) {
                    d.ComboAddString(kList, "one");
                    d.ComboAddString(kList, "two");
                    d.ComboSetCurSel(kList, 0);
                }
                if (message == plat::WM_COMMAND && (id == plat::IDOK || id == plat::IDCANCEL))
                    d.EndDialog(id);
                if (message == plat::WM_CLOSE) d.EndDialog(99);
                return message == plat::WM_COMMAND;
            };
    }
    std::vector<int> Commands() const
    {
        std::vector<int> ids;
        for (const Seen& s : seen) {
            if (s.message == plat::WM_COMMAND) ids.push_back(s.id);
        }
        return ids;
    }
};

} // namespace

TEST(DialogHost, DialogUnitsFollowAnEightPointFont)
{
    EXPECT_EQ(plat::DialogUnitsToPixelsX(4), 6);
    EXPECT_EQ(plat::DialogUnitsToPixelsX(283), 425);
    EXPECT_EQ(plat::DialogUnitsToPixelsY(8), 13);
    EXPECT_EQ(plat::DialogUnitsToPixelsY(159), 258);
    EXPECT_EQ(plat::DialogUnitsToPixelsX(0), 0);
}

TEST(DialogHost, ListsAnswerAsTheirWin32Messages)
{
    Recorder r;
    CDialog d(Sample(), r.Proc());
    EXPECT_EQ(d.ComboGetCount(kList), 0);
    EXPECT_EQ(d.ComboGetCurSel(kList), plat::CB_ERR);
    EXPECT_EQ(d.ComboGetItemData(kList, d.ComboGetCurSel(kList)), plat::CB_ERR); // an empty list reads -1
    EXPECT_EQ(d.ComboSetCurSel(kList, 0), plat::CB_ERR);
    EXPECT_EQ(d.ComboAddString(kList, "a"), 0);
    EXPECT_EQ(d.ComboAddString(kList, "b"), 1);
    EXPECT_EQ(d.ComboSetItemData(kList, 1, 42), 0);
    EXPECT_EQ(d.ComboSetItemData(kList, 2, 7), plat::CB_ERR);
    EXPECT_EQ(d.ComboGetItemData(kList, 1), 42);
    EXPECT_EQ(d.ComboGetItemData(kList, 0), 0);
    EXPECT_EQ(d.ComboSetCurSel(kList, 1), 1);
    EXPECT_EQ(d.ComboGetCurSel(kList), 1);
    // An index out of range clears the selection.
    EXPECT_EQ(d.ComboSetCurSel(kList, 5), plat::CB_ERR);
    EXPECT_EQ(d.ComboGetCurSel(kList), plat::CB_ERR);
    d.ComboSetCurSel(kList, 0);
    EXPECT_EQ(d.ComboSetCurSel(kList, -1), plat::CB_ERR);
    EXPECT_EQ(d.ComboGetCurSel(kList), plat::CB_ERR);
    d.ComboResetContent(kList);
    EXPECT_EQ(d.ComboGetCount(kList), 0);
    // Controls that are no lists, and ids that are no controls.
    EXPECT_EQ(d.ComboAddString(kButton, "x"), plat::CB_ERR);
    EXPECT_EQ(d.ComboGetCount(999), plat::CB_ERR);
    EXPECT_EQ(d.Item(999), nullptr);
    EXPECT_EQ(d.Item(-1), nullptr);
    EXPECT_FALSE(d.IsWindowEnabled(999));
    d.CheckDlgButton(kButton, plat::BST_CHECKED);
    EXPECT_EQ(d.IsDlgButtonChecked(kButton), plat::BST_UNCHECKED);
    EXPECT_TRUE(r.seen.empty());
}

TEST(DialogHost, ClicksAndKeysReachTheProcedureAsCommands)
{
    Recorder r;
    CDialog d(Sample(), r.Proc());
    d.Click(kBox); // an auto box ticks itself before it tells
    d.Click(kDisabled);
    d.Click(kHidden);
    d.Click(kLabel);
    d.Click(kButton);
    d.SelectComboItem(kList, 0); // empty list: nothing to pick
    d.ComboAddString(kList, "a");
    d.SelectComboItem(kList, 0);
    d.Click(kBox);
    ASSERT_EQ(r.seen.size(), 4u);
    EXPECT_EQ(r.seen[0].id, kBox);
    EXPECT_EQ(r.seen[0].check, plat::BST_CHECKED);
    EXPECT_EQ(r.seen[1].id, kButton);
    EXPECT_EQ(r.seen[1].code, plat::BN_CLICKED);
    EXPECT_EQ(r.seen[2].id, kList);
    EXPECT_EQ(r.seen[2].code, plat::CBN_SELCHANGE);
    EXPECT_EQ(r.seen[3].check, plat::BST_UNCHECKED);

    struct KeyCase {
        bool withDefault;
        bool defaultEnabled;
        bool cancelEnabled;
        bool escape;
        std::vector<int> commands;
    };
    const KeyCase cases[] = {
        {true, true, true, false, {plat::IDOK}},
        {true, false, true, false, {}}, // a disabled default button takes no Enter
        {false, true, true, false, {plat::IDOK}},
        {true, true, true, true, {plat::IDCANCEL}},
        {true, true, false, true, {}},
    };
    for (const KeyCase& c : cases) {
        Recorder k;
        CDialog dk(Sample(c.withDefault), k.Proc());
        dk.EnableWindow(plat::IDOK, c.defaultEnabled);
        dk.EnableWindow(plat::IDCANCEL, c.cancelEnabled);
        c.escape ? dk.PressEscape() : dk.PressEnter();
        EXPECT_EQ(k.Commands(), c.commands);
    }

    // Once ended, nothing more is sent.
    Recorder e;
    CDialog de(Sample(), e.Proc());
    de.Close();
    EXPECT_TRUE(de.Ended());
    EXPECT_EQ(de.Result(), 99);
    de.Click(kButton);
    de.PressEnter();
    de.Close();
    EXPECT_EQ(e.seen.size(), 1u);
}

// WM_INITDIALOG leaves the focus on the first control that takes it, whatever
// the procedure answers (nothing lets it place the focus itself), a click or
// a choice moves it, and Enter presses a focused push button before the
// default one.
TEST(DialogHost, EnterPressesTheFocusedButton)
{
    for (const bool answer : {true, false}) {
        std::vector<int> pressed;
        CDialog d(Sample(), [&](CDialog&, std::uint32_t message, std::uintptr_t wParam, std::intptr_t) {
            if (message == plat::WM_COMMAND) pressed.push_back(plat::LoWord(wParam));
            return std::intptr_t(message == plat::WM_INITDIALOG && answer);
        });
        d.Send(plat::WM_INITDIALOG);
        EXPECT_EQ(d.GetFocus(), kBox);
        d.PressEnter(); // a check box has the focus: the default button
        d.Click(kButton);
        d.PressEnter();
        d.Click(kDisabled); // takes no click and no focus
        d.PressEnter();
        d.ComboAddString(kList, "one");
        d.SelectComboItem(kList, 0);
        d.PressEnter();
        EXPECT_EQ(pressed, (std::vector<int>{plat::IDOK, kButton, kButton, kButton, kList, plat::IDOK}));
    }
}

// Tab and Shift+Tab pass over the controls that take the focus, in template
// order, skipping the disabled and the hidden and going round at either end;
// Enter presses the push button they leave it on, or the default one.
TEST(DialogHost, TabMovesTheFocusAndEnterFollowsIt)
{
    const struct {
        std::vector<bool> backward; // Tab (false) or Shift+Tab (true), in turn
        int focused, enter;
    } cases[] = {
        {{false}, kButton, kButton},
        {{false, false}, kList, plat::IDOK},
        {{false, false, false}, kNested, kNested},
        {{false, false, false, false, false, false}, kBox, plat::IDOK},
        {{true}, plat::IDCANCEL, plat::IDCANCEL},
        {{true, true, true}, kNested, kNested},
        {{false, true}, kBox, plat::IDOK},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.focused);
        std::vector<int> pressed;
        CDialog d(Sample(), [&](CDialog&, std::uint32_t message, std::uintptr_t wParam, std::intptr_t) {
            if (message == plat::WM_COMMAND) pressed.push_back(plat::LoWord(wParam));
            return std::intptr_t(message == plat::WM_INITDIALOG);
        });
        d.Send(plat::WM_INITDIALOG);
        for (bool backward : c.backward)
            d.MoveFocus(backward);
        EXPECT_EQ(d.GetFocus(), c.focused);
        EXPECT_EQ(d.EnterTarget(), c.enter);
        d.PressEnter();
        EXPECT_EQ(pressed, std::vector<int>{c.enter});
    }
}

// The keys, through the dialog's window, act on the control with the focus:
// a list steps its selection (telling each change, stopping at either end),
// a button or a box passes the focus on as Tab and Shift+Tab do; Space
// clicks a box or a button as it is let go and does nothing on a list.
// Enter, Escape, F4 and Space act once a press: the keyboard's repeat moves
// only the arrows and Tab, and a Space held while Tab takes the focus away,
// or while the window loses the keyboard, presses nothing.
TEST(DialogHost, ArrowsAndSpaceActOnTheFocusedControl)
{
    using K = plat::DialogKey;
    using S = plat::DialogKeyStroke;
    struct Stroke {
        K key;
        S stroke = S::Tap;
    };
    // A key held: pressed, repeated so many times, let go.
    const auto held = [](K key, int repeats) {
        std::vector<Stroke> strokes{{key, S::Down}};
        strokes.insert(strokes.end(), std::size_t(repeats), Stroke{key, S::Repeat});
        strokes.push_back({key, S::Up});
        return strokes;
    };
    const auto then = [](std::vector<Stroke> first, const std::vector<Stroke>& next) {
        first.insert(first.end(), next.begin(), next.end());
        return first;
    };
    const struct {
        int tabs;      // Tab presses from the first focus (the box)
        bool noChoice; // the list's selection cleared first
        std::vector<Stroke> keys;
        int focused;
        std::vector<int> commands;
        int selection, check;
        bool dropped = false;
    } cases[] = {
        {0, false, {{K::Space}}, kBox, {kBox}, 0, plat::BST_CHECKED},
        {0, false, {{K::Space}, {K::Space}}, kBox, {kBox, kBox}, 0, plat::BST_UNCHECKED},
        {0, false, {{K::Down}}, kButton, {}, 0, plat::BST_UNCHECKED},
        {0, false, {{K::Up}}, plat::IDCANCEL, {}, 0, plat::BST_UNCHECKED},
        {1, false, {{K::Space}}, kButton, {kButton}, 0, plat::BST_UNCHECKED},
        {1, false, {{K::Down}}, kList, {}, 0, plat::BST_UNCHECKED}, // past the disabled and the hidden
        {2, false, {{K::Down}}, kList, {kList}, 1, plat::BST_UNCHECKED},
        {2, false, {{K::Down}, {K::Down}, {K::Up}}, kList, {kList, kList}, 0, plat::BST_UNCHECKED},
        {2, false, {{K::Up}}, kList, {}, 0, plat::BST_UNCHECKED},
        {2, false, {{K::Space}}, kList, {}, 0, plat::BST_UNCHECKED},
        {2, true, {{K::Down}}, kList, {kList}, 0, plat::BST_UNCHECKED},
        // Held with the keyboard's repeat.
        {0, false, held(K::Space, 3), kBox, {kBox}, 0, plat::BST_CHECKED},
        {1, false, held(K::Space, 3), kButton, {kButton}, 0, plat::BST_UNCHECKED},
        {0, false, {{K::Space, S::Down}, {K::Tab}, {K::Space, S::Up}}, kButton, {}, 0, plat::BST_UNCHECKED},
        {0, false, {{K::Space, S::Down}, {K::Space, S::UpAsFocusLeaves}}, kBox, {}, 0, plat::BST_UNCHECKED},
        {1, false, held(K::Enter, 3), kButton, {kButton}, 0, plat::BST_UNCHECKED},
        {0, false, held(K::Down, 2), kList, {kList}, 1, plat::BST_UNCHECKED},
        {0, false, held(K::Tab, 1), kList, {}, 0, plat::BST_UNCHECKED},
        {2, false, held(K::F4, 3), kList, {}, 0, plat::BST_UNCHECKED, true},
        {2, false, then({{K::F4}}, held(K::Escape, 2)), kList, {}, 0, plat::BST_UNCHECKED},
        {2, false, then({{K::F4}, {K::Down}}, held(K::Enter, 2)), kList, {kList}, 1, plat::BST_UNCHECKED},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "case " << (&c - cases));
        Recorder r;
        bool seen = false;
        const int sent = c.tabs + int(c.keys.size());
        plat::SetDialogFrameHook([&](CDialog& d, int frame) {
            if (frame == 2) {
                if (c.noChoice) d.ComboSetCurSel(kList, -1);
                for (int i = 0; i < c.tabs; ++i)
                    ASSERT_TRUE(plat::PushDialogKey(d, K::Tab));
                for (const Stroke& s : c.keys)
                    ASSERT_TRUE(plat::PushDialogKey(d, s.key, s.stroke));
            } else if (frame == 2 + sent + 3) {
                // A frame for each key, and a few more.
                seen = true;
                EXPECT_EQ(d.GetFocus(), c.focused);
                EXPECT_EQ(d.ComboGetCurSel(kList), c.selection);
                EXPECT_EQ(d.IsDlgButtonChecked(kBox), c.check);
                EXPECT_EQ(plat::IsDialogListOpen(d, kList), c.dropped);
                d.EndDialog(0);
            }
        });
        plat::DialogBoxParam(Sample(), nullptr, r.Proc());
        plat::SetDialogFrameHook(nullptr);
        EXPECT_TRUE(seen) << "the dialog ended before the keys were all taken";
        EXPECT_EQ(r.Commands(), c.commands);
    }
}

TEST(DialogHost, ImagesAreCheckedBeforeUse)
{
    const std::string png = kvtest::ReadWholeFile(kvtest::DataDir() / "../../demo/Data/launcher.png");
    int w = 0, h = 0;
    EXPECT_TRUE(plat::CheckDialogImage(std::vector<unsigned char>(png.begin(), png.end()), &w, &h));
    EXPECT_GT(w, 0);
    EXPECT_GT(h, 0);
    const std::vector<std::string> bad = {"", "not an image", png.substr(0, 12), std::string(64, '\0')};
    for (const std::string& bytes : bad) {
        EXPECT_FALSE(plat::CheckDialogImage(std::vector<unsigned char>(bytes.begin(), bytes.end()), &w, &h));
        EXPECT_EQ(w, 0);
    }
}

namespace {

// Runs one step a frame once the frame count allows, as the launcher tests do.
struct Steps {
    std::vector<std::pair<int, std::function<bool(CDialog&)>>> list;
    std::size_t next = 0;
    int calls = 0;
    std::map<int, int> readyAt;

    Steps()
    {
        plat::SetDialogFrameHook([this](CDialog& d, int frame) {
            if (++calls > 3000) {
                d.EndDialog(-99);
                return;
            }
            if (next >= list.size() || list[next].first != d.Id() || frame < 2 || frame < readyAt[d.Id()])
                return;
            if (list[next].second(d)) {
                ++next;
                readyAt[d.Id()] = frame + 4;
            }
        });
    }
    ~Steps() { plat::SetDialogFrameHook(nullptr); }
    void Add(int dialog, std::function<bool(CDialog&)> step) { list.push_back({dialog, std::move(step)}); }
};

auto Click(int id)
{
    return [id](CDialog& d) { return plat::PushDialogClick(d, id); };
}

// A dialog (200) whose nested button runs a second one (201) owned by it;
// each records what it is sent.
struct NestedDialogs {
    plat::DialogTemplate inner = Sample();
    Recorder outerLog, innerLog;
    std::intptr_t innerResult = 0;
    CDialog* outerDialog = nullptr;

    NestedDialogs() { inner.id = 201; }
    NestedDialogs(const NestedDialogs&) = delete;
    NestedDialogs& operator=(const NestedDialogs&) = delete;

    // The outer dialog's procedure.
    plat::DialogProc Outer()
    {
        return [this, record = outerLog.Proc()](CDialog& d, std::uint32_t message, std::uintptr_t wParam,
                                                 std::intptr_t lParam) {
            outerDialog = &d;
            const std::intptr_t result = record(d, message, wParam, lParam);
            if (message == plat::WM_COMMAND && plat::LoWord(wParam) == kNested)
                innerResult = plat::DialogBoxParam(inner, &d, innerLog.Proc());
            return result;
        };
    }
};

} // namespace

TEST(DialogHost, ModalLoopTakesMouseAndKeyboardThroughTheEventQueue)
{
    Recorder r;
    Steps steps;
    const fs::path shot = fs::read_symlink("/proc/self/exe").parent_path() / "dialoghost.png";
    fs::remove(shot);
    steps.Add(200, [&](CDialog& d) { return plat::RequestDialogScreenshot(d, shot.string()); });
    steps.Add(200, Click(kDisabled));
    steps.Add(
        200, [](CDialog& d) { return !plat::PushDialogClick(d, kHidden) && plat::PushDialogClick(d, kBox); });
    steps.Add(200, Click(kList));
    steps.Add(200, [](CDialog& d) { return plat::PushDialogListItemClick(d, kList, 1); });
    steps.Add(200, [](CDialog& d) {
        return d.ComboGetCurSel(kList) == 1 && plat::PushDialogKey(d, plat::DialogKey::Enter);
    });

    EXPECT_EQ(plat::DialogBoxParam(Sample(), nullptr, r.Proc(), 1234), plat::IDOK);
    EXPECT_EQ(steps.next, steps.list.size());
    ASSERT_FALSE(r.seen.empty());
    EXPECT_EQ(r.seen.front().message, plat::WM_INITDIALOG);
    EXPECT_EQ(r.Commands(), (std::vector<int>{kBox, kList, plat::IDOK}));
    EXPECT_EQ(r.seen[1].check, plat::BST_CHECKED);

    int w = 0, h = 0;
    const std::string bytes = kvtest::ReadWholeFile(shot);
    ASSERT_TRUE(plat::CheckDialogImage(std::vector<unsigned char>(bytes.begin(), bytes.end()), &w, &h));
    EXPECT_EQ(w, plat::DialogUnitsToPixelsX(200));
    EXPECT_EQ(h, plat::DialogUnitsToPixelsY(120));
}

TEST(DialogHost, OwnerTakesNoInputWhileANestedDialogRuns)
{
    NestedDialogs nested;

    Steps steps;
    steps.Add(200, Click(kNested));
    steps.Add(201, [&](CDialog& d) {
        EXPECT_EQ(d.Owner(), nested.outerDialog);
        // A click in the owner's window goes nowhere.
        return plat::PushDialogClick(*nested.outerDialog, kButton) &&
               plat::PushDialogKey(*nested.outerDialog, plat::DialogKey::Escape);
    });
    steps.Add(201, [](CDialog& d) { return plat::PushDialogClose(d); });
    steps.Add(200, Click(kButton));
    steps.Add(200, [](CDialog& d) { return plat::PushDialogKey(d, plat::DialogKey::Escape); });

    EXPECT_EQ(plat::DialogBoxParam(Sample(), nullptr, nested.Outer()), plat::IDCANCEL);
    EXPECT_EQ(nested.innerResult, 99);
    EXPECT_EQ(nested.outerLog.Commands(), (std::vector<int>{kNested, kButton, plat::IDCANCEL}));
    EXPECT_EQ(nested.innerLog.Commands(), std::vector<int>{});
    ASSERT_FALSE(nested.innerLog.seen.empty());
    EXPECT_EQ(nested.innerLog.seen.back().message, plat::WM_CLOSE);
}

// A press that began before a dialog took the keyboard does nothing there,
// however it comes (SDL lets a held key go as its keyboard focus passes
// between windows, and takes the key's next repeat for a new press): Enter
// held from the owner's button that opens a dialog presses nothing in it,
// Escape held from the dialog it closes cancels nothing in the owner. A
// fresh press acts.
TEST(DialogHost, APressBegunBeforeTheDialogTookTheKeyboardDoesNothingThere)
{
    using K = plat::DialogKey;
    using S = plat::DialogKeyStroke;
    const auto hold = [](K key) {
        return [key](CDialog& d) {
            return plat::PushDialogKey(d, key, S::Down) && plat::PushDialogKey(d, key, S::Repeat) &&
                   plat::PushDialogKey(d, key, S::Up);
        };
    };
    NestedDialogs nested;
    Steps steps;
    steps.Add(200, [](CDialog& d) {
        // Onto the button that opens the nested dialog.
        return plat::PushDialogKey(d, K::Tab) && plat::PushDialogKey(d, K::Tab) &&
               plat::PushDialogKey(d, K::Tab);
    });
    steps.Add(200, [](CDialog& d) { return plat::PushDialogKey(d, K::Enter, S::Down); });
    steps.Add(201, hold(K::Enter));
    steps.Add(201, [](CDialog& d) { return plat::PushDialogKey(d, K::Escape, S::Down); });
    steps.Add(200, hold(K::Escape));
    steps.Add(200, [](CDialog& d) { return plat::PushDialogKey(d, K::Enter); });
    steps.Add(201, [](CDialog& d) { return plat::PushDialogKey(d, K::Enter); });
    steps.Add(200, [](CDialog& d) { return plat::PushDialogKey(d, K::Escape); });

    EXPECT_EQ(plat::DialogBoxParam(Sample(), nullptr, nested.Outer()), plat::IDCANCEL);
    EXPECT_EQ(steps.next, steps.list.size());
    EXPECT_EQ(nested.outerLog.Commands(), (std::vector<int>{kNested, kNested, plat::IDCANCEL}));
    EXPECT_EQ(nested.innerLog.Commands(), (std::vector<int>{plat::IDCANCEL, plat::IDOK}));
}

// The keys seen down are each dialog's own, handed on only to the dialog
// that takes the keyboard from it: Enter that ended a dialog, let go where
// no dialog heard it, leaves a later dialog of its own taking its first
// Enter.
TEST(DialogHost, KeysSeenDownAreEachDialogsOwn)
{
    using K = plat::DialogKey;
    using S = plat::DialogKeyStroke;
    Recorder first, second;
    {
        Steps steps;
        steps.Add(200, [](CDialog& d) { return plat::PushDialogKey(d, K::Enter, S::Down); });
        EXPECT_EQ(plat::DialogBoxParam(Sample(), nullptr, first.Proc()), plat::IDOK);
    }
    Steps steps;
    steps.Add(200, [](CDialog& d) { return plat::PushDialogKey(d, K::Enter); });
    // Reached only when Enter did nothing.
    steps.Add(200, [](CDialog& d) { return plat::PushDialogKey(d, K::Escape); });
    EXPECT_EQ(plat::DialogBoxParam(Sample(), nullptr, second.Proc()), plat::IDOK);
    EXPECT_EQ(second.Commands(), std::vector<int>{plat::IDOK});
}

TEST(DialogHost, BrokenPictureDrawsNothingAndTheDialogStillRuns)
{
    plat::DialogTemplate t = Sample();
    plat::DialogControlTemplate picture = Make(DialogControlKind::Picture, -1, 0, 0, 200, 120);
    static const char kJunk[] = "\x89PNG\r\n\x1a\n\x00\x00\x00\x0dIHDR\xff\xff\xff\xff\xff\xff\xff\xff";
    const std::string junk(kJunk, sizeof kJunk - 1);
    picture.image.assign(junk.begin(), junk.end());
    t.controls.insert(t.controls.begin(), picture);
    Recorder r;
    Steps steps;
    steps.Add(200, [](CDialog& d) { return plat::PushDialogClose(d); });
    EXPECT_EQ(plat::DialogBoxParam(t, nullptr, r.Proc()), 99);
}

// A dropped list lit at its last row by the keys, as short as its rows and
// longer than its popup: that row shows whole, its highlight from its top to
// its bottom at its right end, clear of the popup's border.
TEST(DialogHost, ADroppedListShowsItsLastRowWhole)
{
    const fs::path shot = fs::read_symlink("/proc/self/exe").parent_path() / "dialoghost_list.png";
    for (const int rows : {3, 12}) {
        SCOPED_TRACE(rows);
        plat::DialogTemplate t = Sample();
        t.cy = 220;
        const auto proc = [rows](CDialog& d, std::uint32_t message, std::uintptr_t wParam,
                                 std::intptr_t) -> std::intptr_t {
            if (message == plat::WM_INITDIALOG) {
                for (int i = 0; i < rows; ++i)
                    d.ComboAddString(kList, std::to_string(60 + i) + " \xC3\xF6"); // "Гц"
                d.ComboSetCurSel(kList, 0);
            }
            if (message == plat::WM_COMMAND && plat::LoWord(wParam) == plat::IDCANCEL) d.EndDialog(0);
            return plat::FALSE;
        };
        int rect[4] = {};
        fs::remove(shot);
        Steps steps;
        steps.Add(200, Click(kList));
        for (int i = 1; i < rows; ++i)
            steps.Add(200, [](CDialog& d) {
                return plat::IsDialogListOpen(d, kList) && plat::PushDialogKey(d, plat::DialogKey::Down);
            });
        steps.Add(200, [&](CDialog& d) {
            return plat::DialogListItemRect(d, kList, rows - 1, rect) &&
                   plat::RequestDialogScreenshot(d, shot.string());
        });
        steps.Add(200, [](CDialog& d) { return plat::PushDialogKey(d, plat::DialogKey::Escape); });
        steps.Add(200, [](CDialog& d) {
            return !plat::IsDialogListOpen(d, kList) && plat::PushDialogKey(d, plat::DialogKey::Escape);
        });
        EXPECT_EQ(plat::DialogBoxParam(t, nullptr, proc), 0);
        ASSERT_EQ(steps.next, steps.list.size());

        int w = 0, h = 0, channels = 0;
        std::unique_ptr<unsigned char, void (*)(void*)> pixels(stbi_load(shot.c_str(), &w, &h, &channels, 3),
                                                               stbi_image_free);
        ASSERT_TRUE(pixels);
        ASSERT_GT(rect[3], rect[1]);
        const int x = rect[2] - 3;
        ASSERT_TRUE(x > rect[0] && x < w && rect[3] <= h);
        int lit = 0;
        for (int y = rect[1]; y < rect[3]; ++y) {
            const unsigned char* p = pixels.get() + (std::size_t(y) * std::size_t(w) + std::size_t(x)) * 3;
            lit += p[0] == 10 && p[1] == 36 && p[2] == 106 ? 1 : 0;
        }
        EXPECT_EQ(lit, rect[3] - rect[1]) << "the last row shows " << lit << " of its " << rect[3] - rect[1]
                                          << " pixel rows";
    }
}

namespace {

// How the dialog measured at rest stands: alone or over an owner.
enum class IdleOwner { None, There };

struct IdleCase {
    const char* what;
    IdleOwner owner;
};

// What the measured dialog had done at each of two clicks of its close box
// from outside, 1.4 s apart.
struct IdleMeasure {
    std::vector<int> frames, wakes;
};

// Destroys the measured dialog's owner from outside: note, in the owner's
// thread as it opens the dialog, tells which window that is; destroy then
// destroys it from another thread while the dialog waits.
struct OwnerDestroyer {
    std::function<void()> note;
    std::function<bool()> destroy;
};

// Runs a dialog nothing happens to, as the player's runs do (no frame hook):
// alone, or opened by an owner at the owner's close box, and the owner
// destroyed when a destroyer is given. Once the measured dialog has been
// open for most of a second, its close box is clicked twice from outside;
// the first click changes nothing to draw, so only the frames that settle it
// follow.
IdleMeasure MeasureIdle(IdleOwner owner, const OwnerDestroyer& destroyer = {})
{
    IdleMeasure measure;
    std::atomic<bool> ownerOpen{false}, measuredOpen{false};
    const auto measured = [&](CDialog& d, std::uint32_t message, std::uintptr_t, std::intptr_t) -> std::intptr_t {
        if (message == plat::WM_INITDIALOG) measuredOpen = true;
        if (message == plat::WM_CLOSE) {
            measure.frames.push_back(plat::DialogFramesDrawn(d));
            measure.wakes.push_back(plat::DialogWakes(d));
            if (measure.frames.size() == 2) d.EndDialog(0);
        }
        return plat::FALSE;
    };
    bool nestedOpened = false;
    const auto outer = [&](CDialog& d, std::uint32_t message, std::uintptr_t, std::intptr_t) -> std::intptr_t {
        if (message == plat::WM_INITDIALOG) ownerOpen = true;
        if (message != plat::WM_CLOSE) return plat::FALSE;
        if (!nestedOpened) {
            nestedOpened = true;
            if (destroyer.note) destroyer.note();
            plat::DialogTemplate inner = Sample();
            inner.id = 201;
            EXPECT_EQ(plat::DialogBoxParam(inner, &d, measured), 0);
        }
        d.EndDialog(0);
        return plat::FALSE;
    };
    bool destroyed = false;
    std::thread closer([&] {
        const auto quit = [] {
            SDL_Event e{};
            e.type = SDL_QUIT;
            SDL_PushEvent(&e);
        };
        // An event pushed before the dialog's window opened would be lost
        // with the queue not yet running.
        const auto waitOpen = [](const std::atomic<bool>& open) {
            for (int i = 0; i < 3000 && !open; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        };
        if (owner != IdleOwner::None) {
            waitOpen(ownerOpen);
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            quit();
        }
        waitOpen(measuredOpen);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        if (destroyer.destroy) destroyed = destroyer.destroy();
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        quit();
        std::this_thread::sleep_for(std::chrono::milliseconds(1400));
        quit();
    });
    EXPECT_EQ(plat::DialogBoxParam(Sample(), nullptr, owner == IdleOwner::None ? plat::DialogProc(measured)
                                                                               : plat::DialogProc(outer)),
              0);
    closer.join();
    if (destroyer.destroy) {
        EXPECT_TRUE(destroyed) << "the owner was not destroyed";
    }
    return measure;
}

// A dialog at rest: it drew as it opened, then over the 1.4 s between the
// clicks no more than the three frames that settle the first click, and at
// most two more a busy machine may leave of the opening's (a dialog that
// drew on its own would draw one every tenth of a second); its loop woke
// about ten times a second, and for the events (one that never settles
// wakes every millisecond, over a thousand times).
void ExpectRests(const IdleMeasure& measure)
{
    ASSERT_EQ(measure.frames.size(), 2u);
    EXPECT_GE(measure.frames[0], 1) << "the dialog never drew";
    EXPECT_LE(measure.frames[1] - measure.frames[0], 5) << "the idle dialog went on drawing";
    EXPECT_LE(measure.wakes[1] - measure.wakes[0], 50) << "the idle dialog did not rest";
}

} // namespace

// A dialog nothing happens to rests, alone or over its owner.
TEST(DialogHost, AnIdleDialogDrawsNoFrame)
{
    for (const IdleCase& c : {IdleCase{"alone", IdleOwner::None}, IdleCase{"over its owner", IdleOwner::There}}) {
        SCOPED_TRACE(c.what);
        ExpectRests(MeasureIdle(c.owner));
    }
}

#if defined(KV_HAVE_XSESSION)

namespace {

class DialogDestroyedTest : public ::testing::Test {};

// Destroys the window of the dialog that has the input (the last one drawn)
// from a connection of its own, as another program does; its X id is added
// to the list.
bool DestroyFromOutside(kvx::XSession& x, std::vector<unsigned long>& destroyed)
{
    const unsigned long xid = plat::WatchX11Window(SDL_GL_GetCurrentWindow());
    if (xid == 0 || !x.Destroy(xid)) return false;
    destroyed.push_back(xid);
    return true;
}

} // namespace

// Run under a window manager (with-window-manager.sh), where a window is
// framed and hidden in steps of its own: a nested dialog destroyed from
// outside ends as its close box ends it and its owner runs on; the owner
// destroyed then ends the same way. Once the game has let both go, an X
// error about either is still let pass, but one about no window at all is
// no longer taken for theirs.
TEST_F(DialogDestroyedTest, ADestroyedDialogEndsAsItsCloseAndItsOwnerRunsOn)
{
    const char* driver = SDL_GetCurrentVideoDriver();
    kvx::XSession x;
    if ((driver && std::strcmp(driver, "x11") != 0) || !x.Open())
        GTEST_SKIP() << "another X client destroys the windows: it takes the x11 video driver";
    NestedDialogs nested;

    Steps steps;
    steps.Add(200, Click(kNested));
    std::vector<unsigned long> destroyed;
    steps.Add(201, [&](CDialog&) { return DestroyFromOutside(x, destroyed); });
    steps.Add(200, Click(kButton));
    steps.Add(200, [&](CDialog&) { return DestroyFromOutside(x, destroyed); });

    EXPECT_EQ(plat::DialogBoxParam(Sample(), nullptr, nested.Outer()), 99);
    EXPECT_EQ(steps.next, steps.list.size());
    EXPECT_EQ(nested.innerResult, 99);
    ASSERT_FALSE(nested.innerLog.seen.empty());
    EXPECT_EQ(nested.innerLog.seen.back().message, plat::WM_CLOSE);
    // The owner took its input again before it went.
    EXPECT_EQ(nested.outerLog.Commands(), (std::vector<int>{kNested, kButton}));
    ASSERT_FALSE(nested.outerLog.seen.empty());
    EXPECT_EQ(nested.outerLog.seen.back().message, plat::WM_CLOSE);

    ASSERT_EQ(destroyed.size(), 2u);
    for (unsigned long xid : destroyed)
        EXPECT_TRUE(plat::ExcusedX11Error(true, xid, ~0UL));
    EXPECT_FALSE(plat::ExcusedX11Error(true, 0, ~0UL)) << "a later request about no window is excused";

    // The server hands a destroyed window's id to a new window: watched
    // again, it is neither gone nor excused.
    plat::WatchX11Id(destroyed[0], nullptr);
    EXPECT_FALSE(plat::X11WindowGone(destroyed[0]));
    EXPECT_FALSE(plat::ExcusedX11Error(true, destroyed[0], ~0UL));
    EXPECT_TRUE(plat::ExcusedX11Error(true, destroyed[1], ~0UL));
    // Let go again: the old window's late requests are not taken for the
    // going of a window of the next test.
    plat::ReleaseX11Window(destroyed[0]);
}

// The windows the game closes itself, a dialog and the main window: the X
// server reports their destruction as it reports one from outside, and no
// later X error about no window at all is let pass for them. An error that
// names a window the game let go is let pass (another program may destroy it
// while the game's last requests about it are on their way), until its id is
// watched again for a new window.
TEST_F(DialogDestroyedTest, AWindowTheGameClosesExcusesNoError)
{
    const char* driver = SDL_GetCurrentVideoDriver();
    if (driver && std::strcmp(driver, "x11") != 0)
        GTEST_SKIP() << "the X server's reports take the x11 video driver";
    ASSERT_FALSE(plat::ExcusedX11Error(true, 0, ~0UL));
    // The reports of the destruction, handled as the game's event loops
    // handle them; an error let pass ends the wait.
    const auto handleReports = [] {
        const Uint64 end = SDL_GetTicks64() + 500;
        SDL_Event e;
        while (!plat::ExcusedX11Error(true, 0, ~0UL) && SDL_GetTicks64() < end)
            if (SDL_WaitEventTimeout(&e, 20)) plat::NoteX11Event(e);
    };

    Recorder r;
    Steps steps;
    steps.Add(200, [](CDialog& d) { return plat::PushDialogClose(d); });
    EXPECT_EQ(plat::DialogBoxParam(Sample(), nullptr, r.Proc()), 99);
    handleReports();
    EXPECT_FALSE(plat::ExcusedX11Error(true, 0, ~0UL)) << "after a dialog's close";

    plat::WindowDesc desc;
    desc.title = "closed by the game";
    desc.width = 64;
    desc.height = 48;
    plat::WindowHandle window = plat::CreateAppWindow(desc);
    ASSERT_NE(window, nullptr);
    const unsigned long xid = plat::WatchX11Window(plat::NativeWindow(window));
    ASSERT_NE(xid, 0u);
    EXPECT_FALSE(plat::ExcusedX11Error(true, xid, ~0UL)) << "a window the game holds";
    plat::DestroyAppWindow(window);
    handleReports();
    EXPECT_FALSE(plat::ExcusedX11Error(true, 0, ~0UL)) << "after the main window's close";
    EXPECT_TRUE(plat::ExcusedX11Error(true, xid, ~0UL));
    EXPECT_TRUE(plat::ExcusedX11Error(false, xid, ~0UL));
    plat::WatchX11Id(xid, nullptr);
    EXPECT_FALSE(plat::ExcusedX11Error(true, xid, ~0UL)) << "an id watched again";
    plat::ReleaseX11Window(xid);
}

// The idle table's case that needs another X client: a dialog whose owner
// window was destroyed from outside rests as any idle dialog does; the
// frames the gone owner was owed keep nothing awake.
TEST_F(DialogDestroyedTest, AnIdleDialogOverADestroyedOwnerRests)
{
    const char* driver = SDL_GetCurrentVideoDriver();
    kvx::XSession x;
    if ((driver && std::strcmp(driver, "x11") != 0) || !x.Open())
        GTEST_SKIP() << "another X client destroys the windows: it takes the x11 video driver";
    unsigned long owner = 0;
    const OwnerDestroyer destroyer{[&] { owner = plat::WatchX11Window(SDL_GL_GetCurrentWindow()); },
                                   [&] { return owner != 0 && x.Destroy(owner); }};
    ExpectRests(MeasureIdle(IdleOwner::There, destroyer));
}

#endif
