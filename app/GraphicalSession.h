#pragma once

#include <optional>
#include <string>

// Whether the display the window would open on can be reached. Qt aborts the
// process when its display plugin cannot connect, so this is asked before the
// application object exists. Returns the one-line message to show when no
// window can be opened, nothing when one can (or when Qt was told to use a
// platform that needs no display, such as offscreen).
std::optional<std::string> MissingGraphicalSession();
