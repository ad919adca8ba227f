/*
 * Maps a browser to its fixed managed-policy folder under /etc, passing the path through
 * system_path.
 */
#include "quellin-platform/browser_policy_folders.h"

#include "quellin-platform/system_path.h"

namespace quellin {

std::filesystem::path SystemBrowserPolicyFolders::managed_folder(Browser browser) const {
  switch (browser) {
    case Browser::Chrome:
      return system_path("/etc/opt/chrome/policies/managed");
    case Browser::Chromium:
      return system_path("/etc/chromium/policies/managed");
    case Browser::Edge:
      return system_path("/etc/opt/edge/policies/managed");
    case Browser::Brave:
      return system_path("/etc/brave/policies/managed");
  }
  // Reached only by a value that matches no case above; the caller then gets an empty path.
  return {};
}

}  // namespace quellin
