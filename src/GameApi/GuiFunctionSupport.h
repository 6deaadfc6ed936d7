// What the screen, HUD, sound, camera and light script functions share
// besides the common game-function support: the screen argument and the text
// elements of a screen.
#pragma once

#include "GameApi/GameFunctionSupport.h"
#include "Platform/D3DX/D3DXMath.h"

#include "lua.hpp"

#include <string>

class CPInterface;
class CPWindow;
struct InterfaceText;

// The argument as an interface screen, or null (with a note) when it is none.
CPInterface* ReadScreen(lua_State* L, int index, const char* function);

// The element named by argument 2 of the screen in argument 1, or null.
CPWindow* ReadScreenElement(lua_State* L, const char* function);

// The text's string becomes `value` and its quads are rebuilt in its own font.
void SetElementText(InterfaceText& text, const std::string& value);
// The text's quads in another font and text; the stored font and string stay.
void DrawElementText(const InterfaceText& text, const std::string& font, const std::string& value);

// One integer printf conversion of a script or game number, the number first
// taken to an int the saturating way (NaN 0, huge values the int range's end).
std::string FormatInteger(const char* format, double value);
