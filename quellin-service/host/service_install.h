// Registering the service with systemd and removing it again: the verbs
// `install` and `uninstall`. systemctl runs by its absolute path with an
// argument vector, through the process runner.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <ostream>
#include <string>

#include "quellin-core/result.h"
#include "quellin-platform/path_trust.h"
#include "quellin-platform/process.h"
#include "quellin-service/store/store_error.h"

namespace quellin {

inline constexpr const char* kSystemctlPath = "/usr/bin/systemctl";

struct ServiceHost {
  std::shared_ptr<ProcessRunner> runner;
  std::filesystem::path unit_path;
  // Where the verbs' messages go.
  std::ostream& out;
  std::ostream& err;
  // Who alone may be able to change the program that install registers.
  PathTrust program_trust = {};
};

// Refuses a `program` that anyone but root owns or can change, or that lies
// in a folder anyone but root can change (root would run it at every boot),
// saying how to install it first. Otherwise writes the unit for `program`,
// has systemd reload and enable it, starts it
// unless it runs already (a running service is not restarted), and says
// "OrvaneQuellinService installed and started" ("updated" when the unit
// existed). Ends at the first failing step with its description; the steps
// before it stay done.
Result<void, std::string> install_service(const ServiceHost& host, const std::filesystem::path& program);

// Stops the service (waiting for it at most 10 seconds), disables it,
// removes the unit and has systemd reload; a failure of those last three
// ends the uninstall before enforcement is cleared. A service that is not
// registered is said so. Then `clear` lifts the blocking of every session,
// and what it did, or that it could not, is said; either way the uninstall
// succeeds.
Result<void, std::string> uninstall_service(const ServiceHost& host,
                                            const std::function<StoreResult<std::size_t>()>& clear);

}  // namespace quellin
