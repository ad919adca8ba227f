// The real quellin_service program, started with ORVANE_QUELLIN_ROOT set to a
// temporary folder that holds its own etc/hosts, so that everything it
// touches lies in that folder. Shared by the tests that drive the program.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "quellin-core/time_text.h"
#include "quellin-platform/file_system.h"
#include "quellin-platform/testing/child_process.h"
#include "quellin-platform/testing/notify_listener.h"
#include "quellin-platform/testing/other_user.h"
#include "quellin-platform/testing/temp_folder.h"
#include "quellin-service/enforcer/hosts_section.h"
#include "quellin-service/log/daily_file_sink.h"
#include "quellin-service/store/store.h"

namespace quellin {

using namespace std::chrono_literals;
using testing::ChildProcess;

constexpr const char* kProgram = QUELLIN_SERVICE_PROGRAM;
constexpr const char* kUserHosts = "127.0.0.1 localhost\n::1 localhost\n";

inline bool eventually(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

inline bool contains(const std::string& text, std::string_view part) { return text.find(part) != std::string::npos; }

// The control socket of the program run in `root`.
inline std::filesystem::path socket_in(const std::filesystem::path& root) {
  return root / "run/orvanequellin/orvanequellin.sock";
}

class ServiceProgramTest : public ::testing::Test {
 protected:
  ServiceProgramTest() { prepare_root(root_.path()); }

  // Gives a root the user's hosts file, as a machine has one.
  static void prepare_root(const std::filesystem::path& root) {
    // Others may look in: a test runs the program as another account.
    std::filesystem::permissions(root, std::filesystem::perms(0755));
    EXPECT_TRUE(LinuxFileSystem().create_folders(root / "etc"));
    EXPECT_TRUE(replace_file(root / "etc/hosts", kUserHosts));
  }

  std::unique_ptr<ChildProcess> start(std::vector<std::string> args,
                                      std::map<std::string, std::optional<std::string>> env = {},
                                      std::optional<uid_t> user = std::nullopt) {
    return start_in(root_.path(), std::move(args), std::move(env), user);
  }

  // As start, with `root` as the program's ORVANE_QUELLIN_ROOT.
  std::unique_ptr<ChildProcess> start_in(const std::filesystem::path& root, std::vector<std::string> args,
                                         std::map<std::string, std::optional<std::string>> env = {},
                                         std::optional<uid_t> user = std::nullopt) {
    testing::ChildOptions options;
    options.args = std::move(args);
    options.env = {{"ORVANE_QUELLIN_ROOT", root.string()},
                   {"ProgramData", std::nullopt},
                   {"NOTIFY_SOCKET", std::nullopt},
                   {"NO_COLOR", "1"}};
    for (auto& [name, value] : env) options.env[name] = value;
    options.output_folder = outputs_ / std::to_string(++runs_);
    EXPECT_TRUE(LinuxFileSystem().create_folders(options.output_folder));
    options.user = user;
    auto child = std::make_unique<ChildProcess>(kProgram, std::move(options));
    EXPECT_TRUE(child->started());
    return child;
  }

  // Runs the program to its end (at most a minute).
  struct Ran {
    ExitStatus status;
    std::string out, err;
  };
  Ran run(std::vector<std::string> args, std::optional<uid_t> user = std::nullopt) {
    auto child = start(std::move(args), {}, user);
    auto status = child->wait(60s);
    EXPECT_TRUE(status) << "still running";
    return {status.value_or(ExitStatus{-1, 0, true}), child->output(), child->errors()};
  }

  std::filesystem::path hosts() const { return root_ / "etc/hosts"; }
  std::filesystem::path data() const { return root_ / "var/lib/orvanequellin"; }
  std::string hosts_text() const { return read_file(hosts()).value_or("<unreadable>"); }

  // The test's own connection to the service's database.
  Store& store() {
    if (!store_) {
      auto opened = Store::open_in(data());
      if (!opened) std::abort();
      store_.emplace(std::move(*opened));
    }
    return *store_;
  }

  // The audit events with their details, oldest first.
  std::vector<std::string> audit() {
    auto lines = store().audit_tail(1000);
    std::vector<std::string> events;
    for (auto line = lines->rbegin(); line != lines->rend(); ++line) events.push_back(line->substr(line->find(' ') + 1));
    return events;
  }

  bool audited(std::string_view event) {
    if (!std::filesystem::exists(data() / "quellin.db")) return false;
    for (const auto& line : audit()) {
      if (line == event) return true;
    }
    return false;
  }

  // A list of the patterns and a session of it running for an hour.
  std::string block(std::vector<std::string> patterns, bool strict = false) {
    auto list = store().create_blocklist(fmt::format("list {}", patterns[0]), std::nullopt, std::nullopt);
    EXPECT_TRUE(list);
    for (const auto& pattern : patterns) EXPECT_TRUE(store().add_item(list->id, pattern, std::nullopt));
    auto session = store().insert_quick_session(60, {list->id}, strict);
    EXPECT_TRUE(session);
    return session->id;
  }

  bool running(const std::string& session_id) {
    auto session = store().get_session(session_id);
    return session && !session->ended_at;
  }

  testing::TempFolder root_;
  testing::TempFolder outputs_;
  int runs_ = 0;
  std::optional<Store> store_;
};

}  // namespace quellin
