// The real desktop program on a desktop of the test's own (Xvfb and a
// session bus), beside the real service in a temporary root: the window
// and its page, the command bridge, the tray over the session bus, and how
// the program ends.
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <tuple>

#include <gmock/gmock.h>

#include "control_client.h"
#include "desktop_session.h"
#include "quellin-core/json/reader.h"
#include "quellin-core/json/writer.h"
#include "quellin-desktop/updater/testing/fake_installer.h"
#include "quellin-desktop/updater/testing/test_signer.h"
#include "quellin-desktop/updater/testing/update_server.h"
#include "quellin-platform/unix_socket.h"
#include "service_program_fixture.h"

namespace quellin {
namespace {

constexpr const char* kDesktopProgram = QUELLIN_DESKTOP_PROGRAM;

class DesktopProgramTest : public ServiceProgramTest {
 protected:
  void SetUp() override { ASSERT_TRUE(desktop_.ready()); }

  // The service in the test's root, answering on its socket.
  void start_service() {
    service_ = start({"console"});
    ASSERT_TRUE(eventually([&] { return std::filesystem::exists(socket_in(root_.path())); }, 20s));
  }

  std::unique_ptr<ChildProcess> start_desktop(std::map<std::string, std::optional<std::string>> extra = {}) {
    testing::ChildOptions options;
    options.env = desktop_.env();
    options.env["ORVANE_QUELLIN_ROOT"] = root_.path().string();
    options.env["QUELLIN_DESKTOP_TEST_HOOK"] = hook_socket().string();
    // Update checks go nowhere instead of to the maker's server.
    options.env["QUELLIN_DESKTOP_TEST_UPDATE_ENDPOINT"] =
        "http://127.0.0.1:9/api/v1/updates/{{target}}/{{arch}}/{{current_version}}";
    for (auto& [name, value] : extra) options.env[name] = value;
    options.output_folder = outputs_ / fmt::format("desktop{}", ++runs_);
    std::filesystem::create_directories(options.output_folder);
    auto child = std::make_unique<ChildProcess>(kDesktopProgram, std::move(options));
    EXPECT_TRUE(child->started());
    return child;
  }

  std::filesystem::path hook_socket() const { return desktop_.home() / "hook.sock"; }

  // One request to the program's test hook: {"ok":...,"value"/"error":...}.
  json::Value hook(const std::string& request) {
    auto connection = connect_unix_socket(hook_socket());
    if (!connection) return json::Value();
    EXPECT_TRUE(connection->set_timeout(40s));
    EXPECT_TRUE(connection->write_all(request + "\n"));
    std::string reply;
    char buffer[4096];
    while (reply.find('\n') == std::string::npos) {
      auto got = connection->read(buffer, sizeof buffer);
      if (!got || *got == 0) break;
      reply.append(buffer, *got);
    }
    return json::parse(reply.substr(0, reply.find('\n'))).value_or(json::Value());
  }

  // Runs `body` (the body of an async function) in the page; its result as
  // JSON text, or "error: " and the script's error.
  std::string eval(const std::string& body) {
    json::Object request;
    request.push_back({"eval", body});
    json::Value reply = hook(json::write(json::Value(std::move(request))).value());
    const json::Value* ok = reply.find("ok");
    if (ok == nullptr) return "<no answer>";
    if (!ok->as_bool()) return "error: " + reply.find("error")->as_string();
    return json::write(*reply.find("value")).value();
  }

  // Waits until the page has put something into its root element. The
  // limit is generous: on a busy machine a first start of the web view's
  // processes takes many seconds.
  bool rendered() {
    return eventually([&] { return eval("return document.getElementById('root')?.childElementCount > 0") == "true"; },
                      90s);
  }

  // What a call of the bridge gives the page: "resolved <JSON>" or
  // "rejected <JSON text of what it rejected with>".
  std::string invoke(const std::string& command, const std::string& args_json) {
    const std::string answer = eval(fmt::format(
        "try {{ return 'resolved ' + JSON.stringify(await window.quellinShell.invoke({}, {})); }}"
        " catch (e) {{ return 'rejected ' + JSON.stringify(e); }}",
        json::write(json::Value(command)).value(), args_json));
    auto text = json::parse(answer);
    return text && text->is_string() ? text->as_string() : answer;
  }

  testing::DesktopSession desktop_;
  std::unique_ptr<ChildProcess> service_;
};

// Share of the image's pixels that pass `test`.
template <class Test>
double share_of_pixels(GdkPixbuf* image, Test test) {
  const int width = gdk_pixbuf_get_width(image), height = gdk_pixbuf_get_height(image);
  const int stride = gdk_pixbuf_get_rowstride(image), channels = gdk_pixbuf_get_n_channels(image);
  const guchar* pixels = gdk_pixbuf_get_pixels(image);
  long passing = 0;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const guchar* p = pixels + y * stride + x * channels;
      if (test(p[0], p[1], p[2])) ++passing;
    }
  }
  return static_cast<double>(passing) / (static_cast<double>(width) * height);
}

TEST_F(DesktopProgramTest, OpensTheWindowOnThePageAndEndsWithZeroWhenItIsClosed) {
  start_service();
  {
    // A hook socket left by a program that was killed: nobody listens on it.
    auto leftover = UnixListener::listen(hook_socket(), 0600);
    ASSERT_TRUE(leftover);
  }
  ASSERT_TRUE(std::filesystem::exists(hook_socket()));
  auto program = start_desktop();
  ASSERT_TRUE(rendered()) << program->errors();
  EXPECT_EQ(eval("return [location.href, document.title]"), R"(["quellin://localhost/index.html","Orvane Quellin"])");
  EXPECT_EQ(eval("return [innerWidth, innerHeight]"), "[980,700]");

  // What the window shows on the screen, kept beside the build for a look.
  const auto artifacts = std::filesystem::path(std::getenv("QUELLIN_BUILD_DIR")) / "artifacts";
  std::filesystem::create_directories(artifacts);
  const auto shot = artifacts / "desktop-window.png";
  std::filesystem::remove(shot);
  // Without a signed-in account the page settles on its sign-in screen once
  // its polls have an answer (at its third poll, 4 s after start).
  EXPECT_TRUE(eventually([&] { return eval("return document.body.innerText.includes('Sign in to Orvane Quellin')") == "true"; },
                         90s));
  // The dark theme fills the window, and there is drawn content on it
  // (text, icons): not a blank, white or black window. A busy machine may
  // paint the settled page a little later, so look again until it shows.
  bool dark = false, drawn = false;
  eventually(
      [&] {
        EXPECT_EQ(json::write(hook(fmt::format(R"({{"snapshot":{}}})", json::write(json::Value(shot.string())).value())))
                      .value(),
                  R"({"ok":true,"value":[980,700]})");
        GdkPixbuf* image = gdk_pixbuf_new_from_file(shot.c_str(), nullptr);
        if (image == nullptr) return false;
        dark = share_of_pixels(image, [](int r, int g, int b) { return r < 60 && g < 60 && b < 70 && b > 8; }) > 0.5;
        drawn = share_of_pixels(image, [](int r, int g, int b) { return r + g + b > 300; }) > 0.001;
        g_object_unref(image);
        return dark && drawn;
      },
      30s);
  EXPECT_TRUE(dark);
  EXPECT_TRUE(drawn);

  EXPECT_EQ(json::write(hook(R"({"close":true})")).value(), R"({"ok":true,"value":null})");
  auto ended = program->wait(60s);
  ASSERT_TRUE(ended);
  EXPECT_EQ(ended->code, 0) << program->errors();
  EXPECT_EQ(ended->signal, 0);
  EXPECT_FALSE(std::filesystem::exists(hook_socket()));
}

// The processes started under `pid`, children first, as /proc shows them now.
std::vector<pid_t> descendants(pid_t pid) {
  std::vector<pid_t> found{pid};
  for (std::size_t next = 0; next < found.size(); ++next) {
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator(fmt::format("/proc/{}/task", found[next]), error)) {
      std::ifstream children(task.path() / "children");
      pid_t child = 0;
      while (children >> child) found.push_back(child);
    }
  }
  found.erase(found.begin());
  return found;
}

// The value of `name` in the environment of the program's web process, once
// it has one; nullopt when the variable is not set there.
std::optional<std::string> web_process_variable(pid_t program, std::string_view name) {
  for (pid_t pid : descendants(program)) {
    std::ifstream comm(fmt::format("/proc/{}/comm", pid));
    std::string command;
    if (!std::getline(comm, command) || command.rfind("WebKitWebProces", 0) != 0) continue;
    std::ifstream environ(fmt::format("/proc/{}/environ", pid));
    const std::string prefix = std::string(name) + "=";
    for (std::string entry; std::getline(environ, entry, '\0');) {
      if (entry.rfind(prefix, 0) == 0) return entry.substr(prefix.size());
    }
    return std::nullopt;
  }
  ADD_FAILURE() << "no web process under " << program;
  return std::nullopt;
}

// Software-drawn frames are drawn by the thread that asks for them, in the
// web view's processes too, unless the user chose otherwise.
TEST_F(DesktopProgramTest, SoftwareFramesAreDrawnOnTheAskingThreadUnlessTheUserChoseOtherwise) {
  start_service();
  for (const auto& [users, expected] : std::vector<std::pair<std::optional<std::string>, std::string>>{
           {std::nullopt, "0"}, {"3", "3"}}) {
    auto program = start_desktop({{"LP_NUM_THREADS", users}});
    ASSERT_TRUE(rendered()) << program->errors();
    EXPECT_EQ(web_process_variable(program->pid(), "LP_NUM_THREADS"), expected);
    EXPECT_EQ(json::write(hook(R"({"close":true})")).value(), R"({"ok":true,"value":null})");
    auto ended = program->wait(60s);
    ASSERT_TRUE(ended);
    EXPECT_EQ(ended->code, 0) << program->errors();
  }
}

// The folders the program made to start an installer in: where the user's
// runtime folder holds them.
std::vector<std::filesystem::path> installer_folders(const std::filesystem::path& runtime) {
  std::vector<std::filesystem::path> found;
  for (const auto& entry : std::filesystem::directory_iterator(runtime)) {
    if (entry.path().filename().string().starts_with("orvanequellin-update-")) found.push_back(entry.path());
  }
  return found;
}

// A signed update from the test's own server is found and held ready: the
// page and the tray both show it. Closing the window then ends the program
// without starting it; only the tray's quit starts it (quietly, without
// bringing the program back). The served installer leaves a record when it
// runs, so the quit case shows that the close case would have seen one.
TEST_F(DesktopProgramTest, APendingUpdateIsInstalledOnQuitButNeverWhenTheWindowIsClosed) {
  start_service();
  const struct {
    const char* ending;
    bool installs;
  } cases[] = {{"window closed", false}, {"tray quit", true}};
  const auto runtime = desktop_.home() / "run";
  testing::TestSigner signer;
  for (const auto& [ending, installs] : cases) {
    SCOPED_TRACE(ending);
    const auto record = desktop_.home() / fmt::format("installer-ran-on-{}", installs ? "quit" : "close");
    const std::string installer = testing::fake_installer(record);
    testing::UpdateServer server;
    server.serve_installer(installer);
    server.answer_release(
        200, testing::release_document_for("9.9.9", server.installer_url(), signer.signature_setting(installer)));
    auto program = start_desktop(
        {{"QUELLIN_DESKTOP_TEST_UPDATE_ENDPOINT",
          server.base_url() + "/api/v1/updates/{{target}}/{{arch}}/{{current_version}}"},
         {"QUELLIN_DESKTOP_TEST_UPDATE_PUBKEY", signer.public_key_setting()}});
    ASSERT_TRUE(rendered()) << program->errors();

    // Asked at once instead of at the task's first check, 15 s after start.
    EXPECT_EQ(invoke("update_check_now", "{}"), "resolved null");
    const std::string ready =
        R"(resolved {"state":"ready","version":"9.9.9","progress":null,"early_updates":false,)"
        R"("message":"Restart Orvane Quellin to finish updating. Your blocks stay on."})";
    std::string status;
    EXPECT_TRUE(eventually([&] { return (status = invoke("update_status", "{}")) == ready; }, 30s)) << status;
    EXPECT_EQ(server.count("/installer"), 1u);

    testing::TrayMenuClient tray(desktop_.bus_address());
    ASSERT_TRUE(tray.find(program->pid(), 60s));
    EXPECT_TRUE(eventually(
        [&] {
          auto items = tray.items();
          return !items.empty() && items.back().label == "Quit and update";
        },
        10s));
    EXPECT_TRUE(installer_folders(runtime).empty());

    if (installs) {
      tray.click_to_end("Quit and update");
    } else {
      EXPECT_EQ(json::write(hook(R"({"close":true})")).value(), R"({"ok":true,"value":null})");
    }
    auto ended = program->wait(60s);
    ASSERT_TRUE(ended);
    EXPECT_EQ(ended->code, 0) << program->errors();
    EXPECT_EQ(ended->signal, 0);
    // Also when the program ends in the installer's start.
    EXPECT_FALSE(std::filesystem::exists(hook_socket()));

    // The installer's folder is made and filled before the installer starts
    // and before the program ends, so when the program has ended without
    // one, none was started.
    const auto folders = installer_folders(runtime);
    if (installs) {
      ASSERT_EQ(folders.size(), 1u);
      EXPECT_EQ(testing::wait_for_record(record), "[--quiet] 700\n");
      EXPECT_EQ(read_file(folders[0] / "orvanequellin-installer").value_or(""), installer);
      std::filesystem::remove_all(folders[0]);
    } else {
      EXPECT_TRUE(folders.empty());
      EXPECT_FALSE(std::filesystem::exists(record));
    }
  }
}

TEST_F(DesktopProgramTest, WithoutADisplayEndsWith101AndSaysWhich) {
  // A display number that nothing serves in the test's own desktop.
  const std::optional<std::string> displays[] = {std::nullopt, ":9876"};
  for (const auto& display : displays) {
    auto program = start_desktop({{"DISPLAY", display}, {"WAYLAND_DISPLAY", std::nullopt}});
    auto ended = program->wait(30s);
    ASSERT_TRUE(ended);
    EXPECT_EQ(ended->code, 101);
    EXPECT_THAT(program->errors(), ::testing::HasSubstr(fmt::format(
                                       "error while running Orvane Quellin: failed to initialize GTK: cannot open "
                                       "display: {}\n",
                                       display.value_or("none is set"))));
    EXPECT_FALSE(std::filesystem::exists(hook_socket()));
  }
}

TEST_F(DesktopProgramTest, TheBridgeAnswersThePageThroughTheShell) {
  start_service();
  auto program = start_desktop();
  ASSERT_TRUE(rendered()) << program->errors();
  EXPECT_EQ(eval("return typeof window.quellinShell.invoke"), R"("function")");
  const std::tuple<std::string, std::string, std::string> calls[] = {
      {"plugin:app|version", "{}", R"(resolved "0.1.2")"},
      {"plugin:window|close", "{}", R"(rejected "Command plugin:window|close not allowed by ACL")"},
      {"plugin:updater|check", "{}", R"(rejected "Command plugin:updater|check not allowed by ACL")"},
      {"nope", "{}", R"(rejected "command nope not found")"},
      {"Update_status", "{}", R"(rejected "command Update_status not found")"},
      {"update_set_early", R"({"on":"yes"})",
       R"(rejected "invalid argument `on` for command update_set_early: expected a boolean")"},
      {"update_set_early", "{}", R"(rejected "missing required argument `on` for command update_set_early")"},
      {"ipc_request", R"({"method":"status.get","params":"{"})",
       R"(rejected "EOF while parsing an object at line 1 column 1")"},
  };
  for (const auto& [command, args, expected] : calls) {
    EXPECT_EQ(invoke(command, args), expected) << command << " " << args;
  }

  // The service's reply comes back whole, as the text the service wrote.
  const std::string status = invoke("ipc_request", R"({"method":"status.get","params":null})");
  ASSERT_TRUE(status.starts_with("resolved \"")) << status;
  const std::string reply_text = json::parse(status.substr(9)).value().as_string();
  EXPECT_TRUE(reply_text.starts_with(R"({"id":1,"ok":true,"data":{)")) << reply_text;
  auto reply = json::parse(reply_text);
  ASSERT_TRUE(reply) << status;
  EXPECT_EQ(reply->find("data")->find("state")->as_string(), "free");

  // The update status keeps its own field order. Until the first check it
  // is idle; the check (the test's endpoint answers nobody) fails.
  const std::string failed =
      R"(resolved {"state":"failed","version":null,"progress":null,"early_updates":false,)"
      R"("message":"Couldn't check for updates. It will try again later."})";
  const std::set<std::string> before_the_check = {
      R"(resolved {"state":"idle","version":null,"progress":null,"early_updates":false,"message":null})",
      R"(resolved {"state":"checking","version":null,"progress":null,"early_updates":false,"message":null})",
      failed,
  };
  const std::string before = invoke("update_status", "{}");
  EXPECT_TRUE(before_the_check.contains(before)) << before;
  EXPECT_EQ(invoke("update_check_now", "{}"), "resolved null");
  std::string update;
  EXPECT_TRUE(eventually([&] { return (update = invoke("update_status", "{}")) == failed; }, 30s)) << update;
  EXPECT_EQ(eval("return window.quellinShell.invoke('plugin:app|version') instanceof Promise"), "true");
}

TEST_F(DesktopProgramTest, RefusesToLeaveTheAppOrigin) {
  auto program = start_desktop();
  ASSERT_TRUE(rendered()) << program->errors();
  for (const char* target : {"http://127.0.0.1:9/", "file:///etc/hosts", "quellin://elsewhere/index.html",
                             "data:text/html,<p>x</p>"}) {
    EXPECT_EQ(eval(fmt::format("location.href = {}; await new Promise((r) => setTimeout(r, 700));"
                               " return location.href",
                               json::write(json::Value(target)).value())),
              R"("quellin://localhost/index.html")")
        << target;
  }
  // Nor does a frame hold a document from elsewhere.
  EXPECT_EQ(eval("const f = document.createElement('iframe'); f.src = 'http://127.0.0.1:9/';"
                 " document.body.append(f); await new Promise((r) => setTimeout(r, 700));"
                 " try { return f.contentWindow === null ? 'no frame' : f.contentWindow.location.href; }"
                 " catch (e) { return 'another origin'; }"),
            R"("no frame")");
  EXPECT_EQ(eval("return window.open('http://127.0.0.1:9/') === null"), "true");
}

TEST_F(DesktopProgramTest, TheTrayShowsItsMenuAndQuitEndsWithZero) {
  auto program = start_desktop();
  ASSERT_TRUE(rendered()) << program->errors();
  testing::TrayMenuClient tray(desktop_.bus_address());
  ASSERT_TRUE(tray.find(program->pid(), 60s));
  std::vector<std::string> labels;
  for (const auto& item : tray.items()) labels.push_back(item.label);
  EXPECT_EQ(labels, (std::vector<std::string>{"Open Orvane Quellin", "---", "Start quellin \xC2\xB7 25 min",
                                              "Start quellin \xC2\xB7 50 min", "Start quellin \xC2\xB7 90 min",
                                              "Stop quellin", "---", "Quit (service keeps running)"}));
  tray.click_to_end("Quit (service keeps running)");
  auto ended = program->wait(60s);
  ASSERT_TRUE(ended);
  EXPECT_EQ(ended->code, 0) << program->errors();
}

TEST_F(DesktopProgramTest, TheTraysQuickActionsStartOneSessionOverEveryListAndStopAllButStrictOnes) {
  start_service();
  ControlClient service(socket_in(root_.path()));
  std::vector<std::string> lists;
  for (const char* name : {"first", "second"}) {
    lists.push_back(
        service.data("blocklist.create", fmt::format(R"({{"name":"{}"}})", name)).find("blocklist")->find("id")->as_string());
  }
  auto running = [&] { return service.data("status.get").find("sessions")->as_array(); };
  const std::string strict_id = service.data("session.start", fmt::format(R"({{"blocklist_ids":["{}"],"minutes":60,"strict":true}})", lists[0]))
                                    .find("session")->find("id")->as_string();

  auto program = start_desktop();
  testing::TrayMenuClient tray(desktop_.bus_address());
  ASSERT_TRUE(tray.find(program->pid(), 60s));
  EXPECT_TRUE(tray.click("Start quellin \xC2\xB7 25 min"));
  ASSERT_TRUE(eventually([&] { return running().size() == 2; }, 20s));
  std::this_thread::sleep_for(500ms);  // a second start would show by now
  auto sessions = running();
  ASSERT_EQ(sessions.size(), 2u);
  const json::Value& quick = sessions[sessions[0].find("id")->as_string() == strict_id ? 1 : 0];
  EXPECT_EQ(json::write(*quick.find("blocklist_ids")).value(), json::write(json::Value(json::Array{lists[0], lists[1]})).value());
  EXPECT_FALSE(quick.find("strict")->as_bool());
  EXPECT_EQ(quick.find("source")->as_string(), "quick");
  EXPECT_TRUE(audited("session.start 25 min, strict=false"));

  EXPECT_TRUE(tray.click("Stop quellin"));
  ASSERT_TRUE(eventually([&] { return running().size() == 1; }, 20s));
  EXPECT_EQ(running()[0].find("id")->as_string(), strict_id);
  EXPECT_TRUE(audited("session.stop_denied " + strict_id));
  EXPECT_TRUE(program->wait(0ms) == std::nullopt) << "the program ended";
}

}  // namespace
}  // namespace quellin
