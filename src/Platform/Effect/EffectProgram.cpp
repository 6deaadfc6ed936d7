// A pass's GL program: linked from its stages, its uniforms found, and the
// parameter values and device state uploaded into them.
#include "Platform/Effect/EffectImpl.h"

#include "Platform/Effect/EffectGl.h"

#include <epoxy/gl.h>

#include <algorithm>

namespace plat {
// Links the two stage sources into program.name, then binds the program to gather its uniforms,
// point its samplers at their units and look up the device-state uniforms. It returns false only
// when linking fails, after adding the link log to validationLog.
bool CEffect::Impl::BuildProgram(PassData& pass, Program& program, const std::string& vs,
                                 const std::string& ps)
{
    std::string log;
    program.name = LinkEffectProgram(vs, ps, log);
    if (!program.name) {
        validationLog += log;
        return false;
    }
    // The caller's bound program is saved here and restored at the end, because glUniform1i below
    // writes to whichever program is current.
    GLint previous = 0;
    glGetIntegerv(GL_CURRENT_PROGRAM, &previous);
    glUseProgram(program.name);
    std::vector<const EffectStage*> stages;
    // The vertex stage is scanned first, so when both stages declare the same name, the vertex
    // stage's shape is the one kept by the check below.
    if (pass.shaders->vertex.present) stages.push_back(&pass.shaders->vertex);
    stages.push_back(&pass.shaders->pixel);
    for (const EffectStage* st : stages) {
        for (const EffectUniform& u : st->uniforms) {
            // A linked program has one uniform per name, so a name shared by both stages is
            // recorded once and later uploaded once.
            if (std::any_of(program.uniforms.begin(), program.uniforms.end(),
                            [&](const ProgramUniform& x) { return x.shape.name == u.name; }))
                continue;
            ProgramUniform pu;
            pu.shape = u;
            pu.location = glGetUniformLocation(program.name, u.glName.c_str());
            pu.parameter = fx->ParameterIndex(u.name);
            // Entries with a negative location or a negative parameter index are dropped. A
            // negative location means the uniform is absent or removed by the linker. Dropping
            // both lets Upload index values by parameter with no further test.
            if (pu.location >= 0 && pu.parameter >= 0) program.uniforms.push_back(std::move(pu));
        }
    }
    for (const ProgramSampler& s : pass.samplerUnits) {
        const GLint loc = glGetUniformLocation(program.name, s.name.c_str());
        if (loc >= 0) glUniform1i(loc, s.unit);
    }
    // Any of these five stays -1 when the shader lacks it; UploadDeviceState tests posFixup,
    // alphaFunc and fogEnable before writing.
    program.posFixup = glGetUniformLocation(program.name, kEffectPosFixupUniform);
    program.alphaFunc = glGetUniformLocation(program.name, kEffectAlphaFuncUniform);
    program.alphaRef = glGetUniformLocation(program.name, kEffectAlphaRefUniform);
    program.fogEnable = glGetUniformLocation(program.name, kEffectFogEnableUniform);
    program.fogColorFx = glGetUniformLocation(program.name, kEffectFogColorUniform);
    glUseProgram(static_cast<GLuint>(previous));
    return true;
}

// The result is cached in t.validated (0 untested, 1 passed, -1 failed) and t.log, so later calls
// restore validationLog without relinking. The technique index is not range-checked here.
bool CEffect::Impl::Validate(int technique)
{
    TechniqueData& t = techniques[static_cast<size_t>(technique)];
    if (t.validated) {
        validationLog = t.log;
        return t.validated > 0;
    }
    validationLog.clear();
    // BuildProgram and MixedProgram issue GL calls, which need the device's context current.
    device->MakeCurrent();
    bool ok = true;
    // The loop stops at the first failing pass, so later passes are neither linked nor reported.
    for (size_t i = 0; i < t.passes.size() && ok; ++i) {
        PassData& pass = t.passes[i];
        const EffectPassShaders& sh = *pass.shaders;
        if (sh.vertex.present && sh.pixel.present) {
            pass.program = std::make_unique<Program>();
            // The pixel source handed to the linker comes from LinkPixelInputs, built from the
            // pixel stage and the vertex stage's outputs.
            ok = BuildProgram(pass, *pass.program, sh.vertex.glsl,
                              LinkPixelInputs(sh.pixel, sh.vertex.outputs));
            // On failure the half-built Program is dropped, so the pass keeps no unlinked program.
            if (!ok) pass.program.reset();
        } else if (sh.vertex.present || sh.pixel.present) {
            // Linked once against a stand-in state (pre-transformed,
            // unlit vertices) so that the result does not depend on what the
            // device happens to hold; the programs for the real states are
            // linked when a pass needs them.
            auto probe = std::make_unique<DeviceState>(device->State());
            // The probe is a separate copy of the device state, so these edits leave the device
            // itself unchanged.
            probe->fvf = 0x144;
            probe->renderStates[D3DRS_LIGHTING] = 0;
            // A pixel-only pass gets a key for the fixed-function vertex side; a vertex-only pass
            // gets the full fixed-function key.
            const FixedFunctionKey key =
                sh.pixel.present ? BuildFixedFunctionVertexKey(*probe) : BuildFixedFunctionKey(*probe);
            // Validation ignores the program MixedProgram returns; only whether it succeeds
            // matters.
            Program* program = nullptr;
            ok = MixedProgram(pass, key, program);
        }
        if (!ok) validationLog += "pass " + std::to_string(i) + " cannot be drawn\n";
    }
    // Failure is cached too, so a failing technique is not relinked on every call.
    t.validated = ok ? 1 : -1;
    t.log = validationLog;
    return ok;
}

namespace {

// The GL upload of each uniform shape, by element type and width (1 to 4),
// and for matrices by columns and rows (2 to 4).
using FloatUpload = void (*)(GLint, GLsizei, const GLfloat*);
using IntUpload = void (*)(GLint, GLsizei, const GLint*);
using UintUpload = void (*)(GLint, GLsizei, const GLuint*);

// Indexed by vector width minus one.
const FloatUpload kFloatUploads[4] = {
    [](GLint l, GLsizei n, const GLfloat* v) { glUniform1fv(l, n, v); },
    [](GLint l, GLsizei n, const GLfloat* v) { glUniform2fv(l, n, v); },
    [](GLint l, GLsizei n, const GLfloat* v) { glUniform3fv(l, n, v); },
    [](GLint l, GLsizei n, const GLfloat* v) { glUniform4fv(l, n, v); },
};
const IntUpload kIntUploads[4] = {
    [](GLint l, GLsizei n, const GLint* v) { glUniform1iv(l, n, v); },
    [](GLint l, GLsizei n, const GLint* v) { glUniform2iv(l, n, v); },
    [](GLint l, GLsizei n, const GLint* v) { glUniform3iv(l, n, v); },
    [](GLint l, GLsizei n, const GLint* v) { glUniform4iv(l, n, v); },
};
const UintUpload kUintUploads[4] = {
    [](GLint l, GLsizei n, const GLuint* v) { glUniform1uiv(l, n, v); },
    [](GLint l, GLsizei n, const GLuint* v) { glUniform2uiv(l, n, v); },
    [](GLint l, GLsizei n, const GLuint* v) { glUniform3uiv(l, n, v); },
    [](GLint l, GLsizei n, const GLuint* v) { glUniform4uiv(l, n, v); },
};
// Indexed as [columns - 2][vecSize - 2]. For example, columns 3 and vecSize 4 pick
// glUniformMatrix3x4fv, which GL reads as 3 columns of 4 floats.
const FloatUpload kMatrixUploads[3][3] = {
    {[](GLint l, GLsizei n, const GLfloat* v) { glUniformMatrix2fv(l, n, GL_FALSE, v); },
     [](GLint l, GLsizei n, const GLfloat* v) { glUniformMatrix2x3fv(l, n, GL_FALSE, v); },
     [](GLint l, GLsizei n, const GLfloat* v) { glUniformMatrix2x4fv(l, n, GL_FALSE, v); }},
    {[](GLint l, GLsizei n, const GLfloat* v) { glUniformMatrix3x2fv(l, n, GL_FALSE, v); },
     [](GLint l, GLsizei n, const GLfloat* v) { glUniformMatrix3fv(l, n, GL_FALSE, v); },
     [](GLint l, GLsizei n, const GLfloat* v) { glUniformMatrix3x4fv(l, n, GL_FALSE, v); }},
    {[](GLint l, GLsizei n, const GLfloat* v) { glUniformMatrix4x2fv(l, n, GL_FALSE, v); },
     [](GLint l, GLsizei n, const GLfloat* v) { glUniformMatrix4x3fv(l, n, GL_FALSE, v); },
     [](GLint l, GLsizei n, const GLfloat* v) { glUniformMatrix4fv(l, n, GL_FALSE, v); }},
};

// One parameter's value into its uniform: zero-filled or cut to the
// uniform's size, converted to its element type (bools travel as uint).
void UploadUniform(const effect_detail::ProgramUniform& u, const effect_detail::Value& v)
{
    const EffectUniform& s = u.shape;
    // An arraySize of 0 marks a non-array uniform, sent as one element.
    const GLsizei count = static_cast<GLsizei>(std::max(1u, s.arraySize));
    const size_t perElement = static_cast<size_t>(s.vecSize) * s.columns;
    // For example, a float3 array of 2 needs 6 floats. A 4-value parameter fills the first 4 and
    // leaves 2 zeros; a 9-value parameter has its last 3 values ignored.
    std::vector<float> f(perElement * static_cast<size_t>(count), 0.0f);
    std::copy_n(v.data.begin(), std::min(f.size(), v.data.size()), f.begin());
    if (s.columns > 1) {
        // Column r of the GLSL matrix is row r of the parameter: the
        // parameter's row-by-row values are what GL reads column by column.
        if (s.columns <= 4 && s.vecSize >= 2 && s.vecSize <= 4)
            kMatrixUploads[s.columns - 2][s.vecSize - 2](u.location, count, f.data());
        return;
    }
    // vecSize 1 to 3 picks index 0 to 2; any other value, 0 included, uses the 4-wide upload.
    const size_t width = s.vecSize >= 1 && s.vecSize <= 3 ? s.vecSize - 1 : 3;
    if (s.base == EffectUniformBase::Float) {
        kFloatUploads[width](u.location, count, f.data());
    } else if (s.base == EffectUniformBase::Int) {
        std::vector<GLint> iv(f.size());
        // The cast truncates toward zero: 2.7 becomes 2 and -1.5 becomes -1.
        std::transform(f.begin(), f.end(), iv.begin(), [](float x) { return static_cast<GLint>(x); });
        kIntUploads[width](u.location, count, iv.data());
    } else {
        std::vector<GLuint> uv(f.size());
        // Any non-zero value, negative ones included, becomes 1.
        std::transform(f.begin(), f.end(), uv.begin(), [](float x) { return x != 0.0f ? 1u : 0u; });
        kUintUploads[width](u.location, count, uv.data());
    }
}

// What the device's own programs get from the device state.
void UploadDeviceState(const effect_detail::Program& program, const DeviceState& st)
{
    const D3DVIEWPORT9& vp = st.viewport;
    // A zero width or height counts as 1, so the reciprocals below never divide by zero.
    const float w = float(vp.Width ? vp.Width : 1), h = float(vp.Height ? vp.Height : 1);
    const RenderStateUniforms packed = PackRenderStateUniforms(st);
    const DWORD* rs = st.renderStates;
    // For example, an 800 by 600 viewport sends (1, -1, 0.00125, about 0.001667).
    if (program.posFixup >= 0) glUniform4f(program.posFixup, 1.0f, -1.0f, 1.0f / w, 1.0f / h);
    if (program.alphaFunc >= 0) {
        const bool on = rs[D3DRS_ALPHATESTENABLE] != 0;
        // With alpha test off, 0 is sent in place of the stored compare function.
        glUniform1i(program.alphaFunc, on ? GLint(rs[D3DRS_ALPHAFUNC]) : 0);
        // alphaRef is written only alongside alphaFunc; if its location is -1, GL ignores the
        // call.
        glUniform1f(program.alphaRef, packed.alphaRef);
    }
    if (program.fogEnable >= 0) {
        // With a vertex shader the factor is its FOG output; table fog is not emulated here.
        glUniform1i(program.fogEnable, rs[D3DRS_FOGENABLE] && rs[D3DRS_FOGTABLEMODE] == 0 ? 1 : 0);
        glUniform4fv(program.fogColorFx, 1, packed.fogColor);
    }
}

} // namespace

// Binds the program, re-sends only parameters whose value changed since its last upload, writes
// the device state, then restores the caller's binding.
void CEffect::Impl::Upload(Program& program)
{
    GLint previous = 0;
    glGetIntegerv(GL_CURRENT_PROGRAM, &previous);
    glUseProgram(program.name);
    for (ProgramUniform& u : program.uniforms) {
        const Value* v = values[static_cast<size_t>(u.parameter)].get();
        // The pointer is compared as well as the version, so a parameter slot now holding a
        // different Value is re-sent even if the versions match.
        if (u.uploaded == v && u.version == v->version) continue;
        u.uploaded = v;
        u.version = v->version;
        UploadUniform(u, *v);
    }
    // The device state carries no version here, so it is written on every Upload.
    UploadDeviceState(program, device->State());
    glUseProgram(static_cast<GLuint>(previous));
}

} // namespace plat
