/*
 * Formats a printf-style message only while the log trace is on, and hands it to the trace as one
 * line. The stream argument is never used, so any caller's stream behaves the same.
 */
#include "Core/Log.h"

#include "Platform/System/Trace.h"

#include <cstdarg>
#include <cstdio>
#include <string>

std::ofstream& GetLogStream()
{
    static std::ofstream stream;
    return stream;
}

void LogPrint(std::ofstream&, const char* format, ...)
{
    if (!plat::Tracing(plat::kTraceLog)) return;
    va_list args;
    va_start(args, format);
    // The arguments are walked twice, once to measure and once to write, so the measuring pass
    // needs its own copy.
    va_list measure;
    va_copy(measure, args);
    const int length = std::vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
    std::string text;
    if (length > 0) {
        // One byte more for the terminator that vsnprintf writes; it is trimmed off again just
        // after.
        text.resize(static_cast<std::size_t>(length) + 1);
        std::vsnprintf(text.data(), text.size(), format, args);
        text.resize(static_cast<std::size_t>(length));
    }
    va_end(args);
    // Some messages open with a blank line; the trace prints one line each.
    const std::size_t start = text.find_first_not_of("\r\n");
    plat::TraceLine(plat::kTraceLog, "",
                    start == std::string::npos ? std::string_view{} : std::string_view(text).substr(start));
}
