// The named event the game creates at launch to see whether a copy of it is
// already running. Here it is an exclusive lock on a file named after the
// event in the user's runtime folder (XDG_RUNTIME_DIR, else the temporary
// folder). The lock is held until the process ends, crash included; the
// event is never signalled or waited on, so nothing else of it is needed.
#pragma once

#include <string>

namespace plat {

enum class NamedEventResult {
    Created,       // ours now, for the life of the process
    AlreadyExists, // another process (or an earlier call of this one) holds it
    Failed,        // no lock file could be opened; nothing is known
};

NamedEventResult CreateNamedEvent(const std::string& name);

// The lock file that stands for the event, in the folder given (exposed for
// tests and the log).
std::string NamedEventLockPath(const std::string& folder, const std::string& name, bool perUser);

} // namespace plat
