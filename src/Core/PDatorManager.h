// The configuration registry and the configuration variables.
//
// Every setting is a plain process-wide variable that the code using it reads
// directly; its initial value is its default. The registry binds each one to
// its key in "config.cfg" through a dator, reads the file into the variables
// and writes them back.
#pragma once

#include "Core/PDator.h"
#include "Core/SmartPtr.h"
#include "Platform/System/Types.h"

#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>

// Each variable is named after its key in the file; the comment gives the
// key where the spelling differs, and the meaning where the key hides it.
extern std::int32_t g_nScreenWidth;  // screenWidth
extern std::int32_t g_nScreenHeight; // screenHeight
extern std::int32_t g_nScreenBPP;    // screenBPP
extern std::int32_t g_nFullScreen;   // fullScreen
extern std::int32_t g_nWeightDiv;    // weight_div
extern std::int32_t g_nStatic;
extern std::int32_t g_nRolling;
extern std::int32_t g_nTexLod;
extern std::int32_t g_nQuadLevels;
extern std::int32_t g_nBBoxes; // read by nothing, kept for the file
extern std::int32_t g_nChannels;
extern std::int32_t g_nFrequency;
extern std::int32_t g_nBitrate;
extern float g_fSoundVolume;
extern float g_fMusicVolume;
extern float g_fMouse;
extern float g_fPlane;            // the brightness
extern std::int32_t g_nCamSpeed;  // cam_speed: the difficulty
extern std::int32_t g_nDistance;  // view distance
extern std::int32_t g_nStartMenu; // read by nothing, kept for the file
extern float g_fFriction;
extern float g_fRestitution;
extern std::int32_t g_nFsaa;
extern std::int32_t g_nQuality;
extern std::int32_t g_nShadows;
extern std::int32_t g_nDxt5;
extern std::int32_t g_nBloom;
extern std::int32_t g_nLensFlare;
extern std::int32_t g_nDust;
extern std::int32_t g_nWheel; // read by nothing, kept for the file
extern std::int32_t g_nPSystems;
extern std::int32_t g_nWeather;
extern std::int32_t g_nBlur;
extern std::int32_t g_nContrast;
extern std::int32_t g_nAniso;
extern std::int32_t g_nObsolete;
extern std::int32_t g_nMulti;
extern std::int32_t g_nCritical;
extern std::int32_t g_nInvert;

// The screen size to size windows and buffers with and to divide by. The file
// may hold any number; a width or height of 0 or less gives 640 x 480. The
// variables themselves keep what was read until HoldScreenSize.
struct SPScreenSize {
    std::int32_t width;
    std::int32_t height;
};
SPScreenSize GetEffectiveScreenSize();

// Holds the configured screen size to what the game can show. A width or
// height below the smallest screen or past the largest side any display has
// (Core/Limits.h) can never be shown: the variables take the smallest screen,
// 640 x 480, and the file is written back with it. A size larger than this
// display (both above 0: known) plays at 640 x 480 too, but the file keeps
// the player's own size for a display that shows it. Both are told through
// KIRVALEST_TRACE=data as the file wrote them. False when the size fell back.
bool HoldScreenSize(std::int32_t displayWidth, std::int32_t displayHeight);

class CPKeptText;

class CPDatorManager {
public:
    // Registers every configuration variable with its dator.
    CPDatorManager();
    virtual ~CPDatorManager();

    static CPDatorManager* GetInstance() { return s_instance; }

    // A key registered again replaces the earlier dator.
    void Register(const std::string& key, const SmartPtr<CPDator>& dator);

    // Reads the file line by line into the variables: a line ends at CR LF,
    // LF or CR, a leading UTF-8 byte-order mark is skipped, and "//" starts
    // a comment line (there are no block comments). A missing file leaves
    // every variable as it is; unknown keys and lines that make no sense are
    // skipped, and a value that holds no number the setting takes ("nan",
    // "inf", words) is told through KIRVALEST_TRACE=data. A setting with a
    // range (the volumes, the pointer's speed: Core/Limits.h) is held to it,
    // told the same way. A file that is there but cannot be read (no
    // permission, a link to itself, a folder in its place) is told on
    // standard error and refused: Save never writes over it in this run.
    // While the settings of this run could not be written to the file (the
    // last Save of it failed), they play on: Load does not read it over them.
    void Load(const std::string& path);
    // One line of the file: an optional "+" or "-" marker, then key = value,
    // or the key alone ("1" after a "+" marker, else "0").
    void ParseLine(const std::string& line);
    void ApplyValue(const std::string& key, const std::string& value, int sign);

    // Writes the settings back into the file as it stands: every line the
    // game does not own (blank lines, comments, unknown keys, lines too long
    // to read) stays where it is with its own line end, the line that sets a
    // key (the last the reader takes for it) is rewritten as "key = value"
    // only when its value differs from the one to be written, and the keys
    // the file lacks follow its lines in a fixed order, ended as the file
    // ends its lines. A file of "key = value" lines is the player's even
    // when the game knows none of its keys, and so is one of notes only
    // (blank lines, "//" lines, "/*" ... "*/" blocks), the settings added
    // after them; one of which nothing reads as a setting and which holds
    // more than notes (control bytes among them) is set aside first
    // (Platform's set-aside names) and told on standard error.
    // The writer's result: E_FAIL when the file could not be written, is one
    // that Load refused, cannot be read now, or cannot be set aside.
    HRESULT Save(const std::string& path);
    // Whether Load found the file there but could not read it.
    bool Refused(const std::string& path) const;

    // Drops the process-wide holders of the dators; the registry keeps them.
    void ReleaseAll();

    // The dator of a key, or null.
    SmartPtr<CPDator> Find(const std::string& key) const;

private:
    void RegisterKeys();
    // The text Save writes for a key.
    std::string SavedValue(const std::string& key) const;
    // What the key's setting would read a value as (its text as Save would
    // write it); empty when the setting does not take it. No setting
    // changes.
    std::string ReadAs(const std::string& key, const std::string& value) const;
    // Save's steps: the line that sets each key the game knows; a file that
    // is not the player's set aside (false when it stays in the way); the
    // values rewritten and the missing keys added; a failure noted.
    std::unordered_map<std::string, std::size_t> SettingLines(const CPKeptText& file) const;
    bool ClearTheWay(const std::string& path, CPKeptText& file) const;
    void RewriteSettings(CPKeptText& file, const std::unordered_map<std::string, std::size_t>& owners) const;
    HRESULT Unwritten(const std::string& path);

    static CPDatorManager* s_instance;

    std::unordered_map<std::string, SmartPtr<CPDator>> m_variables;
    std::unordered_set<std::string> m_unreadable; // the files Load refused, by FileKey
    std::unordered_set<std::string> m_unwritten;  // the files the last Save could not write, by FileKey
};
