// The browsers whose URL blocklist we manage, and the policy file of ours
// that each managed-policy folder gets. The keys' texts are the identifiers
// the service stores as its owned policy keys; they are kept from the
// registry-based layout so that stored state reads the same everywhere.
#pragma once

#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "quellin-core/result.h"
#include "quellin-platform/browser_policy_folders.h"
#include "quellin-platform/file_system.h"

namespace quellin {

struct BrowserPolicy {
  std::string_view browser;  // the name logged
  std::string_view key;      // the identifier stored among the owned keys
  std::span<const Browser> folders;
};

// Chrome (with Chromium), Edge, Brave: the order in which they are applied.
std::span<const BrowserPolicy> browser_policies();

// Our own file in a managed-policy folder. Its name tells it from the files
// of others, so whatever stands under this name is ours to rewrite or remove.
inline constexpr std::string_view kPolicyFileName = "orvanequellin.json";
// Hidden, so that a browser watching the folder does not read it half-written.
inline constexpr std::string_view kPolicyTempName = ".orvanequellin.json.orvanetmp";

// {"DnsOverHttpsMode":"off","URLBlocklist":[...]}: the browser's own
// resolver is switched off so that the hosts file is honoured.
Result<std::string, IoError> policy_file_text(const std::vector<std::string>& url_patterns);

// The number of entries of the URLBlocklist in a policy file's text; 0 when
// the text is not a JSON object with such a list.
size_t blocklist_size(std::string_view text);

// Whether a file other than ours in `names` (the folder's entries) sets a
// URLBlocklist. Files that cannot be read or parsed set nothing.
bool has_foreign_blocklist(FileSystem& files, const std::filesystem::path& folder,
                           const std::vector<std::string>& names);

}  // namespace quellin
