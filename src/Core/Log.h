// The log sink. Every diagnostic message of the engine is handed to it. It
// opens no file and keeps nothing: a message is dropped unless the "log"
// trace is on (KIRVALEST_TRACE=log or all), which prints it as one line to
// standard error.
#pragma once

#include <fstream>

// The process-wide log stream, created on first use; never attached to a file.
std::ofstream& GetLogStream();

// Takes a printf-style message for the log stream: printed to standard error
// as "kirvalest log: <message>" while the log trace is on, dropped otherwise.
void LogPrint(std::ofstream& stream, const char* format, ...) __attribute__((format(printf, 2, 3)));
