// Deletes the objects a test released, at the end of the scope.
#pragma once

#include "Core/PMMObject.h"

namespace kvtest {

struct PendingSweep {
    ~PendingSweep() { IPMMObject::DeletePending(); }
};

} // namespace kvtest
