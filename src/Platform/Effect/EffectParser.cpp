/*
 * Parses a preprocessed effect file into an EffectDescription: its parameters with type, shape,
 * defaults, annotations and sampler states; its techniques and passes with their state
 * assignments; its function signatures; and the HLSL text for the shader compiler. ParseEffect
 * preprocesses the source, and Parser lexes the result once, checks that brackets pair up, then
 * walks the file-scope declarations by recursive descent over the tokens. Source spans to drop or
 * rewrite are recorded while parsing. Run applies them at the end, keeping newlines so compiler
 * line numbers still match the effect. Only the first error is reported.
 */
#include "Platform/Effect/EffectParser.h"

#include "Platform/Effect/EffectPreprocessor.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <optional>

namespace plat {

// A range test over the enumeration's declaration order. Every enumerator from Texture through
// TextureCube counts as a texture; IsSamplerType does the same from Sampler through SamplerCube.
bool IsTextureType(EffectParamType type)
{
    return type >= EffectParamType::Texture && type <= EffectParamType::TextureCube;
}

bool IsSamplerType(EffectParamType type)
{
    return type >= EffectParamType::Sampler && type <= EffectParamType::SamplerCube;
}

// Only Compile-kind values count, so a Null or parameter-valued shader state is passed over. State
// names are compared case-insensitively, and the first match in the pass wins.
const EffectStateAssignment* EffectPass::Shader(bool pixel) const
{
    for (const EffectStateAssignment& s : states) {
        if (s.value.kind != EffectStateValue::Kind::Compile) continue;
        std::string lower;
        for (char c : s.state)
            lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (lower == (pixel ? "pixelshader" : "vertexshader")) return &s;
    }
    return nullptr;
}

const EffectParameter* EffectDescription::FindParameter(std::string_view name) const
{
    const int i = ParameterIndex(name);
    return i < 0 ? nullptr : &parameters[static_cast<size_t>(i)];
}

// Exact, case-sensitive comparison by linear search. With duplicate names the first one wins, and
// an unknown name gives -1.
int EffectDescription::ParameterIndex(std::string_view name) const
{
    for (size_t i = 0; i < parameters.size(); ++i)
        if (parameters[i].name == name) return static_cast<int>(i);
    return -1;
}

namespace {

enum class TK { Ident, Number, String, Punct, End };

// begin and end are byte offsets into the preprocessed text, which Source uses to cut spans back
// out. line is 1-based.
struct Token {
    TK kind = TK::End;
    std::string text;
    size_t begin = 0;
    size_t end = 0;
    int line = 0;
};

std::string Lower(std::string_view s)
{
    std::string r(s);
    for (char& c : r)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return r;
}

// Every character that starts no identifier, number or string becomes a one-character Punct token,
// so "<=" or "::" arrive as two tokens. The list always ends with exactly one End token at offset
// s.size(), carrying the last line number.
std::vector<Token> Lex(const std::string& s)
{
    std::vector<Token> out;
    size_t i = 0;
    int line = 1;
    auto isIdent = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; };
    while (i < s.size()) {
        const char c = s[i];
        // Tested before isspace, which also accepts '\n', so that every newline advances the line
        // count.
        if (c == '\n') {
            ++line;
            ++i;
            continue;
        }
        if (std::isspace(static_cast<unsigned char>(c))) {
            ++i;
            continue;
        }
        // Lines the preprocessor left (#pragma, #line) carry nothing for the layer.
        if (c == '#') {
            // Only the directive's text is skipped. The newline after it is left for the next
            // round, so the line count stays right.
            while (i < s.size() && s[i] != '\n')
                ++i;
            continue;
        }
        Token t;
        t.begin = i;
        t.line = line;
        size_t j = i + 1;
        if (std::isalpha(static_cast<unsigned char>(c)) || c == '_') {
            t.kind = TK::Ident;
            while (j < s.size() && isIdent(s[j]))
                ++j;
        } else if (std::isdigit(static_cast<unsigned char>(c)) ||
                   (c == '.' && j < s.size() && std::isdigit(static_cast<unsigned char>(s[j])))) {
            // The number runs on over letters, digits and dots, so "1.5f", "0x1F" and "2.x" each
            // stay one token for ParseNumber to accept or reject. A sign right after e or E
            // belongs to an exponent ("1e-3" is one token), except in hex: "0x1E-1" lexes as
            // "0x1E", "-", "1".
            t.kind = TK::Number;
            while (j < s.size()) {
                if (isIdent(s[j]) || s[j] == '.')
                    ++j;
                else if ((s[j] == '+' || s[j] == '-') && (s[j - 1] == 'e' || s[j - 1] == 'E') &&
                         !(j > i + 1 && (s[i + 1] == 'x' || s[i + 1] == 'X')))
                    ++j;
                else
                    break;
            }
        } else if (c == '"') {
            // The string token keeps its quotes. A backslash takes the next character with it, so
            // \" does not end the string. An unterminated string ends at the end of its line.
            t.kind = TK::String;
            while (j < s.size() && s[j] != '"' && s[j] != '\n') {
                if (s[j] == '\\' && j + 1 < s.size()) ++j;
                ++j;
            }
            if (j < s.size() && s[j] == '"') ++j;
        } else {
            t.kind = TK::Punct;
        }
        t.end = std::min(j, s.size());
        t.text = s.substr(i, t.end - i);
        i = t.end;
        out.push_back(std::move(t));
    }
    // The End sentinel is what Peek clamps to, so reading past the last real token always yields
    // End.
    Token end;
    end.kind = TK::End;
    end.begin = end.end = s.size();
    end.line = line;
    out.push_back(end);
    return out;
}

// A hex literal is read whole in base 16 after dropping u and l suffixes; f is not dropped there
// because it is a hex digit ("0x1F" gives 31). A decimal literal drops f, h, u and l suffixes
// first ("1.5f" gives 1.5). Either way the rest must be used up entirely, so "1.5.2", "1e" and a
// bare "0x" give nullopt.
std::optional<double> ParseNumber(const std::string& text)
{
    std::string s = text;
    const bool hex = s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X');
    if (hex) {
        while (!s.empty() && (s.back() == 'u' || s.back() == 'U' || s.back() == 'l' || s.back() == 'L'))
            s.pop_back();
        char* end = nullptr;
        const unsigned long long v = std::strtoull(s.c_str(), &end, 16);
        if (*end != '\0') return std::nullopt;
        return static_cast<double>(v);
    }
    while (!s.empty() && (s.back() == 'f' || s.back() == 'F' || s.back() == 'h' || s.back() == 'H' ||
                          s.back() == 'u' || s.back() == 'U' || s.back() == 'l' || s.back() == 'L'))
        s.pop_back();
    if (s.empty()) return std::nullopt;
    char* end = nullptr;
    const double v = std::strtod(s.c_str(), &end);
    if (*end != '\0') return std::nullopt;
    return v;
}

// Expects a lowercased name: a base optionally followed by one size digit 1..4 or by RxC with both
// in 1..4. "float", "int2" and "float4x3" pass; "float5" and "float4x" do not. The bare "matrix"
// and "vector" pass too.
bool IsNumericTypeName(const std::string& lower)
{
    static const char* const kBases[] = {"float",      "half",     "double",   "int",
                                         "uint",       "bool",     "dword",    "min16float",
                                         "min10float", "min16int", "min12int", "min16uint"};
    for (const char* b : kBases) {
        const std::string base = b;
        if (lower.compare(0, base.size(), base) != 0) continue;
        const std::string rest = lower.substr(base.size());
        if (rest.empty()) return true;
        if (rest.size() == 1 && rest[0] >= '1' && rest[0] <= '4') return true;
        if (rest.size() == 3 && rest[0] >= '1' && rest[0] <= '4' && rest[1] == 'x' && rest[2] >= '1' &&
            rest[2] <= '4')
            return true;
    }
    return lower == "matrix" || lower == "vector";
}

// One parser serves one text, with Run called once. The token list is built in the constructor and
// never changes afterwards, so references to tokens stay valid. m_text is held by reference and
// must outlive the parser.
class Parser {
public:
    Parser(const std::string& text, EffectDescription& out, std::string& errors)
        : m_text(text), m_toks(Lex(text)), m_out(out), m_errors(errors)
    {
    }

    bool Run();

private:
    // The index is clamped to the End token, so any lookahead past the end sees End. Next likewise
    // never moves past End, which is what lets every scanning loop stop there.
    const Token& Peek(size_t ahead = 0) const
    {
        const size_t i = std::min(m_pos + ahead, m_toks.size() - 1);
        return m_toks[i];
    }
    const Token& Next()
    {
        const Token& t = Peek();
        if (m_pos < m_toks.size() - 1) ++m_pos;
        return t;
    }
    bool Is(const char* punct, size_t ahead = 0) const
    {
        const Token& t = Peek(ahead);
        return t.kind == TK::Punct && t.text == punct;
    }
    // Compares case-insensitively, so lowerWord must already be lowercase.
    bool IsWord(const char* lowerWord, size_t ahead = 0) const
    {
        const Token& t = Peek(ahead);
        return t.kind == TK::Ident && Lower(t.text) == lowerWord;
    }
    bool Accept(const char* punct)
    {
        if (!Is(punct)) return false;
        Next();
        return true;
    }
    bool Expect(const char* punct, const char* where)
    {
        if (Accept(punct)) return true;
        Fail(Peek(), std::string("expected '") + punct + "' " + where);
        return false;
    }
    // Steps over a value up to the ';' that ends it, at bracket depth 0. The
    // end of the file, or the closer of the enclosing block, ends it too early.
    bool SkipToSemicolon(const char* closer, const char* what)
    {
        int depth = 0;
        // The cursor stops on the ';' without consuming it; callers take it. Only ( and { nest
        // here; [ does not count.
        while (!(depth == 0 && Is(";"))) {
            const Token& t = Peek();
            if (t.kind == TK::End || (depth == 0 && Is(closer))) {
                Fail(t, std::string("expected ';' after ") + what);
                return false;
            }
            if (t.kind == TK::Punct && (t.text == "{" || t.text == "("))
                ++depth;
            else if (t.kind == TK::Punct && (t.text == "}" || t.text == ")"))
                --depth;
            Next();
        }
        return true;
    }
    // Only the first failure writes a message, e.g. "effect(12): error: expected ';' after the
    // state value near '}'". Later calls only keep the flag set, which ends TopLevel's loop.
    void Fail(const Token& at, const std::string& text)
    {
        if (!m_failed)
            m_errors += "effect(" + std::to_string(at.line) + "): error: " + text +
                        (at.kind == TK::End ? " at the end of the file" : " near '" + at.text + "'") + "\n";
        m_failed = true;
    }
    std::string Source(size_t begin, size_t end) const
    {
        // An empty or reversed span, or one starting past the text, gives an empty string. The end
        // is clamped to the text.
        if (end <= begin || begin >= m_text.size()) return std::string();
        return m_text.substr(begin, std::min(end, m_text.size()) - begin);
    }
    // Skips a bracketed group starting at the current token ("(", "{", "[").
    bool SkipGroup(const char* open, const char* close)
    {
        // Only the given open and close pair nest, so other bracket kinds inside are ignored.
        // Returns false with no message when the current token is not the opener. Run checked (),
        // [] and {}, but not < >, so an unclosed '<' fails here at End.
        const Token& start = Peek();
        if (!Accept(open)) return false;
        int depth = 1;
        while (depth > 0) {
            const Token& t = Peek();
            if (t.kind == TK::End) {
                Fail(start, std::string("unbalanced '") + open + "'");
                return false;
            }
            if (t.kind == TK::Punct && t.text == open)
                ++depth;
            else if (t.kind == TK::Punct && t.text == close)
                --depth;
            Next();
        }
        return true;
    }
    void Replace(size_t begin, size_t end, std::string with)
    {
        // Spans of m_text, [begin, end), may be recorded in any order; Run sorts them before
        // applying.
        m_replacements.push_back({begin, end, std::move(with)});
    }

    void TopLevel();
    void Technique();
    bool Pass(EffectPass& pass);
    bool StateList(std::vector<EffectStateAssignment>& states, const char* where);
    bool StateValue(EffectStateValue& value);
    bool CompileValue(EffectStateValue& value, size_t first);
    bool CompileArguments(EffectStateValue& value);
    bool PlainValue(EffectStateValue& value, size_t first);
    bool Annotations(std::vector<EffectAnnotation>& out);
    struct DeclModifiers {
        bool isStatic = false, isShared = false, rowMajor = false;
    };
    // A scalar keeps rows and columns at 1. baseLower is the element type: "float" for float4x3 or
    // matrix<float, 4, 3>.
    struct DeclType {
        const Token* token = nullptr;
        std::string lower, baseLower, text;
        unsigned rows = 1, columns = 1;
        bool vectorForm = false, matrixForm = false;
        EffectParamType type = EffectParamType::Void;
        EffectParamClass cls = EffectParamClass::Scalar;
        bool isTexture = false, isSampler = false, isString = false, isStruct = false;
    };
    // What the declarators leave for rewriting the declaration.
    struct DeclaratorSpans {
        std::string samplerDecl; // the sampler declaration the compiler gets back
        bool hadSamplerState = false;
        std::vector<std::pair<size_t, size_t>> annotations;
    };
    void Declaration();
    DeclModifiers Modifiers();
    bool TypeShape(DeclType& type);
    bool ClassifyType(DeclType& type, bool rowMajor);
    bool Declarator(const DeclType& type, const DeclModifiers& modifiers, DeclaratorSpans& spans);
    bool ArrayDimensions(EffectParameter& p);
    bool Semantics(EffectParameter& p, size_t& declEnd);
    bool SamplerStateInitializer(EffectParameter& p, bool isSampler, DeclaratorSpans& spans);
    bool ValueInitializer(EffectParameter& p, bool isString, bool numeric);
    void Function(const std::string& returnType, const Token& nameTok);
    bool FunctionParams(EffectFunction& f);
    void FunctionParam(EffectFunction& f, size_t begin, size_t end) const;
    std::string ParamName(size_t begin, size_t end) const;
    bool FoldList(size_t begin, size_t end, std::vector<float>& values) const;
    std::optional<double> FoldExpr(size_t& i, size_t end) const;
    std::optional<double> FoldTerm(size_t& i, size_t end) const;
    std::optional<double> FoldUnary(size_t& i, size_t end) const;

    struct Replacement {
        size_t begin;
        size_t end;
        std::string with;
    };

    const std::string& m_text;
    std::vector<Token> m_toks;
    size_t m_pos = 0;
    EffectDescription& m_out;
    std::string& m_errors;
    bool m_failed = false;
    std::vector<Replacement> m_replacements;
    // Mutable so that the const folding functions can count their recursion.
    mutable int m_foldDepth = 0;
    static constexpr int kMaxFoldDepth = 256;
};

// Constant folding of initialisers: numbers, true/false, + - * / and
// parentheses, braces and constructor calls flattened.
std::optional<double> Parser::FoldUnary(size_t& i, size_t end) const
{
    // Nesting deep enough to threaten the stack is no constant we fold.
    struct Depth {
        // The counter rises on entry and falls on every return through the destructor, so it
        // always holds the current nesting of FoldUnary calls.
        int& d;
        explicit Depth(int& depth) : d(++depth) {}
        ~Depth() { --d; }
    } depth(m_foldDepth);
    // Beyond 256 nested signs or parentheses, say 300 leading '-', the fold gives up and the value
    // counts as not constant.
    if (i >= end || depth.d > kMaxFoldDepth) return std::nullopt;
    const Token& t = m_toks[i];
    // A sign recurses, so "--1" folds to 1 and "-(2)" to -2.
    if (t.kind == TK::Punct && (t.text == "-" || t.text == "+")) {
        ++i;
        auto v = FoldUnary(i, end);
        if (!v) return std::nullopt;
        return t.text == "-" ? -*v : *v;
    }
    if (t.kind == TK::Punct && t.text == "(") {
        ++i;
        auto v = FoldExpr(i, end);
        // A parenthesis must close inside [i, end); "(1+2" is not constant.
        if (!v || i >= end || m_toks[i].text != ")") return std::nullopt;
        ++i;
        return v;
    }
    if (t.kind == TK::Number) {
        ++i;
        return ParseNumber(t.text);
    }
    // Only the lowercase words true and false fold, to 1 and 0. Any other identifier, such as a
    // parameter name or a function call, ends the fold as non-constant.
    if (t.kind == TK::Ident && (t.text == "true" || t.text == "false")) {
        ++i;
        return t.text == "true" ? 1.0 : 0.0;
    }
    return std::nullopt;
}

// * and / apply left to right and bind tighter than + and -. "2*3/4" gives 1.5. Division follows
// double arithmetic, so 1/0 folds to infinity without an error.
std::optional<double> Parser::FoldTerm(size_t& i, size_t end) const
{
    auto v = FoldUnary(i, end);
    while (v && i < end && m_toks[i].kind == TK::Punct && (m_toks[i].text == "*" || m_toks[i].text == "/")) {
        const bool mul = m_toks[i].text == "*";
        ++i;
        auto r = FoldUnary(i, end);
        if (!r) return std::nullopt;
        v = mul ? *v * *r : *v / *r;
    }
    return v;
}

std::optional<double> Parser::FoldExpr(size_t& i, size_t end) const
{
    // "1+2*3" folds to 7, because the right operand is read as a whole term. The loop stops at the
    // first token that is not + or -, and i is left there for the caller to judge.
    auto v = FoldTerm(i, end);
    while (v && i < end && m_toks[i].kind == TK::Punct && (m_toks[i].text == "+" || m_toks[i].text == "-")) {
        const bool add = m_toks[i].text == "+";
        ++i;
        auto r = FoldTerm(i, end);
        if (!r) return std::nullopt;
        v = add ? *v + *r : *v - *r;
    }
    return v;
}

// Braces, commas and closing parentheses are skipped, so nesting flattens: "{ float2(1, 2*3), -4
// }" gives 1, 6, -4. A numeric type name followed by '(' is stepped over together with the '(' so
// that its arguments are read as values. After each value only a separator or the range's end may
// follow. Anything else makes the whole list non-constant, and the values already pushed stay for
// the caller to clear. An empty range gives true with no values.
bool Parser::FoldList(size_t begin, size_t end, std::vector<float>& values) const
{
    size_t i = begin;
    while (i < end) {
        const Token& t = m_toks[i];
        if (t.kind == TK::Punct && (t.text == "{" || t.text == "}" || t.text == "," || t.text == ")")) {
            ++i;
            continue;
        }
        // A constructor: float4(...), its arguments flattened.
        if (t.kind == TK::Ident && i + 1 < end && m_toks[i + 1].text == "(" &&
            IsNumericTypeName(Lower(t.text))) {
            i += 2;
            continue;
        }
        auto v = FoldExpr(i, end);
        if (!v) return false;
        values.push_back(static_cast<float>(*v));
        if (i < end && !(m_toks[i].kind == TK::Punct &&
                         (m_toks[i].text == "," || m_toks[i].text == "}" || m_toks[i].text == ")")))
            return false;
    }
    return true;
}

// A missing '<' is success with no annotations. Each entry reads "type name = value;". The type is
// one identifier, or vector/matrix with its <...> shape. The value runs to ';', and a '>' at depth
// 0 before it is an error.
bool Parser::Annotations(std::vector<EffectAnnotation>& out)
{
    const Token& open = Peek();
    if (!Accept("<")) return true;
    while (!Accept(">")) {
        if (Peek().kind == TK::End) {
            Fail(open, "unterminated annotation list");
            return false;
        }
        EffectAnnotation a;
        if (Peek().kind != TK::Ident) {
            Fail(Peek(), "expected an annotation type");
            return false;
        }
        const size_t typeBegin = Peek().begin;
        Next();
        const std::string typeLower = Lower(m_toks[m_pos - 1].text);
        if (Is("<") && (typeLower == "vector" || typeLower == "matrix")) {
            if (!SkipGroup("<", ">")) return false;
        }
        // The type text comes straight from the source, so "matrix<float, 4, 4>" keeps its shape
        // and spacing.
        a.type = Source(typeBegin, m_toks[m_pos - 1].end);
        if (Peek().kind != TK::Ident) {
            Fail(Peek(), "expected an annotation name");
            return false;
        }
        a.name = Next().text;
        if (!Expect("=", "after the annotation name")) return false;
        const size_t first = m_pos;
        if (!SkipToSemicolon(">", "the annotation value")) return false;
        const size_t last = m_pos;
        Next(); // ';'
        // text is the value as written. For an empty value ("int n = ;") the span is reversed, so
        // text is empty, and folding the empty range gives no values.
        a.text = Source(m_toks[first].begin, m_toks[last - 1].end);
        // A single string token gives stringValue with its quotes cut and escapes left as written.
        // Otherwise the value is folded to numbers, and values stays empty when it is not
        // constant.
        if (last == first + 1 && m_toks[first].kind == TK::String) {
            const std::string& s = m_toks[first].text;
            a.stringValue = s.size() >= 2 ? s.substr(1, s.size() - 2) : std::string();
        } else if (!FoldList(first, last, a.values)) {
            a.values.clear();
        }
        out.push_back(std::move(a));
    }
    return true;
}

// Picks the value's kind from its first tokens. The cursor is left on the ';', which StateList
// then expects.
bool Parser::StateValue(EffectStateValue& v)
{
    const size_t first = m_pos;
    if (IsWord("compile")) return CompileValue(v, first);
    if (IsWord("asm")) {
        Fail(Peek(), "asm shader blocks are not supported");
        return false;
    }
    // NULL, in any case, counts only when ';' follows at once, so "NULL + 1" goes on as a plain
    // value.
    if (IsWord("null") && Is(";", 1)) {
        v.kind = EffectStateValue::Kind::Null;
        v.text = Next().text;
        return true;
    }
    // <name> and (name) name a parameter.
    if ((Is("<") && Is(">", 2)) || (Is("(") && Is(")", 2))) {
        if (Peek(1).kind == TK::Ident) {
            v.kind = EffectStateValue::Kind::ParameterRef;
            v.name = Peek(1).text;
            v.text = Source(Peek().begin, Peek(2).end);
            m_pos += 3;
            return true;
        }
    }
    return PlainValue(v, first);
}

// "compile <profile> <entry>(<arguments>)".
bool Parser::CompileValue(EffectStateValue& v, size_t first)
{
    // Consumes 'compile'. For "compile vs_2_0 main(1, true)" the profile is vs_2_0, the entry is
    // main, the arguments are "1" and "true", and text is the whole phrase. The ';' is left for
    // the caller.
    Next();
    v.kind = EffectStateValue::Kind::Compile;
    if (Peek().kind != TK::Ident) {
        Fail(Peek(), "expected a shader profile after 'compile'");
        return false;
    }
    v.profile = Next().text;
    if (Peek().kind != TK::Ident) {
        Fail(Peek(), "expected the entry function after the profile");
        return false;
    }
    v.entry = Next().text;
    if (!CompileArguments(v)) return false;
    v.text = Source(m_toks[first].begin, m_toks[m_pos - 1].end);
    return true;
}

// The parenthesised arguments of a compile value, each kept as written.
bool Parser::CompileArguments(EffectStateValue& v)
{
    const Token& open = Peek();
    if (!Expect("(", "after the entry function")) return false;
    // ( and { nest, so commas inside calls or braces do not split: "f(a, b), {1, 2}" is two
    // arguments. "()" gives none. "(,a)" and "(a,)" fail as empty arguments. The closing ')' is
    // consumed.
    int depth = 1;
    size_t argBegin = m_pos;
    bool any = false;
    for (;;) {
        const Token& t = Peek();
        if (t.kind == TK::End) {
            Fail(open, "unterminated compile argument list");
            return false;
        }
        if (t.kind == TK::Punct && (t.text == "(" || t.text == "{")) ++depth;
        if (t.kind == TK::Punct && (t.text == ")" || t.text == "}")) --depth;
        if ((depth == 0) || (depth == 1 && t.kind == TK::Punct && t.text == ",")) {
            if (m_pos > argBegin) {
                v.args.push_back(Source(m_toks[argBegin].begin, m_toks[m_pos - 1].end));
                any = true;
            } else if (any || t.text == ",") {
                Fail(t, "empty compile argument");
                return false;
            }
            Next();
            argBegin = m_pos;
            if (depth == 0) break;
            continue;
        }
        Next();
    }
    return true;
}

// A value up to the ';': a parameter's name, a literal or an expression,
// folded to numbers where it is constant.
bool Parser::PlainValue(EffectStateValue& v, size_t first)
{
    // The cursor ends on the ';'. A value with no tokens ("ZEnable = ;") fails.
    if (!SkipToSemicolon("}", "the state value")) return false;
    if (m_pos == first) {
        Fail(Peek(), "missing state value");
        return false;
    }
    v.text = Source(m_toks[first].begin, m_toks[m_pos - 1].end);
    // A single identifier is a ParameterRef only when a parameter of that name has already been
    // parsed; one declared later in the file is not seen. Otherwise it is a Literal: "None" keeps
    // its text and no values, while true and false get 1 and 0.
    if (m_pos == first + 1 && m_toks[first].kind == TK::Ident) {
        if (m_out.FindParameter(m_toks[first].text)) {
            v.kind = EffectStateValue::Kind::ParameterRef;
            v.name = m_toks[first].text;
        } else {
            v.kind = EffectStateValue::Kind::Literal;
            if (m_toks[first].text == "true" || m_toks[first].text == "false")
                v.values.push_back(m_toks[first].text == "true" ? 1.0f : 0.0f);
        }
        return true;
    }
    std::vector<float> values;
    const bool constant = FoldList(first, m_pos, values);
    if (constant) v.values = std::move(values);
    // Several tokens make an Expression even when they fold: "-1" is two tokens, so it becomes an
    // Expression with the values {-1}. "float4(1,0,0,1)" becomes an Expression with four values. A
    // single number token folds to a Literal.
    v.kind = (m_pos == first + 1 && constant) ? EffectStateValue::Kind::Literal
                                              : EffectStateValue::Kind::Expression;
    return true;
}

// Reads '{', then "Name[index] = value;" entries until '}'. Stray ';' are skipped. Each entry
// records the line of its state name for later messages.
bool Parser::StateList(std::vector<EffectStateAssignment>& states, const char* where)
{
    const Token& open = Peek();
    if (!Expect("{", where)) return false;
    while (!Accept("}")) {
        if (Peek().kind == TK::End) {
            Fail(open, "unterminated state block");
            return false;
        }
        if (Accept(";")) continue;
        EffectStateAssignment a;
        if (Peek().kind != TK::Ident) {
            Fail(Peek(), "expected a state name");
            return false;
        }
        a.line = Peek().line;
        a.state = Next().text;
        if (Accept("[")) {
            if (Peek().kind != TK::Number || !ParseNumber(Peek().text)) {
                Fail(Peek(), "expected a state index");
                return false;
            }
            const double idx = *ParseNumber(Next().text);
            // The index must be a whole number from 0 to 255 written as one number token. "[1.5]",
            // "[256]" and "[i]" fail.
            if (idx < 0 || idx > 255 || idx != std::floor(idx)) {
                Fail(m_toks[m_pos - 1], "bad state index");
                return false;
            }
            a.index = static_cast<int>(idx);
            if (!Expect("]", "after the state index")) return false;
        }
        if (!Expect("=", "after the state name")) return false;
        if (!StateValue(a.value)) return false;
        if (!Expect(";", "after the state value")) return false;
        states.push_back(std::move(a));
    }
    return true;
}

bool Parser::Pass(EffectPass& pass)
{
    // The caller has checked that the current token is "pass". The name is optional, and the
    // annotations come before the state block.
    pass.line = Peek().line;
    Next(); // "pass"
    if (Peek().kind == TK::Ident) pass.name = Next().text;
    if (!Annotations(pass.annotations)) return false;
    return StateList(pass.states, "to open the pass");
}

// Only passes may appear inside the braces, and a trailing ';' is allowed. The technique is kept
// only when parsed in full; on an error it returns with m_failed set, which stops TopLevel.
void Parser::Technique()
{
    const size_t begin = Peek().begin;
    EffectTechnique tech;
    tech.line = Peek().line;
    Next();
    if (Peek().kind == TK::Ident) tech.name = Next().text;
    if (!Annotations(tech.annotations)) return;
    const Token& open = Peek();
    if (!Expect("{", "to open the technique")) return;
    while (!Accept("}")) {
        if (Peek().kind == TK::End) {
            Fail(open, "unterminated technique");
            return;
        }
        if (!IsWord("pass")) {
            Fail(Peek(), "expected 'pass'");
            return;
        }
        EffectPass pass;
        if (!Pass(pass)) return;
        tech.passes.push_back(std::move(pass));
    }
    Accept(";");
    // The whole technique, from its keyword to the '}' or ';', is blanked from the HLSL, so the
    // compiler never sees it.
    Replace(begin, m_toks[m_pos - 1].end, std::string());
    m_out.techniques.push_back(std::move(tech));
}

// Records the signature only. A body is skipped as one brace group; a prototype must end with ';'.
// The function's text stays in the HLSL for the compiler.
void Parser::Function(const std::string& returnType, const Token& nameTok)
{
    EffectFunction f;
    f.name = nameTok.text;
    f.returnType = returnType;
    f.line = nameTok.line;
    if (!FunctionParams(f)) return;
    if (Accept(":")) {
        if (Peek().kind != TK::Ident) {
            Fail(Peek(), "expected a semantic");
            return;
        }
        f.returnSemantic = Next().text;
    }
    if (Is("{")) {
        if (!SkipGroup("{", "}")) return;
    } else if (!Expect(";", "after the function declaration")) {
        return;
    }
    m_out.functions.push_back(std::move(f));
}

// The parameter list, from its '(' to the matching ')', split at the commas
// outside nested parentheses.
bool Parser::FunctionParams(EffectFunction& f)
{
    // The cursor is on the '('. "(float4 p : POSITION, uniform float2 s)" yields two parameters,
    // and the closing ')' is consumed.
    const Token& open = Peek();
    Next(); // "("
    size_t paramBegin = m_pos;
    int depth = 1;
    for (;;) {
        const Token& t = Peek();
        if (t.kind == TK::End) {
            Fail(open, "unterminated parameter list");
            return false;
        }
        if (t.kind == TK::Punct && t.text == "(") ++depth;
        if (t.kind == TK::Punct && t.text == ")" && --depth == 0) {
            FunctionParam(f, paramBegin, m_pos);
            Next();
            break;
        }
        if (depth == 1 && t.kind == TK::Punct && t.text == ",") {
            FunctionParam(f, paramBegin, m_pos);
            Next();
            paramBegin = m_pos;
            continue;
        }
        Next();
    }
    return true;
}

// One parameter, from its tokens [begin, end); an empty list or "void" adds none.
void Parser::FunctionParam(EffectFunction& f, size_t begin, size_t end) const
{
    if (end == begin) return;
    if (end == begin + 1 && m_toks[begin].text == "void") return;
    EffectFunction::Param p;
    size_t textBegin = begin;
    for (size_t i = begin; i < end; ++i) {
        const Token& t = m_toks[i];
        // "uniform" anywhere marks the parameter. Only a leading one is left out of text: "uniform
        // float4 c : register(c0)" keeps the text "float4 c : register(c0)", with the name c.
        if (t.kind == TK::Ident && t.text == "uniform") {
            p.isUniform = true;
            if (i == textBegin) textBegin = i + 1;
        }
    }
    p.name = ParamName(begin, end);
    if (textBegin < end) p.text = Source(m_toks[textBegin].begin, m_toks[end - 1].end);
    f.params.push_back(std::move(p));
}

// A parameter's name: the last identifier before a semantic, default or array
// size, after the type and its modifiers (none when there is only a type).
std::string Parser::ParamName(size_t begin, size_t end) const
{
    static const char* const kParamModifiers[] = {
        "in",       "out",       "inout",        "uniform",         "const",
        "linear",   "centroid",  "sample",       "nointerpolation", "noperspective",
        "precise",  "row_major", "column_major", "point",           "line",
        "triangle", "lineadj",   "triangleadj"};
    std::string name;
    int d = 0, words = 0;
    // Counts identifiers outside () and <> that are no modifier, keeping the last one, and stops
    // at ':', '=' or '[' at depth 0. "in float4 pos : POSITION" counts float4 and pos, giving
    // "pos"; a lone "float4" counts one word, so there is no name.
    for (size_t i = begin; i < end; ++i) {
        const Token& t = m_toks[i];
        if (t.kind == TK::Punct && (t.text == "(" || t.text == "<"))
            ++d;
        else if (t.kind == TK::Punct && (t.text == ")" || t.text == ">"))
            --d;
        if (d == 0 && t.kind == TK::Punct && (t.text == ":" || t.text == "=" || t.text == "[")) break;
        if (d != 0 || t.kind != TK::Ident) continue;
        if (std::none_of(std::begin(kParamModifiers), std::end(kParamModifiers),
                         [&](const char* m) { return t.text == m; })) {
            ++words;
            name = t.text;
        }
    }
    if (words < 2) name.clear();
    return name;
}

// The declaration's modifiers, skipped; the three that matter are kept.
Parser::DeclModifiers Parser::Modifiers()
{
    DeclModifiers m;
    static const char* const kModifiers[] = {"static", "uniform",  "shared",         "extern",
                                             "const",  "volatile", "row_major",      "column_major",
                                             "inline", "precise",  "nointerpolation"};
    // Any run of the listed keywords, in any order and repeated, is consumed, and matching is
    // case-sensitive. The first other token ends the run and must be the type.
    for (;;) {
        const Token& t = Peek();
        if (t.kind != TK::Ident) break;
        bool modifier = false;
        for (const char* name : kModifiers)
            if (t.text == name) modifier = true;
        if (!modifier) break;
        m.isStatic |= t.text == "static";
        m.isShared |= t.text == "shared";
        m.rowMajor |= t.text == "row_major";
        Next();
    }
    return m;
}

// The type's name and its shape where it spells one (matrix<float, 4, 4>,
// vector<float, 3>, matrix, vector).
bool Parser::TypeShape(DeclType& t)
{
    // The type token is consumed, along with a following <...> for vector or matrix. Inside it, an
    // identifier sets baseLower and numbers give the sizes: "vector<int, 3>" gives int with 1 row
    // and 3 columns. A size outside 1..4, or the wrong count of sizes, fails.
    const Token& typeTok = Next();
    t.token = &typeTok;
    t.lower = Lower(typeTok.text);
    t.baseLower = t.lower;
    if ((t.lower == "matrix" || t.lower == "vector") && Is("<")) {
        // matrix<float, 4, 4>, vector<float, 3>
        const size_t open = m_pos;
        if (!SkipGroup("<", ">")) return false;
        std::vector<unsigned> dims;
        for (size_t i = open + 1; i + 1 < m_pos; ++i) {
            if (m_toks[i].kind == TK::Ident)
                t.baseLower = Lower(m_toks[i].text);
            else if (m_toks[i].kind == TK::Number)
                dims.push_back(static_cast<unsigned>(std::atoi(m_toks[i].text.c_str())));
        }
        if (t.lower == "vector" && dims.size() == 1) {
            t.vectorForm = true;
            t.columns = dims[0];
        } else if (t.lower == "matrix" && dims.size() == 2) {
            t.matrixForm = true;
            t.rows = dims[0];
            t.columns = dims[1];
        } else {
            Fail(typeTok, "bad " + t.lower + " type");
            return false;
        }
        if (t.rows < 1 || t.rows > 4 || t.columns < 1 || t.columns > 4) {
            Fail(typeTok, "bad " + t.lower + " size");
            return false;
        }
    } else if (t.lower == "matrix") {
        t.matrixForm = true;
        t.rows = t.columns = 4;
        t.baseLower = "float";
    } else if (t.lower == "vector") {
        t.vectorForm = true;
        t.columns = 4;
        t.baseLower = "float";
    }
    // text is the type as written, template included, and becomes the parameter's typeName.
    t.text = Source(typeTok.begin, m_toks[m_pos - 1].end);
    return true;
}

// What kind of parameter the type makes: its class and type, and whether it
// is a texture, sampler, string or struct.
bool Parser::ClassifyType(DeclType& t, bool rowMajor)
{
    const Token& typeTok = *t.token;
    static const std::pair<const char*, EffectParamType> kObjectTypes[] = {
        {"texture", EffectParamType::Texture},         {"texture1d", EffectParamType::Texture1D},
        {"texture2d", EffectParamType::Texture2D},     {"texture3d", EffectParamType::Texture3D},
        {"texturecube", EffectParamType::TextureCube}, {"sampler", EffectParamType::Sampler},
        {"sampler1d", EffectParamType::Sampler1D},     {"sampler2d", EffectParamType::Sampler2D},
        {"sampler3d", EffectParamType::Sampler3D},     {"samplercube", EffectParamType::SamplerCube},
    };
    const auto object = std::find_if(std::begin(kObjectTypes), std::end(kObjectTypes),
                                     [&](const auto& o) { return t.lower == o.first; });
    // Object type names match case-insensitively. The "texture" prefix decides texture versus
    // sampler.
    if (object != std::end(kObjectTypes)) {
        t.isTexture = t.lower.compare(0, 7, "texture") == 0;
        t.isSampler = !t.isTexture;
        t.cls = EffectParamClass::Object;
        t.type = object->second;
    } else if (t.lower == "string") {
        t.isString = true;
        t.cls = EffectParamClass::Object;
        t.type = EffectParamType::String;
    } else if (IsNumericTypeName(t.lower)) {
        if (!t.vectorForm && !t.matrixForm) {
            // float, float3, float4x3
            size_t d = t.lower.find_first_of("1234");
            t.baseLower = t.lower.substr(0, d);
            if (d != std::string::npos) {
                if (d + 1 < t.lower.size()) {
                    t.matrixForm = true;
                    t.rows = static_cast<unsigned>(t.lower[d] - '0');
                    t.columns = static_cast<unsigned>(t.lower[d + 2] - '0');
                } else {
                    t.vectorForm = true;
                    t.columns = static_cast<unsigned>(t.lower[d] - '0');
                }
            }
        }
        // bool gives Bool; a base containing "int", or dword, gives Int; the rest, half and double
        // included, give Float.
        t.type = (t.baseLower == "bool") ? EffectParamType::Bool
                 : (t.baseLower.find("int") != std::string::npos || t.baseLower == "dword")
                     ? EffectParamType::Int
                     : EffectParamType::Float;
        // The row_major modifier selects MatrixRows; otherwise a matrix is MatrixColumns.
        t.cls = t.matrixForm   ? (rowMajor ? EffectParamClass::MatrixRows : EffectParamClass::MatrixColumns)
                : t.vectorForm ? EffectParamClass::Vector
                               : EffectParamClass::Scalar;
    } else if (std::find(m_out.structs.begin(), m_out.structs.end(), typeTok.text) != m_out.structs.end()) {
        t.isStruct = true;
        t.cls = EffectParamClass::Struct;
        t.type = EffectParamType::Void;
    } else {
        Fail(typeTok, "unknown type '" + typeTok.text + "'");
        return false;
    }
    return true;
}

// One declarator: name, array sizes, semantic or register, annotations and
// initialiser; the parameter is added unless the declaration is static.
bool Parser::Declarator(const DeclType& decl, const DeclModifiers& m, DeclaratorSpans& spans)
{
    const std::string& typeText = decl.text;
    const bool isTexture = decl.isTexture, isSampler = decl.isSampler, isString = decl.isString,
               isStruct = decl.isStruct;
    if (Peek().kind != TK::Ident) {
        Fail(Peek(), "expected a name");
        return false;
    }
    EffectParameter p;
    p.line = Peek().line;
    p.name = Next().text;
    p.typeName = typeText;
    p.paramClass = decl.cls;
    p.type = decl.type;
    p.rows = decl.rows;
    p.columns = decl.columns;
    p.shared = m.isShared;
    p.rowMajor = m.rowMajor;
    // The name token just consumed. declBegin and declEnd bound "name[...] : semantic", the only
    // part of a sampler declarator kept for the compiler; annotations and the initializer are left
    // out.
    const size_t declBegin = m_toks[m_pos - 1].begin;
    if (!ArrayDimensions(p)) return false;
    size_t declEnd = m_toks[m_pos - 1].end;
    if (!Semantics(p, declEnd)) return false;
    if (Is("<")) {
        const size_t annBegin = Peek().begin;
        if (!Annotations(p.annotations)) return false;
        spans.annotations.emplace_back(annBegin, m_toks[m_pos - 1].end);
    }
    if (Accept("=")) {
        p.hasInitializer = true;
        if (IsWord("sampler_state")) {
            if (!SamplerStateInitializer(p, isSampler, spans)) return false;
        } else {
            // Constants are folded only for numeric types. Texture, sampler and struct
            // initialisers keep just their text.
            if (!ValueInitializer(p, isString, !isTexture && !isSampler && !isStruct)) return false;
        }
    }
    if (isSampler) {
        // Several sampler declarators in one declaration are joined with ", " for the rebuilt
        // declaration.
        if (!spans.samplerDecl.empty()) spans.samplerDecl += ", ";
        spans.samplerDecl += Source(declBegin, declEnd);
    }
    // A static declaration is fully parsed but adds no parameter.
    if (!m.isStatic) m_out.parameters.push_back(std::move(p));
    return true;
}

// "[n]" after the name, as often as it is written: the element count.
bool Parser::ArrayDimensions(EffectParameter& p)
{
    // Each size must fold, from the whole content of its brackets, to a whole number from 1 to
    // 65536. Sizes multiply: "[4][3]" gives 12 elements, and "[300][300]" fails as too large.
    // elements stays 0 for a non-array.
    while (Is("[")) {
        const Token& open = Next();
        size_t exprBegin = m_pos;
        while (!Is("]") && Peek().kind != TK::End)
            Next();
        size_t i = exprBegin;
        auto n = FoldExpr(i, m_pos);
        if (!n || i != m_pos || *n < 1 || *n > 65536 || *n != std::floor(*n)) {
            Fail(open, "array size must be a positive constant");
            return false;
        }
        Next(); // ']'
        p.elements = (p.elements ? p.elements : 1) * static_cast<unsigned>(*n);
        if (p.elements > 65536) {
            Fail(open, "array too large");
            return false;
        }
    }
    return true;
}

// ": register(x)", ": packoffset(...)" and semantics after the name; declEnd
// becomes the end of the last of them.
bool Parser::Semantics(EffectParameter& p, size_t& declEnd)
{
    while (Accept(":")) {
        // "register(c3)" records kind 'c' and index 3. A register text whose second character is
        // no digit, such as "register(vs, c0)", is skipped without being recorded.
        if (IsWord("register") && Is("(", 1)) {
            Next();
            Next();
            const Token& r = Peek();
            if (r.kind == TK::Ident && r.text.size() >= 2 &&
                std::isdigit(static_cast<unsigned char>(r.text[1]))) {
                p.registerKind = static_cast<char>(std::tolower(static_cast<unsigned char>(r.text[0])));
                p.registerIndex = std::atoi(r.text.c_str() + 1);
            }
            while (!Is(")") && Peek().kind != TK::End)
                Next();
            if (!Expect(")", "after the register")) return false;
        } else if (IsWord("packoffset") && Is("(", 1)) {
            Next();
            if (!SkipGroup("(", ")")) return false;
        } else if (Peek().kind == TK::Ident) {
            p.semantic = Next().text;
        } else {
            Fail(Peek(), "expected a semantic");
            return false;
        }
        declEnd = m_toks[m_pos - 1].end;
    }
    return true;
}

// "= sampler_state { ... }": the sampler's states, and the texture its
// Texture state names.
bool Parser::SamplerStateInitializer(EffectParameter& p, bool isSampler, DeclaratorSpans& spans)
{
    if (!isSampler) {
        Fail(Peek(), "sampler_state initialises only samplers");
        return false;
    }
    // Consumes sampler_state. initializer spans from that keyword to the closing '}'.
    Next();
    spans.hadSamplerState = true;
    const size_t first = m_pos;
    if (!StateList(p.samplerStates, "to open sampler_state")) return false;
    p.initializer = Source(m_toks[first - 1].begin, m_toks[m_pos - 1].end);
    // The Texture state, matched case-insensitively, names the sampler's texture from "<tex>",
    // "(tex)" or a known parameter. A bare name not yet declared is kept by its text. When there
    // are several, the last one wins.
    for (const EffectStateAssignment& s : p.samplerStates) {
        if (Lower(s.state) != "texture") continue;
        if (s.value.kind == EffectStateValue::Kind::ParameterRef)
            p.samplerTexture = s.value.name;
        else if (s.value.kind == EffectStateValue::Kind::Literal && !s.value.text.empty() &&
                 s.value.values.empty())
            p.samplerTexture = s.value.text;
    }
    return true;
}

// "= <value>" up to the ";" or "," at its own depth: the source text, the
// string of a string parameter, and for a plain value (numeric) its folded
// constant.
bool Parser::ValueInitializer(EffectParameter& p, bool isString, bool numeric)
{
    const size_t first = m_pos;
    int depth = 0;
    // A ',' at depth 0 also ends the value, so "float a = 1, b = 2;" gives a its own initializer.
    // Commas inside "{1, 2}" or a constructor's parentheses do not.
    while (!(depth == 0 && (Is(";") || Is(",")))) {
        const Token& t = Peek();
        if (t.kind == TK::End) {
            Fail(t, "expected ';' after the initializer");
            return false;
        }
        if (t.kind == TK::Punct && (t.text == "{" || t.text == "("))
            ++depth;
        else if (t.kind == TK::Punct && (t.text == "}" || t.text == ")"))
            --depth;
        Next();
    }
    if (m_pos == first) {
        Fail(Peek(), "missing initializer");
        return false;
    }
    p.initializer = Source(m_toks[first].begin, m_toks[m_pos - 1].end);
    if (isString) {
        // A string parameter needs exactly one string token. Its quotes are cut and its escapes
        // are kept as written.
        if (m_pos == first + 1 && m_toks[first].kind == TK::String) {
            const std::string& s = m_toks[first].text;
            p.stringValue = s.size() >= 2 ? s.substr(1, s.size() - 2) : std::string();
        } else {
            Fail(m_toks[first], "a string parameter takes a string literal");
            return false;
        }
    } else if (numeric) {
        // Any non-constant part, e.g. "= scale * 2" with scale a parameter, clears the default and
        // leaves defaultConstant false.
        p.defaultConstant = FoldList(first, m_pos, p.defaultValue);
        if (!p.defaultConstant) p.defaultValue.clear();
    }
    return true;
}

void Parser::Declaration()
{
    const size_t begin = Peek().begin;
    const DeclModifiers modifiers = Modifiers();
    // After the modifiers an identifier must follow as the type; a name must follow the type, and
    // '(' after that name makes the declaration a function.
    if (Peek().kind != TK::Ident) {
        Fail(Peek(), "expected a declaration");
        return;
    }
    DeclType type;
    if (!TypeShape(type)) return;
    const Token& typeTok = *type.token;
    if (Peek().kind != TK::Ident) {
        Fail(Peek(), "expected a name after the type '" + type.text + "'");
        return;
    }
    if (Is("(", 1)) {
        const Token& nameTok = Next();
        // The return type text runs from the type token to the token before the name, which Next
        // has just consumed, so a template shape is kept.
        Function(Source(typeTok.begin, m_toks[m_pos - 2].end), nameTok);
        return;
    }
    if (!ClassifyType(type, modifiers.rowMajor)) return;

    DeclaratorSpans spans;
    for (;;) {
        if (!Declarator(type, modifiers, spans)) return;
        if (Accept(",")) continue;
        if (!Expect(";", "after the declaration")) return;
        break;
    }
    // What the compiler gets back: no textures or strings, samplers without
    // their sampler_state, nothing of the annotations.
    const size_t end = m_toks[m_pos - 1].end;
    // Texture and string declarations vanish whole, all declarators included. A sampler with
    // sampler_state is rebuilt from its modifiers, type and declarator spans: "sampler s :
    // register(s0) <...> = sampler_state {...};" becomes "sampler s : register(s0);". Any other
    // declaration keeps its text, with only the annotation lists blanked.
    if (type.isTexture || type.isString) {
        Replace(begin, end, std::string());
    } else if (type.isSampler && spans.hadSamplerState) {
        Replace(begin, end, Source(begin, typeTok.begin) + type.text + " " + spans.samplerDecl + ";");
    } else {
        for (const auto& span : spans.annotations)
            Replace(span.first, span.second, std::string());
    }
}

void Parser::TopLevel()
{
    // The loop ends at End or after the first failure.
    while (!m_failed && Peek().kind != TK::End) {
        if (Accept(";")) continue;
        const Token& t = Peek();
        // A struct name is recorded only when the struct has a body, so later declarations can use
        // it as a type. Variables declared after the body are skipped up to the ';'.
        if (t.kind == TK::Ident && t.text == "struct") {
            Next();
            std::string name;
            if (Peek().kind == TK::Ident) name = Next().text;
            if (Is("{")) {
                if (!SkipGroup("{", "}")) return;
                if (!name.empty()) m_out.structs.push_back(name);
            }
            // Variables declared with the struct are not effect parameters.
            while (!Is(";") && Peek().kind != TK::End)
                Next();
            if (!Expect(";", "after the struct")) return;
            continue;
        }
        // These keywords are matched case-sensitively. A typedef is skipped up to its ';', while
        // cbuffer and tbuffer fail the parse.
        if (t.kind == TK::Ident && (t.text == "typedef" || t.text == "cbuffer" || t.text == "tbuffer")) {
            if (t.text != "typedef") {
                Fail(t, "'" + t.text + "' blocks are not supported in effects");
                return;
            }
            while (!Is(";") && Peek().kind != TK::End)
                Next();
            if (!Expect(";", "after the typedef")) return;
            continue;
        }
        const std::string lower = t.kind == TK::Ident ? Lower(t.text) : std::string();
        // Technique keywords match in any case.
        if (lower == "technique" || lower == "technique10" || lower == "technique11") {
            Technique();
            continue;
        }
        if (t.kind != TK::Ident) {
            Fail(t, "unexpected token at file scope");
            return;
        }
        Declaration();
    }
}

bool Parser::Run()
{
    // Brackets must pair up and nest before anything else looks at the
    // text; the shader compiler is not safe against some that do not.
    std::vector<const Token*> open;
    // Only (), [] and {} are checked; < and > are also operators. "( ]" fails at the '(' with "'('
    // closed by ']' on line N".
    for (const Token& t : m_toks) {
        if (t.kind != TK::Punct) continue;
        if (t.text == "(" || t.text == "[" || t.text == "{") {
            open.push_back(&t);
        } else if (t.text == ")" || t.text == "]" || t.text == "}") {
            const char want = t.text == ")" ? '(' : t.text == "]" ? '[' : '{';
            if (open.empty()) {
                Fail(t, "'" + t.text + "' without its opening bracket");
                return false;
            }
            if (open.back()->text[0] != want) {
                Fail(*open.back(), "'" + open.back()->text + "' closed by '" + t.text + "' on line " +
                                       std::to_string(t.line));
                return false;
            }
            open.pop_back();
        }
    }
    if (!open.empty()) {
        Fail(*open.back(), "'" + open.back()->text + "' is never closed");
        return false;
    }
    TopLevel();
    if (m_failed) return false;
    // Spans are applied in order of their start. A span starting inside one already applied is
    // skipped.
    std::sort(m_replacements.begin(), m_replacements.end(),
              [](const Replacement& a, const Replacement& b) { return a.begin < b.begin; });
    std::string hlsl;
    hlsl.reserve(m_text.size());
    size_t pos = 0;
    for (const Replacement& r : m_replacements) {
        if (r.begin < pos) continue;
        hlsl.append(m_text, pos, r.begin - pos);
        hlsl += r.with;
        // Blank the rest of the span, keeping its newlines.
        size_t written = r.with.size();
        for (size_t i = r.begin; i < r.end; ++i) {
            if (m_text[i] == '\n')
                hlsl += '\n';
            else if (written > 0)
                --written;
            else
                hlsl += ' ';
        }
        pos = r.end;
    }
    // Everything after the last span is copied unchanged.
    hlsl.append(m_text, pos, std::string::npos);
    m_out.hlsl = std::move(hlsl);
    return true;
}

} // namespace

bool ParseEffect(std::string_view source, EffectDescription& out, std::string& errors)
{
    // out is reset first, so it holds only this text's results. When false is returned those
    // results may be partial. Preprocessor messages go to the same errors string.
    out = EffectDescription();
    std::string text;
    if (!PreprocessEffect(source, text, errors)) return false;
    Parser parser(text, out, errors);
    return parser.Run();
}

} // namespace plat
