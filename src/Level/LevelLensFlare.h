// What the level update tells its lens-flare overlay every frame: whether the
// sun is seen and where it stands on the screen, then it lets the overlay
// place and queue its quads. The overlay (an interface screen the level holds
// as lensFlare) implements it.
#pragma once

#include <cstdint>

class IPLevelLensFlare {
public:
    virtual void SetSunVisible(bool visible) = 0;
    // Screen pixels; kept while the sun is not visible.
    virtual void SetSunPosition(std::int32_t x, std::int32_t y) = 0;
    virtual void UpdateFlare() = 0;

protected:
    ~IPLevelLensFlare() = default;
};
