// Windows-1251, the code page of every string of the game, to and from UTF-8
// where text meets the desktop (window titles, dialogs, typed characters).
#pragma once

#include <string>
#include <string_view>

namespace plat {

// The character of a Windows-1251 byte. 0x98, which the code page leaves
// unassigned, maps to U+0098 as Windows maps it, so every byte round-trips.
char32_t Cp1251ToUnicode(unsigned char byte);

// The Windows-1251 byte of a character, or -1 when the code page has none.
int UnicodeToCp1251(char32_t ch);

std::string Cp1251ToUtf8(std::string_view text);

// Characters without a Windows-1251 byte, and malformed UTF-8 (one per bad
// byte), become '?'.
std::string Utf8ToCp1251(std::string_view text);

// Decodes one UTF-8 character at text[pos] and advances pos past it. Gives
// U+FFFD for a malformed sequence (advancing by one byte); never reads past
// the end of text.
char32_t DecodeUtf8(std::string_view text, std::size_t& pos);

// Whether a Windows-1251 byte is a letter or a digit, as the Windows test of
// the same name answers for that code page: ASCII letters and digits and the
// code page's letters.
bool IsCharAlphaNumericA(unsigned char byte);

} // namespace plat
