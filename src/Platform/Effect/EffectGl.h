// Building GL programs from translated effect stages.
#pragma once

#include <string>

namespace plat {

// Compiles the two GLSL stages and links them into a program. Needs a
// current GL 3.3 core context. An empty stage text leaves that stage out.
// Returns the program name, or 0 with the compiler's and linker's messages
// in log.
unsigned int LinkEffectProgram(const std::string& vertexGlsl, const std::string& pixelGlsl, std::string& log);

void DeleteEffectProgram(unsigned int program);

// The location of a uniform of a linked program; -1 when the program does
// not use it.
int EffectUniformLocation(unsigned int program, const std::string& name);

} // namespace plat
