// The shader compiler behind the effect translator: one HLSL entry point to
// SPIR-V (glslang, DX9 compatibility), compiled in a child process so that a
// text that crashes or hangs the compiler fails its effect instead of the
// program. Used by EffectTranslator.cpp only.
#pragma once

#include <string>
#include <vector>

namespace plat {

// Compiles entry of hlsl as a vertex or pixel stage. Messages are appended
// to errors in the effect's own form ("effect(12): error: <what>: ...");
// false when the stage does not compile or the compiler process failed on it.
bool CompileToSpirv(const std::string& hlsl, bool pixel, const std::string& entry, const std::string& what,
                    std::vector<unsigned>& spirv, std::string& errors);

} // namespace plat
