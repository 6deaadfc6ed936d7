// A group of clouds placed in an area. Its clouds drift with the sky's wind;
// a wrapping set fades out the clouds that leave its area and brings them
// back on the opposite side, and the whole set grows or shrinks when the
// cloud schedule switches.
#pragma once

#include "Platform/D3DX/D3DXMath.h"
#include "Platform/System/Types.h"
#include "VuzeridEvu/Cloud.h"

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class VolumeClouds;

class CloudSet {
public:
    CloudSet();
    ~CloudSet();
    CloudSet(const CloudSet&) = delete;
    CloudSet& operator=(const CloudSet&) = delete;

    // Reads "Data\Clouds\<name>" and every cloud file it names.
    void Load(const std::string& name);

    // Starts fading the set in (grow) or out; reset first puts every cloud's
    // fade at the start of that transition.
    void SetGrowing(bool grow, bool reset);
    // Moves, wraps and fades the clouds and adds their puffs to the volume
    // clouds. dt is the sky's scaled delta.
    void Update(float dt, VolumeClouds& clouds);

    // The float beside each cloud is read from the set file and unused.
    std::vector<std::pair<std::unique_ptr<Cloud>, float>> clouds;
    std::vector<Cloud*> cloudList;
    D3DXVECTOR3 offset{0, 0, 0};
    float driftFactor = 0;
    std::int32_t wrap = 0;
    D3DXVECTOR3 areaCentre{0, 0, 0};
    float areaHalfSize = 0;
    BYTE growing = 0;
    BYTE shrinking = 0;
    BYTE finished = 0;
};
