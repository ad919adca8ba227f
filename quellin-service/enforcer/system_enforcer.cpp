#include "quellin-service/enforcer/system_enforcer.h"

#include <algorithm>
#include <optional>

#include "quellin-platform/system_path.h"
#include "quellin-service/enforcer/browser_policies.h"
#include "quellin-service/enforcer/hosts_section.h"
#include "quellin-service/log/logger.h"

namespace quellin {
namespace {

bool contains(const std::vector<std::string>& names, std::string_view name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// The folder's entries; a folder that cannot be listed counts as empty.
std::vector<std::string> entries(FileSystem& files, const std::filesystem::path& folder) {
  auto names = files.list_folder(folder);
  return names ? std::move(*names) : std::vector<std::string>();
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

Result<void, EnforceError> SystemEnforcer::rewrite_hosts(std::string_view body) {
  FileSystem& files = *places_.files;
  if (auto read = files.read_file_into(places_.hosts_path, file_buffer_); !read) {
    return unexpected(EnforceError::io(std::move(read).error()));
  }
  // The text the file is found to hold, about as large as the one written
  // here as a rule, is replaced by it in any case: its memory is used again.
  rendered_.hosts_file.lend(content_);
  if (auto made = render_hosts_file(file_buffer_, body, content_); !made) return unexpected(std::move(made).error());
  if (auto written = replace_hosts(files, places_.hosts_path, places_.data_dir, file_buffer_, content_); !written) {
    return written;
  }
  // The file now holds what the check looks for.
  rendered_.hosts_file.take(content_);
  return {};
}

Result<void, EnforceError> SystemEnforcer::clear_hosts() {
  FileSystem& files = *places_.files;
  if (auto read = files.read_file_into(places_.hosts_path, file_buffer_); !read) {
    return unexpected(EnforceError::io(std::move(read).error()));
  }
  auto had_section = render_hosts_file(file_buffer_, std::nullopt, content_);
  if (!had_section) return unexpected(std::move(had_section).error());
  if (!*had_section) return {};
  rendered_.hosts_file.forget();
  return replace_hosts(files, places_.hosts_path, places_.data_dir, file_buffer_, content_);
}

// Gives file_buffer_'s and content_'s memory back when the call that made
// it ends.
class SystemEnforcer::ScratchGivenBack {
 public:
  explicit ScratchGivenBack(SystemEnforcer& enforcer) : enforcer_(enforcer) {}
  ~ScratchGivenBack() {
    std::string().swap(enforcer_.file_buffer_);
    std::string().swap(enforcer_.content_);
  }
  ScratchGivenBack(const ScratchGivenBack&) = delete;
  ScratchGivenBack& operator=(const ScratchGivenBack&) = delete;

 private:
  SystemEnforcer& enforcer_;
};

Result<void, EnforceError> SystemEnforcer::apply(const Policy& policy) {
  ScratchGivenBack given_back(*this);
  // The policy the last verify looked at is, as a rule, the one applied
  // next: what it wants is rendered once for both.
  if (!wanted_ || &policy != wanted_.get()) {
    wanted_ = std::make_shared<const Policy>(policy);
    rendered_.forget();
  }
  auto held = lock();
  if (!held) return unexpected(std::move(held).error());
  if (auto hosts = rewrite_hosts(wanted_hosts_body()); !hosts) return hosts;

  const auto& text = wanted_policy_file();
  if (!text) return unexpected(EnforceError::io(text.error()));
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
  ScratchGivenBack given_back(*this);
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

const std::string& SystemEnforcer::wanted_hosts_body() {
  if (!rendered_.hosts_body.has()) render_section_body(wanted_->hosts, rendered_.hosts_body.make());
  return rendered_.hosts_body.get();
}

const Result<std::string, IoError>& SystemEnforcer::wanted_policy_file() {
  if (!rendered_.policy_file) rendered_.policy_file = policy_file_text(wanted_->url_patterns);
  return *rendered_.policy_file;
}

void SystemEnforcer::want(std::shared_ptr<const Policy> policy) {
  if (policy == wanted_) return;
  // A policy compiled anew after a change elsewhere is often the same.
  if (!wanted_ || *policy != *wanted_) rendered_.forget();
  wanted_ = std::move(policy);
}

Result<bool, EnforceError> SystemEnforcer::verify(const Policy& policy) {
  if (!wanted_ || policy != *wanted_) {
    wanted_ = std::make_shared<const Policy>(policy);
    rendered_.forget();
  }
  return verify_wanted();
}

Result<bool, EnforceError> SystemEnforcer::verify_kept(std::shared_ptr<const Policy> policy) {
  want(std::move(policy));
  return verify_wanted();
}

Result<bool, EnforceError> SystemEnforcer::hosts_match(std::string_view text) {
  // Without a start marker there is no section, and nothing needs rendering.
  const bool marked = text.find(kSectionStart) != std::string_view::npos;
  if (marked && holds_section_body(text, wanted_hosts_body())) return true;
  auto same = section_holds(text, marked ? std::string_view(wanted_hosts_body()) : std::string_view());
  if (!same) return unexpected(std::move(same).error());
  // A missing section is in place only for a policy without hosts and
  // without URL patterns.
  if (!*same) return wanted_->empty();
  return **same;
}

std::optional<std::size_t> SystemEnforcer::policy_file_size(const std::filesystem::path& file) {
  FileSystem& files = *places_.files;
  // The file as apply writes it, compared at the speed of reading it; any
  // other text is counted entry by entry.
  const auto& wanted = wanted_policy_file();
  if (wanted) {
    auto same = files.holds(file, *wanted);
    if (!same) return std::nullopt;
    if (*same) return wanted_->url_patterns.size();
  }
  if (!files.read_file_into(file, file_buffer_)) return std::nullopt;
  return blocklist_size(file_buffer_);
}

Result<bool, EnforceError> SystemEnforcer::verify_wanted() {
  ScratchGivenBack given_back(*this);
  const Policy& policy = *wanted_;
  FileSystem& files = *places_.files;
  // Read and compared on every call: an edit need not move the file's time
  // (a write through a shared mapping to a page already dirty does not).
  bool known = false;
  if (rendered_.hosts_file.has()) {
    auto same = files.holds(places_.hosts_path, rendered_.hosts_file.get());
    if (!same) return unexpected(EnforceError::io(std::move(same).error()));
    known = *same;
  }
  if (!known) {
    if (auto read = files.read_file_into(places_.hosts_path, file_buffer_); !read) {
      return unexpected(EnforceError::io(std::move(read).error()));
    }
    auto hosts = hosts_match(file_buffer_);
    if (!hosts) return unexpected(std::move(hosts).error());
    if (!*hosts) return false;
    rendered_.hosts_file.make() = file_buffer_;
  }
  // With no section the policy is empty, and so is every list it wants.
  size_t wanted_urls = policy.url_patterns.size();
  for (const auto& row : browser_policies()) {
    for (Browser browser : row.folders) {
      auto folder = places_.policy_folders->managed_folder(browser);
      // Our file, where it can be read, is all there is to look at; the
      // folder is listed only without it.
      auto size = policy_file_size(folder / kPolicyFileName);
      size_t count = size.value_or(0);
      if (!size) {
        auto names = entries(files, folder);
        if (!contains(names, kPolicyFileName) && (!owns(row.key) || has_foreign_blocklist(files, folder, names))) {
          continue;  // nothing of ours belongs here
        }
      }
      if (count != wanted_urls) return false;
    }
  }
  return true;
}

}  // namespace quellin
