// Small level pieces shared by the level tests.
#pragma once

#include "Core/PFile.h"
#include "Core/PMMObject.h"
#include "Core/SmartPtr.h"
#include "Level/PPlayer.h"
#include "LevelSource.h"
#include "TestSupport/PendingSweep.h"
#include "World/PGameObject.h"
#include "World/POrientedBox.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace leveltest {

constexpr float PI = 3.1415927f;

// Gives the object one part box of the half size at the position; it casts
// no shadow, so its visible box is its own box.
template <class Object>
inline SmartPtr<Object> Boxed(SmartPtr<Object> object, const D3DXVECTOR3& position, float half)
{
    const CPOrientedBox box(D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(half, half, half));
    object->PartBoxes().push_back(box);
    object->SetBoundingBox(box);
    object->SetShadow(false);
    object->SetPosition(position);
    object->UpdateTransform();
    return object;
}

inline SmartPtr<CPGameObject> BoxObject(const std::string& name, const D3DXVECTOR3& position,
                                        float half = 1.0f)
{
    return Boxed(SmartPtr<CPGameObject>(new CPGameObject(name)), position, half);
}

// A player vehicle with the same box, for the level's queries.
inline SmartPtr<CPPlayer> PlayerObject(const D3DXVECTOR3& position, float half = 1.0f)
{
    return Boxed(SmartPtr<CPPlayer>(new CPPlayer()), position, half);
}

inline SplineSegment Segment(const D3DXVECTOR3& start, const D3DXVECTOR3& end, const D3DXVECTOR3& c1,
                             const D3DXVECTOR3& c2)
{
    SplineSegment s;
    s.start = start;
    s.end = end;
    s.control1 = c1;
    s.control2 = c2;
    return s;
}

// A straight segment with its controls at the thirds.
inline SplineSegment Straight(const D3DXVECTOR3& start, const D3DXVECTOR3& end)
{
    return Segment(start, end, start + (end - start) / 3.0f, start + (end - start) * (2.0f / 3.0f));
}

// A level-file object record of the name at the position.
inline LevelSourceObject Object(const std::string& name, const D3DXVECTOR3& position)
{
    LevelSourceObject object;
    object.name = name;
    object.position = position;
    return object;
}

// A closed straight path from (0, y) to (400, y).
inline LevelSourcePath Lane(const std::string& name, float y)
{
    return {name, true, {Straight(D3DXVECTOR3(0, y, 0), D3DXVECTOR3(400, y, 0))}};
}

// The bytes of one path record.
inline std::vector<BYTE> PathRecord(const std::string& name, const std::vector<SplineSegment>& segments,
                                    bool closed = true)
{
    LevelSource source;
    source.paths.push_back({name, closed, segments});
    std::vector<BYTE> file = WriteLevelFile(source);
    // Header (16), light count, object count and path count come first.
    return std::vector<BYTE>(file.begin() + 28, file.end());
}

inline void Load(CPFile& file, std::vector<BYTE> bytes)
{
    file.SetData(std::move(bytes));
}

// A minimap marker model with the seven named markers; `skip` is left out.
inline SmartPtr<CPGameObject> MarkerModel(const std::string& skip = "")
{
    SmartPtr<CPGameObject> model = new CPGameObject("minimap_obj");
    for (const char* name : {"checkpoint", "target", "f1", "f2", "f3", "f4", "f5"})
        if (name != skip) model->AddChild(SmartPtr<CPGameObject>(new CPGameObject(name)));
    return model;
}

// Deletes the objects a test released.
using kvtest::PendingSweep;

// A row of a weapons file ("Data\weapons.dat"): its name, its kind and the
// fields of its list after them (";" between them).
struct WeaponRow {
    std::string name, kind;
    std::vector<std::string> fields;
};

// The rows of a weapons file in the file's order.
inline std::vector<WeaponRow> ReadWeaponRows(const std::filesystem::path& file)
{
    std::vector<WeaponRow> rows;
    std::ifstream in(file, std::ios::binary);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::istringstream words(line);
        WeaponRow row;
        std::string list;
        if (!(words >> row.name >> row.kind)) continue;
        std::getline(words >> std::ws, list);
        std::istringstream items(list);
        for (std::string item; std::getline(items, item, ';');)
            row.fields.push_back(item);
        rows.push_back(std::move(row));
    }
    return rows;
}

} // namespace leveltest
