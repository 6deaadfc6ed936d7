#include "Core/PDatorManager.h"

#include "Core/Limits.h"
#include "Core/PFileWriter.h"
#include "Core/PKeptText.h"
#include "Core/Utils.h"
#include "Platform/System/FileSystem.h"
#include "Platform/System/KeptFile.h"
#include "Platform/System/Trace.h"

#include <array>
#include <cctype>
#include <cstdio>
#include <optional>
#include <vector>

std::int32_t g_nScreenWidth = 640;
std::int32_t g_nScreenHeight = 480;
std::int32_t g_nScreenBPP = 16;
std::int32_t g_nFullScreen = 0;
std::int32_t g_nWeightDiv = 0;
std::int32_t g_nStatic = 0;
std::int32_t g_nRolling = 0;
std::int32_t g_nTexLod = -1;
std::int32_t g_nQuadLevels = 0;
std::int32_t g_nBBoxes = 0;
std::int32_t g_nChannels = 2;
std::int32_t g_nFrequency = 22050;
std::int32_t g_nBitrate = 8;
float g_fSoundVolume = 0.5f;
float g_fMusicVolume = 0.5f;
float g_fMouse = 0.0f;
float g_fPlane = 0.5f;
std::int32_t g_nCamSpeed = 0;
std::int32_t g_nDistance = 200;
std::int32_t g_nStartMenu = 1;
float g_fFriction = 0.2f;
float g_fRestitution = 0.0f;
std::int32_t g_nFsaa = 0;
std::int32_t g_nQuality = 0;
std::int32_t g_nShadows = 1;
std::int32_t g_nDxt5 = 0;
std::int32_t g_nBloom = 1;
std::int32_t g_nLensFlare = 1;
std::int32_t g_nDust = 1;
std::int32_t g_nWheel = 1;
std::int32_t g_nPSystems = 25;
std::int32_t g_nWeather = 1;
std::int32_t g_nBlur = 1;
std::int32_t g_nContrast = 1;
std::int32_t g_nAniso = 0;
std::int32_t g_nObsolete = 0;
std::int32_t g_nMulti = 0;
std::int32_t g_nCritical = 0;
std::int32_t g_nInvert = 0;

namespace {

struct KeyRow {
    const char* key;
    std::int32_t* intVariable;
    float* floatVariable;
};

// Registration order.
const KeyRow kKeys[] = {
    {"screenWidth", &g_nScreenWidth, nullptr},
    {"screenHeight", &g_nScreenHeight, nullptr},
    {"screenBPP", &g_nScreenBPP, nullptr},
    {"fullScreen", &g_nFullScreen, nullptr},
    {"weight_div", &g_nWeightDiv, nullptr},
    {"static", &g_nStatic, nullptr},
    {"rolling", &g_nRolling, nullptr},
    {"texlod", &g_nTexLod, nullptr},
    {"quadlevels", &g_nQuadLevels, nullptr},
    {"bboxes", &g_nBBoxes, nullptr},
    {"channels", &g_nChannels, nullptr},
    {"frequency", &g_nFrequency, nullptr},
    {"bitrate", &g_nBitrate, nullptr},
    {"soundVolume", nullptr, &g_fSoundVolume},
    {"musicVolume", nullptr, &g_fMusicVolume},
    {"mouse", nullptr, &g_fMouse},
    {"plane", nullptr, &g_fPlane},
    {"cam_speed", &g_nCamSpeed, nullptr},
    {"distance", &g_nDistance, nullptr},
    {"startmenu", &g_nStartMenu, nullptr},
    {"friction", nullptr, &g_fFriction},
    {"restitution", nullptr, &g_fRestitution},
    {"fsaa", &g_nFsaa, nullptr},
    {"quality", &g_nQuality, nullptr},
    {"shadows", &g_nShadows, nullptr},
    {"dxt5", &g_nDxt5, nullptr},
    {"bloom", &g_nBloom, nullptr},
    {"lensflare", &g_nLensFlare, nullptr},
    {"dust", &g_nDust, nullptr},
    {"wheel", &g_nWheel, nullptr},
    {"psystems", &g_nPSystems, nullptr},
    {"weather", &g_nWeather, nullptr},
    {"blur", &g_nBlur, nullptr},
    {"contrast", &g_nContrast, nullptr},
    {"aniso", &g_nAniso, nullptr},
    {"obsolete", &g_nObsolete, nullptr},
    {"multi", &g_nMulti, nullptr},
    {"critical", &g_nCritical, nullptr},
    {"invert", &g_nInvert, nullptr},
};
constexpr std::size_t kKeyCount = sizeof kKeys / sizeof kKeys[0];

// The order of the lines in a written file; existing files were written in
// it, so it stays.
const char* const kSaveOrder[] = {
    "fullScreen", "friction",  "quality",      "restitution", "blur",        "shadows",    "bloom",
    "weight_div", "cam_speed", "rolling",      "psystems",    "multi",       "screenBPP",  "musicVolume",
    "weather",    "startmenu", "invert",       "texlod",      "critical",    "dust",       "aniso",
    "mouse",      "plane",     "dxt5",         "contrast",    "bitrate",     "quadlevels", "channels",
    "distance",   "static",    "bboxes",       "soundVolume", "screenWidth", "frequency",  "lensflare",
    "fsaa",       "wheel",     "screenHeight", "obsolete",
};
static_assert(sizeof kSaveOrder / sizeof kSaveOrder[0] == kKeyCount);

// One holder per variable besides the registry's map. Never destroyed: a
// release at exit would reach the object lists after they are gone.
std::array<SmartPtr<CPDator>, kKeyCount>& Holders()
{
    static auto* holders = new std::array<SmartPtr<CPDator>, kKeyCount>;
    return *holders;
}

// Longer lines are skipped whole; a cut line could set a wrong value.
constexpr std::size_t kMaxLineLength = 1023;

// The settings with a range of their own (Core/Limits.h).
struct RangeRow {
    const char* key;
    float* variable;
    float low, high;
};
const RangeRow kRanges[] = {
    {"soundVolume", &g_fSoundVolume, MIN_VOLUME, MAX_VOLUME},
    {"musicVolume", &g_fMusicVolume, MIN_VOLUME, MAX_VOLUME},
    {"mouse", &g_fMouse, MIN_MOUSE_SPEED, MAX_MOUSE_SPEED},
};

// What the file last wrote for the screen size, with the number the dator
// read from it: a refused size is told as it was written ("1e308", not "1").
struct WrittenSize {
    std::string text;
    std::int32_t read = 0;
};
WrittenSize s_writtenWidth, s_writtenHeight;

// The player's own screen size while the game plays at the fallback because
// this display is smaller: the file keeps it for a larger display.
std::optional<SPScreenSize> s_playerScreenSize;

std::string SizeText(const WrittenSize& written, std::int32_t value)
{
    return !written.text.empty() && written.read == value ? written.text : std::to_string(value);
}

// A file name as the registry compares it: the same file in any case and
// with either slash.
std::string FileKey(const std::string& path)
{
    std::string key = path;
    for (char& c : key)
        c = c == '\\' ? '/' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return key;
}

// A value the file set past its setting's range is held to the nearer end,
// told once per key.
void HoldToRange(const RangeRow& row)
{
    const float value = *row.variable;
    if (value >= row.low && value <= row.high) return;
    *row.variable = value > row.high ? row.high : row.low;
    if (!plat::Tracing(plat::kTraceData)) return;
    char text[128];
    std::snprintf(text, sizeof text, "%g held to %g, the end of the setting's range", double(value),
                  double(*row.variable));
    plat::TraceLineOnce(plat::kTraceData, std::string("setting ") + row.key, row.key, text);
}

// The key and value of a line as the reader takes them (ParseLine).
void SplitSetting(const std::string& line, std::string& key, std::string& value)
{
    std::string rest = line;
    int sign = 0;
    if (!rest.empty() && (rest[0] == '+' || rest[0] == '-')) {
        sign = rest[0] == '+' ? 1 : -1;
        rest.erase(0, 1);
    }
    const std::size_t equals = rest.find('=');
    if (equals != std::string::npos) {
        key = rest.substr(0, equals);
        value = rest.substr(equals + 1);
    } else {
        key = rest;
        value = sign == 1 ? "1" : "0";
    }
    TrimString(key);
    TrimString(value);
}

// Whether a file is notes of the player's: blank lines, "//" comment lines
// and "/*" ... "*/" blocks (from the line that opens one to the line that
// closes it; one never closed runs to the end), with no control byte. What
// follows a close on its line is blank, a "//" comment or another block.
// The reader has no block comments (a setting inside one is read); notes
// only tell whose file it is.
bool OnlyNotes(const std::vector<SPKeptLine>& lines)
{
    bool inBlock = false;
    for (const SPKeptLine& line : lines) {
        for (const char c : line.text)
            if (static_cast<unsigned char>(c) < 0x20 && c != '\t') return false;
        std::string text = line.text;
        for (;;) {
            if (inBlock) {
                const std::size_t close = text.find("*/");
                if (close == std::string::npos) break;
                text.erase(0, close + 2);
                inBlock = false;
            }
            TrimString(text);
            if (text.empty() || text.rfind("//", 0) == 0) break;
            if (text.rfind("/*", 0) != 0) return false;
            text.erase(0, 2);
            inBlock = true;
        }
    }
    return true;
}

// Whether a line reads as a "key = value" setting, the game's or not: a key
// before an "=", and no control byte anywhere.
bool ReadsAsSetting(const std::string& line)
{
    for (const char c : line)
        if (static_cast<unsigned char>(c) < 0x20 && c != '\t') return false;
    std::string key, value;
    SplitSetting(line, key, value);
    return !key.empty() && line.find('=') != std::string::npos;
}

} // namespace

SPScreenSize GetEffectiveScreenSize()
{
    if (g_nScreenWidth <= 0 || g_nScreenHeight <= 0) return {MIN_SCREEN_WIDTH, MIN_SCREEN_HEIGHT};
    return {g_nScreenWidth, g_nScreenHeight};
}

bool HoldScreenSize(std::int32_t displayWidth, std::int32_t displayHeight)
{
    s_playerScreenSize.reset();
    const std::int32_t width = g_nScreenWidth, height = g_nScreenHeight;
    const bool small = width < MIN_SCREEN_WIDTH || height < MIN_SCREEN_HEIGHT;
    const bool huge = width > MAX_SCREEN_SIDE || height > MAX_SCREEN_SIDE;
    const bool large =
        displayWidth > 0 && displayHeight > 0 && (width > displayWidth || height > displayHeight);
    if (!small && !huge && !large) return true;
    g_nScreenWidth = MIN_SCREEN_WIDTH;
    g_nScreenHeight = MIN_SCREEN_HEIGHT;
    // A size some display shows stays the player's: only the game plays at
    // the fallback.
    if (!small && !huge) s_playerScreenSize = SPScreenSize{width, height};
    if (plat::Tracing(plat::kTraceData)) {
        const std::string written =
            SizeText(s_writtenWidth, width) + " x " + SizeText(s_writtenHeight, height);
        char text[256];
        if (small || huge)
            std::snprintf(text, sizeof text,
                          "%s is no screen size (%d x %d up to %d on a side); the game plays at %d x %d, and "
                          "the file gets it in its place",
                          written.c_str(), MIN_SCREEN_WIDTH, MIN_SCREEN_HEIGHT, MAX_SCREEN_SIDE,
                          MIN_SCREEN_WIDTH, MIN_SCREEN_HEIGHT);
        else
            std::snprintf(text, sizeof text,
                          "%s is larger than the display's %d x %d; the game plays at %d x %d, and the file "
                          "keeps %s",
                          written.c_str(), displayWidth, displayHeight, MIN_SCREEN_WIDTH, MIN_SCREEN_HEIGHT,
                          written.c_str());
        plat::TraceLine(plat::kTraceData, "screenWidth, screenHeight", text);
    }
    return false;
}

CPDatorManager* CPDatorManager::s_instance = nullptr;

CPDatorManager::CPDatorManager()
{
    s_instance = this;
    RegisterKeys();
}

CPDatorManager::~CPDatorManager()
{
    ReleaseAll();
    m_variables.clear();
    if (s_instance == this) s_instance = nullptr;
}

void CPDatorManager::RegisterKeys()
{
    auto& holders = Holders();
    for (std::size_t i = 0; i < kKeyCount; ++i) {
        const KeyRow& row = kKeys[i];
        if (row.intVariable)
            holders[i] = new CPIntDator(row.intVariable);
        else
            holders[i] = new CPFloatDator(row.floatVariable);
        Register(row.key, holders[i]);
    }
}

void CPDatorManager::Register(const std::string& key, const SmartPtr<CPDator>& dator)
{
    m_variables[key] = dator;
}

void CPDatorManager::Load(const std::string& path)
{
    // The settings this run chose and could not keep play on.
    if (m_unwritten.count(FileKey(path))) return;
    s_playerScreenSize.reset();
    // The loose file only, found in any case like every other file.
    std::string bytes, why;
    switch (plat::ReadKeptFile(path, bytes, why)) {
    case plat::KeptRead::Missing:
        return;
    case plat::KeptRead::Unreadable:
        // Decided once: a file the player has that the game cannot read is
        // not replaced by the game's values in this run.
        if (m_unreadable.insert(FileKey(path)).second)
            std::fprintf(
                stderr,
                "kirvalest: %s could not be read (%s): it is left as it is, and the settings of this "
                "run are not written to it\n",
                path.c_str(), why.c_str());
        return;
    case plat::KeptRead::Read:
        break;
    }
    const CPKeptText file(bytes);
    for (const SPKeptLine& line : file.Lines())
        if (line.text.size() <= kMaxLineLength) ParseLine(line.text);
}

bool CPDatorManager::Refused(const std::string& path) const
{
    return m_unreadable.count(FileKey(path)) != 0;
}

void CPDatorManager::ParseLine(const std::string& line)
{
    if (line.empty()) return;
    std::string key, value;
    SplitSetting(line, key, value);
    ApplyValue(key, value, line[0] == '+' ? 1 : line[0] == '-' ? -1 : 0);
}

void CPDatorManager::ApplyValue(const std::string& key, const std::string& value, int sign)
{
    (void)sign; // only list dators would use it, and there are none
    auto it = m_variables.find(key);
    if (it == m_variables.end() || !it->second) return;
    if (it->second->IsList()) return;
    if (!it->second->Set(value) && plat::Tracing(plat::kTraceData))
        plat::TraceLineOnce(plat::kTraceData, "setting " + key + " refused", key,
                            "\"" + value + "\" is no number the setting takes; it stays " +
                                it->second->ToString());
    if (key == "screenWidth") s_writtenWidth = {value, g_nScreenWidth};
    if (key == "screenHeight") s_writtenHeight = {value, g_nScreenHeight};
    for (const RangeRow& row : kRanges)
        if (key == row.key) HoldToRange(row);
}

std::string CPDatorManager::SavedValue(const std::string& key) const
{
    // The player's own size, while the game plays at the fallback.
    const bool playerSize =
        s_playerScreenSize && g_nScreenWidth == MIN_SCREEN_WIDTH && g_nScreenHeight == MIN_SCREEN_HEIGHT;
    if (playerSize && key == "screenWidth") return std::to_string(s_playerScreenSize->width);
    if (playerSize && key == "screenHeight") return std::to_string(s_playerScreenSize->height);
    const SmartPtr<CPDator> dator = Find(key);
    return dator ? dator->ToString() : std::string();
}

std::string CPDatorManager::ReadAs(const std::string& key, const std::string& value) const
{
    const SmartPtr<CPDator> dator = Find(key);
    return dator ? dator->ReadAs(value) : std::string();
}

std::unordered_map<std::string, std::size_t> CPDatorManager::SettingLines(const CPKeptText& file) const
{
    // The line that sets a key is the last one the reader takes for it.
    std::unordered_map<std::string, std::size_t> owners;
    const std::vector<SPKeptLine>& lines = file.Lines();
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string& text = lines[i].text;
        if (text.empty() || text.size() > kMaxLineLength) continue;
        std::string key, value;
        SplitSetting(text, key, value);
        auto it = m_variables.find(key);
        if (it != m_variables.end() && it->second && !it->second->IsList()) owners[key] = i;
    }
    return owners;
}

bool CPDatorManager::ClearTheWay(const std::string& path, CPKeptText& file) const
{
    // A file of "key = value" lines is the player's, whether or not the game
    // knows a key of it; so is one of notes only.
    for (const SPKeptLine& line : file.Lines())
        if (line.text.size() <= kMaxLineLength && ReadsAsSetting(line.text)) return true;
    if (OnlyNotes(file.Lines())) return true;
    // Anything else is not the game's to write over: it goes aside, told,
    // and the settings take its place.
    const std::string native = plat::KeptFilePath(path);
    const std::optional<std::string> aside = plat::SetAsideFile(native);
    if (!aside) {
        std::fprintf(stderr,
                     "kirvalest: %s holds no setting the game reads, and cannot be set aside: it is "
                     "not written over\n",
                     native.c_str());
        return false;
    }
    std::fprintf(stderr,
                 "kirvalest: %s holds no setting the game reads: set aside as %s, and the "
                 "settings written in its place\n",
                 native.c_str(), aside->c_str());
    file.Clear();
    return true;
}

void CPDatorManager::RewriteSettings(CPKeptText& file,
                                     const std::unordered_map<std::string, std::size_t>& owners) const
{
    for (const auto& [key, index] : owners) {
        std::string readKey, value;
        SplitSetting(file.Lines()[index].text, readKey, value);
        const std::string saved = SavedValue(key);
        // A line whose value reads as the one to be written stays as the
        // player wrote it.
        if (!saved.empty() && ReadAs(key, value) != saved) file.Replace(index, key + " = " + saved);
    }
    // The settings the file lacks come after its lines.
    for (const char* key : kSaveOrder) {
        auto it = m_variables.find(key);
        if (it == m_variables.end() || !it->second || owners.count(key)) continue;
        file.Append(std::string(key) + " = " + SavedValue(key));
    }
}

HRESULT CPDatorManager::Unwritten(const std::string& path)
{
    m_unwritten.insert(FileKey(path));
    return E_FAIL;
}

HRESULT CPDatorManager::Save(const std::string& path)
{
    if (Refused(path)) return Unwritten(path);
    // The file as it stands now: every line the game does not own stays
    // where it is, and only the values of the settings are rewritten.
    std::string bytes, why;
    if (plat::ReadKeptFile(path, bytes, why) == plat::KeptRead::Unreadable) return Unwritten(path);
    CPKeptText file(bytes);
    const std::unordered_map<std::string, std::size_t> owners = SettingLines(file);
    if (owners.empty() && !ClearTheWay(path, file)) return Unwritten(path);
    RewriteSettings(file, owners);
    const std::string text = file.Bytes();
    CPFileWriter writer(path, false);
    writer.Write(text.data(), static_cast<int>(text.size()));
    if (FAILED(writer.Save())) return Unwritten(path);
    m_unwritten.erase(FileKey(path));
    return S_OK;
}

void CPDatorManager::ReleaseAll()
{
    for (auto& holder : Holders())
        holder = nullptr;
}

SmartPtr<CPDator> CPDatorManager::Find(const std::string& key) const
{
    auto it = m_variables.find(key);
    return it == m_variables.end() ? SmartPtr<CPDator>() : it->second;
}
