// Modal dialogs in the manner of Win32 dialog resources: a template of
// controls laid out in dialog units, a dialog procedure that receives
// WM_INITDIALOG, WM_COMMAND and WM_CLOSE, and a modal loop that ends with the
// code given to EndDialog.
//
// CDialog holds the state of the controls (check marks, list items with their
// numbers, selections, enabled and visible flags) and works without a window,
// so the procedures can be driven directly. DialogBoxParam puts the dialog in
// a window of its own on the desktop and runs it until it ends.
//
// Texts are Windows-1251 bytes; they are converted where they are drawn.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace plat {

enum : std::uint32_t {
    WM_INITDIALOG = 0x0110,
    WM_COMMAND = 0x0111,
};

// What dialog procedures answer.
constexpr std::intptr_t TRUE = 1;
constexpr std::intptr_t FALSE = 0;

// Command ids the dialog manager itself sends.
enum : int {
    IDOK = 1,
    IDCANCEL = 2,
};

// Notification codes in the high word of WM_COMMAND's wParam.
enum : int {
    BN_CLICKED = 0,
    CBN_SELCHANGE = 1,
};

enum : int {
    BST_UNCHECKED = 0,
    BST_CHECKED = 1,
};

// The error value of the list messages.
constexpr std::intptr_t CB_ERR = -1;

// Dialog units to pixels for an 8-point dialog font (base units 6 × 13).
int DialogUnitsToPixelsX(int units);
int DialogUnitsToPixelsY(int units);

enum class DialogControlKind {
    PushButton,
    DefPushButton, // the button Enter presses
    AutoCheckBox,  // ticks and unticks itself on a click
    DropDownList,
    GroupBox,
    Label,
    Picture,
};

struct DialogControlTemplate {
    DialogControlKind kind = DialogControlKind::Label;
    int id = -1; // -1 for the static controls nobody addresses
    std::string text;
    int x = 0, y = 0, cx = 0, cy = 0; // dialog units
    bool visible = true;
    bool enabled = true;
    // A picture's encoded image (PNG, TGA, BMP...). Nothing is drawn for one
    // that cannot be decoded.
    std::vector<unsigned char> image;
};

struct DialogTemplate {
    int id = 0;
    std::string caption;
    int cx = 0, cy = 0; // dialog units
    std::vector<DialogControlTemplate> controls;
};

// Whether bytes hold an image the dialogs can show, and its size.
bool CheckDialogImage(const std::vector<unsigned char>& bytes, int* width, int* height);

class CDialog;

using DialogProc = std::function<std::intptr_t(CDialog& dialog, std::uint32_t message, std::uintptr_t wParam,
                                               std::intptr_t lParam)>;

inline int LoWord(std::uintptr_t value)
{
    return static_cast<int>(value & 0xFFFF);
}
inline int HiWord(std::uintptr_t value)
{
    return static_cast<int>((value >> 16) & 0xFFFF);
}
inline std::uintptr_t MakeWParam(int low, int high)
{
    return (static_cast<std::uintptr_t>(high & 0xFFFF) << 16) | static_cast<std::uintptr_t>(low & 0xFFFF);
}

class CDialog {
public:
    struct ComboItem {
        std::string text;
        std::intptr_t data = 0;
    };
    struct Control {
        DialogControlTemplate tpl;
        bool visible = true;
        bool enabled = true;
        int check = BST_UNCHECKED;
        std::vector<ComboItem> items;
        int selection = -1;
    };

    CDialog(const DialogTemplate& tpl, DialogProc proc, CDialog* owner = nullptr);

    int Id() const { return m_id; }
    // The id of the control with the keyboard focus, or -1.
    int GetFocus() const;
    CDialog* Owner() const { return m_owner; }

    // Calls the dialog procedure.
    std::intptr_t Send(std::uint32_t message, std::uintptr_t wParam = 0, std::intptr_t lParam = 0);

    void SetText(const std::string& text) { m_title = text; }
    const std::string& GetText() const { return m_title; }

    // Position of the dialog on the desktop and its size, in pixels.
    void GetWindowRect(int* x, int* y, int* width, int* height) const;
    void MoveWindow(int x, int y);

    void EndDialog(std::intptr_t result);
    bool Ended() const { return m_ended; }
    std::intptr_t Result() const { return m_result; }

    // The controls, in template order; null for an id the dialog lacks.
    Control* Item(int id);
    const Control* Item(int id) const;
    std::vector<Control>& Controls() { return m_controls; }
    const std::vector<Control>& Controls() const { return m_controls; }

    void EnableWindow(int id, bool enable);
    bool IsWindowEnabled(int id) const;
    void ShowWindow(int id, bool show);
    bool IsWindowVisible(int id) const;

    void CheckDlgButton(int id, int check);
    int IsDlgButtonChecked(int id) const;

    // The list messages, with their Win32 results: the new index or CB_ERR.
    std::intptr_t ComboAddString(int id, const std::string& text);
    std::intptr_t ComboSetItemData(int id, int index, std::intptr_t data);
    std::intptr_t ComboGetItemData(int id, int index) const;
    // index -1 clears the selection (and, as on Windows, answers CB_ERR).
    std::intptr_t ComboSetCurSel(int id, int index);
    std::intptr_t ComboGetCurSel(int id) const;
    std::intptr_t ComboGetCount(int id) const;
    void ComboResetContent(int id);

    // What the player's actions do. A click on a hidden or disabled control,
    // or on one that takes no clicks, does nothing.
    void Click(int id);
    void SelectComboItem(int id, int index);
    // Tab and Shift+Tab: the focus to the next or the previous control that
    // takes it (shown and enabled), in template order, round from the last to
    // the first.
    void MoveFocus(bool backward);
    // The arrow keys: on a list, Down and Right select the next item, Up and
    // Left the previous one; on a button or a box they move the focus as Tab
    // (Down, Right) and Shift+Tab (Up, Left) do.
    void PressArrow(bool forward);
    // Space: the focused box or push button is clicked.
    void PressSpace();
    // The push button Enter presses: the one that has the focus; otherwise
    // the default push button when there is one, -1 when it is disabled; else
    // IDOK.
    int EnterTarget() const;
    // Enter: the button EnterTarget names, nothing for -1.
    void PressEnter();
    // Escape: IDCANCEL, unless a control with that id is disabled.
    void PressEscape();
    // The window's close box.
    void Close();

private:
    int m_id;
    DialogProc m_proc;
    CDialog* m_owner;
    std::string m_title;
    int m_x = 0, m_y = 0, m_width = 0, m_height = 0;
    std::vector<Control> m_controls;
    // The control with the keyboard focus (an index into m_controls), -1 for
    // none. WM_INITDIALOG leaves it on the first control that takes it; a
    // click, a choice, Tab or an arrow moves it.
    int m_focus = -1;
    bool m_ended = false;
    std::intptr_t m_result = 0;
};

// Shows the dialog in a window of its own and runs it modally: WM_INITDIALOG
// with lParam first, then the player's input until the procedure ends the
// dialog. The owner stays on the screen but takes no input meanwhile. The
// result is the EndDialog code, or -1 when no window could be opened (the
// procedure then never runs).
std::intptr_t DialogBoxParam(const DialogTemplate& tpl, CDialog* owner, DialogProc proc,
                             std::intptr_t lParam = 0);
// Why the last dialog that gave -1 could not be opened, in the system's words.
const std::string& DialogOpenFault();

// ---- Driving the dialogs from tests -------------------------------------
// The synthetic input travels through the system's event queue into the
// dialog's window, the way the player's mouse and keyboard do.

// Called once after every frame of the dialog that has the input, with the
// number of frames it has shown so far. A null hook removes it.
using DialogFrameHook = std::function<void(CDialog& dialog, int frame)>;
void SetDialogFrameHook(DialogFrameHook hook);

enum class DialogKey { Enter, Escape, Tab, ShiftTab, Up, Down, Left, Right, Space, AltDown, AltUp, F4 };
// How a key comes: pressed and let go, pressed, repeated by the keyboard
// while held, let go; or let go as the window loses the keyboard (the
// release SDL makes up for a key still held, then the window told of the
// loss, in the order SDL queues them under every video driver).
enum class DialogKeyStroke { Tap, Down, Repeat, Up, UpAsFocusLeaves };

// A left click at the centre of the control. False when the dialog is not on
// the screen or the control is not drawn.
bool PushDialogClick(const CDialog& dialog, int controlId);
// A left click on an item of the open drop-down list of a control. False
// when that list is not open in the last frame.
bool PushDialogListItemClick(const CDialog& dialog, int controlId, int index);
// The pointer moved onto an item of the open drop-down list of a control,
// its left button then pressed (held) or let go (a press on the same item
// before makes it a click). False when that list is not open in the last
// frame.
bool PushDialogListItemPointer(const CDialog& dialog, int controlId, int index, bool buttonDown);
// Where an item of the open drop-down list of a control was drawn in the
// last frame, in the window's pixels: left, top, right, bottom. False when
// that list is not open.
bool DialogListItemRect(const CDialog& dialog, int controlId, int index, int rect[4]);
// Whether the drop-down list of a control was open in the last frame.
bool IsDialogListOpen(const CDialog& dialog, int controlId);
// A key's press, its repeat or its release, or both (a tap), for the
// dialog's window. False when the dialog is not on the screen.
bool PushDialogKey(const CDialog& dialog, DialogKey key, DialogKeyStroke stroke = DialogKeyStroke::Tap);
bool PushDialogClose(const CDialog& dialog);
// The frames the dialog's window has drawn so far; -1 when the dialog is not
// on the screen.
int DialogFramesDrawn(const CDialog& dialog);
// The times the dialog's modal loop has woken so far, on an event or to look
// whether its window is still there; -1 when the dialog is not on the
// screen. A dialog at rest wakes about ten times a second.
int DialogWakes(const CDialog& dialog);
// Writes the next frame of the dialog as a PNG file. False when the dialog is
// not on the screen; the file is written when that frame is drawn.
bool RequestDialogScreenshot(const CDialog& dialog, const std::string& path);

} // namespace plat
