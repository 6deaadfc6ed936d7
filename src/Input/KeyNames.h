// The names of the keys as the player and "Actions.cfg" know them, by
// DirectInput key code. Codes without a name (and 212 to 255) are
// "undefined key".
#pragma once

#include <string>

const std::string& KeyName(int code);
// The first code with exactly this name (case matters); 0 for a name that is
// not in the table.
int KeyCodeOf(const std::string& name);
