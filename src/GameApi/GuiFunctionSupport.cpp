/*
 * Reads screen arguments and named elements for script functions and rewrites interface text.
 * Setting a text stores the new string and then rebuilds its quads through the font manager.
 * Drawing alone rebuilds the quads in any font and string, but leaves the stored font and string
 * as they were.
 */
#include "GameApi/GuiFunctionSupport.h"

#include "GameApi/GameFunctionSupport.h"

#include "Core/Utils.h"
#include "Interface/InterfaceText.h"
#include "Interface/PFontManager.h"
#include "Interface/PInterface.h"
#include "Script/ScriptApi.h"

#include <cstdio>

CPInterface* ReadScreen(lua_State* L, int index, const char* function)
{
    CPInterface* screen = ReadObjectAs<CPInterface>(L, index);
    if (!screen) ReportMissing(function, "interface screen");
    return screen;
}

CPWindow* ReadScreenElement(lua_State* L, const char* function)
{
    CPInterface* screen = ReadScreen(L, 1, function);
    return screen ? screen->GetElement(ReadTextOrEmpty(L, 2)) : nullptr;
}

void DrawElementText(const InterfaceText& text, const std::string& font, const std::string& value)
{
    // Without a font manager no quads are built, but SetElementText has still stored the new
    // string.
    if (CPFontManager* fonts = GetFontManager())
        fonts->BuildTextQuads(text.textObject.Get(), text.x, text.y, font, value);
}

void SetElementText(InterfaceText& text, const std::string& value)
{
    text.text = value;
    DrawElementText(text, text.fontName, text.text);
}

std::string FormatInteger(const char* format, double value)
{
    // snprintf cuts a result longer than 31 characters short instead of writing past the buffer.
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, format, SaturatingInt(value));
    return buffer;
}
