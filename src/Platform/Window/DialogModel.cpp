// The control model of the dialogs: CDialog's controls with their check
// marks, list items, selections and flags, the messages it sends its
// procedure and the clicks and keys it answers, all without a window.

#include "Platform/Window/DialogHost.h"
#include "Platform/Window/MessageQueue.h"

#include <algorithm>

namespace plat {

// Rounds half away from zero: 10 units give (60 + 2) / 4 = 15 pixels, and -3 units give (-18 - 2)
// / 4 = -5, because the bias is added before the integer division truncates toward zero.
int DialogUnitsToPixelsX(int units)
{
    // MapDialogRect: units × base / 4, rounded.
    return (units * 6 + (units >= 0 ? 2 : -2)) / 4;
}

int DialogUnitsToPixelsY(int units)
{
    // The same rounding over eighths: 8 units give (104 + 4) / 8 = 13 pixels.
    return (units * 13 + (units >= 0 ? 4 : -4)) / 8;
}

// ---- CDialog -------------------------------------------------------------

CDialog::CDialog(const DialogTemplate& tpl, DialogProc proc, CDialog* owner)
    : m_id(tpl.id), m_proc(std::move(proc)), m_owner(owner), m_title(tpl.caption),
      m_width(DialogUnitsToPixelsX(tpl.cx)), m_height(DialogUnitsToPixelsY(tpl.cy))
{
    // Each control copies its template and starts with that template's visibility and enabled
    // state; check, items and selection keep whatever Control gives them by default.
    m_controls.reserve(tpl.controls.size());
    for (const DialogControlTemplate& c : tpl.controls) {
        Control control;
        control.tpl = c;
        control.visible = c.visible;
        control.enabled = c.enabled;
        m_controls.push_back(std::move(control));
    }
}

namespace {

bool TakesFocus(DialogControlKind kind)
{
    return kind == DialogControlKind::PushButton || kind == DialogControlKind::DefPushButton ||
           kind == DialogControlKind::AutoCheckBox || kind == DialogControlKind::DropDownList;
}

bool IsPushButton(DialogControlKind kind)
{
    return kind == DialogControlKind::PushButton || kind == DialogControlKind::DefPushButton;
}

} // namespace

std::intptr_t CDialog::Send(std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam)
{
    // Without a procedure no message is handled, and WM_INITDIALOG places no focus either.
    if (!m_proc) return 0;
    const std::intptr_t result = m_proc(*this, message, wParam, lParam);
    // The focus starts on the first control that takes it. A procedure that
    // answers FALSE says it placed the focus itself, but nothing here lets it
    // do so: the player is never left without a focus.
    if (message == WM_INITDIALOG) {
        // The focus is chosen only after the procedure returns, so anything the procedure did to
        // it during WM_INITDIALOG is replaced. When no control is visible, enabled and of a kind
        // that takes the focus, it stays -1.
        m_focus = -1;
        for (std::size_t i = 0; i < m_controls.size(); ++i) {
            const Control& c = m_controls[i];
            if (TakesFocus(c.tpl.kind) && c.visible && c.enabled) {
                m_focus = int(i);
                break;
            }
        }
    }
    return result;
}

int CDialog::GetFocus() const
{
    // Gives the focused control's id, not its index, or -1 when nothing has the focus.
    return m_focus >= 0 && std::size_t(m_focus) < m_controls.size() ? m_controls[std::size_t(m_focus)].tpl.id
                                                                    : -1;
}

void CDialog::GetWindowRect(int* x, int* y, int* width, int* height) const
{
    // Any output pointer may be null to skip that value. The size is the template's, in pixels;
    // the position is whatever MoveWindow last set.
    if (x) *x = m_x;
    if (y) *y = m_y;
    if (width) *width = m_width;
    if (height) *height = m_height;
}

void CDialog::MoveWindow(int x, int y)
{
    m_x = x;
    m_y = y;
}

void CDialog::EndDialog(std::intptr_t result)
{
    // Only records the result; later clicks, keys and Close see m_ended and do nothing.
    m_ended = true;
    m_result = result;
}

CDialog::Control* CDialog::Item(int id)
{
    // A negative id is never looked up, so controls with such ids cannot be reached by id. When
    // ids repeat, the first control in template order wins.
    if (id < 0) return nullptr;
    for (Control& c : m_controls) {
        if (c.tpl.id == id) return &c;
    }
    return nullptr;
}

const CDialog::Control* CDialog::Item(int id) const
{
    return const_cast<CDialog*>(this)->Item(id);
}

void CDialog::EnableWindow(int id, bool enable)
{
    if (Control* c = Item(id)) c->enabled = enable;
}

bool CDialog::IsWindowEnabled(int id) const
{
    const Control* c = Item(id);
    return c && c->enabled;
}

void CDialog::ShowWindow(int id, bool show)
{
    if (Control* c = Item(id)) c->visible = show;
}

bool CDialog::IsWindowVisible(int id) const
{
    const Control* c = Item(id);
    return c && c->visible;
}

void CDialog::CheckDlgButton(int id, int check)
{
    Control* c = Item(id);
    // Only auto check boxes hold a state. Any nonzero check becomes BST_CHECKED; other kinds and
    // unknown ids are ignored.
    if (c && c->tpl.kind == DialogControlKind::AutoCheckBox) c->check = check ? BST_CHECKED : BST_UNCHECKED;
}

int CDialog::IsDlgButtonChecked(int id) const
{
    const Control* c = Item(id);
    // Anything that is not an auto check box reads as unchecked.
    return c && c->tpl.kind == DialogControlKind::AutoCheckBox ? c->check : BST_UNCHECKED;
}

namespace {

CDialog::Control* AsList(CDialog& dialog, int id)
{
    CDialog::Control* c = dialog.Item(id);
    // Null unless the id names a drop-down list, so every Combo call below rejects other kinds
    // with CB_ERR or does nothing.
    return c && c->tpl.kind == DialogControlKind::DropDownList ? c : nullptr;
}

bool ValidIndex(const CDialog::Control& c, int index)
{
    return index >= 0 && static_cast<std::size_t>(index) < c.items.size();
}

} // namespace

std::intptr_t CDialog::ComboAddString(int id, const std::string& text)
{
    Control* c = AsList(*this, id);
    if (!c) return CB_ERR;
    // New items go at the end with data 0, and the selection is left as it was. The result is the
    // new item's index, 0 for the first.
    c->items.push_back({text, 0});
    return static_cast<std::intptr_t>(c->items.size() - 1);
}

std::intptr_t CDialog::ComboSetItemData(int id, int index, std::intptr_t data)
{
    Control* c = AsList(*this, id);
    if (!c || !ValidIndex(*c, index)) return CB_ERR;
    c->items[index].data = data;
    return 0;
}

std::intptr_t CDialog::ComboGetItemData(int id, int index) const
{
    const Control* c = AsList(const_cast<CDialog&>(*this), id);
    if (!c || !ValidIndex(*c, index)) return CB_ERR;
    return c->items[index].data;
}

std::intptr_t CDialog::ComboSetCurSel(int id, int index)
{
    Control* c = AsList(*this, id);
    if (!c) return CB_ERR;
    // An out-of-range index, -1 included, clears the selection as well as giving CB_ERR.
    if (!ValidIndex(*c, index)) {
        c->selection = -1;
        return CB_ERR;
    }
    c->selection = index;
    return index;
}

std::intptr_t CDialog::ComboGetCurSel(int id) const
{
    const Control* c = AsList(const_cast<CDialog&>(*this), id);
    return c ? c->selection : CB_ERR;
}

std::intptr_t CDialog::ComboGetCount(int id) const
{
    const Control* c = AsList(const_cast<CDialog&>(*this), id);
    return c ? static_cast<std::intptr_t>(c->items.size()) : CB_ERR;
}

void CDialog::ComboResetContent(int id)
{
    if (Control* c = AsList(*this, id)) {
        // The items and the selection go together, so no stale index survives into a refill.
        c->items.clear();
        c->selection = -1;
    }
}

void CDialog::Click(int id)
{
    Control* c = Item(id);
    // A hidden or disabled control, or an ended dialog, ignores the click entirely, focus
    // included.
    if (!c || !c->visible || !c->enabled || m_ended) return;
    // The index is the control's position in m_controls, which Item returned a pointer into.
    if (TakesFocus(c->tpl.kind)) m_focus = int(c - m_controls.data());
    switch (c->tpl.kind) {
    case DialogControlKind::AutoCheckBox:
        // The state flips before the notification, so the procedure reads the new state through
        // IsDlgButtonChecked.
        c->check = c->check == BST_CHECKED ? BST_UNCHECKED : BST_CHECKED;
        Send(WM_COMMAND, MakeWParam(id, BN_CLICKED), 0);
        break;
    case DialogControlKind::PushButton:
    case DialogControlKind::DefPushButton:
        Send(WM_COMMAND, MakeWParam(id, BN_CLICKED), 0);
        break;
    // Other kinds, a drop-down list included, only take the focus and send nothing.
    default:
        break;
    }
}

void CDialog::SelectComboItem(int id, int index)
{
    Control* c = AsList(*this, id);
    // The list takes the focus, and CBN_SELCHANGE is sent even when the index was already
    // selected.
    if (!c || !c->visible || !c->enabled || m_ended || !ValidIndex(*c, index)) return;
    m_focus = int(c - m_controls.data());
    c->selection = index;
    Send(WM_COMMAND, MakeWParam(id, CBN_SELCHANGE), 0);
}

void CDialog::MoveFocus(bool backward)
{
    if (m_ended || m_controls.empty()) return;
    const int count = int(m_controls.size());
    // Under the modulo, count - 1 steps back by one: with 4 controls, (0 + 3) % 4 goes from 0 to
    // 3.
    const int step = backward ? count - 1 : 1;
    // From no focus, Tab starts at the first control and Shift+Tab at the last.
    int i = m_focus >= 0 && m_focus < count ? m_focus : backward ? 0 : count - 1;
    // There are at most count tries, and the last lands back on the current control. So when no
    // other control qualifies, the focus stays where it was, or stays -1.
    for (int tried = 0; tried < count; ++tried) {
        i = (i + step) % count;
        const Control& c = m_controls[std::size_t(i)];
        if (TakesFocus(c.tpl.kind) && c.visible && c.enabled) {
            m_focus = i;
            return;
        }
    }
}

void CDialog::PressArrow(bool forward)
{
    if (m_ended || m_focus < 0 || std::size_t(m_focus) >= m_controls.size()) return;
    const Control& c = m_controls[std::size_t(m_focus)];
    if (c.tpl.kind != DialogControlKind::DropDownList) {
        // Outside a list an arrow moves the focus: forward acts as Tab, backward as Shift+Tab.
        MoveFocus(!forward);
        return;
    }
    // A closed list moves its selection by one item and stops at either end;
    // one with nothing selected starts at its first item.
    const int count = int(c.items.size());
    // Example: with 3 items and item 2 selected, forward gives 3, which is out of range, so
    // nothing is sent. An empty list with nothing selected gives 0, which is also out of range.
    const int index = c.selection < 0 ? 0 : c.selection + (forward ? 1 : -1);
    if (index != c.selection && index >= 0 && index < count) SelectComboItem(c.tpl.id, index);
}

void CDialog::PressSpace()
{
    if (m_ended || m_focus < 0 || std::size_t(m_focus) >= m_controls.size()) return;
    const Control& c = m_controls[std::size_t(m_focus)];
    // Space does nothing on a list; on an auto check box it toggles the box through Click.
    if (c.tpl.kind != DialogControlKind::DropDownList) Click(c.tpl.id);
}

int CDialog::EnterTarget() const
{
    if (m_focus >= 0 && std::size_t(m_focus) < m_controls.size()) {
        const Control& focused = m_controls[std::size_t(m_focus)];
        // A focused push button that is visible and enabled takes Enter first.
        if (IsPushButton(focused.tpl.kind) && focused.visible && focused.enabled) return focused.tpl.id;
    }
    for (const Control& c : m_controls) {
        // Otherwise the first default push button in template order decides; if it is disabled,
        // Enter does nothing (-1).
        if (c.tpl.kind == DialogControlKind::DefPushButton) return c.enabled ? c.tpl.id : -1;
    }
    // With no default push button, Enter reports IDOK whether or not a control with that id
    // exists.
    return IDOK;
}

void CDialog::PressEnter()
{
    if (m_ended) return;
    const int target = EnterTarget();
    if (target != -1) Send(WM_COMMAND, MakeWParam(target, BN_CLICKED), 0);
}

void CDialog::PressEscape()
{
    if (m_ended) return;
    const Control* cancel = Item(IDCANCEL);
    // Only an existing cancel control that is disabled blocks Escape; with no such control, the
    // IDCANCEL command is still sent.
    if (cancel && !cancel->enabled) return;
    Send(WM_COMMAND, MakeWParam(IDCANCEL, BN_CLICKED), 0);
}

void CDialog::Close()
{
    // The procedure decides what WM_CLOSE does; the dialog ends only if it calls EndDialog.
    if (!m_ended) Send(WM_CLOSE, 0, 0);
}

} // namespace plat
