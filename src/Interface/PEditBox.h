// A one-line text-entry field drawn in a bitmap font, with "_" after the text
// as the input mark.
#pragma once

#include "Core/PMMObject.h"
#include "Interface/InterfaceText.h"

#include <cstdint>
#include <string>

class CPEditBox : public IPMMObject {
public:
    // A negative maximum length counts as 0.
    CPEditBox(const InterfaceText& text, std::int32_t maxLength, const std::string& initialText = {});

    std::uint32_t GetSize() override { return sizeof(*this); }
    const char* GetClassName() override { return "CPEditBox"; }

    // Keeps the first maximum-length bytes.
    void SetText(const std::string& text);
    // Letters and digits of the code page (small ASCII letters made capital)
    // and the space while there is room; backspace (8) removes the last byte.
    void ProcessKey(unsigned char code);
    const std::string& GetText() const { return m_text; }
    std::int32_t GetMaxLength() const { return m_nMaxLength; }

private:
    void Rebuild();

    InterfaceText m_element;
    std::string m_text;
    std::int32_t m_nMaxLength;
};
