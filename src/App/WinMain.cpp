#include "App/Launcher.h"
#include "App/PApplication.h"
#include "Core/PMMObject.h"
#include "Platform/System/System.h"
#include "Platform/Window/DialogHost.h"

#include <cstdio>

int WinMain(plat::InstanceHandle instance, plat::InstanceHandle previous, const char* commandLine,
            int showCommand)
{
    // Before any thread or connection exists: a reader gone from a pipe or
    // socket (the X server's among them), or a file-size limit, fails the
    // write, never the process.
    plat::IgnoreWriteSignals();
    CPApplication* application = new CPApplication();
    if (!application->Init()) {
        delete application;
        ShowRefusedStart();
        return 1;
    }
    // On exit or a second copy the managers stay until the process ends,
    // and the game ends as asked; a launcher that could not even be shown
    // is a game that cannot start.
    switch (RunLauncher(instance, previous, commandLine, showCommand)) {
    case LauncherOutcome::Start:
        break;
    case LauncherOutcome::Closed:
    case LauncherOutcome::SecondCopy:
        return 0;
    case LauncherOutcome::NotOpened:
        std::fprintf(stderr, "kirvalest: the game cannot start: its launcher could not be opened: %s\n",
                     plat::DialogOpenFault().c_str());
        return 1;
    }

    const bool ran = application->Run(instance, showCommand);
    delete application;
    IPMMObject::DumpObjects();
    g_bShutdown = true;
    // A start that could not run says why where the player looks. The
    // window stays until the process ends.
    if (!ran) ShowRefusedStart();
    return ran ? 0 : 1;
}
