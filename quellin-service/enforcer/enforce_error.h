// The one error of every enforcer operation.
#pragma once

#include <string>

#include "quellin-platform/io_error.h"

namespace quellin {

struct EnforceError {
  enum class Kind {
    // Reading the hosts file, the data folder, a browser policy file.
    Io,
    // Backing up or replacing the hosts file.
    HostsNotAccessible,
  };

  Kind kind = Kind::Io;
  IoError error;

  static EnforceError io(IoError error) { return {Kind::Io, std::move(error)}; }
  static EnforceError hosts_not_accessible(IoError error) {
    return {Kind::HostsNotAccessible, std::move(error)};
  }

  // "io error: ..." or "hosts file is not accessible (service must run
  // elevated): ..." followed by the carried error's text. The engine logs it,
  // stores it as the last apply error and audits it.
  std::string text() const;

  bool operator==(const EnforceError&) const = default;
};

}  // namespace quellin
