#include "Core/Log.h"

std::ofstream& GetLogStream()
{
    static std::ofstream stream;
    return stream;
}

void LogPrint(std::ofstream&, const char*, ...) {}
