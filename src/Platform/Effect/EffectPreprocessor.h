// The preprocessor of effect files.
//
// Effect text goes through the usual C preprocessing before the effect layer
// and the shader compiler see it: object-like and function-like #define
// (with # and ##), #undef, #if/#ifdef/#ifndef/#elif/#else/#endif and #error.
// Effects are loaded from memory without an include handler, so #include is
// a compile error.
//
// The output keeps the line structure of the input: every source line gives
// one output line (directives and comments become blank space, a macro call
// spread over several lines is followed by the newlines it swallowed), so the
// line numbers of later compile errors still point into the file.
#pragma once

#include <string>
#include <string_view>

namespace plat {

// Preprocesses an effect. On failure returns false and appends one
// "effect(<line>): error: <text>" line per problem to errors.
bool PreprocessEffect(std::string_view source, std::string& out, std::string& errors);

} // namespace plat
