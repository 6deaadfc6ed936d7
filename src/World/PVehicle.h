// The base of the driven-vehicle models a game object may carry. It adds
// nothing to the object base; the car is its only kind.
#pragma once

#include "Core/PMMObject.h"

class IPVehicle : public IPMMObject {
protected:
    IPVehicle() = default;
    ~IPVehicle() override = default;
};
