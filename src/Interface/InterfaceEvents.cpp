/*
 * Hands one pointer or menu event to every live interface screen. Each dispatcher passes its
 * arguments through ForEachInterface to the matching CPInterface method, and each screen decides
 * for itself whether being inactive matters. Only the pointer move also posts to the script
 * category, and it does so before any screen has run its hover.
 */
#include "Interface/InterfaceEvents.h"

#include "Interface/PInterface.h"

#include <cstdio>
#include <vector>

namespace {

// A copy of the list: a screen that a command's side effects create or
// destroy does not disturb the walk (screens are destroyed only by the
// deferred deletion, never during it).
template <class Call> void ForEachInterface(Call call)
{
    // The list grows in the CPInterface constructor and shrinks in its destructor, so screens get
    // each event in the order they were created.
    const std::vector<CPInterface*> screens = CPInterface::GetLiveInterfaces();
    for (CPInterface* screen : screens)
        call(*screen);
}

} // namespace

void MouseMoveAllInterfaces(float x, float y)
{
    // The fractions are the pointer divided by the screen size: x = 512 on a 1024-wide screen
    // gives "0.50". The float result is widened to double for the %f of snprintf.
    const SPInterfaceScale s = GetInterfaceScale();
    char params[64];
    std::snprintf(params, sizeof params, "%.2f,%.2f", double(x / s.screenWidth), double(y / s.screenHeight));
    // This is sent before any screen's OnMouseMove, so it goes out ahead of the
    // "mouse_button_over" and "mouse_button_out" posts that hovering can send.
    PostToInterfaceCategory("mouse_move", params);
    // Every screen stores the position, even an inactive one. Only active screens move their
    // cursor and hover.
    ForEachInterface([&](CPInterface& screen) { screen.OnMouseMove(x, y); });
}

void MouseDownAllInterfaces(int button, float x, float y)
{
    ForEachInterface([&](CPInterface& screen) { screen.OnMouseDown(button, x, y); });
}

void MouseUpAllInterfaces(int button, float x, float y)
{
    ForEachInterface([&](CPInterface& screen) { screen.OnMouseUp(button, x, y); });
}

void PostMenuUpAllInterfaces()
{
    ForEachInterface([](CPInterface& screen) { screen.PostMenuUp(); });
}

void PostMenuDownAllInterfaces()
{
    ForEachInterface([](CPInterface& screen) { screen.PostMenuDown(); });
}

void PostMenuLeftAllInterfaces()
{
    ForEachInterface([](CPInterface& screen) { screen.PostMenuLeft(); });
}

void PostMenuRightAllInterfaces()
{
    ForEachInterface([](CPInterface& screen) { screen.PostMenuRight(); });
}

void PressHighlightedAllInterfaces()
{
    ForEachInterface([](CPInterface& screen) { screen.PressHighlighted(); });
}

void ReleaseHighlightedAllInterfaces()
{
    ForEachInterface([](CPInterface& screen) { screen.ReleaseHighlighted(); });
}

void MenuRightAllInterfaces()
{
    ForEachInterface([](CPInterface& screen) { screen.MenuRight(); });
}

void MenuLeftAllInterfaces()
{
    ForEachInterface([](CPInterface& screen) { screen.MenuLeft(); });
}
