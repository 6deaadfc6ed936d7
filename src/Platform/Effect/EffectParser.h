// The effect layer of an effect file: parameters, textures, samplers,
// techniques and passes.
//
// An effect file is HLSL with an effect layer on top. The shader compiler
// knows nothing of that layer, so the parser reads it from the top-level
// declarations and hands the compiler plain HLSL: technique blocks, texture
// and string declarations are blanked, sampler_state initialisers are cut
// off (the sampler itself stays), annotations are blanked. Blanking keeps
// every newline, so the compiler's line numbers still point into the file.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace plat {

// Parameter classes and types, with the values of the effect interface the
// engine was written against.
enum class EffectParamClass : unsigned {
    Scalar = 0,
    Vector = 1,
    MatrixRows = 2,
    MatrixColumns = 3,
    Object = 4,
    Struct = 5,
};

enum class EffectParamType : unsigned {
    Void = 0,
    Bool = 1,
    Int = 2,
    Float = 3,
    String = 4,
    Texture = 5,
    Texture1D = 6,
    Texture2D = 7,
    Texture3D = 8,
    TextureCube = 9,
    Sampler = 10,
    Sampler1D = 11,
    Sampler2D = 12,
    Sampler3D = 13,
    SamplerCube = 14,
};

bool IsTextureType(EffectParamType type);
bool IsSamplerType(EffectParamType type);

struct EffectAnnotation {
    std::string type; // as written: "string", "float", "int", "float4", ...
    std::string name;
    std::string text;          // the value as written
    std::string stringValue;   // for string annotations, without the quotes
    std::vector<float> values; // numeric values, when the value is a constant
};

// The right-hand side of a state assignment.
struct EffectStateValue {
    enum class Kind {
        Literal,      // a name or number: "CCW", "true", "0x80", "SrcAlpha"
        ParameterRef, // "<tex0>", "(g_mWorld)" or the bare name of a parameter
        Expression,   // anything else, as written
        Compile,      // "compile vs_2_0 VS(args)"
        Null,         // "NULL"
    };
    Kind kind = Kind::Literal;
    std::string text;          // as written
    std::string name;          // ParameterRef: the parameter
    std::vector<float> values; // Literal/Expression: the numbers when it is constant
    // Compile: the profile ("vs_2_0"), the entry function and its arguments.
    std::string profile;
    std::string entry;
    std::vector<std::string> args;
};

struct EffectStateAssignment {
    std::string state; // as written, e.g. "ZEnable", "ColorOp", "Texture"
    int index = -1;    // "ColorOp[1]" → 1; -1 without an index
    EffectStateValue value;
    int line = 0;
};

struct EffectParameter {
    std::string name;
    std::string typeName; // as written
    EffectParamClass paramClass = EffectParamClass::Scalar;
    EffectParamType type = EffectParamType::Void;
    unsigned rows = 1;
    unsigned columns = 1;
    unsigned elements = 0; // array length, 0 for a single value
    std::string semantic;
    char registerKind = 0; // 'c', 's', 'b', 'i' from ": register(c4)"
    int registerIndex = -1;
    bool shared = false;
    bool rowMajor = false; // explicitly row_major
    std::vector<EffectAnnotation> annotations;

    bool hasInitializer = false;
    std::string initializer;         // as written
    bool defaultConstant = false;    // the initializer folded to numbers
    std::vector<float> defaultValue; // row by row, element by element
    std::string stringValue;         // string parameters

    // Samplers initialised with sampler_state.
    std::string samplerTexture; // the texture parameter named by "Texture = <tex>"
    std::vector<EffectStateAssignment> samplerStates;

    int line = 0;
};

struct EffectPass {
    std::string name;
    std::vector<EffectAnnotation> annotations;
    std::vector<EffectStateAssignment> states;
    int line = 0;

    // The compile assignment of a shader state, or null.
    const EffectStateAssignment* Shader(bool pixel) const;
};

struct EffectTechnique {
    std::string name;
    std::vector<EffectAnnotation> annotations;
    std::vector<EffectPass> passes;
    int line = 0;
};

// A top-level function, as far as compile arguments need it.
struct EffectFunction {
    struct Param {
        std::string text; // the declaration as written, without "uniform"
        std::string name; // empty for a parameter declared with its type alone
        bool isUniform = false;
    };
    std::string name;
    std::string returnType;
    std::string returnSemantic; // from "F(...) : COLOR"
    std::vector<Param> params;
    int line = 0;
};

struct EffectDescription {
    std::vector<EffectParameter> parameters; // in declaration order
    std::vector<EffectTechnique> techniques;
    std::vector<EffectFunction> functions;
    std::vector<std::string> structs; // names of the top-level structs
    // The preprocessed text with the effect layer blanked, for the compiler.
    std::string hlsl;

    const EffectParameter* FindParameter(std::string_view name) const;
    int ParameterIndex(std::string_view name) const;
};

// Preprocesses and parses an effect. On failure returns false and appends
// "effect(<line>): error: <text>" lines to errors; out is then incomplete.
bool ParseEffect(std::string_view source, EffectDescription& out, std::string& errors);

} // namespace plat
