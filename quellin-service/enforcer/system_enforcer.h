// The enforcer of a service that runs as root: it keeps our section in the
// system hosts file and our policy file in each browser's managed-policy
// folder, and never touches a blocklist that somebody else set.
#pragma once

#include <filesystem>
#include <optional>
#include <memory>
#include <string>
#include <vector>

#include "quellin-platform/browser_policy_folders.h"
#include "quellin-platform/file_lock.h"
#include "quellin-platform/file_system.h"
#include "quellin-service/enforcer/enforcer.h"
#include "quellin-service/enforcer/hosts_section.h"

namespace quellin {

// The log target of the system enforcer and its live refresh.
inline constexpr std::string_view kSystemEnforcerTarget = "quellin_service::enforcer::system_impl";

struct SystemEnforcerPlaces {
  std::filesystem::path hosts_path;
  // The service data folder: the hosts backup and the hosts lock live here.
  std::filesystem::path data_dir;
  std::shared_ptr<FileSystem> files;
  std::shared_ptr<const BrowserPolicyFolders> policy_folders;
};

class SystemEnforcer : public Enforcer {
 public:
  // The machine's hosts file and browser folders (under ORVANE_QUELLIN_ROOT
  // when that is set), and the owned keys the service stored last time.
  SystemEnforcer(std::filesystem::path data_dir, std::vector<std::string> owned_policy_keys);
  SystemEnforcer(SystemEnforcerPlaces places, std::vector<std::string> owned_policy_keys);

  // Rewrites the hosts section at the end of the file, then writes our
  // policy file into every browser folder without a foreign blocklist. Stops
  // at the first failure; what is done stays done, and a browser whose file
  // of ours exists is owned from that moment on, failure or not.
  Result<void, EnforceError> apply(const Policy& policy) override;

  // Removes the hosts section (rewriting the file only when there is one)
  // and our policy file from every browser folder. A key whose file could
  // not be removed stays owned, and the failure is reported, so the engine
  // tries again instead of taking the blocklist for gone.
  Result<void, EnforceError> clear() override;

  // The hosts section holds exactly the policy's lines, and each policy
  // file of ours (and each owned browser's folder) lists as many URL
  // patterns as the policy.
  Result<bool, EnforceError> verify(const Policy& policy) override;
  Result<bool, EnforceError> verify_kept(std::shared_ptr<const Policy> policy) override;

  std::vector<std::string> owned_policy_keys() const override { return owned_; }

 private:
  // Taken around every change of the hosts file and the policy files, so
  // that the service and the reset and uninstall verbs never interleave.
  Result<FileLock, EnforceError> lock();
  Result<void, EnforceError> rewrite_hosts(std::string_view body);
  Result<void, EnforceError> clear_hosts();
  bool owns(std::string_view key) const;
  void take(std::string_view key);
  // Makes `policy` the one verified; what was rendered stays when it wants
  // the same.
  void want(std::shared_ptr<const Policy> policy);
  // What wanted_ wants in the files, each rendered on first use: the lines
  // between the section's markers, and our policy file's text.
  const std::string& wanted_hosts_body();
  const Result<std::string, IoError>& wanted_policy_file();
  Result<bool, EnforceError> verify_wanted();
  // Whether the hosts file's text holds the section wanted_ wants (none
  // for an empty policy).
  Result<bool, EnforceError> hosts_match(std::string_view text);
  // The number of URL patterns in one of our policy files; 0 when it
  // cannot be parsed, nothing when it cannot be read.
  std::optional<std::size_t> policy_file_size(const std::filesystem::path& file);

  SystemEnforcerPlaces places_;
  std::vector<std::string> owned_;
  // verify runs every few seconds with the same policy: what it wants in
  // the files is rendered once, when first needed, so that each check
  // costs little more than reading the files; an apply that follows a
  // verify of the same policy uses it too.
  std::shared_ptr<const Policy> wanted_;
  // A text worked out for wanted_, or none. Forgotten, it keeps its memory
  // for the next policy's, which is as a rule about as large: large fresh
  // memory costs more to touch than to fill.
  class KeptText {
   public:
    bool has() const { return has_; }
    const std::string& get() const { return text_; }
    // Empty and taken for the text, to be filled.
    std::string& make() {
      text_.clear();
      has_ = true;
      return text_;
    }
    void take(std::string& text) {
      text_.swap(text);
      has_ = true;
    }
    void forget() {
      text_.clear();
      has_ = false;
    }
    // Forgets the text; its memory goes to `text` when that has less.
    void lend(std::string& text) {
      if (text_.capacity() > text.capacity()) text_.swap(text);
      forget();
    }

   private:
    bool has_ = false;
    std::string text_;
  };
  struct Rendered {
    KeptText hosts_body;
    std::optional<Result<std::string, IoError>> policy_file;
    // The whole hosts file as it was last found to hold, or made to hold,
    // wanted_'s section: the same text again needs no closer look.
    KeptText hosts_file;

    void forget() {
      hosts_body.forget();
      policy_file.reset();
      hosts_file.forget();
    }
  };
  Rendered rendered_;  // for wanted_
  // Room for what a file holds, and for the hosts file a rewrite writes.
  // The check that runs every few seconds reads into the former only when
  // a file is not as wanted, and a rewrite takes the room of the hosts
  // file text it replaces: both are given back after each call, since
  // memory held between ticks is not free to hold either (see
  // runtime/free_memory.h).
  std::string file_buffer_;
  std::string content_;
  class ScratchGivenBack;
};

}  // namespace quellin
