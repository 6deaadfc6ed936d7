#include "App/Launcher.h"
#include "App/PApplication.h"
#include "Core/PMMObject.h"
#include "Platform/System/System.h"

int WinMain(plat::InstanceHandle instance, plat::InstanceHandle previous, const char* commandLine,
            int showCommand)
{
    // Before any thread or connection exists: a reader gone from a pipe or
    // socket (the X server's among them) fails the write, never the process.
    plat::IgnoreBrokenPipes();
    CPApplication* application = new CPApplication();
    if (!application->Init()) {
        delete application;
        return 1;
    }
    // On exit or a second copy the managers stay until the process ends.
    if (!RunLauncher(instance, previous, commandLine, showCommand)) return 0;

    const bool ran = application->Run(instance, showCommand);
    delete application;
    IPMMObject::DumpObjects();
    g_bShutdown = true;
    // The window stays until the process ends.
    return ran ? 0 : 1;
}
