// The reader of ".lvl" level files. It reads the whole file into records
// before anything is built from it, so a malformed file fails as a whole,
// with the offset and the reason of its first fault, and leaves nothing
// behind. Records come in file order; the level loader builds from them in
// that order.
#pragma once

#include "Core/SmartPtr.h"
#include "Level/PSpline.h"
#include "Platform/D3DX/D3DXMath.h"

#include <cstdint>
#include <string>
#include <vector>

class CPFile;

enum class LevelObjectKind {
    Player,            // the player's start
    Enemy,             // the chase car's spawn record
    Flyer,             // a truck of the first kind
    Longe,             // a tractor with three trailers
    Fight,             // a shooting enemy
    MissionCheckpoint, // "chk" records
    Source,            // an enemy source point
    Model,             // anything else: a model file
};

// What a model object's file name makes of it.
enum class LevelModelRole {
    Plain,
    StartLeft,  // position of the left start post; no object
    StartRight, // position of the right start post; no object
    Road,       // from the level's own folder
    Checkpoint, // course checkpoint model
    Box,        // a protected box
};

// The parts of a mission checkpoint's name: "chk" digits, one character,
// model "," timer ["," radius].
struct MissionCheckpointName {
    std::string digits;
    std::int32_t number = 0;
    std::string model; // without ".rdf"; empty creates nothing
    float timer = 0.0f;
    float radius = 3.5f;
};
MissionCheckpointName DecodeMissionCheckpointName(const std::string& name);

struct LevelObjectRecord {
    std::uint32_t offset = 0; // where the record starts in the file
    std::string name;         // as stored
    LevelObjectKind kind = LevelObjectKind::Model;
    // The name without its trailing digit run; for course checkpoints the
    // first part of the name without its digits.
    std::string kindText;
    D3DXVECTOR3 position;
    D3DXQUATERNION rotation;
    D3DXVECTOR3 scale;

    // Enemy, Flyer, Longe, Fight: the model name (empty creates nothing).
    std::string model;
    // Enemy: the chase car's highest lane index, a - 1 but at most 3.
    std::int32_t enemyTarget = 0;
    // Flyer, Longe: the flying height; Fight: the height above the path.
    float height = 0.0f;
    // Fight: the second value.
    float fighterValue = 0.0f;
    // Enemy, Flyer, Longe, Fight: the opponents' speed factor.
    float speedFactor = 1.8f;
    // Records whose name begins with "che": left out in single mode.
    bool courseCheckpoint = false;
    // MissionCheckpoint.
    MissionCheckpointName checkpoint;
    // Source: the key of the source point.
    std::string sourceKey;
    // Model: the model file name ("tree.rdf") and its role.
    std::string modelFile;
    LevelModelRole role = LevelModelRole::Plain;
};

struct LevelPathRecord {
    std::uint32_t offset = 0;
    std::string name;
    // Null when the path was refused (no line with extent, or too long); its
    // role then stays empty.
    SmartPtr<CPSpline> spline;
};

class CPLevelFile {
public:
    // The file of a level: "Data\Levels\" + name + ".lvl".
    static std::string PathOf(const std::string& levelName);

    // Loads and reads the level's file. False when it is missing or
    // malformed; GetFault says which and why.
    bool Load(const std::string& levelName);
    // Reads the records of a loaded file from its cursor. False with the
    // first fault; the records are then empty.
    bool Read(CPFile& file);

    const std::string& GetFault() const { return m_fault; }

    // Header values and the first light record are read but not used.
    float header[4] = {};
    std::int32_t lightCount = 0;
    std::uint8_t lightColour[4] = {}; // B, G, R, A
    float lightColumns[12] = {};
    std::vector<LevelObjectRecord> objects;
    std::vector<LevelPathRecord> paths;

private:
    bool ReadObject(CPFile& file, std::int32_t index);
    void Clear();

    std::string m_fault;
};

// Decodes the kind and parameters of an object record from its name.
void DecodeLevelObjectName(LevelObjectRecord& record);
