// The log sink. Every diagnostic message of the engine is handed to it, and
// in this build it discards them all: it opens nothing and writes nothing.
#pragma once

#include <fstream>

// The process-wide log stream, created on first use; never attached to a file.
std::ofstream& GetLogStream();

// Takes a printf-style message for the log stream and discards it.
void LogPrint(std::ofstream& stream, const char* format, ...) __attribute__((format(printf, 2, 3)));
