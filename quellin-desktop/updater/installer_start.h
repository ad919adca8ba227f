// Starting a downloaded installer on Linux. The installer is one executable
// file whose signature was checked before these bytes got here. It is
// written into a folder made for it alone (mode 0700, a fresh name, so no
// other user can swap the file between the write and the start), made
// executable, and started directly with an argument vector, never through
// a shell, in a session of its own so that it outlives this program.
//
// The installer's command line: "--quiet" always (it shows no window of its
// own), then "--relaunch" when it should start the program again once it
// has finished.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "quellin-core/result.h"

namespace quellin {

// Where the installer's private folder is made: $XDG_RUNTIME_DIR when it is
// set to an absolute path (the user's own runtime folder), else the
// system's temporary folder.
std::filesystem::path installer_parent_folder();

// Writes `bytes` as the installer into a new private folder inside `parent`
// and starts it. On a failure the folder is removed again and the error
// says what failed, e.g. "could not start the installer: Permission denied
// (os error 13)".
Result<void, std::string> start_installer(std::string_view bytes, bool relaunch, const std::filesystem::path& parent);

}  // namespace quellin
