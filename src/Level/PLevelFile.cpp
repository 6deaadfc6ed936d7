/*
 * Reads a binary level file into object and path records, and decodes each object's name into a
 * kind and its parameters. Load builds the path, reads the file, and hands it to Read. Read takes
 * the header, the lights, the object records through ReadObject, and the path splines, in that
 * order. Every failure stores a message in m_fault and leaves the object and path lists empty.
 * DecodeLevelObjectName splits a name on commas and picks the kind by its prefix, which fills the
 * record's model, speed, height or checkpoint fields.
 */
#include "Level/PLevelFile.h"

#include "Core/PFile.h"
#include "Core/PTokenizer.h"
#include "Core/Utils.h"
#include "Level/LevelFileReads.h"

#include <algorithm>
#include <cmath>

namespace {

// The smallest object record: a string length and ten floats.
constexpr std::uint32_t MIN_OBJECT_BYTES = 4 + 40;
// The smallest path record: a string length, the closed flag and a count.
constexpr std::uint32_t MIN_PATH_BYTES = 12;
// The first light's bytes match the 4 colour bytes read below plus 12 four-byte floats. Each
// further light takes a fixed 28 bytes, all skipped.
constexpr std::uint32_t FIRST_LIGHT_BYTES = 52;
constexpr std::uint32_t FURTHER_LIGHT_BYTES = 28;

std::string WithoutTrailingDigits(const std::string& text)
{
    std::size_t end = text.size();
    // For example, "checkpoint3" becomes "checkpoint", and an all-digit text becomes empty.
    while (end > 0 && text[end - 1] >= '0' && text[end - 1] <= '9')
        --end;
    return text.substr(0, end);
}

// The characters of text from position on; empty when it is shorter.
std::string From(const std::string& text, std::size_t position)
{
    return position < text.size() ? text.substr(position) : std::string();
}

std::vector<std::string> Fields(const std::string& name, bool quotes)
{
    std::vector<std::string> fields;
    CPTokenizer tokenizer(name, ",", quotes);
    std::string token;
    while (tokenizer.NextToken(token))
        fields.push_back(token);
    return fields;
}

const std::string& Field(const std::vector<std::string>& fields, std::size_t index)
{
    static const std::string empty;
    return index < fields.size() ? fields[index] : empty;
}

// An optional speed factor: scaled by 0.8 when given, 1.8 when not.
float SpeedFactor(const std::vector<std::string>& fields, std::size_t index, float scale)
{
    return index < fields.size() ? TextToFloat(fields[index]) * scale : 1.8f;
}

bool StartsWith(const std::string& text, const char* prefix)
{
    // rfind from position 0 only matches at the start, so this is a prefix test.
    return text.rfind(prefix, 0) == 0;
}

LevelModelRole RoleOf(const std::string& modelFile)
{
    if (modelFile == "stolb_start_left.rdf") return LevelModelRole::StartLeft;
    if (modelFile == "stolb_start_right.rdf") return LevelModelRole::StartRight;
    if (StartsWith(modelFile, "road")) return LevelModelRole::Road;
    if (modelFile == "checkpoint.rdf" || modelFile == "checkpoint_a.rdf") return LevelModelRole::Checkpoint;
    if (modelFile == "box.rdf") return LevelModelRole::Box;
    return LevelModelRole::Plain;
}

} // namespace

MissionCheckpointName DecodeMissionCheckpointName(const std::string& name)
{
    const std::vector<std::string> fields = Fields(name, true);
    const std::string& kind = Field(fields, 0);
    MissionCheckpointName result;
    // Digits start after the three-character prefix. For "chk12_gate", the digits are "12" and i
    // stops at 5 on '_', so the model is "gate". With no digits, the number comes from an empty
    // digit text.
    std::size_t i = 3;
    while (i < kind.size() && kind[i] >= '0' && kind[i] <= '9')
        result.digits += kind[i++];
    // One character ends the digits; the rest names the model.
    result.model = From(kind, i + 1);
    result.number = TextToInt(result.digits);
    result.timer = TextToFloat(Field(fields, 1));
    // The radius is set only when a third field is given; otherwise it keeps its default.
    if (fields.size() > 2) result.radius = TextToFloat(fields[2]);
    return result;
}

void DecodeLevelObjectName(LevelObjectRecord& r)
{
    // The kind text comes from the whole name, commas included, so later prefix tests see only its
    // start.
    r.kindText = WithoutTrailingDigits(r.name);
    const std::vector<std::string> fields = Fields(r.name, false);
    const std::string& first = Field(fields, 0);

    if (r.kindText == "player") {
        r.kind = LevelObjectKind::Player;
        return;
    }
    if (StartsWith(r.kindText, "enemy")) {
        r.kind = LevelObjectKind::Enemy;
        // Position 6 skips the five-letter prefix and one separator. For "enemy_car", the model is
        // "car".
        r.model = From(first, 6);
        // The chase car never goes past the fourth lane of its group.
        const std::int64_t lanes = TextToInt(Field(fields, 1));
        // The lane field is read as one-based and capped. Three lanes give a target of 2, and
        // seven give 3.
        r.enemyTarget = std::int32_t(std::min<std::int64_t>(lanes - 1, 3));
        // Unlike flyers and fighters, an enemy's given speed factor is not scaled.
        r.speedFactor = fields.size() > 2 ? TextToFloat(fields[2]) : 1.8f;
        return;
    }
    const bool flyer = StartsWith(r.kindText, "flyer");
    if (flyer || StartsWith(r.kindText, "longe")) {
        r.kind = flyer ? LevelObjectKind::Flyer : LevelObjectKind::Longe;
        r.model = From(first, 6);
        r.height = TextToFloat(Field(fields, 1));
        r.speedFactor = SpeedFactor(fields, 2, 0.8f);
        return;
    }
    if (StartsWith(r.kindText, "fight")) {
        r.kind = LevelObjectKind::Fight;
        r.model = From(first, 6);
        r.height = TextToFloat(Field(fields, 1));
        r.fighterValue = TextToFloat(Field(fields, 2));
        r.speedFactor = SpeedFactor(fields, 3, 0.8f);
        return;
    }
    if (StartsWith(r.kindText, "che")) {
        r.courseCheckpoint = true;
        // A name starting with "che" is re-read from its first field only, then falls through to
        // the tests below. For example, "checkpoint3" becomes the model "checkpoint.rdf" with the
        // Checkpoint role and the course flag set.
        r.kindText = WithoutTrailingDigits(first);
    }
    if (StartsWith(r.kindText, "chk")) {
        r.kind = LevelObjectKind::MissionCheckpoint;
        r.checkpoint = DecodeMissionCheckpointName(r.name);
        return;
    }
    if (StartsWith(r.kindText, "src")) {
        r.kind = LevelObjectKind::Source;
        // Position 4 skips "src" and one separator character.
        r.sourceKey = From(r.kindText, 4);
        return;
    }
    r.kind = LevelObjectKind::Model;
    // An empty kind text leaves modelFile unset, and RoleOf then gives Plain.
    if (!r.kindText.empty()) r.modelFile = r.kindText + ".rdf";
    r.role = RoleOf(r.modelFile);
}

std::string CPLevelFile::PathOf(const std::string& levelName)
{
    // For the level "city" the path is Data\Levels\city.lvl.
    return "Data\\Levels\\" + levelName + ".lvl";
}

bool CPLevelFile::Load(const std::string& levelName)
{
    // Clearing first means a failed load leaves no objects or paths from an earlier level.
    Clear();
    CPFile file(PathOf(levelName), false);
    if (FAILED(file.Load())) {
        file.TraceNotLoaded("nothing: the level is not played");
        m_fault = "level file " + PathOf(levelName) + " not found";
        return false;
    }
    return Read(file);
}

void CPLevelFile::Clear()
{
    objects.clear();
    paths.clear();
    m_fault.clear();
}

bool CPLevelFile::Read(CPFile& file)
{
    using namespace levelfile;
    Clear();

    std::int32_t objectCount = 0, pathCount = 0;
    bool ok = ReadFloats(file, header, 4, false, "header", m_fault) &&
              ReadInt(file, lightCount, "light count", m_fault);
    // With zero or negative counts no light data is read at all.
    if (ok && lightCount >= 1) {
        // The size is computed in 64 bits, so a huge count cannot wrap. For example, three lights
        // need 52 + 2 × 28 = 108 bytes, and 56 of them are skipped.
        const std::uint64_t bytes = FIRST_LIGHT_BYTES + std::uint64_t(lightCount - 1) * FURTHER_LIGHT_BYTES;
        if (bytes > file.GetRemaining()) {
            m_fault = Fault("lights", file.GetCursor(),
                            std::to_string(lightCount) + " records of " + std::to_string(bytes) +
                                " bytes beyond the " + std::to_string(file.GetRemaining()) + " bytes left");
            ok = false;
        } else {
            file.Read(lightColour, 4);
            ok = ReadFloats(file, lightColumns, 12, false, "light 0", m_fault) &&
                 Skip(file, std::uint32_t(bytes - FIRST_LIGHT_BYTES), "lights", m_fault);
        }
    }
    ok = ok && ReadCount(file, objectCount, MIN_OBJECT_BYTES, "object count", m_fault);
    // The reserve happens only after ReadCount has accepted the count.
    if (ok) objects.reserve(std::size_t(objectCount));
    for (std::int32_t i = 0; ok && i < objectCount; ++i)
        ok = ReadObject(file, i);
    ok = ok && ReadCount(file, pathCount, MIN_PATH_BYTES, "path count", m_fault);
    if (ok) paths.reserve(std::size_t(pathCount));
    for (std::int32_t i = 0; ok && i < pathCount; ++i) {
        LevelPathRecord record;
        record.offset = file.GetCursor();
        SmartPtr<CPSpline> spline = new CPSpline();
        std::string fault;
        if (!spline->ReadPath(file, fault)) {
            m_fault = "path " + std::to_string(i) + ": " + fault;
            ok = false;
            break;
        }
        record.name = spline->GetName();
        // An unusable spline still leaves a record with its name and offset, so path records stay
        // in file order.
        if (spline->IsUsable()) record.spline = spline;
        paths.push_back(std::move(record));
    }
    if (!ok) {
        // Clear empties m_fault, so the message is saved and restored around it.
        const std::string fault = m_fault;
        Clear();
        m_fault = fault;
    }
    return ok;
}

bool CPLevelFile::ReadObject(CPFile& file, std::int32_t index)
{
    using namespace levelfile;
    const std::string what = "object " + std::to_string(index);
    LevelObjectRecord r;
    r.offset = file.GetCursor();
    float v[10];
    if (!ReadString(file, r.name, what, m_fault) || !ReadFloats(file, v, 10, true, what, m_fault))
        return false;
    // The ten floats are the position (3), the rotation quaternion (4) and the scale (3), in that
    // order.
    r.position = D3DXVECTOR3(v[0], v[1], v[2]);
    r.rotation = D3DXQUATERNION(v[3], v[4], v[5], v[6]);
    r.scale = D3DXVECTOR3(v[7], v[8], v[9]);
    DecodeLevelObjectName(r);
    // These are the fields decoded from name text. Any non-finite value rejects the record, and
    // with it the whole file read.
    for (float value : {r.height, r.fighterValue, r.speedFactor, r.checkpoint.timer, r.checkpoint.radius}) {
        if (!std::isfinite(value)) {
            m_fault = Fault(what, r.offset, "name \"" + r.name + "\" holds a number that is not finite");
            return false;
        }
    }
    objects.push_back(std::move(r));
    return true;
}
