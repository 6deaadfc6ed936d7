// The end of the process when its connection to the display is lost: the X
// server went away, or another client had the server close our connection
// (as xkill does to a program that seems hung). Nothing can be drawn or asked
// of the windows after that, and Xlib would end the process from inside
// whichever call met the loss, running every library's exit handlers while
// other threads still use those libraries. The window layer ends it itself
// instead: it runs the handlers registered here, step by step, then exits
// with status 1 without the exit handlers.
//
// Handlers run on the game thread from inside a call that talks to the
// display: they must not touch a window, a GL context or anything else that
// needs the display. A handler that throws is passed over.
#pragma once

namespace plat {

// The steps, in the order they run; within a step, handlers run in the order
// they were added.
enum class DisplayLossStep {
    StopStreams,  // threads that play sound and pictures stop
    SaveSettings, // what the player changed is written
    CloseDevices, // the sound device closes
};

using DisplayLossHandler = void (*)();

// Adds a handler to a step; a handler already there is not added twice.
void AddDisplayLossHandler(DisplayLossStep step, DisplayLossHandler handler);
// Takes a handler out of every step; nothing when it is not there.
void RemoveDisplayLossHandler(DisplayLossHandler handler);

// Runs every handler once, step by step. A second call (a handler that met
// the loss again) runs nothing.
void RunDisplayLossHandlers();

// Tells the loss on stderr, runs the handlers and ends the process with
// status 1, without running exit handlers or static destructors.
[[noreturn]] void EndOnDisplayLoss();

} // namespace plat
