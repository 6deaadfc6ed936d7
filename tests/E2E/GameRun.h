// The real game run as a person runs it, on an X server of its own with no
// screen: a copy of the built demo folder with a 1024 x 768 window, the game
// scripts wrapped so that every command they take is written to
// "e2e/<script>.log", and keys and pointer clicks sent through XTest.
#pragma once

#include "../desktop/XSession.h"

#include <filesystem>
#include <cstdint>
#include <functional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace kve2e {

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
    // last run's. The launcher is to be passed again.
    std::string Restart();

    const std::filesystem::path& Game() const { return m_game; }
    std::string Read(const std::string& relative) const;
    // The lines of e2e/<script>.log, each "command<TAB>parameters".
    std::vector<std::string> Commands(const std::string& script) const;
    // How many logged commands of the script begin with the text.
    int Count(const std::string& script, const std::string& prefix) const;
    int Frames() const;
    // The seconds of play so far: the frame times of the frames drawn while
    // a level runs.
    double LevelSeconds() const;

    // Waits, while the game runs, until the condition holds.
    bool WaitUntil(const std::function<bool()>& condition, double seconds);
    bool WaitFor(const std::string& script, const std::string& prefix, int count = 1, double seconds = 60);
    // Waits for the game to draw that many more frames; a failure of the
    // test when it runs on without them for 60 s.
    bool WaitFrames(int frames);

    // The launcher's start button, then the main window found and focused.
    std::string PassLauncher();
    // A key held for two frames and let go for two: the game polls the keys
    // once a frame.
    void Tap(const std::string& keysym);
    // A key held while the game draws that many frames.
    void Hold(const std::string& keysym, int frames);
    // A key pressed or let go, for keys held together.
    void Key(const std::string& keysym, bool down);
    // Text typed a key at a time (UTF-8; capitals with Shift, letters of
    // other layouts by their own keysyms).
    void Type(const std::string& text);
    bool Shot(const std::string& name, kvx::Picture& picture);

    bool Running();
    // The game's resident memory in bytes; 0 once it has ended.
    std::uint64_t ResidentBytes() const;
    // The window manager's close request to the main window.
    bool CloseWindow();
    // The main window destroyed by another X client.
    bool DestroyWindow();
    // The game's connection to the X server closed by another client, as
    // xkill does.
    bool KillConnection();
    // The launcher's window, once it has drawn, destroyed by another X
    // client; an empty text when done, else why not.
    std::string DestroyLauncher();
    // Waits for the game's end; its exit status, or -1 when it did not end.
    int WaitExit(double seconds);
    // Every line of the game's output that reports a failure: diagnostics
    // lines (the engine's log lines aside) and sanitizer reports.
    std::vector<std::string> Failures() const;
    std::string Output() const { return Read("../game.log"); }

private:
    bool Drawn(kvx::XWindow window) const;
    std::string Launch(int logMode);

    std::filesystem::path m_root, m_game;
    pid_t m_xvfb = -1, m_pid = -1;
    int m_status = -1;
    kvx::XSession m_x;
    kvx::WindowInfo m_window;
    std::vector<std::string> m_environment;
};

// Fraction of the pixels of a rectangle whose colour is within 40 of the one
// given in each channel.
double Share(const kvx::Picture& picture, int x, int y, int width, int height, int r, int g, int b);

} // namespace kve2e
