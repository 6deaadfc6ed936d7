/*
 * Turns translated GLSL stage texts into a linked GL program and answers uniform lookups on it.
 * LinkEffectProgram compiles each non-empty stage through CompileStage, which reads the shader's
 * info log through ShaderLog when compiling fails. It then attaches the stages, links, and deletes
 * the shader objects. On any failure it frees what it created and returns 0, with the messages
 * appended to log.
 */
#include "Platform/Effect/EffectGl.h"

#include <epoxy/gl.h>

#include <vector>

namespace plat {
namespace {

// The buffer is one longer than the reported length and zero-filled, so text.data() is terminated
// even when the driver writes no terminator. A shader with no log gives an empty string.
std::string ShaderLog(GLuint shader)
{
    GLint length = 0;
    glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &length);
    if (length <= 0) return std::string();
    std::vector<char> text(static_cast<size_t>(length) + 1, '\0');
    glGetShaderInfoLog(shader, length, nullptr, text.data());
    return text.data();
}

// Returns the shader name, or 0 after appending "vertex stage: " or "pixel stage: " and the info
// log. The failed shader is deleted here, so the caller has nothing to free for this stage.
GLuint CompileStage(GLenum kind, const std::string& source, std::string& log)
{
    GLuint shader = glCreateShader(kind);
    const char* text = source.c_str();
    const GLint length = static_cast<GLint>(source.size());
    glShaderSource(shader, 1, &text, &length);
    glCompileShader(shader);
    GLint ok = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (ok != GL_TRUE) {
        log += (kind == GL_VERTEX_SHADER ? "vertex stage: " : "pixel stage: ") + ShaderLog(shader);
        glDeleteShader(shader);
        return 0;
    }
    return shader;
}

} // namespace

unsigned int LinkEffectProgram(const std::string& vertexGlsl, const std::string& pixelGlsl, std::string& log)
{
    GLuint vs = 0, fs = 0;
    // A stage whose text is empty keeps the name 0 and is not attached. When the vertex stage
    // fails, nothing else has been created yet.
    if (!vertexGlsl.empty() && !(vs = CompileStage(GL_VERTEX_SHADER, vertexGlsl, log))) return 0;
    // The vertex shader may already exist at this point, so a failing pixel stage must delete it
    // before returning.
    if (!pixelGlsl.empty() && !(fs = CompileStage(GL_FRAGMENT_SHADER, pixelGlsl, log))) {
        if (vs) glDeleteShader(vs);
        return 0;
    }
    GLuint program = glCreateProgram();
    if (vs) glAttachShader(program, vs);
    if (fs) glAttachShader(program, fs);
    glLinkProgram(program);
    // The program keeps what it needs; the shader objects go with it.
    if (vs) glDeleteShader(vs);
    if (fs) glDeleteShader(fs);
    GLint ok = GL_FALSE;
    glGetProgramiv(program, GL_LINK_STATUS, &ok);
    // The program is deleted when linking fails, so only a linked program name ever leaves this
    // function.
    if (ok != GL_TRUE) {
        GLint length = 0;
        glGetProgramiv(program, GL_INFO_LOG_LENGTH, &length);
        if (length > 0) {
            std::vector<char> text(static_cast<size_t>(length) + 1, '\0');
            glGetProgramInfoLog(program, length, nullptr, text.data());
            log += text.data();
        } else {
            log += "link failed\n";
        }
        glDeleteProgram(program);
        return 0;
    }
    return program;
}

void DeleteEffectProgram(unsigned int program)
{
    if (program) glDeleteProgram(program);
}

int EffectUniformLocation(unsigned int program, const std::string& name)
{
    return glGetUniformLocation(program, name.c_str());
}

} // namespace plat
