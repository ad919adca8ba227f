// Each browser's managed-policy folder inside a test's own tree:
// <root>/chrome/managed, <root>/chromium/managed, <root>/edge/managed,
// <root>/brave/managed.
#pragma once

#include <filesystem>
#include <utility>

#include "quellin-platform/browser_policy_folders.h"

namespace quellin::testing {

class TreePolicyFolders : public BrowserPolicyFolders {
 public:
  explicit TreePolicyFolders(std::filesystem::path root) : root_(std::move(root)) {}
  std::filesystem::path managed_folder(Browser browser) const override {
    const char* names[] = {"chrome", "chromium", "edge", "brave"};
    return root_ / names[static_cast<int>(browser)] / "managed";
  }

 private:
  std::filesystem::path root_;
};

}  // namespace quellin::testing
