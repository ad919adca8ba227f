/*
 * Puts a prefix chosen by `kind` before the carried error's text.
 */
#include "quellin-service/enforcer/enforce_error.h"

namespace quellin {

std::string EnforceError::text() const {
  switch (kind) {
    case Kind::Io:
      return "io error: " + error.text;
    case Kind::HostsNotAccessible:
      return "hosts file is not accessible (service must run elevated): " + error.text;
  }
  // Reached only if `kind` holds neither enumerator.
  return error.text;
}

}  // namespace quellin
