#include "quellin-service/enforcer/system_enforcer.h"

#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <future>

#include <gtest/gtest.h>

#include "quellin-platform/file_lock.h"
#include "quellin-platform/testing/failing_file_system.h"
#include "quellin-platform/testing/temp_folder.h"
#include "quellin-platform/testing/tree_policy_folders.h"
#include "quellin-service/enforcer/hosts_section.h"
#include "quellin-service/log/capture_sink.h"
#include "quellin-service/log/logger.h"

namespace quellin {
namespace {

using Lines = std::vector<std::string>;
using testing::FailingFileSystem;
using Op = FailingFileSystem::Op;
using TreeFolders = testing::TreePolicyFolders;

const std::string kChromeKey = "SOFTWARE\\Policies\\Google\\Chrome";
const std::string kEdgeKey = "SOFTWARE\\Policies\\Microsoft\\Edge";
const std::string kBraveKey = "SOFTWARE\\Policies\\BraveSoftware\\Brave";
const Lines kAllKeys = {kChromeKey, kEdgeKey, kBraveKey};

const Policy kPolicy{{"a.example", "b.example"}, {"a.example", "x.example/path"}};
const std::string kPolicyFile =
    R"({"DnsOverHttpsMode":"off","URLBlocklist":["a.example","x.example/path"]})" "\n";
const std::string kUserLines = "127.0.0.1 localhost\n# before \t\n";
const std::string kSection =
    "# >>> ORVANE-QUELLIN START (do not edit) >>>\n0.0.0.0 a.example\n:: a.example\n"
    "0.0.0.0 b.example\n:: b.example\n# <<< ORVANE-QUELLIN END <<<\n";

// Public, so that the tampering cases can reach it through a reference.
class SystemEnforcerTest : public ::testing::Test {
 public:
  void SetUp() override {
    std::filesystem::create_directories(hosts_.parent_path());
    write(hosts_, kUserLines);
  }

  SystemEnforcer make(Lines owned = {}) {
    return SystemEnforcer(SystemEnforcerPlaces{hosts_, data_, files_, folders_}, std::move(owned));
  }

  std::filesystem::path policy_file(Browser browser) const {
    return folders_->managed_folder(browser) / "orvanequellin.json";
  }

  static void write(const std::filesystem::path& path, const std::string& content) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
  }
  std::string read(const std::filesystem::path& path) {
    auto content = files_->read_file(path);
    return content ? *content : "<missing>";
  }

  static bool verified(SystemEnforcer& enforcer, const Policy& policy) {
    auto answer = enforcer.verify(policy);
    EXPECT_TRUE(answer) << answer.error().text();
    return answer && *answer;
  }
  static bool verified(SystemEnforcer& enforcer, const std::shared_ptr<const Policy>& policy) {
    auto answer = enforcer.verify_kept(policy);
    EXPECT_TRUE(answer) << answer.error().text();
    return answer && *answer;
  }

  testing::TempFolder dir_;
  std::filesystem::path hosts_ = dir_ / "etc" / "hosts";
  std::filesystem::path data_ = dir_ / "data";
  std::shared_ptr<FailingFileSystem> files_ = std::make_shared<FailingFileSystem>();
  std::shared_ptr<TreeFolders> folders_ = std::make_shared<TreeFolders>(dir_ / "browsers");
  std::shared_ptr<log::CaptureSink> log_ = std::make_shared<log::CaptureSink>();
  log::ScopedSink scope_{log_};
};

TEST_F(SystemEnforcerTest, ApplyWritesTheSectionAndEveryPolicyFileAndVerifies) {
  // An old section in the middle: the user's lines after it move before the new one.
  write(hosts_, kUserLines + "# >>> ORVANE-QUELLIN START (do not edit) >>>\r\n0.0.0.0 old.example\r\n"
                "# <<< ORVANE-QUELLIN END <<<\r\n after\t\r\n");
  // A file of ours that browsers could not read would block nothing.
  write(policy_file(Browser::Brave), "{}");
  ASSERT_EQ(::chmod(policy_file(Browser::Brave).c_str(), 0600), 0);
  auto enforcer = make();
  ASSERT_TRUE(enforcer.apply(kPolicy));

  EXPECT_EQ(read(hosts_), kUserLines + " after\t\n" + kSection);
  for (Browser browser : {Browser::Chrome, Browser::Chromium, Browser::Edge, Browser::Brave}) {
    EXPECT_EQ(read(policy_file(browser)), kPolicyFile);
    struct stat st {};
    ASSERT_EQ(::stat(policy_file(browser).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);
  }
  EXPECT_EQ(enforcer.owned_policy_keys(), kAllKeys);
  EXPECT_EQ(log_->lines(), Lines{" INFO quellin_service::enforcer::system_impl: applied hosts=2 urls=2"});

  EXPECT_TRUE(verified(enforcer, kPolicy));
  EXPECT_FALSE(verified(enforcer, Policy{{"a.example"}, kPolicy.url_patterns}));
  EXPECT_FALSE(verified(enforcer, Policy{kPolicy.hosts, {"a.example"}}));
  EXPECT_FALSE(verified(enforcer, Policy{}));
  // A kept policy is looked at anew whenever another one, or a plain one,
  // was verified in between.
  const auto kept = std::make_shared<const Policy>(kPolicy);
  const auto other = std::make_shared<const Policy>(Policy{{"a.example"}, kPolicy.url_patterns});
  EXPECT_TRUE(verified(enforcer, kept));
  EXPECT_FALSE(verified(enforcer, other));
  EXPECT_TRUE(verified(enforcer, kept));
  EXPECT_FALSE(verified(enforcer, Policy{{"a.example"}, kPolicy.url_patterns}));
  EXPECT_TRUE(verified(enforcer, kept));

  // A second apply with fewer patterns leaves nothing of the longer list.
  ASSERT_TRUE(enforcer.apply(Policy{{"a.example"}, {"z.example"}}));
  EXPECT_EQ(read(policy_file(Browser::Edge)), R"({"DnsOverHttpsMode":"off","URLBlocklist":["z.example"]})" "\n");
  EXPECT_EQ(read(hosts_), kUserLines + " after\t\n" +
                              "# >>> ORVANE-QUELLIN START (do not edit) >>>\n0.0.0.0 a.example\n"
                              ":: a.example\n# <<< ORVANE-QUELLIN END <<<\n");
  EXPECT_EQ(enforcer.owned_policy_keys(), kAllKeys);
}

TEST_F(SystemEnforcerTest, VerifyNoticesTamperingWithTheSectionOrOurFiles) {
  struct Case {
    const char* name;
    std::function<void(SystemEnforcerTest&)> tamper;
    bool still_verified;
  };
  const Case cases[] = {
      {"untouched", [](SystemEnforcerTest&) {}, true},
      {"section removed", [](SystemEnforcerTest& t) { write(t.hosts_, kUserLines); }, false},
      {"one line removed",
       [](SystemEnforcerTest& t) {
         write(t.hosts_, kUserLines + "# >>> ORVANE-QUELLIN START (do not edit) >>>\n0.0.0.0 a.example\n"
                                      ":: a.example\n0.0.0.0 b.example\n# <<< ORVANE-QUELLIN END <<<\n");
       },
       false},
      {"user lines changed",
       [](SystemEnforcerTest& t) { write(t.hosts_, "1.2.3.4 elsewhere\n" + kSection); }, true},
      {"chromium file removed",
       [](SystemEnforcerTest& t) { std::filesystem::remove(t.policy_file(Browser::Chromium)); }, false},
      {"entry added",
       [](SystemEnforcerTest& t) {
         write(t.policy_file(Browser::Edge), R"({"URLBlocklist":["a.example","x.example/path","y"]})");
       },
       false},
      {"file garbled", [](SystemEnforcerTest& t) { write(t.policy_file(Browser::Brave), "{"); }, false},
      {"rewritten in place to the same size with one entry",
       [](SystemEnforcerTest& t) {
         std::string one = R"({"URLBlocklist":["a.example"]})";
         write(t.policy_file(Browser::Chrome), one + std::string(kPolicyFile.size() - one.size() - 1, ' ') + "\n");
       },
       false},
      {"hosts section written with carriage returns",
       [](SystemEnforcerTest& t) {
         std::string crlf;
         for (char c : kSection) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
         write(t.hosts_, kUserLines + crlf);
       },
       true},
      {"section doubled", [](SystemEnforcerTest& t) { write(t.hosts_, kUserLines + kSection + kSection); }, false},
      // Like the count of registry values: the texts are not compared.
      {"entry text changed",
       [](SystemEnforcerTest& t) {
         write(t.policy_file(Browser::Brave), R"({"URLBlocklist":["other","x.example/path"]})");
       },
       true},
  };
  const auto kept = std::make_shared<const Policy>(kPolicy);
  for (bool shared : {false, true}) {
    for (const auto& c : cases) {
      auto enforcer = make();
      ASSERT_TRUE(enforcer.apply(kPolicy)) << c.name;
      // Verified once before, as every tick does, so that what it keeps
      // between checks is in play.
      auto check = [&] { return shared ? verified(enforcer, kept) : verified(enforcer, kPolicy); };
      ASSERT_TRUE(check()) << c.name;
      c.tamper(*this);
      EXPECT_EQ(check(), c.still_verified) << c.name << (shared ? " (kept policy)" : "");
    }
  }
}

TEST_F(SystemEnforcerTest, VerifyReadsEveryFileOnEveryCall) {
  // Nothing is taken for checked from an earlier call: a file's time need
  // not move when it is edited.
  auto enforcer = make();
  ASSERT_TRUE(enforcer.apply(kPolicy));
  const auto kept = std::make_shared<const Policy>(kPolicy);
  for (int round = 0; round < 2; ++round) {
    EXPECT_TRUE(verified(enforcer, kept));
    files_->fail(Op::Read, hosts_);
    EXPECT_FALSE(enforcer.verify_kept(kept)) << "round " << round;
    files_->heal();
    files_->fail(Op::Read, policy_file(Browser::Edge));
    EXPECT_FALSE(verified(enforcer, kept)) << "round " << round;
    files_->heal();
  }
}

TEST_F(SystemEnforcerTest, AForeignBlocklistIsLeftAloneWithAWarning) {
  const std::string admin = R"({"URLBlocklist":["intranet.example"]})";
  const std::string homepage = R"({"HomepageLocation":"https://example.org"})";
  write(folders_->managed_folder(Browser::Edge) / "admin.json", admin);
  write(folders_->managed_folder(Browser::Chrome) / "homepage.json", homepage);
  write(folders_->managed_folder(Browser::Brave) / "broken.json", "{\"URLBlocklist\":");

  auto enforcer = make();
  ASSERT_TRUE(enforcer.apply(kPolicy));
  EXPECT_EQ(log_->lines(),
            (Lines{" WARN quellin_service::enforcer::system_impl: URLBlocklist exists and is not ours - "
                   "skipping browser=Edge",
                   " INFO quellin_service::enforcer::system_impl: applied hosts=2 urls=2"}));
  EXPECT_FALSE(std::filesystem::exists(policy_file(Browser::Edge)));
  EXPECT_EQ(read(policy_file(Browser::Chrome)), kPolicyFile);
  EXPECT_EQ(read(policy_file(Browser::Brave)), kPolicyFile);
  EXPECT_EQ(enforcer.owned_policy_keys(), (Lines{kChromeKey, kBraveKey}));
  EXPECT_TRUE(verified(enforcer, kPolicy));

  ASSERT_TRUE(enforcer.clear());
  EXPECT_EQ(read(folders_->managed_folder(Browser::Edge) / "admin.json"), admin);
  EXPECT_EQ(read(folders_->managed_folder(Browser::Chrome) / "homepage.json"), homepage);
  EXPECT_FALSE(std::filesystem::exists(policy_file(Browser::Chrome)));
  EXPECT_TRUE(verified(enforcer, Policy{}));
}

TEST_F(SystemEnforcerTest, ClearRemovesTheSectionAndOurFilesOnly) {
  auto enforcer = make();
  ASSERT_TRUE(enforcer.apply(kPolicy));
  ASSERT_TRUE(enforcer.clear());
  EXPECT_EQ(read(hosts_), kUserLines);
  for (Browser browser : {Browser::Chrome, Browser::Chromium, Browser::Edge, Browser::Brave}) {
    EXPECT_FALSE(std::filesystem::exists(policy_file(browser)));
  }
  EXPECT_TRUE(enforcer.owned_policy_keys().empty());
  EXPECT_EQ(log_->lines().back(), " INFO quellin_service::enforcer::system_impl: cleared");
  EXPECT_TRUE(verified(enforcer, Policy{}));
  EXPECT_FALSE(verified(enforcer, kPolicy));
}

TEST_F(SystemEnforcerTest, ClearWithoutASectionLeavesTheHostsFileUntouched) {
  auto enforcer = make({kChromeKey, "SOFTWARE\\Policies\\Unknown"});
  ASSERT_TRUE(enforcer.clear());
  EXPECT_EQ(read(hosts_), kUserLines);
  EXPECT_FALSE(std::filesystem::exists(data_ / "hosts.backup"));
  EXPECT_TRUE(enforcer.owned_policy_keys().empty());
}

TEST_F(SystemEnforcerTest, AHostsFailureTouchesNoBrowser) {
  files_->fail(Op::Replace, hosts_);
  auto enforcer = make();
  auto applied = enforcer.apply(kPolicy);
  ASSERT_FALSE(applied);
  EXPECT_EQ(applied.error().text(),
            "hosts file is not accessible (service must run elevated): Permission denied (os error 13)");
  EXPECT_EQ(read(hosts_), kUserLines);
  EXPECT_FALSE(std::filesystem::exists(policy_file(Browser::Chrome)));
  EXPECT_TRUE(enforcer.owned_policy_keys().empty());

  std::filesystem::remove(hosts_);
  for (auto result : {enforcer.apply(kPolicy), enforcer.clear()}) {
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().text(), "io error: No such file or directory (os error 2)");
  }
  EXPECT_FALSE(enforcer.verify(kPolicy));
}

TEST_F(SystemEnforcerTest, OwnershipSurvivesAFailedApply) {
  files_->fail(Op::Replace, policy_file(Browser::Edge));
  auto enforcer = make();
  auto applied = enforcer.apply(kPolicy);
  ASSERT_FALSE(applied);
  EXPECT_EQ(applied.error().text(), "io error: Permission denied (os error 13)");
  // Chrome's files were written before Edge failed; Brave was never reached.
  EXPECT_EQ(enforcer.owned_policy_keys(), Lines{kChromeKey});
  EXPECT_EQ(read(hosts_), kUserLines + kSection);
  EXPECT_FALSE(std::filesystem::exists(policy_file(Browser::Brave)));

  // A file of ours that exists is owned even when the stored list lost it
  // and rewriting it fails.
  files_->heal();
  ASSERT_TRUE(enforcer.apply(kPolicy));
  auto restarted = make();
  files_->fail(Op::Replace, policy_file(Browser::Edge));
  ASSERT_FALSE(restarted.apply(kPolicy));
  EXPECT_EQ(restarted.owned_policy_keys(), (Lines{kChromeKey, kEdgeKey}));
}

TEST_F(SystemEnforcerTest, AKeyWhoseRemovalFailedStaysOwnedUntilRemoved) {
  auto enforcer = make();
  ASSERT_TRUE(enforcer.apply(kPolicy));
  files_->fail(Op::Remove, policy_file(Browser::Brave));
  auto cleared = enforcer.clear();
  ASSERT_FALSE(cleared);
  EXPECT_EQ(cleared.error().text(), "io error: Permission denied (os error 13)");
  EXPECT_EQ(enforcer.owned_policy_keys(), Lines{kBraveKey});
  EXPECT_EQ(read(hosts_), kUserLines);
  EXPECT_FALSE(std::filesystem::exists(policy_file(Browser::Chrome)));
  EXPECT_FALSE(verified(enforcer, Policy{}));

  files_->heal();
  ASSERT_TRUE(enforcer.clear());
  EXPECT_TRUE(enforcer.owned_policy_keys().empty());
  EXPECT_FALSE(std::filesystem::exists(policy_file(Browser::Brave)));
  EXPECT_TRUE(verified(enforcer, Policy{}));
}

TEST_F(SystemEnforcerTest, ARestartedEnforcerStillClearsWhatWasWritten) {
  struct Case {
    const char* name;
    bool keys_restored;
  };
  for (const Case& c : {Case{"keys restored", true}, Case{"stored keys lost", false}}) {
    Lines owned;
    {
      auto first = make();
      ASSERT_TRUE(first.apply(kPolicy)) << c.name;
      owned = first.owned_policy_keys();
    }
    auto restarted = make(c.keys_restored ? owned : Lines{});
    EXPECT_TRUE(verified(restarted, kPolicy)) << c.name;
    ASSERT_TRUE(restarted.clear()) << c.name;
    EXPECT_EQ(read(hosts_), kUserLines) << c.name;
    for (Browser browser : {Browser::Chrome, Browser::Chromium, Browser::Edge, Browser::Brave}) {
      EXPECT_FALSE(std::filesystem::exists(policy_file(browser))) << c.name;
    }
    EXPECT_TRUE(verified(restarted, Policy{})) << c.name;
  }
}

TEST_F(SystemEnforcerTest, WaitsForTheHostsLockThatAnotherWriterHolds) {
  std::filesystem::create_directories(data_);
  auto held = FileLock::acquire(hosts_lock_path(data_));
  ASSERT_TRUE(held);
  auto enforcer = make();
  auto applying = std::async(std::launch::async, [&] { return enforcer.apply(kPolicy); });
  EXPECT_EQ(applying.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
  EXPECT_EQ(read(hosts_), kUserLines);
  { FileLock released = std::move(*held); }
  EXPECT_TRUE(applying.get());
  EXPECT_EQ(read(hosts_), kUserLines + kSection);
}

}  // namespace
}  // namespace quellin
