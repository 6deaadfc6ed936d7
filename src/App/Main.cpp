// The game's entry point: no command line is read.
#include "App/PApplication.h"
#include "Platform/Window/Window.h"

int main()
{
    return WinMain(nullptr, nullptr, "", plat::SW_SHOWDEFAULT);
}
