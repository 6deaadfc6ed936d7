// The dispatchers of pointer and menu events: each walks the live interface
// screens in creation order and hands the event to every one of them. The
// input task calls the pointer, menu-key and Enter dispatchers; the script
// functions call MenuRight/MenuLeft.
#pragma once

// Posts "mouse_move" with the pointer as fractions of the screen ("%.2f,%.2f")
// to the category "interface", then moves the pointer on every screen.
void MouseMoveAllInterfaces(float x, float y);
// Mouse buttons 0, 1 and 2 reach the highlighted element of every screen,
// active or not.
void MouseDownAllInterfaces(int button, float x, float y);
void MouseUpAllInterfaces(int button, float x, float y);
// The menu keys: Down posts "menu_up", Up "menu_down", Left "menu_left",
// Right "menu_right" to the owner script of every active screen.
void PostMenuUpAllInterfaces();
void PostMenuDownAllInterfaces();
void PostMenuLeftAllInterfaces();
void PostMenuRightAllInterfaces();
// Enter down and up: press and release the highlighted button of every
// active screen.
void PressHighlightedAllInterfaces();
void ReleaseHighlightedAllInterfaces();
// Move the highlight to the next or previous usable button.
void MenuRightAllInterfaces();
void MenuLeftAllInterfaces();
