#pragma once
// A private X server (Xvfb) for the tests that drive the real window with
// real key and mouse events through xdotool.
#include <string>

namespace xdisplay {

// Starts Xvfb on a free display and points DISPLAY at it; false and a
// reason when Xvfb or xdotool is missing or the server does not start.
bool start(std::string* error);
void stop();

// Runs xdotool with these arguments (a shell word list); false on failure.
bool xdotool(const std::string& args);

}  // namespace xdisplay
