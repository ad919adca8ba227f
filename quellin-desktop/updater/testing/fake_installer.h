// A stand-in installer for tests: a shell script that writes its command
// line and its folder's mode to a file named by the test, so a test can see
// how the program started it.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "quellin-platform/file_system.h"

namespace quellin::testing {

// The installer's bytes; it records into `record` (an absolute path) a line
// like "[--quiet][--relaunch] 700".
inline std::string fake_installer(const std::filesystem::path& record) {
  return "#!/bin/sh\n"
         "for a in \"$@\"; do printf '[%s]' \"$a\"; done >'" + record.string() + ".tmp'\n"
         "printf ' %s\\n' \"$(stat -c %a \"$(dirname \"$0\")\")\" >>'" + record.string() + ".tmp'\n"
         "mv '" + record.string() + ".tmp' '" + record.string() + "'\n";
}

// An installer that cannot start: its interpreter does not exist.
inline std::string broken_installer() { return "#!/nonexistent/interpreter\n"; }

// What the fake installer recorded, once it has (empty after 5 seconds).
inline std::string wait_for_record(const std::filesystem::path& record) {
  for (int i = 0; i < 500; ++i) {
    if (auto text = read_file(record); text) return *text;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return {};
}

}  // namespace quellin::testing
