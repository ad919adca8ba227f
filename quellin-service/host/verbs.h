// The service program's verbs, chosen by its first argument: install,
// uninstall, console, reset, run (also when there is none). Each returns the
// program's exit code: 0 on success, 1 on failure, 2 for an unknown verb.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quellin {

inline constexpr std::string_view kCtrlCMessage =
    "ctrl-c - shutting down (active sessions keep enforcing on next start)";

// Only the first argument after the program name counts, compared exactly.
int run_program(const std::vector<std::string>& args);

// Runs the service under systemd until SIGTERM or SIGINT, logging to the
// daily files. Fails when systemd did not start it.
int run_verb();

// Runs the service in the foreground, logging to standard output, until
// Ctrl+C (SIGINT) or SIGTERM.
int console_verb();

// Ends every running session that is not strict and lifts its blocking.
int reset_verb();

int install_verb();
int uninstall_verb();

// Writes "Error: {description}" to standard error; returns 1.
int fail(std::string_view description);

}  // namespace quellin
