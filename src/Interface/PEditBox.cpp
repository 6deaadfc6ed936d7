/*
 * Keeps a text of at most m_nMaxLength bytes and redraws its text object after each change through
 * the font manager, with the input mark appended.
 */
#include "Interface/PEditBox.h"

#include "Interface/PFontManager.h"
#include "Platform/System/Cp1251.h"
#include "Render/PRenderObject.h"

#include <algorithm>

CPEditBox::CPEditBox(const InterfaceText& text, std::int32_t maxLength, const std::string& initialText)
    : m_element(text), m_text(initialText), m_nMaxLength(std::max<std::int32_t>(maxLength, 0))
{
    Rebuild();
}

void CPEditBox::SetText(const std::string& text)
{
    // With a maximum of 0 this empties the text, and a shorter text is kept whole.
    m_text = text.substr(0, std::size_t(m_nMaxLength));
    Rebuild();
}

void CPEditBox::ProcessKey(unsigned char code)
{
    // Room is checked only for additions, so backspace works on a full box.
    const bool room = m_text.size() < std::size_t(m_nMaxLength);
    if (plat::IsCharAlphaNumericA(code)) {
        if (!room) return;
        // Only the ASCII small letters change, as toupper does in the C locale.
        m_text += char(code >= 'a' && code <= 'z' ? code - ('a' - 'A') : code);
    } else if (code == ' ') {
        if (!room) return;
        m_text += ' ';
    } else if (code == 8) {
        if (!m_text.empty()) m_text.pop_back();
    } else {
        // Codes that are not handled return here, before any redraw.
        return;
    }
    Rebuild();
}

void CPEditBox::Rebuild()
{
    // Without a font manager the text still changes but is not drawn.
    if (CPFontManager* fonts = GetFontManager())
        fonts->BuildTextQuads(m_element.textObject.Get(), m_element.x, m_element.y, m_element.fontName,
                              m_text + "_");
}
