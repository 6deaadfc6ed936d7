#include "Core/PDatorManager.h"
#include "Core/PTaskManager.h"
#include "Platform/System/Trace.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <locale>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

struct Variable {
    const char* key;
    std::int32_t* i;
    float* f;
    const char* defaultText;
};

// Every key in registration order, with its variable and default.
const Variable kVariables[] = {
    {"screenWidth", &g_nScreenWidth, nullptr, "640"},
    {"screenHeight", &g_nScreenHeight, nullptr, "480"},
    {"screenBPP", &g_nScreenBPP, nullptr, "16"},
    {"fullScreen", &g_nFullScreen, nullptr, "0"},
    {"weight_div", &g_nWeightDiv, nullptr, "0"},
    {"static", &g_nStatic, nullptr, "0"},
    {"rolling", &g_nRolling, nullptr, "0"},
    {"texlod", &g_nTexLod, nullptr, "-1"},
    {"quadlevels", &g_nQuadLevels, nullptr, "0"},
    {"bboxes", &g_nBBoxes, nullptr, "0"},
    {"channels", &g_nChannels, nullptr, "2"},
    {"frequency", &g_nFrequency, nullptr, "22050"},
    {"bitrate", &g_nBitrate, nullptr, "8"},
    {"soundVolume", nullptr, &g_fSoundVolume, "0.5"},
    {"musicVolume", nullptr, &g_fMusicVolume, "0.5"},
    {"mouse", nullptr, &g_fMouse, "0"},
    {"plane", nullptr, &g_fPlane, "0.5"},
    {"cam_speed", &g_nCamSpeed, nullptr, "0"},
    {"distance", &g_nDistance, nullptr, "200"},
    {"startmenu", &g_nStartMenu, nullptr, "1"},
    {"friction", nullptr, &g_fFriction, "0.2"},
    {"restitution", nullptr, &g_fRestitution, "0"},
    {"fsaa", &g_nFsaa, nullptr, "0"},
    {"quality", &g_nQuality, nullptr, "0"},
    {"shadows", &g_nShadows, nullptr, "1"},
    {"dxt5", &g_nDxt5, nullptr, "0"},
    {"bloom", &g_nBloom, nullptr, "1"},
    {"lensflare", &g_nLensFlare, nullptr, "1"},
    {"dust", &g_nDust, nullptr, "1"},
    {"wheel", &g_nWheel, nullptr, "1"},
    {"psystems", &g_nPSystems, nullptr, "25"},
    {"weather", &g_nWeather, nullptr, "1"},
    {"blur", &g_nBlur, nullptr, "1"},
    {"contrast", &g_nContrast, nullptr, "1"},
    {"aniso", &g_nAniso, nullptr, "0"},
    {"obsolete", &g_nObsolete, nullptr, "0"},
    {"multi", &g_nMulti, nullptr, "0"},
    {"critical", &g_nCritical, nullptr, "0"},
    {"invert", &g_nInvert, nullptr, "0"},
};

// The file a fresh registry writes.
const char kDefaultFile[] =
    "fullScreen = 0\r\nfriction = 0.2\r\nquality = 0\r\nrestitution = 0\r\n"
    "blur = 1\r\nshadows = 1\r\nbloom = 1\r\nweight_div = 0\r\ncam_speed = 0\r\n"
    "rolling = 0\r\npsystems = 25\r\nmulti = 0\r\nscreenBPP = 16\r\n"
    "musicVolume = 0.5\r\nweather = 1\r\nstartmenu = 1\r\ninvert = 0\r\n"
    "texlod = -1\r\ncritical = 0\r\ndust = 1\r\naniso = 0\r\nmouse = 0\r\n"
    "plane = 0.5\r\ndxt5 = 0\r\ncontrast = 1\r\nbitrate = 8\r\nquadlevels = 0\r\n"
    "channels = 2\r\ndistance = 200\r\nstatic = 0\r\nbboxes = 0\r\n"
    "soundVolume = 0.5\r\nscreenWidth = 640\r\nfrequency = 22050\r\n"
    "lensflare = 1\r\nfsaa = 0\r\nwheel = 1\r\nscreenHeight = 480\r\nobsolete = 0\r\n";

// A dator that records what it is given.
class RecordingDator : public CPDator {
public:
    std::uint32_t GetSize() override { return sizeof(*this); }
    const char* GetClassName() override { return "CPDator"; }
    bool Set(const std::string& text) override
    {
        set.push_back(text);
        return true;
    }
    void Add(const std::string&) override {}
    void Sub(const std::string&) override {}
    bool Equals(const std::string&) override { return false; }
    bool NotEquals(const std::string&) override { return true; }
    bool IsList() override { return false; }
    std::string ToString() override { return "recorded"; }

    std::vector<std::string> set;
};

// The variables as the program starts, taken before main.
std::vector<double> TakeValues()
{
    std::vector<double> values;
    for (const auto& v : kVariables)
        values.push_back(v.i ? *v.i : *v.f);
    return values;
}
const std::vector<double> kInitialValues = TakeValues();

// Every test starts from the initial values and leaves them behind.
class Config : public ::testing::Test {
protected:
    void SetUp() override { ResetDefaults(); }
    void TearDown() override
    {
        ResetDefaults();
        IPMMObject::DeletePending();
    }

    static void ResetDefaults()
    {
        for (std::size_t n = 0; n < kInitialValues.size(); ++n) {
            const auto& v = kVariables[n];
            if (v.i)
                *v.i = static_cast<std::int32_t>(kInitialValues[n]);
            else
                *v.f = static_cast<float>(kInitialValues[n]);
        }
    }

    static std::string SaveToText(CPDatorManager& manager)
    {
        kvtest::TempDir dir;
        kvtest::ScopedChdir in(dir.Path());
        manager.Save("config.cfg");
        return kvtest::ReadWholeFile(dir.Path() / "config.cfg");
    }

    static void LoadText(CPDatorManager& manager, const std::string& text)
    {
        kvtest::TempDir dir;
        dir.Write("config.cfg", text);
        kvtest::ScopedChdir in(dir.Path());
        manager.Load("config.cfg");
    }
};

} // namespace

TEST_F(Config, KeysDefaultsAndBindings)
{
    CPDatorManager manager;
    for (const auto& v : kVariables) {
        SCOPED_TRACE(v.key);
        SmartPtr<CPDator> dator = manager.Find(v.key);
        ASSERT_TRUE(dator);
        EXPECT_STREQ(dator->GetClassName(), "CPDator");
        EXPECT_EQ(dator->ToString(), v.defaultText);
        EXPECT_FALSE(dator->IsList());
        // The kind shows in how "7.5" is read; the binding in which variable changes.
        dator->Set("7.5");
        if (v.i)
            EXPECT_EQ(*v.i, 7);
        else
            EXPECT_EQ(*v.f, 7.5f);
    }
    EXPECT_FALSE(manager.Find("ScreenWidth"));
    EXPECT_FALSE(manager.Find(""));
}

TEST_F(Config, FreshRegistryWritesTheDefaultFile)
{
    CPDatorManager manager;
    EXPECT_EQ(SaveToText(manager), kDefaultFile);
}

TEST_F(Config, ParseLine)
{
    struct Case {
        const char* line;
        std::int32_t* i;
        float* f;
        double before, after;
    } cases[] = {
        {"screenWidth=1024", &g_nScreenWidth, nullptr, 640, 1024},
        {"  distance\t=\t 300 \r", &g_nDistance, nullptr, 200, 300},
        {"+fullScreen", &g_nFullScreen, nullptr, 0, 1},
        {"-fullScreen", &g_nFullScreen, nullptr, 1, 0},
        {"fullScreen", &g_nFullScreen, nullptr, 1, 0},
        {"+fullScreen = 0", &g_nFullScreen, nullptr, 1, 0},
        {"-fullScreen = 1", &g_nFullScreen, nullptr, 0, 1},
        {" +fullScreen", &g_nFullScreen, nullptr, 0, 0}, // a blank makes the marker part of the key
        {"ScreenWidth = 800", &g_nScreenWidth, nullptr, 640, 640},
        {"//screenWidth = 800", &g_nScreenWidth, nullptr, 640, 640},
        {"distance = 350.7", &g_nDistance, nullptr, 200, 350},
        {"mouse = 0.25", nullptr, &g_fMouse, 0, 0.25},
        {"texlod = -2", &g_nTexLod, nullptr, -1, -2},
        {"distance = +7", &g_nDistance, nullptr, 200, 7},
        {"distance = 12abc", &g_nDistance, nullptr, 200, 12},
        {"friction = 1e-1", nullptr, &g_fFriction, 0.2, 0.1f},
        {"friction = .5", nullptr, &g_fFriction, 0.2, 0.5},
        {"friction = -.5", nullptr, &g_fFriction, 0.2, -0.5},
        {"distance = 2147483647", &g_nDistance, nullptr, 200, 2147483647},
        {"distance = -2147483648", &g_nDistance, nullptr, 200, -2147483648.0},
        // no number: the old value stays
        {"distance =", &g_nDistance, nullptr, 200, 200},
        {"distance = abc", &g_nDistance, nullptr, 200, 200},
        {"distance = --7", &g_nDistance, nullptr, 200, 200},
        {"distance = .5", &g_nDistance, nullptr, 200, 200},
        {"distance = 2147483648", &g_nDistance, nullptr, 200, 200},
        {"distance = 99999999999999999999999", &g_nDistance, nullptr, 200, 200},
        {"mouse = ", nullptr, &g_fMouse, 0.75, 0.75},
        {"mouse = nan", nullptr, &g_fMouse, 0.75, 0.75},
        {"mouse = inf", nullptr, &g_fMouse, 0.75, 0.75},
        {"mouse = 1e999", nullptr, &g_fMouse, 0.75, 0.75},
        {"mouse = .", nullptr, &g_fMouse, 0.75, 0.75},
        {"mouse = 0,5", nullptr, &g_fMouse, 0.75, 0}, // a comma is no decimal point
        {"=5", &g_nDistance, nullptr, 200, 200},
        {"+", &g_nDistance, nullptr, 200, 200},
    };
    CPDatorManager manager;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        if (c.i) {
            *c.i = static_cast<std::int32_t>(c.before);
            manager.ParseLine(c.line);
            EXPECT_EQ(*c.i, static_cast<std::int32_t>(c.after));
        } else {
            *c.f = static_cast<float>(c.before);
            manager.ParseLine(c.line);
            EXPECT_EQ(*c.f, static_cast<float>(c.after));
        }
    }
}

TEST_F(Config, ValueKeepsEverythingAfterTheFirstEquals)
{
    CPDatorManager manager;
    auto* recorder = new RecordingDator;
    SmartPtr<CPDator> old = manager.Find("distance");
    EXPECT_EQ(old->GetRefCount(), 3); // map, holder, here
    manager.Register("distance", recorder);
    EXPECT_EQ(old->GetRefCount(), 2); // replaced in the map

    manager.ParseLine("distance = a = b ");
    manager.ParseLine("+distance");
    manager.ParseLine("-distance");
    manager.ParseLine("distance");
    EXPECT_EQ(recorder->set, (std::vector<std::string>{"a = b", "1", "0", "0"}));
    EXPECT_EQ(g_nDistance, 200);

    // Unknown keys are not added.
    manager.ParseLine("newkey = 1");
    EXPECT_FALSE(manager.Find("newkey"));
}

TEST_F(Config, NumbersAsText)
{
    float f = 0;
    std::int32_t i = 0;
    CPFloatDator fd(&f);
    CPIntDator id(&i);
    struct FloatCase {
        float value;
        const char* text;
    } floats[] = {
        {0.5f, "0.5"},          {0.2f, "0.2"},        {0.0f, "0"},
        {0.1f, "0.1"},          {-0.25f, "-0.25"},    {100000.0f, "100000"},
        {1e6f, "1e+06"},        {1e-5f, "1e-05"},     {123456789.0f, "1.23457e+08"},
        {1.0f / 3, "0.333333"}, {2.5e-4f, "0.00025"},
    };
    for (const auto& c : floats) {
        f = c.value;
        EXPECT_EQ(fd.ToString(), c.text);
        EXPECT_TRUE(fd.Equals(c.text));
        EXPECT_FALSE(fd.NotEquals(c.text));
    }
    f = 0.5f;
    EXPECT_FALSE(fd.Equals("0.50"));
    EXPECT_TRUE(fd.NotEquals(" 0.5"));

    for (std::int32_t v : {0, -1, 22050, 2147483647, -2147483647 - 1}) {
        i = v;
        EXPECT_EQ(id.ToString(), std::to_string(v));
    }
}

TEST_F(Config, AddAndSub)
{
    float f = 1.0f;
    std::int32_t i = 10;
    CPFloatDator fd(&f);
    CPIntDator id(&i);

    id.Add("5");
    id.Sub("2.9"); // read as 2
    id.Add("x");
    EXPECT_EQ(i, 13);
    fd.Add("0.5");
    fd.Sub("2");
    fd.Sub("");
    EXPECT_EQ(f, -0.5f);

    // The integer sums stop at the ends of the range instead of overflowing.
    i = 2147483600;
    id.Add("1000");
    EXPECT_EQ(i, 2147483647);
    i = -2147483600;
    id.Sub("1000");
    EXPECT_EQ(i, -2147483647 - 1);
}

TEST_F(Config, LoadSkipsWhatItCannotUse)
{
    std::string longLine = "distance = 1" + std::string(1100, '0'); // too long: skipped whole
    std::string edgeLine = "screenBPP = 32" + std::string(1023 - 14, ' ');
    ASSERT_EQ(edgeLine.size(), 1023u);
    std::string text = "// written by hand\r\n"
                       "\r\n"
                       "unknown = 5\r\n"
                       "screenWidth = 800\r\n"
                       "   \r\n" +
                       longLine + "\r\n" + edgeLine + "\n" +
                       "screenHeight = wide\r\n"
                       "mouse = 0.75\r\n" +
                       std::string("bitrate = 16\0junk\r\n", 20) +
                       "\xCA\xE8\xF0 = 3\r\n"
                       "+fullScreen"; // no line end at the end
    CPDatorManager manager;
    LoadText(manager, text);
    EXPECT_EQ(g_nScreenWidth, 800);
    EXPECT_EQ(g_nScreenHeight, 480);
    EXPECT_EQ(g_nDistance, 200);
    EXPECT_EQ(g_nScreenBPP, 32);
    EXPECT_EQ(g_fMouse, 0.75f);
    EXPECT_EQ(g_nBitrate, 16);
    EXPECT_EQ(g_nFullScreen, 1);
}

TEST_F(Config, MissingFileChangesNothing)
{
    CPDatorManager manager;
    kvtest::TempDir dir;
    kvtest::ScopedChdir in(dir.Path());
    manager.Load("config.cfg");
    manager.Load("");
    manager.Load(".");
    EXPECT_EQ(SaveToText(manager), kDefaultFile);
}

// The file is found whatever the case of its name on disk, and saving
// replaces that file.
TEST_F(Config, FileNameInAnyCase)
{
    CPDatorManager manager;
    kvtest::TempDir dir;
    dir.Write("Config.CFG", "distance = 120\r\n");
    kvtest::ScopedChdir in(dir.Path());
    manager.Load("config.cfg");
    EXPECT_EQ(g_nDistance, 120);
    manager.Save("config.cfg");
    EXPECT_NE(kvtest::ReadWholeFile(dir.Path() / "Config.CFG").find("distance = 120\r\n"), std::string::npos);
}

TEST_F(Config, RoundTrip)
{
    CPDatorManager manager;
    // Any order, extra lines, markers and no blanks: the saved file has the fixed form.
    LoadText(manager, "obsolete=1\nunknown = 2\nfriction = 0.35\n+invert\nscreenWidth = 1280\n"
                      "screenHeight = 1024\nmusicVolume = 1e-3\nplane = 0.123456\ntexlod = 2\n"
                      "restitution = -1.5\n");
    std::string saved = SaveToText(manager);
    std::string expected = kDefaultFile;
    for (auto [from, to] : std::vector<std::pair<std::string, std::string>>{
             {"obsolete = 0", "obsolete = 1"},
             {"friction = 0.2", "friction = 0.35"},
             {"invert = 0", "invert = 1"},
             {"screenWidth = 640", "screenWidth = 1280"},
             {"screenHeight = 480", "screenHeight = 1024"},
             {"musicVolume = 0.5", "musicVolume = 0.001"},
             {"plane = 0.5", "plane = 0.123456"},
             {"texlod = -1", "texlod = 2"},
             {"restitution = 0", "restitution = -1.5"},
         })
        expected.replace(expected.find(from), from.size(), to);
    EXPECT_EQ(saved, expected);

    // Read back into defaults, every variable comes back the same.
    std::vector<double> values = TakeValues();
    ResetDefaults();
    LoadText(manager, saved);
    for (std::size_t n = 0; n < values.size(); ++n) {
        const auto& v = kVariables[n];
        EXPECT_EQ(v.i ? *v.i : *v.f, values[n]) << v.key;
    }
    EXPECT_EQ(SaveToText(manager), saved);
}

// A process locale with a decimal comma must not change what the file means.
TEST_F(Config, NumbersIgnoreTheProcessLocale)
{
    struct CommaPoint : std::numpunct<char> {
        char do_decimal_point() const override { return ','; }
    };
    std::locale previous = std::locale::global(std::locale(std::locale::classic(), new CommaPoint));
    std::string previousC = std::setlocale(LC_ALL, nullptr);
    std::string named;
    for (const char* name : {"ru_RU.UTF-8", "ru_RU.CP1251", "de_DE.UTF-8", "fr_FR.UTF-8"}) {
        if (std::setlocale(LC_ALL, name)) {
            named = name;
            break;
        }
    }

    std::string saved;
    {
        CPDatorManager manager;
        LoadText(manager, "mouse = 0.25\r\nfriction = 1.5\r\ndistance = 3.9\r\n");
        EXPECT_EQ(g_fMouse, 0.25f);
        EXPECT_EQ(g_fFriction, 1.5f);
        EXPECT_EQ(g_nDistance, 3);
        saved = SaveToText(manager);
    }
    std::setlocale(LC_ALL, previousC.c_str());
    std::locale::global(previous);

    EXPECT_NE(saved.find("mouse = 0.25\r\n"), std::string::npos);
    EXPECT_NE(saved.find("friction = 1.5\r\n"), std::string::npos);
    EXPECT_NE(saved.find("soundVolume = 0.5\r\n"), std::string::npos);
    if (named.empty())
        std::printf("note: no decimal-comma C locale installed; only the C++ locale was changed\n");
}

TEST_F(Config, InstanceAndHolders)
{
    EXPECT_EQ(CPDatorManager::GetInstance(), nullptr);
    SmartPtr<CPDator> dator;
    {
        CPDatorManager manager;
        EXPECT_EQ(CPDatorManager::GetInstance(), &manager);
        dator = manager.Find("soundVolume");
        EXPECT_EQ(dator->GetRefCount(), 3); // map, holder, here
        manager.ReleaseAll();
        EXPECT_EQ(dator->GetRefCount(), 2);
        // The registry still reads values after the holders are gone.
        manager.ParseLine("soundVolume = 0.75");
        EXPECT_EQ(g_fSoundVolume, 0.75f);
    }
    EXPECT_EQ(CPDatorManager::GetInstance(), nullptr);
    EXPECT_EQ(dator->GetRefCount(), 1);
    dator->Set("0.125"); // still bound and alive while held
    EXPECT_EQ(g_fSoundVolume, 0.125f);
}

TEST_F(Config, EffectiveScreenSize)
{
    struct Case {
        std::int32_t w, h, ew, eh;
    } cases[] = {
        {1024, 768, 1024, 768}, {0, 768, 640, 480}, {1024, 0, 640, 480}, {-800, -600, 640, 480}, {1, 1, 1, 1},
    };
    for (const auto& c : cases) {
        g_nScreenWidth = c.w;
        g_nScreenHeight = c.h;
        SPScreenSize s = GetEffectiveScreenSize();
        EXPECT_EQ(s.width, c.ew) << c.w << 'x' << c.h;
        EXPECT_EQ(s.height, c.eh) << c.w << 'x' << c.h;
        EXPECT_EQ(g_nScreenWidth, c.w); // the stored values stay
    }
}

// The main loop drops the holders once it has ended.
TEST_F(Config, MainLoopEndReleasesTheHolders)
{
    CPDatorManager manager;
    SmartPtr<CPDator> dator = manager.Find("distance");
    ASSERT_EQ(dator->GetRefCount(), 3);
    CPTaskManager kernel;
    EXPECT_EQ(kernel.Run(), 0); // no task: the loop ends at once
    EXPECT_EQ(dator->GetRefCount(), 2);
}

// Hand-edited settings the game cannot use: a setting with a range is held to
// it, a value that is no number the setting takes is told and leaves it as it
// was, a screen size that can never be shown (smaller than 640 x 480, past
// the largest side of any display) falls back to 640 x 480 in the file too,
// each told under "data" as it was written. A size larger than this display
// only plays at 640 x 480: the file keeps the player's own.
TEST_F(Config, HandEditedValuesAreHeldOrFallBack)
{
    struct Case {
        const char* line;
        int displayWidth, displayHeight;
        const char* saved; // the line written back
        const char* told;  // what the trace says, in part; null: nothing
    } cases[] = {
        {"screenHeight = 1e308", 1280, 1024, "screenHeight = 480",
         "640 x 1e308 is no screen size"}, // read as 1
        {"screenHeight = 99999", 1280, 1024, "screenHeight = 480", "640 x 99999 is no screen size"},
        {"screenWidth = 40000\r\nscreenHeight = 600", 0, 0, "screenWidth = 640",
         "40000 x 600 is no screen size"},
        {"screenWidth = 123\r\nscreenHeight = 45", 1280, 1024, "screenWidth = 640", "123 x 45 is no"},
        {"screenWidth = -1024", 1280, 1024, "screenWidth = 640", "-1024 x 480 is no"},
        {"screenWidth = 1920\r\nscreenHeight = 1080", 1280, 1024, "screenWidth = 1920",
         "1920 x 1080 is larger than the display's 1280 x 1024"},
        {"screenWidth = 1920\r\nscreenHeight = 1080", 1280, 1024, "screenHeight = 1080",
         "the file keeps 1920 x 1080"},
        {"screenWidth = 1280\r\nscreenHeight = 1024", 1280, 1024, "screenHeight = 1024", nullptr},
        {"screenWidth = 1920\r\nscreenHeight = 1080", 0, 0, "screenWidth = 1920",
         nullptr}, // no display known
        {"screenWidth = nan", 1280, 1024, "screenWidth = 640", "\"nan\" is no number the setting takes"},
        {"musicVolume = 1e9", 1280, 1024, "musicVolume = 1", "held to 1"},
        {"soundVolume = -3", 1280, 1024, "soundVolume = 0", "held to 0"},
        {"mouse = 5", 1280, 1024, "mouse = 2", "held to 2"},
        {"mouse = -0.5", 1280, 1024, "mouse = 0", nullptr}, // told once a setting
        {"musicVolume = 0.7", 1280, 1024, "musicVolume = 0.7", nullptr},
        {"musicVolume = nan", 1280, 1024, "musicVolume = 0.5",
         "\"nan\" is no number the setting takes; it stays 0.5"},
        {"mouse = -inf", 1280, 1024, "mouse = 0", "\"-inf\" is no number"},
        {"plane = 1e308", 1280, 1024, "plane = 0.5", "\"1e308\" is no number"},
    };
    const unsigned categories = plat::g_traceCategories;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        ResetDefaults();
        CPDatorManager manager;
        plat::g_traceCategories = plat::kTraceData;
        testing::internal::CaptureStderr();
        LoadText(manager, c.line);
        HoldScreenSize(c.displayWidth, c.displayHeight);
        const std::string told = testing::internal::GetCapturedStderr();
        plat::g_traceCategories = categories;
        if (c.told) {
            EXPECT_NE(told.find(c.told), std::string::npos) << told;
        } else {
            EXPECT_EQ(told, "");
        }
        EXPECT_EQ(told.find("1 x 1"), std::string::npos) << told;
        const std::string saved = SaveToText(manager);
        EXPECT_NE(saved.find(std::string(c.saved) + "\r\n"), std::string::npos) << saved;
        // Width and height fall back together, and the game plays at what
        // they hold.
        EXPECT_EQ(g_nScreenWidth == 640, g_nScreenHeight == 480);
        EXPECT_EQ(GetEffectiveScreenSize().width, g_nScreenWidth);
    }
}

// The settings file at the start and at the end, under every fault: a file
// that is there but does not open (a link to itself, a folder or a pipe in
// its place)
// is told at the start and never written over, even when it opens by the
// end; one that is missing, cut, random or empty is read for what it holds
// and written whole; one that cannot be written keeps its bytes. Nothing
// says the settings are kept when they are not.
TEST_F(Config, EveryFaultOfTheFileKeepsWhatThePlayerHas)
{
    enum class Fault {
        Missing,
        LinkToItself,
        Folder,
        LinkToFolder,
        Pipe,
        Cut,
        Random,
        Empty,
        ReadOnly,
        Unlisted
    };
    struct Case {
        Fault fault;
        const char* bytes; // the file's, where it has any
        bool read;         // the distance from the file, 120, is taken
        bool written;      // the end's write replaced it
    } cases[] = {
        {Fault::Missing, nullptr, false, true},
        {Fault::LinkToItself, nullptr, false, false},
        {Fault::Folder, nullptr, false, false},
        {Fault::LinkToFolder, nullptr, false, false},
        {Fault::Pipe, nullptr, false, false}, // nothing writes into it: a read would wait forever
        {Fault::Cut, "distance = 120\r\nmusicVol", true, true},
        {Fault::Random, "\x8f\x01=\xff\r\ndistance = 120\r\n\xfe\xfe = \x02", true, true},
        {Fault::Empty, "", false, true},
        {Fault::ReadOnly, "distance = 120\r\n", true, false},
        // The game's folder can be searched but not listed: the file is
        // there all the same, and opening it says so.
        {Fault::Unlisted, "distance = 120\r\n", true, true},
    };
    namespace fs = std::filesystem;
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.fault));
        ResetDefaults();
        kvtest::TempDir dir;
        const fs::path file = dir.Path() / "config.cfg";
        switch (c.fault) {
        case Fault::LinkToItself:
            fs::create_symlink("config.cfg", file);
            break;
        case Fault::Folder:
            fs::create_directory(file);
            break;
        case Fault::LinkToFolder:
            fs::create_directory(dir.Path() / "elsewhere");
            fs::create_symlink("elsewhere", file);
            break;
        case Fault::Pipe:
            ASSERT_EQ(::mkfifo(file.c_str(), 0644), 0);
            break;
        default:
            if (c.bytes) dir.Write("config.cfg", std::string(c.bytes, std::strlen(c.bytes)));
            break;
        }
        if (c.fault == Fault::ReadOnly)
            fs::permissions(file, fs::perms::owner_read, fs::perm_options::replace);
        kvtest::ScopedChdir in(dir.Path());
        std::optional<kvtest::UnlistedFolder> unlisted;
        if (c.fault == Fault::Unlisted) unlisted.emplace(dir.Path());
        CPDatorManager manager;
        testing::internal::CaptureStderr();
        manager.Load("config.cfg");
        manager.Load("Config.cfg"); // the start reads it twice: told once
        const std::string told = testing::internal::GetCapturedStderr();
        EXPECT_EQ(g_nDistance, c.read ? 120 : 200);
        const bool opens = c.fault != Fault::LinkToItself && c.fault != Fault::Folder &&
                           c.fault != Fault::LinkToFolder && c.fault != Fault::Pipe;
        EXPECT_EQ(manager.Refused("config.cfg"), !opens);
        if (opens) {
            EXPECT_EQ(told, "");
        } else {
            EXPECT_EQ(told.rfind("kirvalest: config.cfg could not be read (", 0), 0u) << told;
            EXPECT_NE(
                told.find("): it is left as it is, and the settings of this run are not written to it\n"),
                std::string::npos)
                << told;
            EXPECT_EQ(told.find('\n'), told.size() - 1) << told;
        }

        // The run changes a setting; the thing in the file's place opens
        // by the end, which does not change what the start decided.
        g_nDistance = 300;
        if (c.fault == Fault::LinkToItself) {
            fs::remove(file);
            fs::create_symlink("elsewhere.cfg", file);
            dir.Write("elsewhere.cfg", "distance = 7\r\n");
        }
        const HRESULT saved = manager.Save("config.cfg");
        EXPECT_EQ(SUCCEEDED(saved), c.written);
        const std::string now = fs::is_regular_file(file) ? kvtest::ReadWholeFile(file) : "";
        if (c.written) {
            EXPECT_NE(now.find("distance = 300\r\n"), std::string::npos) << now;
        } else if (c.fault == Fault::ReadOnly) {
            EXPECT_EQ(now, c.bytes);
        } else if (c.fault == Fault::LinkToItself) {
            EXPECT_EQ(fs::read_symlink(file), "elsewhere.cfg");
            EXPECT_EQ(now, "distance = 7\r\n");
        } else if (c.fault == Fault::Folder) {
            EXPECT_TRUE(fs::is_directory(fs::symlink_status(file)));
        } else if (c.fault == Fault::Pipe) {
            EXPECT_TRUE(fs::is_fifo(fs::symlink_status(file)));
        } else {
            EXPECT_EQ(fs::read_symlink(file), "elsewhere");
        }
        if (c.fault == Fault::ReadOnly)
            fs::permissions(file, fs::perms::owner_all, fs::perm_options::replace);
    }
}

// Writing back into the player's file: every line the game does not own
// (comments, blank lines, unknown keys, a line too long to read) stays where
// it stood with its own line end (CR LF, LF or CR), the line that sets a key
// (the last one) takes a changed value in its place and is kept as written
// while its value reads the same, and the settings the file lacks follow in
// the fixed order, ended as the file ends its lines. The reader has no block
// comments: a setting between "/*" and "*/" lines is read like any other. A
// leading byte-order mark hides nothing and stays. A file of "key = value"
// lines is the player's though the game knows none of its keys, and so is
// one of notes ("//" lines, "/*" ... "*/" blocks, blank lines); one of which
// nothing reads as a setting and which holds more than notes is set aside
// under a free name and told, and the settings take its place.
TEST_F(Config, TheSettingsAreWrittenIntoThePlayersFile)
{
    // The default file without the lines of the keys given, its lines ended
    // by end.
    const auto defaultsWithout = [](std::initializer_list<const char*> keys, const std::string& end = "\r\n") {
        std::string rest = kDefaultFile;
        for (const char* key : keys) {
            const std::size_t at = rest.find(std::string(key) + " = ");
            rest.erase(at, rest.find('\n', at) + 1 - at);
        }
        std::string ended;
        for (std::size_t at = 0, next; at < rest.size(); at = next + 2) {
            next = rest.find("\r\n", at);
            ended += rest.substr(at, next - at) + end;
        }
        return ended;
    };
    const std::string tooLong = "distance = 9" + std::string(1100, ' ');
    const std::string bom = "\xEF\xBB\xBF";
    struct Case {
        const char* what;
        std::string before;
        std::string after;
        const char* told; // on standard error; "" for nothing
    } cases[] = {
        {"comments, blank lines, unknown keys, no block comments",
         "// my settings\r\n\r\nmyKey = 42\r\n/* old\r\nfsaa = 1\r\n*/\r\n"
         "distance = 150\r\n+bloom\r\nplane = 0.1234567\r\n" +
             tooLong + "\r\n",
         "// my settings\r\n\r\nmyKey = 42\r\n/* old\r\nfsaa = 1\r\n*/\r\n"
         "distance = 300\r\n+bloom\r\nplane = 0.1234567\r\n" +
             tooLong + "\r\n" + defaultsWithout({"distance", "bloom", "plane", "fsaa"}),
         ""},
        {"a key twice: the last line is the one read", "distance = 100\r\ndistance = 150\r\n",
         "distance = 100\r\ndistance = 300\r\n" + defaultsWithout({"distance"}), ""},
        {"line ends of one byte, none at the end", "fsaa = 00\nfog",
         "fsaa = 00\nfog\n" + defaultsWithout({"fsaa"}, "\n"), ""},
        {"lines ended by CR alone", "distance = 150\rfullScreen = 1\r// mine\r",
         "distance = 300\rfullScreen = 1\r// mine\r" + defaultsWithout({"distance", "fullScreen"}, "\r"), ""},
        {"a byte-order mark before the first setting", bom + "fullScreen = 1\r\ndistance = 150\r\n",
         bom + "fullScreen = 1\r\ndistance = 300\r\n" + defaultsWithout({"fullScreen", "distance"}), ""},
        {"only keys the game does not know", "myKey = 42\n", "myKey = 42\n" + defaultsWithout({}, "\n"), ""},
        {"only comments", "// nothing yet\r\n", "// nothing yet\r\n" + defaultsWithout({}), ""},
        {"only a block comment", "/*\r\nmy notes\r\n*/\r\n", "/*\r\nmy notes\r\n*/\r\n" + defaultsWithout({}), ""},
        {"notes of both kinds and blank lines, LF",
         "// mine\n\n/* old notes\n   kept here */ // and here\n/* one */ /* two\n*/\n\t\n",
         "// mine\n\n/* old notes\n   kept here */ // and here\n/* one */ /* two\n*/\n\t\n" +
             defaultsWithout({}, "\n"),
         ""},
        {"a block never closed", "/* notes\rto the end", "/* notes\rto the end\r" + defaultsWithout({}, "\r"), ""},
        {"words after a block", "/* notes */ words\r\n", defaultsWithout({}),
         "kirvalest: config.cfg holds no setting the game reads: set aside as config.cfg.bad1, and the "
         "settings written in its place\n"},
        {"a control byte in a block", "/* notes\r\n\x01\x02\r\n*/\r\n", defaultsWithout({}),
         "kirvalest: config.cfg holds no setting the game reads: set aside as config.cfg.bad1, and the "
         "settings written in its place\n"},
        {"nothing reads as a setting", std::string("\x8f\x01=\xff\r\n\xfe\xfe = \x02", 12),
         defaultsWithout({}),
         "kirvalest: config.cfg holds no setting the game reads: set aside as config.cfg.bad1, and the "
         "settings "
         "written in its place\n"},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        ResetDefaults();
        // The run changes the view distance.
        const std::size_t distance = c.after.find("distance = 200");
        if (distance != std::string::npos) c.after.replace(distance, 14, "distance = 300");
        kvtest::TempDir dir;
        dir.Write("config.cfg", c.before);
        dir.Write("config.cfg.bad", "set aside earlier");
        kvtest::ScopedChdir in(dir.Path());
        CPDatorManager manager;
        manager.Load("config.cfg");
        // What the file sets is read, wherever it stands.
        EXPECT_EQ(g_nFullScreen, c.before.find("fullScreen = 1") != std::string::npos ? 1 : 0);
        EXPECT_EQ(g_nFsaa, c.before.find("fsaa = 1") != std::string::npos ? 1 : 0);
        g_nDistance = 300;
        testing::internal::CaptureStderr();
        const float plane = g_fPlane;
        EXPECT_TRUE(SUCCEEDED(manager.Save("config.cfg")));
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.told);
        EXPECT_EQ(g_fPlane, plane) << "the write changed a setting";
        EXPECT_EQ(kvtest::ReadWholeFile(dir.Path() / "config.cfg"), c.after);
        EXPECT_EQ(kvtest::ReadWholeFile(dir.Path() / "config.cfg.bad"), "set aside earlier");
        EXPECT_EQ(std::filesystem::exists(dir.Path() / "config.cfg.bad1"), *c.told != '\0');
        if (*c.told) {
            EXPECT_EQ(kvtest::ReadWholeFile(dir.Path() / "config.cfg.bad1"), c.before);
        }
        // Read back, it gives the values written, and writes itself again.
        ResetDefaults();
        manager.Load("config.cfg");
        EXPECT_EQ(g_nDistance, 300);
        EXPECT_TRUE(SUCCEEDED(manager.Save("config.cfg")));
        EXPECT_EQ(kvtest::ReadWholeFile(dir.Path() / "config.cfg"), c.after);
    }
}
