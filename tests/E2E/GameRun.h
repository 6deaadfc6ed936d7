// The real game run as a person runs it, on an X server of its own with no
// screen: a copy of the built demo folder with a 1024 x 768 window, the game
// scripts wrapped so that every command they take is written to
// "e2e/<script>.log", and keys and pointer clicks sent through XTest.
#pragma once

#include "../desktop/XSession.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <sys/types.h>
#include <vector>

namespace kve2e {

// The frames the intro's waiting shot is given to let play begin after a key
// or a click, before the key goes again (a key during an earlier shot is
// spent when that shot ends).
inline constexpr int kShotFrames = 40;

// The titles of the game's windows: its name (the launcher, the main window)
// and the launcher's "Настройки".
inline constexpr const char* kTitle =
    "\xD0\x9A\xD0\xB8\xD1\x80\xD0\xB2\xD0\xB0\xD0\xBB\xD0\xB5\xD1\x81\xD1\x82";
inline constexpr const char* kSettingsTitle =
    "\xD0\x9D\xD0\xB0\xD1\x81\xD1\x82\xD1\x80\xD0\xBE\xD0\xB9\xD0\xBA\xD0\xB8";

class GameRun {
public:
    GameRun();
    ~GameRun();
    GameRun(const GameRun&) = delete;
    GameRun& operator=(const GameRun&) = delete;

    // Starts the X server and the game; an empty text when both run, else why
    // not. Skipped is set when the X server or XTest is missing here.
    std::string Start(bool& skipped);
    // Called with the game's folder once the demo is copied there, before
    // the game starts: a test's own data files go in here.
    std::function<void(const std::filesystem::path&)> prepare;
    // Starts the game again, as a person does after it ended, in the same
    // folder with the files the last run left; its output goes on after the
    // last run's. The launcher is to be passed again. Each "NAME=value" of
    // changes takes the place of that variable in this run's environment
    // only.
    std::string Restart(const std::vector<std::string>& changes = {});
    // How many times the game was started (the first start and restarts).
    int Starts() const { return m_starts; }

    const std::filesystem::path& Game() const { return m_game; }
    // A file of the game's folder, its folders found in any letter case.
    std::filesystem::path Find(const std::string& relative) const;
    std::string Read(const std::string& relative) const;
    // The lines of e2e/<script>.log, each "command<TAB>parameters".
    std::vector<std::string> Commands(const std::string& script) const;
    // How many logged commands of the script begin with the text.
    int Count(const std::string& script, const std::string& prefix) const;
    int Frames() const;
    // The seconds of play so far: the frame times of the frames drawn while
    // a level runs.
    double LevelSeconds() const;

    // Waits, while the game runs, until the condition holds: for the
    // seconds given, and while the game draws frames, until it has drawn as
    // many as it draws in that time at kPacedFrameRate (a busy machine's
    // game runs slower than its clock: what it does a frame at a time takes
    // longer). Past the seconds, a game that has drawn no frame for as long
    // (a minute at most) ends the wait too.
    bool WaitUntil(const std::function<bool()>& condition, double seconds);
    bool WaitFor(const std::string& script, const std::string& prefix, int count = 1, double seconds = 60);
    // Waits for the game to draw that many more frames; a failure of the
    // test when it runs on without them for 60 s.
    bool WaitFrames(int frames);
    // Waits, while the game runs, until the condition holds or the game has
    // drawn that many more frames, however long its frames take; 60 s without
    // a frame ends the wait too. For what the game does a few frames on.
    bool WaitWithinFrames(const std::function<bool()>& condition, int frames);
    bool WaitForWithinFrames(const std::string& script, const std::string& prefix, int count, int frames);

    // The launcher's start button, then the main window of that size found
    // and focused.
    std::string PassLauncher(int width = 1024, int height = 768);
    // The main window PassLauncher found, where it was then.
    const kvx::WindowInfo& MainWindow() const { return m_window; }
    // Only the launcher's start button, for a start that ends on its own.
    std::string PressStart();
    // Keys tapped into the dialog window of that title (the launcher is the
    // game's name) once it has drawn, the keyboard given to it first; a key
    // may be held with a modifier ("Shift_L+Tab"). An empty text when done,
    // else why not.
    std::string DialogKeys(const std::string& title, const std::vector<std::string>& keys);
    // A message window of that title the game shows by itself (narrower
    // than any window the game plays in, and not the dialog the last keys
    // went to), once it has drawn: its picture, written as the file named
    // to the screenshots. An empty text when found, else why not.
    std::string Message(const std::string& title, const std::string& name, kvx::Picture& picture);
    // Whether a window of that title is on the screen.
    bool Shown(const std::string& title) const { return !m_x.Windows(title).empty(); }
    // Whether a window of that title has the keyboard focus.
    bool HasKeyboard(const std::string& title) const;
    // A key held down for so many seconds with the X server's key repeat
    // on, repeating every 25 ms after 200 ms, then let go; the repeat is off
    // again after.
    void HoldRepeating(const std::string& keysym, double seconds);
    // A key held for two frames and let go for two: the game polls the keys
    // once a frame.
    void Tap(const std::string& keysym);
    // A key held while the game draws that many frames.
    void Hold(const std::string& keysym, int frames);
    // A key pressed or let go, for keys held together.
    void Key(const std::string& keysym, bool down);
    // A key pressed and let go at once, as a quick tap comes: a press
    // shorter than a frame.
    void QuickTap(const std::string& keysym);
    // Text typed (as Type does), then Return when asked, all while the game
    // is stopped: it takes them all at once when it goes on, as a loaded
    // machine takes what was typed during a long frame. No letter may come
    // twice in a row (the X event reader would take the second for the
    // first's repeat).
    void TypeBurst(const std::string& text, bool enter);
    // The pointer moved by so many pixels; a click of button 1 where it
    // stands, its press and release sent together.
    void MovePointer(int dx, int dy);
    void Click();
    // Text typed a key at a time (UTF-8; capitals with Shift, letters of
    // other layouts by their own keysyms).
    void Type(const std::string& text);
    bool Shot(const std::string& name, kvx::Picture& picture);
    // A picture taken with the game stopped, so that it draws no frame while
    // the picture is taken.
    bool StillShot(const std::string& name, kvx::Picture& picture);

    bool Running();
    // The game's resident memory in bytes; 0 once it has ended.
    std::uint64_t ResidentBytes() const;
    // The share of one processor core the game takes (all its threads, the
    // GL library's with them) over so many seconds from now; -1 when its
    // processor time cannot be read.
    double CoreShare(double seconds) const;
    // The window manager's close request to the main window.
    bool CloseWindow();
    // The main window destroyed by another X client.
    bool DestroyWindow();
    // The game's connection to the X server closed by another client, as
    // xkill does.
    bool KillConnection();
    // The launcher's window, once it has drawn (unless it has been seen
    // drawn already: a dialog over it hides it), destroyed by another X
    // client; an empty text when done, else why not.
    std::string DestroyLauncher(bool waitDrawn = true);
    // Waits for the game's end; its exit status, or -1 when it did not end.
    int WaitExit(double seconds);
    // Every line of the game's output that reports a failure: diagnostics
    // lines (the engine's log lines aside) and sanitizer reports.
    std::vector<std::string> Failures() const;
    std::string Output() const { return Read("../game.log"); }

private:
    // The frame rate a wait's seconds are counted at, and the bytes of a
    // line of e2e/frames.log ("level 0.0312"), newline included.
    static constexpr double kPacedFrameRate = 10;
    static constexpr double kFrameLineBytes = 13;
    // The size of e2e/frames.log: it grows by a line each frame.
    std::uintmax_t FrameBytes() const;
    bool Drawn(kvx::XWindow window) const;
    // The window of that title, once it has drawn.
    std::string DrawnDialog(const std::string& title, kvx::WindowInfo& found);
    // A key sent, or a failure of the test when the server has no key for
    // the keysym.
    void Send(const std::string& keysym, bool down);
    void TypeKeys(const std::string& text, const std::function<void(const std::string&)>& tap);
    std::string Launch(int logMode, const std::vector<std::string>& changes = {});

    std::filesystem::path m_root, m_game;
    pid_t m_xvfb = -1, m_pid = -1;
    int m_status = -1;
    int m_starts = 0;
    kvx::XSession m_x;
    kvx::WindowInfo m_window;
    kvx::XWindow m_keyed = 0; // the dialog window the last keys went to
    std::vector<std::string> m_environment;
};

// Fraction of the pixels of a rectangle whose colour is within 40 of the one
// given in each channel.
double Share(const kvx::Picture& picture, int x, int y, int width, int height, int r, int g, int b);
// The pixels of a rectangle light in every channel (above 150): the glyphs
// of a text.
int LightPixels(const kvx::Picture& picture, int x, int y, int width, int height);

// A save record: profile name, car, progress (1 + the races passed), points.
struct Save {
    std::string profile, car;
    std::int32_t races = -1, points = -1;
};
bool ReadSave(const std::string& bytes, Save& save);

// The key of an action in "Actions.cfg" (action;label;key;mouse).
std::string BoundKey(const std::string& actions, const std::string& action);
// A number of "config.cfg"; -1 when the key is not there.
double ConfigValue(const std::string& config, const std::string& key);

// Empty when the chase view shows the level the right way up, between the
// HUD's rows; else what the picture shows.
std::string WrongWayUp(const kvx::Picture& picture);

// The command lines of a script that begin with the text, in order.
std::vector<std::string> Matching(const GameRun& game, const std::string& script, const std::string& prefix);

// Replaces every text "from" in the game copy's file by "to", of the same
// length (a level file keeps its layout); false when the file does not hold
// it.
bool ReplaceInFile(const std::filesystem::path& file, const std::string& from, const std::string& to);

// The demo played from the launcher on, one step a function: each test
// starts the game at the launcher and passes it, then plays the steps it
// shows. A step that fails ends with a fatal failure; a test checks
// HasFatalFailure() before the next one.
class GameTest : public ::testing::Test {
protected:
    // The game started and its launcher passed.
    void SetUp() override;
    void TearDown() override;
    // The X server and the game started, up to its launcher; the test is
    // skipped when the X server or XTest is missing here, outside CI.
    void StartGame();

    // A key that the screen's script sees: waits for its command.
    void Press(const std::string& key, const std::string& script, const std::string& command);
    // An arrow key (Up, Down, Left, Right), as often as given, on the
    // script's screen.
    void Step(const std::string& key, const std::string& script, int times = 1);
    // Enter on the highlighted button of the script's screen. On the main
    // menu the arrow keys first lead from the button lit to the one given:
    // the button that opened a screen is lit again back from it, "start"
    // after a start.
    void Enter(const std::string& script, const std::string& button);
    // Waits for the script's screen to have been shown that many times.
    void Show(const std::string& script, const std::string& screen, int count = 1);
    // Escape from the script's screen; waits for the main menu to be shown
    // once more.
    void Leave(const std::string& script);

    // Waits for the intro video to end (a sanitized build on a loaded
    // machine plays it slowly).
    void WaitForIntro();
    // From the launcher to the main menu after the intro, the options and
    // key bindings, a new profile (PILOT7) and the rocket launcher bought,
    // back in the main menu with "shop" highlighted.
    void PlayMenus();
    // From the main menu: the music one step down in the options and, on
    // the key bindings screen, fire on F (a second wait for fire's key
    // cancelled with Escape); back in the main menu.
    void ChangeOptions();
    // From the main menu: "exit"; the game ends with status 0.
    void Quit();
    // In the main menu: twenty taps of no length, ten of Down and ten of Up,
    // each moves the highlight, which ends on the button it started from
    // (the one that opened the screen left last).
    void QuickTaps();
    // In the main menu: the pointer's drawn tip onto the top edge of "exit"
    // and a click of no length; the game ends with status 0.
    void ClickExit();
    // The files the menus wrote; the profile's progress is 1 plus the races
    // it has passed since.
    void CheckMenuFiles(int races = 1);
    // Every failure line of the game's output fails the test.
    void CheckClean();

    // "start", then the intro shots, up to the moment play begins, the
    // waiting shot let go by Space or ("click") a click of the left mouse
    // button. With the throttle held, W goes down with the Enter that starts
    // the mission and stays down: the last shot goes on with nothing else
    // pressed, and the car stands until play begins. Reading the captions,
    // the player lets the last shot wait (its hint shown, then five seconds
    // and fifty frames of the game's clock) before Space.
    void EnterLevel(bool holdThrottle = false, bool click = false, bool readCaptions = false);
    // In play: left clicks where the main menu's "start" stands, which
    // press no button of a menu screen.
    void ClickInPlay();
    // Start, the intro shots, a drive, and the mission's end; the results
    // shown. "win": the driver drives the mission to its end ("fight": and
    // fires all the way); "timeout": W is held from the start of the level,
    // A after the intro, and the car turns left; it stands after its drive
    // until a checkpoint's timer ends the mission.
    void PlayMission(const std::string& mode);
    // In a mission lost to the timer: its closing shot, over which no HUD is
    // drawn and a message shows in the letterbox.
    void CheckClosingShot();
    // The mission's logs and files: played as the profile of the save file
    // given, which the mission's end saved again; a won mission enters the
    // best times, a lost one does not.
    void CheckMissionLogs(bool won, const std::string& profile = "PILOT7", const std::string& save = "save0.sav");

    // On the results: "Снова"; the intro shots again, up to the moment play
    // begins.
    void PlayAgain();

    // The game, once it has ended, started again and its launcher passed,
    // up to the main menu after the intro (or after its time, when a slow
    // machine plays it too slowly).
    void RestartToMainMenu();
    // From the main menu to the profile screen.
    void OpenProfiles();
    // From "start" in the main menu: a new profile named on the keyboard
    // (PILOT7), and back in the main menu.
    void NewProfile();
    // On the profile screen: a name typed and Enter, wherever the highlight
    // stands (typed in one burst: all of it before the game's next frame);
    // the screen tells what came of it.
    void CreateProfile(const std::string& name, const std::string& message, bool burst = false);
    // On the profile screen: the load button of slot 1 to 3 pressed, from
    // the highlight on that of the slot given (0: on "create").
    void LoadSlot(int slot, int from = 0);
    // In a level, once play runs: Escape pauses, the clock and the frame
    // time stand still; Enter leaves for the main menu, where time runs
    // again, and no results are shown for the mission left. The pause is
    // pictured as the picture named, when one is.
    void PauseAndLeave(const std::string& picture = "");

    // The last text the script set on the element, "" when none.
    std::string LastText(const std::string& script, const std::string& element);
    // The mission clock of each frame of play: mission number -> clocks.
    std::map<int, std::vector<double>> Clocks();
    // The car in each frame of play, in order.
    struct CarFrame {
        int mission = 0;
        bool shot = false; // a cut-scene plays
        double x = 0, y = 0, forwardX = 0, forwardY = 0;
    };
    std::vector<CarFrame> CarFrames();
    // The frame times of the last frames drawn.
    std::vector<double> LastFrameTimes(std::size_t count);

    GameRun m_game;

    // The main menu's button lit (0 for "start"), as the test led the keys.
    int MenuLit();

private:
    // The main menu's button lit, in the run that Starts() counted.
    std::string m_menuAt = "start";
    int m_menuRun = 0;
};

} // namespace kve2e
