// Where Chromium-family browsers read machine-wide managed policies: every
// JSON file in the folder is read, so a program adds its policies as a file
// of its own beside those of others.
#pragma once

#include <filesystem>

namespace quellin {

enum class Browser { Chrome, Chromium, Edge, Brave };

class BrowserPolicyFolders {
 public:
  virtual ~BrowserPolicyFolders() = default;
  virtual std::filesystem::path managed_folder(Browser browser) const = 0;
};

// The browsers' own folders, under ORVANE_QUELLIN_ROOT when that is set:
// Chrome /etc/opt/chrome/policies/managed, Chromium /etc/chromium/policies/managed,
// Edge /etc/opt/edge/policies/managed, Brave /etc/brave/policies/managed.
class SystemBrowserPolicyFolders : public BrowserPolicyFolders {
 public:
  std::filesystem::path managed_folder(Browser browser) const override;
};

}  // namespace quellin
