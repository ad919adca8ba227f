// The page's ten commands against a scripted fake service, with the update
// state and the data folder of the test's own.
#include "quellin-desktop/commands/commands.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <future>
#include <sstream>
#include <thread>
#include <vector>

#include "quellin-core/json/reader.h"
#include "quellin-desktop/commands/help_pages.h"
#include "quellin-desktop/testing/fake_service.h"
#include "quellin-net/testing/fake_api_server.h"
#include "quellin-platform/file_system.h"
#include "quellin-platform/testing/temp_folder.h"

namespace quellin::desktop {
namespace {

using namespace std::chrono_literals;
using testing::FakeAnswer;
using testing::FakeService;
using testing::FakeApiServer;
using testing::ScriptedReply;

// Keeps the one answer a call gets: "resolve <json>", "text <text>" or
// "reject <text>".
class RecordingResponder : public Responder {
 public:
  void resolve(std::string value_json) override { answer("resolve " + value_json); }
  void resolve_text(std::string text) override { answer("text " + text); }
  void reject(std::string error) override { answer("reject " + error); }

  bool answered() const { return future_.wait_for(0s) == std::future_status::ready; }
  std::string wait() { return future_.wait_for(30s) == std::future_status::ready ? future_.get() : "no answer"; }

 private:
  void answer(std::string text) {
    ++answers_;
    EXPECT_EQ(answers_, 1) << "a second answer: " << text;
    if (answers_ == 1) promise_.set_value(std::move(text));
  }
  std::promise<std::string> promise_;
  std::future<std::string> future_ = promise_.get_future();
  int answers_ = 0;
};

json::Value args(std::string_view text) { return json::parse(text).value(); }

class CommandsTest : public ::testing::Test {
 protected:
  CommandsTest() {
    CommandSettings settings = default_command_settings();
    settings.updates = &updates_;
    settings.spawn = [this](std::function<void()> task) { tasks_.emplace_back(std::move(task)); };
    settings.service.socket = service_.socket_path();
    settings.service.sleep = [this](std::chrono::milliseconds) { ++connect_waits_; };
    settings.data_dir = [this] { return data_.path(); };
    settings.open_address = [this](const std::string& address) -> Result<void, IoError> {
      opened_.push_back(address);
      return {};
    };
    settings.install_update = [this](bool relaunch) -> Result<void, std::string> {
      installs_.push_back(relaunch);
      return unexpected(std::string(kInstallerDidNotStartText));
    };
    settings_ = settings;
  }
  ~CommandsTest() override {
    for (auto& task : tasks_) task.join();
  }

  // One call; the answer once it came (tasks included).
  std::string call(std::string_view command, std::string_view arguments = "{}") {
    auto responder = std::make_shared<RecordingResponder>();
    if (!commands().invoke(std::string(command), args(arguments), responder)) return "not taken";
    return responder->wait();
  }

  Commands& commands() {
    if (!commands_) commands_.emplace(settings_);
    return *commands_;
  }

  FakeService service_;
  Updates updates_;
  quellin::testing::TempFolder data_;
  CommandSettings settings_;
  std::optional<Commands> commands_;
  std::vector<std::jthread> tasks_;
  int connect_waits_ = 0;
  std::vector<std::string> opened_;
  std::vector<bool> installs_;
};

// The reply goes on as the service wrote it (spacing and escapes too),
// once it is known to be JSON.
TEST_F(CommandsTest, IpcRequestReturnsTheWholeReplyAsTheServiceWroteIt) {
  service_.on("status.get", FakeAnswer::line(R"({"id":1, "ok":true,"data":{"state":"free","name":"caf\u00e9"}})"));
  service_.on("blocklist.create", FakeAnswer::error("INVALID_ARGUMENT", "name is required"));
  service_.on("history.list", FakeAnswer::line(R"({"id":1,"ok":true,"data":{"sessions":[})"));

  EXPECT_EQ(call("ipc_request", R"({"method":"status.get","params":null})"),
            R"(text {"id":1, "ok":true,"data":{"state":"free","name":"caf\u00e9"}})");
  // A service error is an answer, not a rejection.
  EXPECT_EQ(call("ipc_request", R"({"method":"blocklist.create","params":"{\"name\":\"\",\"color\":null}"})"),
            R"(text {"id":1,"ok":false,"error":{"code":"INVALID_ARGUMENT","message":"name is required"}})");
  EXPECT_EQ(call("ipc_request", R"({"method":"no.such"})"), R"(text {"id":1,"ok":true,"data":{}})");
  // A reply that is not JSON is never passed off as one.
  EXPECT_EQ(call("ipc_request", R"({"method":"history.list","params":null})"),
            "reject expected value at line 1 column 39");
  EXPECT_EQ(service_.lines(), (std::vector<std::string>{
                                  R"({"id":1,"method":"status.get","params":null})",
                                  R"({"id":1,"method":"blocklist.create","params":{"color":null,"name":""}})",
                                  R"({"id":1,"method":"no.such","params":null})",
                                  R"({"id":1,"method":"history.list","params":null})",
                              }));
}

TEST_F(CommandsTest, IpcRequestRefusesBrokenParamsWithoutContactingTheService) {
  EXPECT_EQ(call("ipc_request", R"({"method":"blocklist.create","params":"{\"name\":\"x\""})"),
            "reject EOF while parsing an object at line 1 column 11");
  EXPECT_EQ(call("ipc_request", R"({"method":"status.get","params":{}})"),
            "reject invalid argument `params` for command ipc_request: expected a string or null");
  EXPECT_EQ(call("ipc_request", R"({"params":null})"), "reject missing required argument `method` for command ipc_request");
  EXPECT_EQ(service_.connections(), 0u);
}

TEST_F(CommandsTest, TheServiceCommandsRejectWhenTheServiceCannotBeReached) {
  quellin::testing::TempFolder empty;
  settings_.service.socket = empty / "absent.sock";
  for (auto [command, arguments] : {std::pair{"ipc_request", R"({"method":"status.get"})"},
                                    std::pair{"account_status", "{}"}, std::pair{"logout", "{}"}}) {
    connect_waits_ = 0;
    EXPECT_EQ(call(command, arguments),
              "reject quellin service unreachable: No such file or directory (os error 2)");
    EXPECT_EQ(connect_waits_, 50) << command;
  }
}

TEST_F(CommandsTest, AccountStatusAndLogout) {
  service_.on("account.status", FakeAnswer::data(R"({"signed_in":false,"email":null})"));
  service_.on("account.sign_out", FakeAnswer::error("INTERNAL", "store error: disk"));
  EXPECT_EQ(call("account_status"), R"(text {"id":1,"ok":true,"data":{"signed_in":false,"email":null}})");
  // What the service answered to the sign-out is not reported.
  EXPECT_EQ(call("logout"), "resolve null");
  EXPECT_EQ(service_.lines(), (std::vector<std::string>{
                                  R"({"id":1,"method":"account.status","params":null})",
                                  R"({"id":1,"method":"account.sign_out","params":{"wipe":false}})",
                              }));
}

TEST_F(CommandsTest, TasksAnswerLaterAndTheLoopCommandsAtOnce) {
  std::vector<std::function<void()>> held;
  settings_.spawn = [&](std::function<void()> task) { held.push_back(std::move(task)); };
  auto task_call = std::make_shared<RecordingResponder>();
  ASSERT_TRUE(commands().invoke("account_status", args("{}"), task_call));
  auto loop_call = std::make_shared<RecordingResponder>();
  ASSERT_TRUE(commands().invoke("update_check_now", args("{}"), loop_call));
  EXPECT_FALSE(task_call->answered());
  EXPECT_TRUE(loop_call->answered());
  ASSERT_EQ(held.size(), 1u);
  held.front()();
  EXPECT_TRUE(task_call->answered());
}

TEST_F(CommandsTest, NamesAreTakenOnlyAsWritten) {
  for (const char* name : {"Ipc_request", "IPC_REQUEST", "ipc_request2", "update_status ", "openHelp", ""}) {
    EXPECT_EQ(call(name), "not taken") << name;
  }
  EXPECT_EQ(service_.connections(), 0u);
}

// Every state word the page knows, each with what its state carries, and
// the five fields in their own order.
TEST_F(CommandsTest, UpdateStatusGivesEveryStateWordAndTheFiveFieldsInTheirOwnOrder) {
  EXPECT_EQ(call("update_status"),
            R"(resolve {"state":"idle","version":null,"progress":null,"early_updates":false,"message":null})");
  const std::pair<UpdateStatus, std::string> cases[] = {
      {{UpdateState::Idle, std::nullopt, std::nullopt, std::nullopt},
       R"({"state":"idle","version":null,"progress":null,"early_updates":false,"message":null})"},
      {{UpdateState::Checking, std::nullopt, std::nullopt, std::nullopt},
       R"({"state":"checking","version":null,"progress":null,"early_updates":false,"message":null})"},
      {{UpdateState::Downloading, "0.2.0", 0, std::nullopt},
       R"({"state":"downloading","version":"0.2.0","progress":0,"early_updates":false,"message":null})"},
      {{UpdateState::Ready, "0.2.0", std::nullopt, std::string(kRestartToUpdateText)},
       R"({"state":"ready","version":"0.2.0","progress":null,"early_updates":false,)"
       R"("message":"Restart Orvane Quellin to finish updating. Your blocks stay on."})"},
      {{UpdateState::UpToDate, std::nullopt, std::nullopt, std::string(kUpToDateText)},
       R"({"state":"up_to_date","version":null,"progress":null,"early_updates":false,)"
       R"("message":"Orvane Quellin is up to date."})"},
      {{UpdateState::Installing, "0.2.0", std::nullopt, std::string(kInstallingText)},
       "{\"state\":\"installing\",\"version\":\"0.2.0\",\"progress\":null,\"early_updates\":false,"
       "\"message\":\"Starting the update\xE2\x80\xA6\"}"},
      {{UpdateState::Failed, std::nullopt, std::nullopt, std::string(kCheckFailedText)},
       R"({"state":"failed","version":null,"progress":null,"early_updates":false,)"
       R"("message":"Couldn't check for updates. It will try again later."})"},
  };
  for (const auto& [status, expected] : cases) {
    updates_.set_status(status);
    EXPECT_EQ(call("update_status"), "resolve " + expected);
  }
  updates_.set_status({UpdateState::Downloading, "0.2.0", 40, std::nullopt});
  std::ofstream(data_ / "update_channel") << " beta\n";
  EXPECT_EQ(call("update_status"),
            R"(resolve {"state":"downloading","version":"0.2.0","progress":40,"early_updates":true,"message":null})");
}

TEST_F(CommandsTest, UpdateSetEarlyWritesOrRemovesTheChannelFileAndAsksForACheck) {
  EXPECT_EQ(call("update_set_early", R"({"on":true})"), "resolve null");
  EXPECT_EQ(read_file(data_ / "update_channel").value_or("?"), "beta");
  EXPECT_TRUE(updates_.wait_for_check_now(0ms));

  EXPECT_EQ(call("update_set_early", R"({"on":false})"), "resolve null");
  EXPECT_FALSE(std::filesystem::exists(data_ / "update_channel"));
  EXPECT_TRUE(updates_.wait_for_check_now(0ms));
  // Already gone counts as removed.
  EXPECT_EQ(call("update_set_early", R"({"on":false})"), "resolve null");
  EXPECT_TRUE(updates_.wait_for_check_now(0ms));

  std::ofstream(data_ / "update_channel") << "beta";
  EXPECT_EQ(call("update_set_early", R"({"on":"false"})"),
            "reject invalid argument `on` for command update_set_early: expected a boolean");
  EXPECT_EQ(call("update_set_early", "{}"), "reject missing required argument `on` for command update_set_early");
  EXPECT_EQ(read_file(data_ / "update_channel").value_or("?"), "beta");
  EXPECT_FALSE(updates_.wait_for_check_now(0ms));
}

TEST_F(CommandsTest, UpdateSetEarlyReportsAFailedWriteAndWakesNothing) {
  settings_.data_dir = [this] { return data_ / "missing" / "folder"; };
  EXPECT_EQ(call("update_set_early", R"({"on":true})"), "reject No such file or directory (os error 2)");
  EXPECT_FALSE(updates_.wait_for_check_now(0ms));
}

TEST_F(CommandsTest, UpdateInstallAsksForARelaunchAndReportsAFailure) {
  EXPECT_EQ(call("update_install"), "reject Windows didn't start the update. It's still ready when you are.");
  EXPECT_EQ(installs_, std::vector<bool>{true});
  settings_.install_update = nullptr;
  commands_.reset();
  EXPECT_EQ(call("update_install"), "reject No update is ready yet.");
}

TEST_F(CommandsTest, OpenHelpOpensOnlyTheKnownPages) {
  EXPECT_EQ(call("open_help", R"({"page":"updates"})"), "resolve null");
  EXPECT_EQ(call("open_help", R"({"page":"instant-on"})"), "resolve null");
  EXPECT_EQ(call("open_help", R"({"page":"Updates"})"), "reject unknown help page");
  EXPECT_EQ(call("open_help", R"({"page":"updates#x"})"), "reject unknown help page");
  EXPECT_EQ(call("open_help", R"({"page":7})"), "reject invalid argument `page` for command open_help: expected a string");
  EXPECT_EQ(opened_, (std::vector<std::string>{"https://api.orvane.com/#updates", "https://api.orvane.com/#instant-on"}));
}

TEST_F(CommandsTest, LoginAndRegisterReadTheirArgumentsInOrderThenSignIn) {
  FakeApiServer api;
  settings_.sign_in.api_base = [&] { return api.base_url(); };
  settings_.sign_in.data_dir = [this] { return data_.path(); };
  api.script("POST", "/api/v1/auth/login", ScriptedReply(200, R"({"user":{"ulid":"U","email":"e"}})"));

  EXPECT_EQ(call("login", R"({"email":"e","password":"p","extra":1})"), R"(resolve {"user":{"email":"e","ulid":"U"}})");
  EXPECT_EQ(service_.methods(), std::vector<std::string>{"account.set_session"});
  EXPECT_EQ(call("login", R"({"password":5})"), "reject missing required argument `email` for command login");
  EXPECT_EQ(call("register", R"({"password":"p","email":"e","username":7,"name":"n"})"),
            "reject invalid argument `username` for command register: expected a string");
  EXPECT_EQ(call("register", R"({"username":"u","name":"n","email":"e"})"),
            "reject missing required argument `password` for command register");
  EXPECT_EQ(api.requests().size(), 1u);
}

TEST(OpenAddressTest, StartsTheOpenerWithTheAddressAsItsOnlyArgumentWithoutWaiting) {
  quellin::testing::TempFolder folder;
  const auto opener = folder / "opener";
  const auto out = folder / "out";
  std::ofstream(opener) << "#!/bin/sh\nsleep 0.2\nfor a in \"$@\"; do printf '[%s]' \"$a\"; done > " << out.string()
                        << ".tmp\nmv " << out.string() << ".tmp " << out.string() << "\n";
  std::filesystem::permissions(opener, std::filesystem::perms::owner_all);

  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(open_address("https://h/#a b;$(x)", opener));
  EXPECT_LT(std::chrono::steady_clock::now() - start, 150ms);
  for (int i = 0; i < 500 && !std::filesystem::exists(out); ++i) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(read_file(out).value_or("?"), "[https://h/#a b;$(x)]");

  EXPECT_EQ(open_address("https://h/", folder / "missing").error().text, "No such file or directory (os error 2)");
}

}  // namespace
}  // namespace quellin::desktop
