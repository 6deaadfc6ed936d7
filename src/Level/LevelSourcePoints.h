// What the game database needs of the loaded level: its enemy source points,
// by name. The level installs itself here while it exists; with nothing
// installed there is no level and no source point.
#pragma once

#include "Platform/D3DX/D3DXMath.h"

#include <string>
#include <unordered_map>

class IPLevelSourcePoints {
public:
    using PointTable = std::unordered_map<std::string, D3DXVECTOR3>;

    virtual ~IPLevelSourcePoints() = default;
    // A copy of the level's table of source points (name to position).
    virtual PointTable CopySourcePoints() const = 0;

    static IPLevelSourcePoints* Instance() { return s_instance; }
    static void SetInstance(IPLevelSourcePoints* level) { s_instance = level; }

private:
    static inline IPLevelSourcePoints* s_instance = nullptr;
};
