// The drop popup is shown at the pointer and tracks the mouse until it closes; this runs as it
// opens, with the menu, so that a caller without a pointer (a test, a script) can choose an item.
#pragma once

#include <functional>

class TPopupMenu;

extern std::function<void(TPopupMenu* menu)> OnDropPopup;
