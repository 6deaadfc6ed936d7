// The game's single-instance event stays with the process that takes it: a
// later start in the same process is a second copy. The tests that take it (a
// whole game run, the launcher's second-copy test) note it here and skip when
// another test took it first; ctest gives each of them a process of its own.
#pragma once

namespace kvtest {

inline bool& SingleInstanceTaken()
{
    static bool taken = false;
    return taken;
}

} // namespace kvtest
