/*
 * Runs a three-state button: m_nState picks which of the three loaded pictures supplies the
 * geometry the owner screen packs in UpdateBuffers. The screen's hover calls OnMouseOver and
 * OnMouseOut, then OnMouseDown and OnMouseUp follow. A release over the button moves it to Over
 * and posts "button" with its name to the owner script.
 */
#include "Interface/PButton.h"

#include "Interface/PInterface.h"

void CPButton::SetEnabled(bool enabled)
{
    // The state is reset before the rebuild so that the owner's buffers show the normal picture.
    m_nState = Normal;
    if (m_pOwner) m_pOwner->UpdateBuffers();
    m_bEnabled = enabled;
}

bool CPButton::HitTest(float x, float y) const
{
    // Only the normal picture's area counts, so over and pressed pictures of another size do not
    // change the hit area. The result is false before a successful load.
    return m_pictures[Normal] && m_pictures[Normal]->HitTest(x, y);
}

bool CPButton::LoadFromLine(CPTextReader& reader, float atlasWidth, float atlasHeight)
{
    // The pictures are loaded into locals first, so a failure on the second or third line leaves
    // m_pictures and the state untouched.
    SmartPtr<CPWindow> pictures[3];
    for (auto& picture : pictures) {
        picture = new CPWindow(m_pOwner);
        if (!picture->LoadFromLine(reader, atlasWidth, atlasHeight)) return false;
    }
    m_nState = Normal;
    for (int i = 0; i < 3; ++i)
        m_pictures[i] = pictures[i];
    const CPWindow& normal = *m_pictures[Normal];
    // SetVisible also returns the state to Normal.
    SetVisible(normal.IsVisible());
    m_name = normal.GetName();
    m_fX = normal.GetX();
    m_fY = normal.GetY();
    // The rotation pivot uses the size of the normal picture.
    m_fWidth = normal.GetWidth();
    m_fHeight = normal.GetHeight();
    return true;
}

const SPVertex* CPButton::GetVertices() const
{
    // Before a load every picture is null, so the base window's own geometry is used.
    return m_pictures[m_nState] ? m_pictures[m_nState]->GetVertices() : CPWindow::GetVertices();
}

const SPIndex* CPButton::GetIndices() const
{
    return m_pictures[m_nState] ? m_pictures[m_nState]->GetIndices() : CPWindow::GetIndices();
}

void CPButton::SetVisible(bool visible)
{
    m_nState = Normal;
    m_bVisible = visible;
}

bool CPButton::OnMouseOver(float, float)
{
    m_nState = Over;
    PostToInterfaceCategory("mouse_button_over", m_name);
    return true;
}

bool CPButton::OnMouseOut(float, float)
{
    m_nState = Normal;
    PostToInterfaceCategory("mouse_button_out", m_name);
    return true;
}

bool CPButton::OnMouseDown(int button, float, float)
{
    // A false result tells the screen that nothing changed, so it skips the rebuild.
    if (button != 0) return false;
    m_nState = Pressed;
    return true;
}

bool CPButton::OnMouseUp(int button, float x, float y)
{
    if (button != 0) return false;
    // If the button is released away from its area, the press is cancelled: the state goes back to
    // Normal and nothing is posted.
    if (HitTest(x, y)) {
        m_nState = Over;
        if (m_pOwner) m_pOwner->PostToOwner("button", m_name);
    } else {
        m_nState = Normal;
    }
    return true;
}
