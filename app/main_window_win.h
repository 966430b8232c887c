#pragma once

#include "app/window_flow.h"

namespace mojing {

// The program's window on Windows (plain Win32) and its message loop. It does not return in
// practice: quitting ends the process from inside the loop. 2 when the program's folder cannot
// be worked in; -1 when the window cannot be made.
int RunMainWindow(const WindowRequest& request);

}  // namespace mojing
