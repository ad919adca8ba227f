#include "quellin-service/enforcer/system_enforcer.h"

#include <algorithm>
#include <chrono>
#include <optional>

#include "quellin-platform/system_path.h"
#include "quellin-service/enforcer/browser_policies.h"
#include "quellin-service/enforcer/hosts_section.h"
#include "quellin-service/log/logger.h"

namespace quellin {
namespace {

constexpr std::chrono::seconds kSettledAfter{2};

bool contains(const std::vector<std::string>& names, std::string_view name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// The folder's entries; a folder that cannot be listed counts as empty.
std::vector<std::string> entries(FileSystem& files, const std::filesystem::path& folder) {
  auto names = files.list_folder(folder);
  return names ? std::move(*names) : std::vector<std::string>();
}

// File times are coarse: a file changed less than a moment ago could change
// again within the same time stamp, so only older stamps are trusted.
bool settled(const FileStamp& stamp) {
  const auto settled_before = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                  (std::chrono::system_clock::now() - kSettledAfter).time_since_epoch())
                                  .count();
  return stamp.changed_ns < settled_before;
}

ReplaceOptions policy_file_options() {
  ReplaceOptions options;
  options.temp_name = kPolicyTempName;
  options.mode = 0644;
  options.keep_mode_and_owner = false;
  return options;
}

}  // namespace

SystemEnforcer::SystemEnforcer(std::filesystem::path data_dir,
                               std::vector<std::string> owned_policy_keys)
    : SystemEnforcer(SystemEnforcerPlaces{hosts_file_path(), std::move(data_dir),
                                          std::make_shared<LinuxFileSystem>(),
                                          std::make_shared<SystemBrowserPolicyFolders>()},
                     std::move(owned_policy_keys)) {}

SystemEnforcer::SystemEnforcer(SystemEnforcerPlaces places,
                               std::vector<std::string> owned_policy_keys)
    : places_(std::move(places)), owned_(std::move(owned_policy_keys)) {}

bool SystemEnforcer::owns(std::string_view key) const { return contains(owned_, key); }

void SystemEnforcer::take(std::string_view key) {
  if (!owns(key)) owned_.emplace_back(key);
}

Result<FileLock, EnforceError> SystemEnforcer::lock() {
  if (auto made = places_.files->create_folders(places_.data_dir); !made) {
    return unexpected(EnforceError::io(std::move(made).error()));
  }
  auto lock = FileLock::acquire(hosts_lock_path(places_.data_dir));
  if (!lock) return unexpected(EnforceError::io(std::move(lock).error()));
  return std::move(*lock);
}

Result<void, EnforceError> SystemEnforcer::rewrite_hosts(const Policy& policy) {
  auto lines = strip_section(*places_.files, places_.hosts_path);
  if (!lines) return unexpected(std::move(lines).error());
  auto section = render_section(policy.hosts);
  lines->insert(lines->end(), section.begin(), section.end());
  return write_hosts(*places_.files, places_.hosts_path, places_.data_dir, *lines);
}

Result<void, EnforceError> SystemEnforcer::clear_hosts() {
  auto section = read_section(*places_.files, places_.hosts_path);
  if (!section) return unexpected(std::move(section).error());
  if (!*section) return {};
  auto lines = strip_section(*places_.files, places_.hosts_path);
  if (!lines) return unexpected(std::move(lines).error());
  return write_hosts(*places_.files, places_.hosts_path, places_.data_dir, *lines);
}

Result<void, EnforceError> SystemEnforcer::apply(const Policy& policy) {
  auto held = lock();
  if (!held) return unexpected(std::move(held).error());
  if (auto hosts = rewrite_hosts(policy); !hosts) return hosts;

  auto text = policy_file_text(policy.url_patterns);
  if (!text) return unexpected(EnforceError::io(std::move(text).error()));
  FileSystem& files = *places_.files;
  for (const auto& row : browser_policies()) {
    for (Browser browser : row.folders) {
      auto folder = places_.policy_folders->managed_folder(browser);
      auto names = entries(files, folder);
      bool ours = contains(names, kPolicyFileName);
      if (ours) {
        take(row.key);
      } else if (has_foreign_blocklist(files, folder, names)) {
        log::warn(kSystemEnforcerTarget, "URLBlocklist exists and is not ours - skipping",
                  {{"browser", row.browser}});
        continue;
      }
      if (auto made = files.create_folders(folder); !made) {
        return unexpected(EnforceError::io(std::move(made).error()));
      }
      auto written = files.replace_file(folder / kPolicyFileName, *text, policy_file_options());
      if (!written) return unexpected(EnforceError::io(std::move(written).error()));
      take(row.key);
    }
  }
  log::info(kSystemEnforcerTarget, "applied",
            {{"hosts", policy.hosts.size()}, {"urls", policy.url_patterns.size()}});
  return {};
}

Result<void, EnforceError> SystemEnforcer::clear() {
  auto held = lock();
  if (!held) return unexpected(std::move(held).error());
  if (auto hosts = clear_hosts(); !hosts) return hosts;

  // Our file is known by its name, so it goes from every folder, also where
  // the stored list of owned keys was lost; a key not in the table is
  // nothing of ours any more.
  std::vector<std::string> failed_keys;
  std::optional<IoError> first_failure;
  for (const auto& row : browser_policies()) {
    bool failed = false;
    for (Browser browser : row.folders) {
      auto file = places_.policy_folders->managed_folder(browser) / kPolicyFileName;
      auto removed = places_.files->remove_file(file);
      if (!removed) {
        failed = true;
        if (!first_failure) first_failure = std::move(removed).error();
      }
    }
    if (failed) failed_keys.emplace_back(row.key);
  }
  // Keys stay in the order they were taken; a file of ours that a lost list
  // did not name joins at the end.
  std::vector<std::string> kept;
  for (const auto& key : owned_) {
    if (contains(failed_keys, key)) kept.push_back(key);
  }
  for (const auto& key : failed_keys) {
    if (!contains(kept, key)) kept.push_back(key);
  }
  owned_ = std::move(kept);
  if (first_failure) return unexpected(EnforceError::io(std::move(*first_failure)));
  log::info(kSystemEnforcerTarget, "cleared");
  return {};
}

Result<bool, EnforceError> SystemEnforcer::hosts_match(std::string_view text, const Policy& policy) {
  const std::vector<std::string>& hosts = policy.hosts;
  if (holds_section_body(text, rendered_body_)) return true;
  auto section = section_of(text);
  if (!section) return unexpected(std::move(section).error());
  // A missing section is in place only for a policy without hosts and
  // without URL patterns.
  if (!*section) return policy.empty();
  auto wanted = render_section(hosts);
  return std::equal((*section)->begin(), (*section)->end(), wanted.begin() + 1, wanted.end() - 1);
}

std::size_t SystemEnforcer::policy_file_size(const std::filesystem::path& file) {
  FileSystem& files = *places_.files;
  // Stamped before reading: a change in between shows as a moved stamp
  // next time, never as a stale count.
  auto stamp = files.stamp(file);
  if (stamp) {
    auto known = counted_.find(file);
    if (known != counted_.end() && known->second.first == *stamp) return known->second.second;
  }
  auto text = files.read_file(file);
  const std::size_t count = text ? blocklist_size(*text) : 0;
  if (stamp && text && settled(*stamp)) {
    counted_[file] = {*stamp, count};
  } else {
    counted_.erase(file);
  }
  return count;
}

void SystemEnforcer::render_for(const std::vector<std::string>& hosts) {
  if (hosts != rendered_for_) {
    rendered_body_ = render_section_body(hosts);
    rendered_for_ = hosts;
    ++rendered_generation_;
  }
}

Result<bool, EnforceError> SystemEnforcer::verify(const Policy& policy) {
  rendered_policy_.reset();
  render_for(policy.hosts);
  return verify_rendered(policy);
}

Result<bool, EnforceError> SystemEnforcer::verify_kept(std::shared_ptr<const Policy> policy) {
  if (policy != rendered_policy_) {
    render_for(policy->hosts);
    rendered_policy_ = policy;
  }
  return verify_rendered(*policy);
}

Result<bool, EnforceError> SystemEnforcer::hosts_in_place(const Policy& policy) {
  FileSystem& files = *places_.files;
  // Stamped before reading: a change in between shows as a moved stamp
  // next time, never as a file taken for checked.
  auto stamp = files.stamp(places_.hosts_path);
  const HostsSeen now_wanted{stamp ? *stamp : FileStamp{}, rendered_generation_, policy.empty()};
  if (stamp && hosts_seen_ == now_wanted) return true;
  hosts_seen_.reset();
  auto text = files.read_file(places_.hosts_path);
  if (!text) return unexpected(EnforceError::io(std::move(text).error()));
  auto hosts = hosts_match(*text, policy);
  if (hosts && *hosts && stamp && settled(*stamp)) hosts_seen_ = now_wanted;
  return hosts;
}

Result<bool, EnforceError> SystemEnforcer::verify_rendered(const Policy& policy) {
  auto hosts = hosts_in_place(policy);
  if (!hosts) return unexpected(std::move(hosts).error());
  if (!*hosts) return false;
  // With no section the policy is empty, and so is every list it wants.
  size_t wanted_urls = policy.url_patterns.size();
  FileSystem& files = *places_.files;
  for (const auto& row : browser_policies()) {
    for (Browser browser : row.folders) {
      auto folder = places_.policy_folders->managed_folder(browser);
      auto names = entries(files, folder);
      size_t count = 0;
      if (contains(names, kPolicyFileName)) {
        count = policy_file_size(folder / kPolicyFileName);
      } else if (!owns(row.key) || has_foreign_blocklist(files, folder, names)) {
        continue;  // nothing of ours belongs here
      }
      if (count != wanted_urls) return false;
    }
  }
  return true;
}

}  // namespace quellin
