// quellin_desktop: the window, the tray and the background update check.
// Start-up only assembles the pieces; nothing here talks to the service or
// the maker's server (the page's first poll and the update task's first
// check do). The program takes no arguments.
#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <optional>

#include <fmt/format.h>

#include "quellin-desktop/client/call_service.h"
#include "quellin-desktop/commands/commands.h"
#include "quellin-desktop/shell/app_context.h"
#include "quellin-desktop/shell/embedded_file.h"
#include "quellin-desktop/shell/shell.h"
#include "quellin-desktop/shell/task_pool.h"
#ifdef QUELLIN_DESKTOP_WITH_TEST_HOOK
#include "quellin-desktop/shell/test_hook.h"
#endif
#include "quellin-desktop/shell/tray.h"
#include "quellin-desktop/shell/tray_actions.h"
#include "quellin-desktop/updater/update_environment.h"
#include "quellin-desktop/updater/update_install.h"
#include "quellin-desktop/updater/update_task.h"
#include "quellin-desktop/updates/updates.h"
#include "quellin-platform/io_error.h"

namespace {

using namespace quellin;
using namespace quellin::desktop;

constexpr std::size_t kContextStack = 8 * 1024 * 1024;

#ifdef QUELLIN_DESKTOP_WITH_TEST_HOOK
// The program's test build only, and there only with the test hook on:
// where update checks go instead of the maker's server, so that a test
// never reaches out to the network, and the public key (the base64 of a
// minisign public-key file) that the test's own server signs its
// installers with. Signatures are still checked in full, only against the
// test's key. The installed program always asks the built-in address.
constexpr const char* kTestUpdateEndpointVariable = "QUELLIN_DESKTOP_TEST_UPDATE_ENDPOINT";
constexpr const char* kTestUpdateKeyVariable = "QUELLIN_DESKTOP_TEST_UPDATE_PUBKEY";

std::unique_ptr<TestHook> the_test_hook;

bool test_hook_on() {
  const char* hook = std::getenv(kTestHookVariable);
  return hook != nullptr && *hook != '\0';
}
#endif

// The icon file written for the tray; removed before the program leaves.
Tray* the_tray = nullptr;

// Leaves at once with `code`. Worker threads (service calls, the update
// task) may still be running, so no static destructor may run under them.
[[noreturn]] void leave(int code) {
  if (the_tray) the_tray->remove_icon_file();
#ifdef QUELLIN_DESKTOP_WITH_TEST_HOOK
  if (the_test_hook) the_test_hook->remove_socket_file();
#endif
  std::fflush(stdout);
  std::fflush(stderr);
  ::_exit(code);
}

[[noreturn]] void fail(const std::string& message) {
  fmt::print(stderr, "{}\n", message);
  leave(101);
}

// The context is built on a thread of its own with a large stack: decoding
// the embedded files must not depend on how much stack the main thread was
// given.
AppContext* build_context() {
  struct Build {
    AppContext* context = nullptr;
    std::string failure;
  } build;
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, kContextStack);
  pthread_t thread;
  const int started = pthread_create(
      &thread, &attributes,
      [](void* data) -> void* {
        auto* build = static_cast<Build*>(data);
        pthread_setname_np(pthread_self(), "quellin-context");
        try {
          build->context = new AppContext(build_app_context(web_assets(), icon_images()));
        } catch (const std::exception& error) {
          build->failure = error.what();
        } catch (...) {
          build->failure = "unknown error";
        }
        return nullptr;
      },
      &build);
  pthread_attr_destroy(&attributes);
  if (started != 0) fail("unable to create thread with 8MiB stack: " + os_error_text(started));
  pthread_join(thread, nullptr);
  if (build.context == nullptr) fail("building the application context failed: " + build.failure);
  return build.context;
}

// Without a GPU, Mesa draws the window's frames in software, by default on
// a thread per core, and wakes them all for every frame. A frame of this
// window mostly redraws one small box (the countdown, once a second): waking
// eight threads for it costs more than the drawing, and a running session
// costs about a quarter less CPU when the thread that asks draws the frame
// itself. Set before any thread starts, so that the web view's processes
// inherit it; a value the user set stays. A GPU's driver ignores it.
void draw_software_frames_on_the_asking_thread() { ::setenv("LP_NUM_THREADS", "0", 0); }

}  // namespace

int main() {
  draw_software_frames_on_the_asking_thread();
  // The update state, in its initial form before anything can look it up;
  // like everything the workers share, it lives to the end (see leave).
  auto* updates = new Updates(std::make_shared<GtkMainThread>());
  auto* update_env = new UpdateEnvironment(*updates);
  // An installer that started ends the program here, like a quit.
  update_env->options.exit = [](int code) { leave(code); };
#ifdef QUELLIN_DESKTOP_WITH_TEST_HOOK
  if (test_hook_on()) {
    if (const char* endpoint = std::getenv(kTestUpdateEndpointVariable)) update_env->config.endpoints = {endpoint};
    if (const char* key = std::getenv(kTestUpdateKeyVariable)) update_env->config.pubkey = key;
  }
#endif

  // The page's ten commands; they outlive the shell.
  CommandSettings settings = default_command_settings();
  settings.updates = updates;
  settings.spawn = [](std::function<void()> task) { task_pool().spawn(std::move(task)); };
  settings.install_update = [update_env](bool relaunch) { return update_install(*update_env, relaunch); };
  auto* commands = new Commands(std::move(settings));

  std::unique_ptr<Tray> tray;
  ShellHooks hooks;
  hooks.commands = commands->handler();
  hooks.setup = [&tray, updates, update_env](Shell& shell) -> Result<void, std::string> {
#ifdef QUELLIN_DESKTOP_WITH_TEST_HOOK
    if (test_hook_on()) {
      auto hook = TestHook::start(std::getenv(kTestHookVariable), shell.main_view(), shell.main_window());
      if (!hook) return unexpected(hook.error());
      the_test_hook = std::move(*hook);
    }
#endif
    TrayActions actions;
    actions.open = [&shell] { shell.present_window("main"); };
    // Each pick spawns its own task, neither awaited nor tracked.
    const ServiceCall call = [](std::string_view method, json::Value params) {
      return call_service(method, params);
    };
    actions.start = [call](std::uint32_t minutes) {
      task_pool().spawn([call, minutes] { start_quick_session(call, minutes); });
    };
    actions.stop = [call] { task_pool().spawn([call] { stop_sessions(call); }); };
    // A ready update is started first, without reopening the program; when
    // its installer starts the program ends there.
    actions.quit = [&shell, update_env] {
      install_pending_on_quit(*update_env);
      shell.exit(0);
    };
    auto built = Tray::build(shell.context(), std::move(actions));
    if (!built) return unexpected(built.error());
    tray = std::move(*built);
    the_tray = tray.get();
    // Before the update task starts, so that the first pending update
    // finds the item.
    updates->set_quit_item(tray->quit_item());
    task_pool().spawn([update_env] { update_task(*update_env); });
    return {};
  };

  // Owned by the shell from here to the end; never freed (see leave).
  const AppContext* context = build_context();
  auto ran = Shell::run(*context, std::move(hooks));
#ifdef QUELLIN_DESKTOP_WITH_TEST_HOOK
  // Lets the hook finish the answer it is writing (the close that ended the
  // loop, for one) and removes its socket.
  the_test_hook.reset();
#endif
  if (!ran) fail("error while running Orvane Quellin: " + ran.error());
  leave(*ran);
}
