#include "Platform/Effect/EffectCompiler.h"

#include <glslang/Public/ResourceLimits.h>
#include <glslang/Public/ShaderLang.h>
#include <glslang/SPIRV/GlslangToSpv.h>

#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <sstream>

// Forking from a threaded program. By the time the first effect is compiled
// the process runs other threads (audio, the window system's, the task
// timers). After fork() only the forking thread exists in the child, and any
// lock another thread held at that moment stays held there for ever. The child
// is therefore kept to what cannot be caught that way:
//  - glslang's process-wide set-up and its built-in tables are made in the
//    parent before the first fork (WarmUpGlslang), and every later use of
//    glslang in the parent runs under CompilerProcess's mutex, which Start
//    (the fork) also holds: no thread is inside the compiler while it forks;
//  - the child touches only glslang, the heap (glibc's allocator resets its
//    locks in a forked child) and its end of the socket pair;
//  - it never returns into the parent's code: it leaves with _exit, so no
//    exit handler, static destructor or stdio buffer of the parent runs or is
//    flushed twice; the socket is SOCK_CLOEXEC and nothing is exec'd.

namespace plat {
namespace {

void InitGlslang()
{
    static std::once_flag once;
    std::call_once(once, [] { glslang::InitializeProcess(); });
}

// glslang reports "ERROR: 0:12: 'x' : undeclared identifier"; the effect's
// own messages read "effect(12): error: ...".
std::string ReformatGlslangLog(const std::string& log, const std::string& what)
{
    std::istringstream in(log);
    std::string line, out;
    while (std::getline(in, line)) {
        if (line.empty()) continue;
        const char* kinds[] = {"ERROR: ", "WARNING: "};
        bool done = false;
        for (const char* k : kinds) {
            const std::string kind = k;
            if (line.compare(0, kind.size(), kind) != 0) continue;
            std::string rest = line.substr(kind.size());
            // "0:12: text"
            const size_t c1 = rest.find(':');
            const size_t c2 = c1 == std::string::npos ? c1 : rest.find(':', c1 + 1);
            if (c1 != std::string::npos && c2 != std::string::npos &&
                std::all_of(rest.begin() + static_cast<std::ptrdiff_t>(c1) + 1,
                            rest.begin() + static_cast<std::ptrdiff_t>(c2),
                            [](char ch) { return std::isdigit(static_cast<unsigned char>(ch)); }) &&
                c2 > c1 + 1) {
                out += "effect(" + rest.substr(c1 + 1, c2 - c1 - 1) +
                       "): " + (kind[0] == 'E' ? "error" : "warning") + ": " + what + ":" +
                       rest.substr(c2 + 1) + "\n";
            } else {
                out += "effect: " + std::string(kind[0] == 'E' ? "error" : "warning") + ": " + what + ": " +
                       rest + "\n";
            }
            done = true;
            break;
        }
        (void)done;
    }
    return out;
}

bool CompileToSpirvHere(const std::string& hlsl, bool pixel, const std::string& entry,
                        const std::string& what, std::vector<unsigned>& spirv, std::string& errors)
{
    InitGlslang();
    const EShLanguage lang = pixel ? EShLangFragment : EShLangVertex;
    glslang::TShader shader(lang);
    const char* text = hlsl.c_str();
    const int length = static_cast<int>(hlsl.size());
    const char* name = "effect";
    shader.setStringsWithLengthsAndNames(&text, &length, &name, 1);
    shader.setEntryPoint(entry.c_str());
    shader.setEnvInput(glslang::EShSourceHlsl, lang, glslang::EShClientVulkan, 100);
    shader.setEnvClient(glslang::EShClientVulkan, glslang::EShTargetVulkan_1_0);
    shader.setEnvTarget(glslang::EShTargetSpv, glslang::EShTargetSpv_1_0);
    // Keeps the HLSL semantics on the interface variables.
    shader.setEnvTargetHlslFunctionality1();
    shader.setAutoMapLocations(true);
    shader.setAutoMapBindings(true);
    const EShMessages messages = static_cast<EShMessages>(EShMsgSpvRules | EShMsgVulkanRules |
                                                          EShMsgReadHlsl | EShMsgHlslDX9Compatible);
    if (!shader.parse(GetDefaultResources(), 100, false, messages)) {
        std::string log = ReformatGlslangLog(shader.getInfoLog(), what);
        errors += log.empty() ? "effect: error: " + what + ": compilation failed\n" : log;
        return false;
    }
    glslang::TProgram program;
    program.addShader(&shader);
    if (!program.link(messages) || !program.mapIO()) {
        std::string log = ReformatGlslangLog(program.getInfoLog(), what);
        errors += log.empty() ? "effect: error: " + what + ": link failed\n" : log;
        return false;
    }
    glslang::TIntermediate* im = program.getIntermediate(lang);
    if (!im) {
        errors += "effect: error: " + what + ": no code\n";
        return false;
    }
    spv::SpvBuildLogger logger;
    glslang::SpvOptions options;
    options.disableOptimizer = false;
    options.validate = false;
    glslang::GlslangToSpv(*im, spirv, &logger, &options);
    const std::string messagesText = logger.getAllMessages();
    if (spirv.empty()) {
        errors += "effect: error: " + what + ": SPIR-V generation failed " + messagesText + "\n";
        return false;
    }
    return true;
}

// The first compile of each stage builds the compiler's tables of built-in
// functions; done here, the compiler processes below inherit them.
void WarmUpGlslang()
{
    static std::once_flag once;
    std::call_once(once, [] {
        std::vector<unsigned> spirv;
        std::string errors;
        CompileToSpirvHere("float4 main(float4 p : POSITION) : POSITION { return p; }\n", false, "main",
                           "warm-up", spirv, errors);
        spirv.clear();
        CompileToSpirvHere("float4 main() : COLOR { return 0; }\n", true, "main", "warm-up", spirv, errors);
    });
}

void PutU32(std::string& out, std::uint32_t v)
{
    out.append(reinterpret_cast<const char*>(&v), sizeof v);
}

void PutString(std::string& out, const std::string& s)
{
    PutU32(out, static_cast<std::uint32_t>(s.size()));
    out += s;
}

// MSG_NOSIGNAL: a reader that is gone fails the send with EPIPE instead of
// ending the program with SIGPIPE.
bool SendAll(int fd, const char* data, size_t size)
{
    while (size > 0) {
        const ssize_t n = send(fd, data, size, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// Reads exactly size bytes; false on end of stream, error, or when the
// deadline passes (a negative deadline waits for ever).
bool ReceiveAll(int fd, char* data, size_t size, std::chrono::steady_clock::time_point deadline, bool wait)
{
    while (size > 0) {
        if (!wait) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return false;
            pollfd p{fd, POLLIN, 0};
            const int r = poll(&p, 1, static_cast<int>(left.count()));
            if (r < 0 && errno == EINTR) continue;
            if (r <= 0) return false;
        }
        const ssize_t n = recv(fd, data, size, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

bool ReceiveU32(int fd, std::uint32_t& v, std::chrono::steady_clock::time_point deadline, bool wait)
{
    return ReceiveAll(fd, reinterpret_cast<char*>(&v), sizeof v, deadline, wait);
}

bool ReceiveString(int fd, std::string& s, std::uint32_t limit,
                   std::chrono::steady_clock::time_point deadline, bool wait)
{
    std::uint32_t n = 0;
    if (!ReceiveU32(fd, n, deadline, wait) || n > limit) return false;
    s.resize(n);
    return ReceiveAll(fd, s.data(), n, deadline, wait);
}

constexpr std::uint32_t kMaxMessage = 64u << 20;

// The body of the compiler process: requests in, results out, until the
// engine closes its end.
[[noreturn]] void CompilerLoop(int fd)
{
    const auto never = std::chrono::steady_clock::time_point();
    for (;;) {
        std::uint32_t pixel = 0;
        std::string entry, what, hlsl;
        if (!ReceiveU32(fd, pixel, never, true) || !ReceiveString(fd, entry, kMaxMessage, never, true) ||
            !ReceiveString(fd, what, kMaxMessage, never, true) ||
            !ReceiveString(fd, hlsl, kMaxMessage, never, true))
            _exit(0);
        std::vector<unsigned> words;
        std::string log;
        const bool ok = CompileToSpirvHere(hlsl, pixel != 0, entry, what, words, log);
        std::string reply;
        PutU32(reply, ok ? 1u : 0u);
        PutString(reply, log);
        PutU32(reply, static_cast<std::uint32_t>(words.size()));
        reply.append(reinterpret_cast<const char*>(words.data()), words.size() * sizeof(unsigned));
        if (!SendAll(fd, reply.data(), reply.size())) _exit(1);
    }
}

// The shader compiler crashes on some malformed text, and an effect file
// must not take the program down with it: compiles run in a child process
// that lives as long as it behaves; one that dies or hangs on a text fails
// that effect with a message and is replaced at the next compile.
class CompilerProcess {
public:
    bool Compile(const std::string& hlsl, bool pixel, const std::string& entry, const std::string& what,
                 std::vector<unsigned>& spirv, std::string& errors)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_pid < 0 && !Start()) return CompileToSpirvHere(hlsl, pixel, entry, what, spirv, errors);
        std::string request;
        PutU32(request, pixel ? 1u : 0u);
        PutString(request, entry);
        PutString(request, what);
        PutString(request, hlsl);
        // A process that went away since the last compile (killed from
        // outside) closed its end: the request fails with EPIPE, and a new
        // process takes it; the text had no part in that.
        bool sent = SendAll(m_fd, request.data(), request.size());
        if (!sent) {
            Stop();
            if (!Start()) return CompileToSpirvHere(hlsl, pixel, entry, what, spirv, errors);
            sent = SendAll(m_fd, request.data(), request.size());
        }
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        std::uint32_t ok = 0, count = 0;
        std::string log;
        bool whole = sent && ReceiveU32(m_fd, ok, deadline, false) &&
                     ReceiveString(m_fd, log, kMaxMessage, deadline, false) &&
                     ReceiveU32(m_fd, count, deadline, false) && count <= kMaxMessage / sizeof(unsigned);
        if (whole) {
            spirv.resize(count);
            whole = ReceiveAll(m_fd, reinterpret_cast<char*>(spirv.data()), count * sizeof(unsigned),
                               deadline, false);
        }
        if (!whole) {
            Stop();
            spirv.clear();
            errors += "effect: error: " + what + ": the shader compiler failed on this text\n";
            return false;
        }
        errors += log;
        return ok != 0;
    }

    ~CompilerProcess() { Stop(); }

private:
    bool Start()
    {
        int fds[2];
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return false;
        const pid_t pid = fork();
        if (pid < 0) {
            close(fds[0]);
            close(fds[1]);
            return false;
        }
        if (pid == 0) {
            close(fds[0]);
            // A crash here is the expected way for bad text to fail: end
            // quietly, without a core or a sanitizer report.
            struct sigaction quiet {};
            quiet.sa_handler = [](int) { _exit(3); };
            for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT})
                sigaction(sig, &quiet, nullptr);
            CompilerLoop(fds[1]);
        }
        close(fds[1]);
        m_pid = pid;
        m_fd = fds[0];
        return true;
    }

    void Stop()
    {
        if (m_pid < 0) return;
        close(m_fd);
        kill(m_pid, SIGKILL);
        while (waitpid(m_pid, nullptr, 0) < 0 && errno == EINTR) {
        }
        m_pid = -1;
        m_fd = -1;
    }

    std::mutex m_mutex;
    pid_t m_pid = -1;
    int m_fd = -1;
};

} // namespace

bool CompileToSpirv(const std::string& hlsl, bool pixel, const std::string& entry, const std::string& what,
                    std::vector<unsigned>& spirv, std::string& errors)
{
    // Warmed up first, so that the compiler process starts with the tables.
    WarmUpGlslang();
    static CompilerProcess compiler;
    return compiler.Compile(hlsl, pixel, entry, what, spirv, errors);
}

} // namespace plat
