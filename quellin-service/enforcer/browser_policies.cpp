/*
 * Builds the JSON text of our policy file and inspects such texts: one function counts blocklist
 * entries, another looks for a blocklist in files under other names. Both parse and then share one
 * lookup, so a root that is not an object counts as having no list. The browser table is constant
 * static data, so the span handed out stays valid.
 */
#include "quellin-service/enforcer/browser_policies.h"

#include <algorithm>

#include "quellin-core/json/reader.h"
#include "quellin-core/json/writer.h"

namespace quellin {
namespace {

constexpr Browser kChromeFolders[] = {Browser::Chrome, Browser::Chromium};
constexpr Browser kEdgeFolders[] = {Browser::Edge};
constexpr Browser kBraveFolders[] = {Browser::Brave};

constexpr BrowserPolicy kPolicies[] = {
    {"Chrome", "SOFTWARE\\Policies\\Google\\Chrome", kChromeFolders},
    {"Edge", "SOFTWARE\\Policies\\Microsoft\\Edge", kEdgeFolders},
    {"Brave", "SOFTWARE\\Policies\\BraveSoftware\\Brave", kBraveFolders},
};

// The pointer leads into `policy`, so callers keep the parsed value alive while they use it.
const json::Value* blocklist_of(const json::Value& policy) {
  if (!policy.is_object()) return nullptr;
  return policy.find("URLBlocklist");
}

}  // namespace

std::span<const BrowserPolicy> browser_policies() { return kPolicies; }

Result<std::string, IoError> policy_file_text(const std::vector<std::string>& url_patterns) {
  json::Array blocklist(url_patterns.begin(), url_patterns.end());
  json::Value policy(json::Object{
      {"DnsOverHttpsMode", json::Value("off")},
      {"URLBlocklist", json::Value(std::move(blocklist))},
  });
  auto text = json::write(policy);
  if (!text) return unexpected(IoError::other(std::move(text).error()));
  return std::move(*text) + "\n";
}

size_t blocklist_size(std::string_view text) {
  auto policy = json::parse(text);
  if (!policy) return 0;
  const json::Value* blocklist = blocklist_of(*policy);
  return blocklist != nullptr && blocklist->is_array() ? blocklist->as_array().size() : 0;
}

bool has_foreign_blocklist(FileSystem& files, const std::filesystem::path& folder,
                           const std::vector<std::string>& names) {
  // Stops at the first hit, leaving later files unread.
  return std::any_of(names.begin(), names.end(), [&](const std::string& name) {
    if (name == kPolicyFileName || name == kPolicyTempName) return false;
    auto text = files.read_file(folder / name);
    if (!text) return false;
    auto policy = json::parse(*text);
    // The key alone counts, whatever its type: {"URLBlocklist":5} is foreign here, though
    // blocklist_size gives 0 for it.
    return policy && blocklist_of(*policy) != nullptr;
  });
}

}  // namespace quellin
