// A picture of the screen while a popup menu is open. Kept apart from the program's own headers:
// this file's source is the only one of the screenshots that speaks to the window system itself.
#pragma once

#include <string>

// Once the popup that is about to open has opened, saves the screen's rectangle (x, y, w, h) as a
// PNG file and closes the popup; *saved tells whether a popup was there and the file written.
void GrabScreenWithPopup(int x, int y, int w, int h, const std::string& file, bool* saved);
