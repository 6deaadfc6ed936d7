// The level the level-flow tests load through the real InitLevel: "level5"
// with the objects given and one straight course path ("c_path") of 100
// units along x. Its models are bare game objects named after their files.
#pragma once

#include "LevelSource.h"

#include "Level/PLevel.h"
#include "World/PGameObject.h"

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace gameapitest {

inline SmartPtr<CPGameObject> MakeBareModel(const std::string& file, std::int32_t)
{
    return SmartPtr<CPGameObject>(new CPGameObject(file));
}

// Writes Data\Levels\level5.lvl under the game folder and installs the
// bare-model maker; the caller clears it with CPLevel::SetModelMaker(nullptr).
inline void WriteStraightLevel(const std::filesystem::path& game, const std::vector<LevelSourceObject>& objects)
{
    CPLevel::SetModelMaker(MakeBareModel);
    LevelSource source;
    source.objects = objects;
    SplineSegment straight;
    straight.start = D3DXVECTOR3(0, 0, 0);
    straight.control1 = D3DXVECTOR3(30, 0, 0);
    straight.control2 = D3DXVECTOR3(60, 0, 0);
    straight.end = D3DXVECTOR3(100, 0, 0);
    source.paths.push_back({"c_path", true, {straight}});
    const std::vector<BYTE> bytes = WriteLevelFile(source);
    std::ofstream(game / "Data" / "Levels" / "level5.lvl", std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

} // namespace gameapitest
