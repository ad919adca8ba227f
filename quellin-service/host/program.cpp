/*
 * Turns the first command-line word into a verb and the verb's outcome into the process exit code:
 * 0 for success, 1 for a failure printed through fail, 2 for an unknown word. The install and
 * uninstall verbs are put together here from the systemd steps and, for uninstall, the clearing of
 * enforcement.
 */
#include <iostream>

#include "quellin-platform/process.h"
#include "quellin-platform/program_path.h"
#include "quellin-service/host/service_install.h"
#include "quellin-service/host/service_parts.h"
#include "quellin-service/host/systemd_unit.h"
#include "quellin-service/host/verbs.h"

namespace quellin {

int fail(std::string_view description) {
  std::cerr << "Error: " << description << '\n';
  return 1;
}

int run_program(const std::vector<std::string>& args) {
  // No word at all means "run"; words after the first are ignored here.
  const std::string verb = args.empty() ? "run" : args[0];
  if (verb == "run") return run_verb();
  if (verb == "install") return install_verb();
  if (verb == "uninstall") return uninstall_verb();
  if (verb == "console") return console_verb();
  if (verb == "reset") return reset_verb();
  std::cerr << "unknown command: " << verb << " (expected install|uninstall|console|reset|run)\n";
  return 2;
}

int install_verb() {
  auto program = current_program_path();
  if (!program) return fail("cannot find the program's own file: " + program.error().text);
  ServiceHost host{std::make_shared<LinuxProcessRunner>(), systemd_unit_path(), std::cout, std::cerr};
  if (auto installed = install_service(host, *program); !installed) return fail(installed.error());
  return 0;
}

int uninstall_verb() {
  auto live_refresh = make_live_refresh();
  ServiceHost host{std::make_shared<LinuxProcessRunner>(), systemd_unit_path(), std::cout, std::cerr};
  // Handed over as a callback because uninstall_service decides when, and whether, clearing runs.
  auto removed = uninstall_service(host, [&] { return clear_all(ClearMode::Uninstall, clear_parts(live_refresh)); });
  settle_live_refresh(std::move(live_refresh));
  if (!removed) return fail(removed.error());
  return 0;
}

}  // namespace quellin
