/*
 * Turns effect source into plain text for the parser. Comments are blanked first,
 * backslash-continued lines are joined, and each logical line is either handled as a directive or
 * queued into a block of active text. Before each directive and at the end, the block is
 * tokenized, macro-expanded and appended to the output. The Preprocessor keeps the macro map, a
 * stack of Cond entries for nested #if levels, and a global expansion counter. Consumed lines are
 * replaced by as many newlines, so output lines line up with the source. Errors are appended as
 * "effect(<line>): error: <text>" and make Run return false, but processing continues.
 */
#include "Platform/Effect/EffectPreprocessor.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <map>
#include <memory>
#include <vector>

namespace plat {
namespace {

// Space is a run of horizontal blanks; Newline starts as one '\n' but KeepLineNumbers may later
// append more to its text.
enum class TokKind { Ident, Number, String, Punct, Space, Newline };

using HideSet = std::shared_ptr<const std::vector<std::string>>;

struct Tok {
    TokKind kind = TokKind::Punct;
    std::string text;
    // Names of the macros whose expansion produced this token; such a name is
    // not expanded again inside its own expansion.
    HideSet hide;
    // Source line used in error messages; FlushBlock sets it by counting newlines, and
    // HideProduced resets it to the line of the macro call.
    int line = 0;
};

bool IsIdentStart(char c)
{
    return std::isalpha(static_cast<unsigned char>(c)) || c == '_';
}
bool IsIdentChar(char c)
{
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}
bool IsDigit(char c)
{
    return std::isdigit(static_cast<unsigned char>(c)) != 0;
}

// Concatenating the texts of the returned tokens gives back the input exactly, which FlushBlock
// relies on when it writes tokens out. Only "##" is merged into one punctuation token; "||", "<<"
// and the like stay as two tokens, which CondEval reads as pairs.
std::vector<Tok> Tokenize(std::string_view s)
{
    std::vector<Tok> out;
    size_t i = 0;
    while (i < s.size()) {
        const char c = s[i];
        Tok t;
        size_t j = i + 1;
        if (c == '\n') {
            t.kind = TokKind::Newline;
        } else if (c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v') {
            t.kind = TokKind::Space;
            while (j < s.size() &&
                   (s[j] == ' ' || s[j] == '\t' || s[j] == '\r' || s[j] == '\f' || s[j] == '\v'))
                ++j;
        } else if (IsIdentStart(c)) {
            t.kind = TokKind::Ident;
            while (j < s.size() && IsIdentChar(s[j]))
                ++j;
        } else if (IsDigit(c) || (c == '.' && i + 1 < s.size() && IsDigit(s[i + 1]))) {
            t.kind = TokKind::Number;
            while (j < s.size()) {
                const char d = s[j];
                if (IsIdentChar(d) || d == '.') {
                    ++j;
                } else if ((d == '+' || d == '-') && (s[j - 1] == 'e' || s[j - 1] == 'E') &&
                           !(s[i] == '0' && i + 1 < s.size() && (s[i + 1] == 'x' || s[i + 1] == 'X'))) {
                    ++j;
                } else {
                    break;
                }
            }
        } else if (c == '"' || c == '\'') {
            t.kind = TokKind::String;
            while (j < s.size() && s[j] != c && s[j] != '\n') {
                if (s[j] == '\\' && j + 1 < s.size() && s[j + 1] != '\n') ++j;
                ++j;
            }
            if (j < s.size() && s[j] == c) ++j;
        } else {
            t.kind = TokKind::Punct;
            if (c == '#' && j < s.size() && s[j] == '#') ++j;
        }
        t.text.assign(s.substr(i, j - i));
        out.push_back(std::move(t));
        i = j;
    }
    return out;
}

// Replaces comments by blanks, keeping newlines and the text of literals.
std::string StripComments(std::string_view s)
{
    // Comments are overwritten in place with spaces, so the length and the position of every
    // remaining character stay the same. Literals are skipped, so "//" inside a string survives.
    // An unterminated block comment blanks everything to the end but keeps its newlines.
    std::string out(s);
    size_t i = 0;
    while (i < out.size()) {
        const char c = out[i];
        if (c == '"' || c == '\'') {
            ++i;
            while (i < out.size() && out[i] != c && out[i] != '\n') {
                if (out[i] == '\\' && i + 1 < out.size()) ++i;
                ++i;
            }
            if (i < out.size() && out[i] == c) ++i;
        } else if (c == '/' && i + 1 < out.size() && out[i + 1] == '/') {
            while (i < out.size() && out[i] != '\n')
                out[i++] = ' ';
        } else if (c == '/' && i + 1 < out.size() && out[i + 1] == '*') {
            out[i++] = ' ';
            out[i++] = ' ';
            while (i < out.size() && !(out[i] == '*' && i + 1 < out.size() && out[i + 1] == '/')) {
                if (out[i] != '\n') out[i] = ' ';
                ++i;
            }
            if (i < out.size()) {
                out[i++] = ' ';
                out[i++] = ' ';
            }
        } else {
            ++i;
        }
    }
    return out;
}

// Object-like macros have function false and no params; the body is stored trimmed.
struct Macro {
    bool function = false;
    std::vector<std::string> params;
    std::vector<Tok> body;
};

// One #if level. parentActive says whether the enclosing level emits text, active whether the
// current branch does, taken whether some branch was already chosen (so later #elif and #else stay
// off), and elseSeen rejects anything after #else.
struct Cond {
    bool parentActive = true;
    bool active = true;
    bool taken = false;
    bool elseSeen = false;
};

class Preprocessor {
public:
    // Output and errors are written through references, so both strings must outlive the
    // Preprocessor.
    Preprocessor(std::string& out, std::string& errors) : m_out(out), m_errors(errors) {}

    bool Run(std::string_view source);

private:
    // Any error sets m_failed, so Run returns false even though the rest of the source is still
    // processed.
    void Error(int line, const std::string& text)
    {
        m_errors += "effect(" + std::to_string(line) + "): error: " + text + "\n";
        m_failed = true;
    }
    // Outside any #if, text is active.
    bool Active() const { return m_conds.empty() || m_conds.back().active; }

    void Directive(std::string_view text, int line);
    void If(const std::string& name, const std::vector<Tok>& rest, int line);
    void ElseIf(const std::string& name, const std::vector<Tok>& rest, int line);
    void EndIf(int line);
    void Define(const std::vector<Tok>& rest, int line);
    void Undef(const std::vector<Tok>& rest, int line);
    void ErrorDirective(const std::vector<Tok>& rest, int line);
    void FlushBlock();
    void ExpandInto(std::deque<Tok>& input, std::vector<Tok>& out, int depth);
    bool ExpandCall(Tok& t, const Macro& m, std::deque<Tok>& input, std::vector<Tok>& out, int depth);
    std::vector<Tok> Substitute(const std::string& name, const Macro& m,
                                const std::vector<std::vector<Tok>>& args, const HideSet& hide, int depth);
    std::vector<Tok> ReplaceParameters(const Macro& m, const std::vector<std::vector<Tok>>& args, int depth);
    void HideProduced(const std::string& name, const HideSet& hide, std::vector<Tok>& toks) const;
    bool EvalCondition(std::vector<Tok> toks, int line, bool& value);

    std::string& m_out;
    std::string& m_errors;
    bool m_failed = false;
    // Keyed by name; a later #define replaces an earlier one without a warning.
    std::map<std::string, Macro> m_macros;
    std::vector<Cond> m_conds;
    // Consecutive active non-directive lines waiting for expansion; m_blockLine is the source line
    // of its first line.
    std::string m_block;
    int m_blockLine = 1;
    int m_line = 1; // line of the macro call being expanded
    // Non-zero once the depth error has been reported, so it is reported only once per run.
    int m_depthErrorLine = 0;
    // Counts expansions over the whole run and is never reset, so kMaxExpansions bounds the entire
    // source, not just one block; m_tooLarge keeps the error from repeating.
    size_t m_steps = 0;
    bool m_tooLarge = false;
    static constexpr size_t kMaxExpansions = 100000;
};

bool HasName(const std::vector<std::string>& v, const std::string& s)
{
    return std::find(v.begin(), v.end(), s) != v.end();
}

// Drops leading and trailing blanks of a token list.
std::vector<Tok> Trim(const std::vector<Tok>& v)
{
    size_t b = 0, e = v.size();
    while (b < e && (v[b].kind == TokKind::Space || v[b].kind == TokKind::Newline))
        ++b;
    while (e > b && (v[e - 1].kind == TokKind::Space || v[e - 1].kind == TokKind::Newline))
        --e;
    return std::vector<Tok>(v.begin() + b, v.begin() + e);
}

// Bounds the recursion that happens when macro arguments are expanded on their own before
// substitution.
constexpr int kMaxExpansionDepth = 256;

// A macro argument spelled as a string literal (#param).
std::string Stringize(const std::vector<Tok>& arg)
{
    std::string s = "\"";
    for (const Tok& a : Trim(arg)) {
        const std::string text = a.kind == TokKind::Newline ? " " : a.text;
        for (char c : text) {
            if (a.kind == TokKind::String && (c == '"' || c == '\\')) s += '\\';
            s += c;
        }
    }
    s += "\"";
    return s;
}

// The body of a macro with its parameters replaced by the arguments.
std::vector<Tok> Preprocessor::ReplaceParameters(const Macro& m, const std::vector<std::vector<Tok>>& args,
                                                 int depth)
{
    auto paramIndex = [&](const Tok& t) -> int {
        if (t.kind != TokKind::Ident) return -1;
        for (size_t p = 0; p < m.params.size(); ++p)
            if (m.params[p] == t.text) return static_cast<int>(p);
        return -1;
    };
    auto nextNonSpace = [&](size_t i) -> size_t {
        while (i < m.body.size() && m.body[i].kind == TokKind::Space)
            ++i;
        return i;
    };

    std::vector<Tok> out;
    for (size_t i = 0; i < m.body.size(); ++i) {
        const Tok& t = m.body[i];
        if (m.function && t.kind == TokKind::Punct && t.text == "#") {
            const size_t n = nextNonSpace(i + 1);
            if (n < m.body.size() && paramIndex(m.body[n]) >= 0) {
                // The stringized token gets no line yet; HideProduced assigns one afterwards.
                out.push_back(Tok{TokKind::String, Stringize(args[paramIndex(m.body[n])]), {}});
                i = n;
                continue;
            }
        }
        const int p = paramIndex(t);
        if (m.function && p >= 0) {
            // Operands of ## take the argument as written, others expand it first.
            size_t prev = out.size();
            while (prev > 0 && out[prev - 1].kind == TokKind::Space)
                --prev;
            const bool afterPaste = prev > 0 && out[prev - 1].text == "##";
            const size_t n = nextNonSpace(i + 1);
            const bool beforePaste = n < m.body.size() && m.body[n].text == "##";
            // Pasted operands are inserted as written, so with #define F(x) x##1, F(a) gives "a",
            // "##", "1" here and "a1" after PasteTokens.
            if (afterPaste || beforePaste) {
                for (const Tok& a : Trim(args[p]))
                    out.push_back(a);
            } else {
                // Other arguments are fully expanded in isolation one depth deeper before
                // insertion. The result is not trimmed, so the blanks around the argument stay.
                std::deque<Tok> in(args[p].begin(), args[p].end());
                std::vector<Tok> expanded;
                ExpandInto(in, expanded, depth + 1);
                out.insert(out.end(), expanded.begin(), expanded.end());
            }
            continue;
        }
        out.push_back(t);
    }
    return out;
}

// Token pasting.
std::vector<Tok> PasteTokens(const std::vector<Tok>& out)
{
    std::vector<Tok> pasted;
    for (size_t i = 0; i < out.size(); ++i) {
        if (out[i].text == "##" && out[i].kind == TokKind::Punct) {
            while (!pasted.empty() && pasted.back().kind == TokKind::Space)
                pasted.pop_back();
            size_t n = i + 1;
            while (n < out.size() && out[n].kind == TokKind::Space)
                ++n;
            std::string joined = pasted.empty() ? std::string() : pasted.back().text;
            if (!pasted.empty()) pasted.pop_back();
            if (n < out.size()) joined += out[n].text;
            for (Tok& r : Tokenize(joined))
                pasted.push_back(std::move(r));
            i = n;
            continue;
        }
        pasted.push_back(out[i]);
    }
    return pasted;
}

// Every produced token hides the macro and what hid the call.
void Preprocessor::HideProduced(const std::string& name, const HideSet& hide, std::vector<Tok>& toks) const
{
    auto produced = std::make_shared<std::vector<std::string>>(hide ? *hide : std::vector<std::string>());
    if (!HasName(*produced, name)) produced->push_back(name);
    HideSet shared = produced;
    for (Tok& t : toks) {
        t.line = m_line;
        if (!t.hide) {
            t.hide = shared;
        } else if (t.hide != shared) {
            auto merged = std::make_shared<std::vector<std::string>>(*t.hide);
            for (const std::string& h : *shared)
                if (!HasName(*merged, h)) merged->push_back(h);
            t.hide = std::move(merged);
        }
    }
}

std::vector<Tok> Preprocessor::Substitute(const std::string& name, const Macro& m,
                                          const std::vector<std::vector<Tok>>& args, const HideSet& hide,
                                          int depth)
{
    // One expansion: the body with the arguments in, pasted, marked with what it hides.
    std::vector<Tok> pasted = PasteTokens(ReplaceParameters(m, args, depth));
    HideProduced(name, hide, pasted);
    return pasted;
}

// The index of the "(" that opens a call of a function-like macro, past
// blanks and newlines; input.size() when the name is not called.
size_t FindCallOpen(const std::deque<Tok>& input)
{
    size_t j = 0;
    while (j < input.size() && (input[j].kind == TokKind::Space || input[j].kind == TokKind::Newline))
        ++j;
    if (j >= input.size() || input[j].text != "(") return input.size();
    return j;
}

// The arguments of a macro call whose "(" is input[open], split at the commas
// outside nested parentheses; newlines in them become blanks and are counted.
// Returns the index of the closing ")", input.size() when there is none.
size_t CollectArguments(const std::deque<Tok>& input, size_t open, std::vector<std::vector<Tok>>& args,
                        int& newlines)
{
    size_t k = open + 1;
    int level = 1;
    args.assign(1, std::vector<Tok>());
    for (; k < input.size(); ++k) {
        const Tok& a = input[k];
        if (a.kind == TokKind::Punct && a.text == "(") {
            ++level;
        } else if (a.kind == TokKind::Punct && a.text == ")") {
            if (--level == 0) break;
        } else if (a.kind == TokKind::Punct && a.text == "," && level == 1) {
            args.emplace_back();
            continue;
        }
        if (a.kind == TokKind::Newline) {
            ++newlines;
            args.back().push_back(Tok{TokKind::Space, " ", {}});
        } else {
            args.back().push_back(a);
        }
    }
    return k;
}

// The newlines the call swallowed end the line it finishes on, so the
// lines after it keep their numbers.
void KeepLineNumbers(std::deque<Tok>& input, int newlines, int line)
{
    if (newlines > 0) {
        auto nl =
            std::find_if(input.begin(), input.end(), [](const Tok& x) { return x.kind == TokKind::Newline; });
        if (nl != input.end())
            nl->text.append(static_cast<size_t>(newlines), '\n');
        else
            input.push_back(
                Tok{TokKind::Newline, std::string(static_cast<size_t>(newlines), '\n'), {}, line});
    }
}

// Tokens are consumed from the front. Each expansion is pushed back to the front of the input and
// rescanned, so a function-like name produced by an expansion can take its arguments from the text
// that follows. depth counts only nested argument expansion; rescanning is bounded by hide sets
// and m_steps.
void Preprocessor::ExpandInto(std::deque<Tok>& input, std::vector<Tok>& out, int depth)
{
    // Past the limit this argument expands to nothing, and only the first such case is reported.
    if (depth > kMaxExpansionDepth) {
        if (!m_depthErrorLine) {
            m_depthErrorLine = m_blockLine;
            Error(m_blockLine, "macro expansion nested too deeply");
        }
        return;
    }
    while (!input.empty()) {
        Tok t = std::move(input.front());
        input.pop_front();
        if (t.kind != TokKind::Ident) {
            out.push_back(std::move(t));
            continue;
        }
        auto it = m_macros.find(t.text);
        // A name in its token's own hide set is left as is, which stops self-reference such as
        // #define X X.
        if (it == m_macros.end() || (t.hide && HasName(*t.hide, t.text))) {
            out.push_back(std::move(t));
            continue;
        }
        // Expansions that multiply without end are cut off here.
        if (++m_steps > kMaxExpansions) {
            if (!m_tooLarge) Error(t.line, "macro expansion too large");
            m_tooLarge = true;
            // Clearing the input drops the rest of the block, so a growing expansion cannot run
            // on.
            input.clear();
            return;
        }
        const Macro& m = it->second;
        m_line = t.line;
        if (!m.function) {
            // An object-like macro takes no arguments; its body goes back in front of the input to
            // be rescanned.
            std::vector<Tok> body = Substitute(t.text, m, {}, t.hide, depth);
            input.insert(input.begin(), body.begin(), body.end());
            continue;
        }
        if (!ExpandCall(t, m, input, out, depth)) return;
    }
}

// A function-like macro named by t: its call taken off the input and its
// expansion put back in front. False when the rest of the input is dropped.
bool Preprocessor::ExpandCall(Tok& t, const Macro& m, std::deque<Tok>& input, std::vector<Tok>& out,
                              int depth)
{
    const size_t j = FindCallOpen(input);
    if (j >= input.size()) {
        out.push_back(std::move(t));
        return true;
    }
    int newlines = 0;
    // The newlines between the name and "(" are counted along with those inside the arguments.
    for (size_t k = 0; k < j; ++k)
        newlines += input[k].kind == TokKind::Newline;
    std::vector<std::vector<Tok>> args;
    const size_t k = CollectArguments(input, j, args, newlines);
    if (k >= input.size()) {
        Error(t.line, "unterminated call of macro '" + t.text + "'");
        input.clear();
        return false;
    }
    // Removes everything from the "(" through the closing ")"; the name was already popped by
    // ExpandInto.
    input.erase(input.begin(), input.begin() + static_cast<std::ptrdiff_t>(k + 1));
    // For a macro without parameters, F() counts as zero arguments, not as one empty one.
    if (m.params.empty() && args.size() == 1 && Trim(args[0]).empty()) args.clear();
    if (args.size() != m.params.size()) {
        Error(t.line, "macro '" + t.text + "' takes " + std::to_string(m.params.size()) + " arguments, " +
                          std::to_string(args.size()) + " given");
        return true;
    }
    m_line = t.line;
    std::vector<Tok> body = Substitute(t.text, m, args, t.hide, depth);
    // This runs after the call is erased and before the body is inserted, so the newlines go onto
    // one that follows the call rather than one inside the body.
    KeepLineNumbers(input, newlines, t.line);
    input.insert(input.begin(), body.begin(), body.end());
    return true;
}

// Called before every directive, so a #define or #undef affects only the lines after it. Token
// lines are counted from m_blockLine by the newlines that come before each token.
void Preprocessor::FlushBlock()
{
    if (m_block.empty()) return;
    std::vector<Tok> toks = Tokenize(m_block);
    int line = m_blockLine;
    for (Tok& t : toks) {
        t.line = line;
        if (t.kind == TokKind::Newline) ++line;
    }
    std::deque<Tok> input(toks.begin(), toks.end());
    std::vector<Tok> out;
    ExpandInto(input, out, 0);
    for (const Tok& t : out)
        m_out += t.text;
    m_block.clear();
}

// Integer expression of #if: C precedence, 64-bit values.
class CondEval {
public:
    CondEval(const std::vector<Tok>& toks) : m_toks(toks) {}

    // Tokens left over after a complete expression are an error.
    bool Eval(std::int64_t& value, std::string& error)
    {
        value = Ternary();
        if (m_pos < m_toks.size() && m_error.empty())
            m_error = "unexpected '" + m_toks[m_pos].text + "' in #if expression";
        error = m_error;
        return m_error.empty();
    }

private:
    const Tok* Peek() const { return m_pos < m_toks.size() ? &m_toks[m_pos] : nullptr; }
    bool Accept(const char* op)
    {
        if (m_pos < m_toks.size() && m_toks[m_pos].kind == TokKind::Punct && m_toks[m_pos].text == op) {
            ++m_pos;
            return true;
        }
        return false;
    }
    // Moving to the end makes every level stop, and callers return 0.
    void Fail(const std::string& e)
    {
        if (m_error.empty()) m_error = e;
        m_pos = m_toks.size();
    }

    // Arithmetic is done in unsigned 64 bits and converted back, so overflow wraps:
    // 0x7FFFFFFFFFFFFFFF + 1 gives the most negative value.
    static std::int64_t Wrap(std::uint64_t v) { return static_cast<std::int64_t>(v); }

    // Both branches are always evaluated, so an error in either one fails the whole expression.
    std::int64_t Ternary()
    {
        std::int64_t c = LogicalOr();
        if (Accept("?")) {
            std::int64_t a = Ternary();
            if (!Accept(":")) {
                Fail("missing ':' in #if expression");
                return 0;
            }
            std::int64_t b = Ternary();
            return c ? a : b;
        }
        return c;
    }
    bool IsPair(const char* a, const char* b) const
    {
        return m_pos + 1 < m_toks.size() && m_toks[m_pos].kind == TokKind::Punct && m_toks[m_pos].text == a &&
               m_toks[m_pos + 1].kind == TokKind::Punct && m_toks[m_pos + 1].text == b;
    }
    // Accepts "|" or "&" only when the next token is not the same character, leaving "||" and "&&"
    // to the logical levels.
    bool AcceptSingle(const char* op)
    {
        if (IsPair(op, op)) return false;
        return Accept(op);
    }
    std::int64_t LogicalOr()
    {
        std::int64_t v = LogicalAnd();
        while (IsPair("|", "|")) {
            m_pos += 2;
            const std::int64_t r = LogicalAnd();
            v = (v || r) ? 1 : 0;
        }
        return v;
    }
    std::int64_t LogicalAnd()
    {
        std::int64_t v = BitOr();
        while (IsPair("&", "&")) {
            m_pos += 2;
            const std::int64_t r = BitOr();
            v = (v && r) ? 1 : 0;
        }
        return v;
    }
    std::int64_t BitOr()
    {
        std::int64_t v = BitXor();
        while (AcceptSingle("|"))
            v |= BitXor();
        return v;
    }
    std::int64_t BitXor()
    {
        std::int64_t v = BitAnd();
        while (Accept("^"))
            v ^= BitAnd();
        return v;
    }
    std::int64_t BitAnd()
    {
        std::int64_t v = Equality();
        while (AcceptSingle("&"))
            v &= Equality();
        return v;
    }
    // A lone "=" is rejected, since assignment is not an #if operator.
    std::int64_t Equality()
    {
        std::int64_t v = Relational();
        for (;;) {
            if (Accept("=")) {
                if (!Accept("=")) {
                    Fail("'=' in #if expression");
                    return 0;
                }
                v = v == Relational();
            } else if (IsPair("!", "=")) {
                m_pos += 2;
                v = v != Relational();
            } else {
                return v;
            }
        }
    }
    // "<=" and ">=" arrive as two tokens: the comparison sign, then "=". The result is 0 or 1.
    std::int64_t Relational()
    {
        std::int64_t v = Shift();
        for (;;) {
            const Tok* t = Peek();
            if (!t || t->kind != TokKind::Punct || (t->text != "<" && t->text != ">")) return v;
            // "<<" and ">>" belong to Shift.
            if (m_pos + 1 < m_toks.size() && m_toks[m_pos + 1].text == t->text) return v;
            const bool less = t->text == "<";
            ++m_pos;
            const bool orEqual = Accept("=");
            std::int64_t r = Shift();
            v = less ? (orEqual ? v <= r : v < r) : (orEqual ? v >= r : v > r);
        }
    }
    // The shift count is masked to 0..63, so 1 << 64 gives 1.
    std::int64_t Shift()
    {
        std::int64_t v = Additive();
        for (;;) {
            if (m_pos + 1 < m_toks.size() && m_toks[m_pos].text == "<" && m_toks[m_pos + 1].text == "<") {
                m_pos += 2;
                const std::int64_t r = Additive();
                v = Wrap(static_cast<std::uint64_t>(v) << (static_cast<std::uint64_t>(r) & 63));
            } else if (m_pos + 1 < m_toks.size() && m_toks[m_pos].text == ">" &&
                       m_toks[m_pos + 1].text == ">") {
                m_pos += 2;
                const std::int64_t r = Additive();
                v = v >> (static_cast<std::uint64_t>(r) & 63);
            } else {
                return v;
            }
        }
    }
    std::int64_t Additive()
    {
        std::int64_t v = Multiplicative();
        for (;;) {
            if (Accept("+"))
                v = Wrap(static_cast<std::uint64_t>(v) + static_cast<std::uint64_t>(Multiplicative()));
            else if (Accept("-"))
                v = Wrap(static_cast<std::uint64_t>(v) - static_cast<std::uint64_t>(Multiplicative()));
            else
                return v;
        }
    }
    // "%" is detected with Peek and consumed separately, because Accept("/") is tried first. A
    // divisor of -1 is handled on its own, since the smallest value divided by -1 would overflow:
    // the quotient becomes the wrapped negation, and the remainder is 0.
    std::int64_t Multiplicative()
    {
        std::int64_t v = Unary();
        for (;;) {
            if (Accept("*")) {
                v = Wrap(static_cast<std::uint64_t>(v) * static_cast<std::uint64_t>(Unary()));
            } else if (Accept("/") || (Peek() && Peek()->text == "%")) {
                const bool mod = Peek() && Peek()->text == "%";
                if (mod) ++m_pos;
                const std::int64_t r = Unary();
                if (r == 0) {
                    Fail("division by zero in #if expression");
                    return 0;
                }
                if (r == -1)
                    v = mod ? 0 : Wrap(0 - static_cast<std::uint64_t>(v));
                else
                    v = mod ? v % r : v / r;
            } else {
                return v;
            }
        }
    }
    // Every nesting step, through parentheses or chains of "!" and "-", passes through Unary. The
    // Depth guard counts those steps and stops at 256, whatever path the method leaves by.
    std::int64_t Unary()
    {
        struct Depth {
            int& d;
            explicit Depth(int& depth) : d(++depth) {}
            ~Depth() { --d; }
        } depth(m_depth);
        if (depth.d > 256) {
            Fail("#if expression nested too deeply");
            return 0;
        }
        if (Accept("!")) return !Unary();
        if (Accept("-")) return Wrap(0 - static_cast<std::uint64_t>(Unary()));
        if (Accept("+")) return Unary();
        if (Accept("~")) return ~Unary();
        return Primary();
    }
    // An identifier left after expansion counts as 0, so "true" is 0. Number suffixes u, U, l and
    // L are stripped, and strtoull with base 0 reads hex, octal and decimal: "010" is 8, and "1.5"
    // is a bad number. Values above the signed maximum wrap to negative.
    std::int64_t Primary()
    {
        const Tok* t = Peek();
        if (!t) {
            Fail("#if expression ends early");
            return 0;
        }
        if (Accept("(")) {
            std::int64_t v = Ternary();
            if (!Accept(")")) Fail("missing ')' in #if expression");
            return v;
        }
        ++m_pos;
        if (t->kind == TokKind::Ident) return 0; // names that are no macro count as 0
        if (t->kind == TokKind::Number) {
            std::string s = t->text;
            while (!s.empty() && (s.back() == 'u' || s.back() == 'U' || s.back() == 'l' || s.back() == 'L'))
                s.pop_back();
            char* end = nullptr;
            const unsigned long long v = std::strtoull(s.c_str(), &end, 0);
            if (s.empty() || *end != '\0') {
                Fail("bad number '" + t->text + "' in #if expression");
                return 0;
            }
            return Wrap(v);
        }
        Fail("unexpected '" + t->text + "' in #if expression");
        return 0;
    }

    const std::vector<Tok>& m_toks;
    size_t m_pos = 0;
    int m_depth = 0;
    std::string m_error;
};

// "defined" is resolved before expansion, so the name it tests is not replaced first. m_blockLine
// is swapped to the directive line, so a depth error during expansion points at the directive.
bool Preprocessor::EvalCondition(std::vector<Tok> toks, int line, bool& value)
{
    // "defined X" and "defined(X)" are decided before macro expansion.
    std::vector<Tok> resolved;
    for (size_t i = 0; i < toks.size(); ++i) {
        if (toks[i].kind == TokKind::Ident && toks[i].text == "defined") {
            size_t j = i + 1;
            while (j < toks.size() && toks[j].kind == TokKind::Space)
                ++j;
            bool paren = false;
            if (j < toks.size() && toks[j].text == "(") {
                paren = true;
                ++j;
                while (j < toks.size() && toks[j].kind == TokKind::Space)
                    ++j;
            }
            if (j >= toks.size() || toks[j].kind != TokKind::Ident) {
                Error(line, "'defined' without a macro name");
                return false;
            }
            const bool d = m_macros.count(toks[j].text) != 0;
            if (paren) {
                ++j;
                while (j < toks.size() && toks[j].kind == TokKind::Space)
                    ++j;
                if (j >= toks.size() || toks[j].text != ")") {
                    Error(line, "missing ')' after 'defined'");
                    return false;
                }
            }
            resolved.push_back(Tok{TokKind::Number, d ? "1" : "0", {}});
            i = j;
            continue;
        }
        resolved.push_back(toks[i]);
    }
    for (Tok& t : resolved)
        t.line = line;
    std::deque<Tok> in(resolved.begin(), resolved.end());
    std::vector<Tok> expanded;
    const int savedLine = m_blockLine;
    m_blockLine = line;
    ExpandInto(in, expanded, 0);
    m_blockLine = savedLine;
    std::vector<Tok> compact;
    for (Tok& t : expanded)
        if (t.kind != TokKind::Space && t.kind != TokKind::Newline) compact.push_back(std::move(t));
    if (compact.empty()) {
        Error(line, "#if without an expression");
        return false;
    }
    std::int64_t v = 0;
    std::string err;
    if (!CondEval(compact).Eval(v, err)) {
        Error(line, err);
        return false;
    }
    value = v != 0;
    return true;
}

// The text is a whole logical line. Conditional directives are handled even in skipped regions, so
// nesting stays balanced; all other directives are ignored there, so an #error in a skipped branch
// does not fire. If "#" is followed by something other than a name, the error quotes the whole
// line.
void Preprocessor::Directive(std::string_view text, int line)
{
    std::vector<Tok> toks = Tokenize(text);
    size_t i = 0;
    auto skipSpace = [&]() {
        while (i < toks.size() && toks[i].kind == TokKind::Space)
            ++i;
    };
    skipSpace();
    // Steps past the "#" token, which Run has already checked is the first non-blank character.
    ++i; // '#'
    skipSpace();
    if (i >= toks.size()) return; // null directive
    const std::string name = toks[i].kind == TokKind::Ident ? toks[i].text : std::string();
    ++i;
    std::vector<Tok> rest(toks.begin() + static_cast<std::ptrdiff_t>(std::min(i, toks.size())), toks.end());

    if (name == "if" || name == "ifdef" || name == "ifndef") return If(name, rest, line);
    if (name == "elif" || name == "else") return ElseIf(name, rest, line);
    if (name == "endif") return EndIf(line);
    if (!Active()) return;

    if (name == "define") return Define(rest, line);
    if (name == "undef") return Undef(rest, line);
    if (name == "include") {
        Error(line, "#include is not supported: effects are compiled from memory without an include handler");
        return;
    }
    if (name == "error") return ErrorDirective(rest, line);
    if (name == "pragma" || name == "line") return;
    Error(line, "unknown directive '#" + (name.empty() ? std::string(text) : name) + "'");
}

// #if, #ifdef and #ifndef: a new condition, taken when its parent is active
// and its test holds.
void Preprocessor::If(const std::string& name, const std::vector<Tok>& rest, int line)
{
    Cond c;
    c.parentActive = Active();
    bool value = false;
    if (c.parentActive) {
        if (name == "if") {
            EvalCondition(rest, line, value);
        } else {
            std::vector<Tok> r = Trim(rest);
            if (r.empty() || r[0].kind != TokKind::Ident)
                Error(line, "#" + name + " without a macro name");
            else
                value = (m_macros.count(r[0].text) != 0) == (name == "ifdef");
        }
    }
    c.active = c.parentActive && value;
    c.taken = c.active;
    m_conds.push_back(c);
}

// #elif and #else: the condition's next branch, taken when none before it was.
void Preprocessor::ElseIf(const std::string& name, const std::vector<Tok>& rest, int line)
{
    if (m_conds.empty()) {
        Error(line, "#" + name + " without #if");
        return;
    }
    Cond& c = m_conds.back();
    if (c.elseSeen) {
        Error(line, "#" + name + " after #else");
        return;
    }
    if (name == "else") {
        c.elseSeen = true;
        c.active = c.parentActive && !c.taken;
    } else {
        bool value = false;
        if (c.parentActive && !c.taken) EvalCondition(rest, line, value);
        c.active = c.parentActive && !c.taken && value;
    }
    c.taken = c.taken || c.active;
}

void Preprocessor::EndIf(int line)
{
    if (m_conds.empty())
        Error(line, "#endif without #if");
    else
        m_conds.pop_back();
}

// #define: an object-like macro, or a function-like one when "(" follows
// the name directly.
void Preprocessor::Define(const std::vector<Tok>& rest, int line)
{
    size_t j = 0;
    while (j < rest.size() && rest[j].kind == TokKind::Space)
        ++j;
    if (j >= rest.size() || rest[j].kind != TokKind::Ident) {
        Error(line, "#define without a macro name");
        return;
    }
    const std::string macroName = rest[j].text;
    ++j;
    Macro m;
    // A parameter list only when "(" follows the name directly.
    if (j < rest.size() && rest[j].text == "(") {
        m.function = true;
        ++j;
        bool expectName = true;
        for (;; ++j) {
            while (j < rest.size() && rest[j].kind == TokKind::Space)
                ++j;
            if (j >= rest.size()) {
                Error(line, "unterminated parameter list of macro '" + macroName + "'");
                return;
            }
            if (rest[j].text == ")" && (expectName ? m.params.empty() : true)) {
                ++j;
                break;
            }
            if (expectName && rest[j].kind == TokKind::Ident && !HasName(m.params, rest[j].text)) {
                m.params.push_back(rest[j].text);
                expectName = false;
            } else if (!expectName && rest[j].text == ",") {
                expectName = true;
            } else {
                Error(line, "bad parameter list of macro '" + macroName + "'");
                return;
            }
        }
    }
    m.body = Trim(std::vector<Tok>(rest.begin() + static_cast<std::ptrdiff_t>(j), rest.end()));
    if (!m.body.empty() && (m.body.front().text == "##" || m.body.back().text == "##")) {
        Error(line, "'##' at the edge of macro '" + macroName + "'");
        return;
    }
    m_macros[macroName] = std::move(m);
}

void Preprocessor::Undef(const std::vector<Tok>& rest, int line)
{
    std::vector<Tok> r = Trim(rest);
    if (r.empty() || r[0].kind != TokKind::Ident)
        Error(line, "#undef without a macro name");
    else
        m_macros.erase(r[0].text);
}

// The message is the trimmed rest of the line, joined as written.
void Preprocessor::ErrorDirective(const std::vector<Tok>& rest, int line)
{
    std::string msg;
    for (const Tok& t : Trim(rest))
        msg += t.text;
    Error(line, "#error " + msg);
}

// Blanks and \r after a trailing backslash are ignored when joining lines. A backslash on a final
// line with no newline is kept as text. Directive lines and inactive lines add their newlines
// straight to the output. Active text goes into the block, with all of its newlines placed after
// the joined content.
bool Preprocessor::Run(std::string_view source)
{
    const std::string text = StripComments(source);
    size_t pos = 0;
    int line = 1;
    while (pos < text.size()) {
        // One logical line: physical lines joined by a trailing backslash.
        std::string logical;
        int physical = 0;
        bool endsWithoutNewline = false;
        const int firstLine = line;
        for (;;) {
            size_t nl = text.find('\n', pos);
            const bool last = nl == std::string::npos;
            std::string_view piece(text.data() + pos, (last ? text.size() : nl) - pos);
            pos = last ? text.size() : nl + 1;
            ++physical;
            ++line;
            size_t end = piece.size();
            while (end > 0 && (piece[end - 1] == '\r' || piece[end - 1] == ' ' || piece[end - 1] == '\t'))
                --end;
            if (end > 0 && piece[end - 1] == '\\' && !last) {
                logical.append(piece.substr(0, end - 1));
                continue;
            }
            logical.append(piece);
            endsWithoutNewline = last;
            break;
        }
        // For example, "a \" followed by "b" and a newline counts two physical lines and gives "a
        // b" plus two newlines; a last line without a newline adds none.
        const size_t newlines = static_cast<size_t>(physical - (endsWithoutNewline ? 1 : 0));
        const size_t first = logical.find_first_not_of(" \t\r\f\v");
        const bool directive = first != std::string::npos && logical[first] == '#';
        if (directive) {
            FlushBlock();
            Directive(logical, firstLine);
            m_out.append(newlines, '\n');
        } else if (Active()) {
            if (m_block.empty()) m_blockLine = firstLine;
            m_block += logical;
            m_block.append(newlines, '\n');
        } else {
            FlushBlock();
            m_out.append(newlines, '\n');
        }
    }
    FlushBlock();
    // An unclosed #if is reported at the line counter, which at this point is one past the last
    // line read.
    if (!m_conds.empty()) Error(line, "#if without #endif");
    return !m_failed;
}

} // namespace

// The output is cleared first, but errors are appended to what the caller passes in.
bool PreprocessEffect(std::string_view source, std::string& out, std::string& errors)
{
    out.clear();
    Preprocessor pp(out, errors);
    return pp.Run(source);
}

} // namespace plat
