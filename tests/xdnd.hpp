// Files dropped on a window the way a file manager drops them: the source
// side of the X drag-and-drop protocol (XDND), offering the files as a
// text/uri-list. The window's toolkit takes the drop through its own X event
// handling, so a test drives the program's real drop path.
#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace tarvo::e2e {

// Drops paths on window (an X window id) of display at the root position
// (x, y); waits up to limit for the window to take them. Gives an empty text
// when the window took the drop, else what went wrong.
[[nodiscard]] std::string dropFiles(const std::string& display, unsigned long window,
                                    const std::vector<std::string>& paths, int x, int y,
                                    std::chrono::milliseconds limit = std::chrono::seconds(10));

}  // namespace tarvo::e2e
