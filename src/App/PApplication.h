// The application: the engine's managers, the game's start-up with its
// loading screen, the main window and its procedure, and the shutdown.
#pragma once

#include "Platform/System/Types.h"

#include <cstdint>

// Set once the application object is gone; from then on the window procedure
// ignores activation messages.
extern bool g_bShutdown;

class CPApplication {
public:
    CPApplication();
    virtual ~CPApplication();

    static CPApplication* GetInstance() { return s_instance; }

    // Creates the engine's managers. False when one could not be made; the
    // ones made before it are deleted again.
    bool Init();
    // The whole game: loading, the main loop and the shutdown. False, with
    // the reason on standard error (and kept for ShowRefusedStart), when the
    // game could not start (no window, no graphics device, no key bindings).
    bool Run(plat::InstanceHandle instance, int showCommand);

private:
    CPApplication(const CPApplication&) = delete;
    CPApplication& operator=(const CPApplication&) = delete;

    static CPApplication* s_instance;
};

// Called with the name of each start-up step as it is done ("CPDatorManager",
// "window", ...), in the order they run; for tests and tools that follow the
// start-up. Null (the default) reports nothing.
using StartupStepHook = void (*)(const char* step);
void SetStartupStepHook(StartupStepHook hook);

// The game's entry: managers, launcher, game, report. 0, or 1 when the game
// could not start (the reason is on standard error, and in a message where
// there is a display).
int WinMain(plat::InstanceHandle instance, plat::InstanceHandle previous, const char* commandLine,
            int showCommand);

// Creates and shows the main window: a popup covering the desktop unless
// windowed, otherwise a window whose client area is width × height. The name
// (Windows-1251) is its title. E_FAIL when it cannot be made.
HRESULT CreateMainWindow(plat::InstanceHandle instance, int showCommand, plat::WindowHandle* window,
                         bool windowed, int width, int height, const char* name);

// The main window's procedure.
std::intptr_t MainWindowProc(plat::WindowHandle window, std::uint32_t message, std::uintptr_t wParam,
                             std::intptr_t lParam);

// After a start that could not run (Init or Run false): the reason standard
// error gave, in a message the player closes, the main window hidden first.
// Nothing where no dialog can be opened, or when the start ran.
void ShowRefusedStart();

// The main window made by the last start-up, null when there is none.
plat::WindowHandle GetMainWindow();
// Destroys that window, once nothing is left that draws on it.
void DestroyMainWindow();
