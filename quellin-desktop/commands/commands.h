// The ten commands that the page in the window invokes by name. The shell
// hands each call over on the loop's thread; the commands that wait on the
// service or the network run as tasks, the short ones at once on the
// loop's thread. Every call gets exactly one answer through its responder.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "quellin-core/json/value.h"
#include "quellin-core/result.h"
#include "quellin-desktop/account/sign_in.h"
#include "quellin-desktop/client/call_service.h"
#include "quellin-desktop/shell/page_call.h"
#include "quellin-desktop/updates/updates.h"
#include "quellin-platform/io_error.h"

namespace quellin::desktop {

// Runs `task` on a worker (the shell's task pool) and returns at once.
using TaskRunner = std::function<void(std::function<void()> task)>;

struct CommandSettings {
  // Never null; lives as long as the program.
  Updates* updates = nullptr;
  TaskRunner spawn;
  // Where the service is, and the waits between connection attempts.
  ServiceCallOptions service;
  // Sign-in and registration: the API server, its time limit, the data
  // folder; their hand-over uses `service` above.
  SignInSettings sign_in;
  // The desktop data folder (desktop_data_dir.h).
  std::function<std::filesystem::path()> data_dir;
  // Opens a help page's address in the browser (help_pages.h).
  std::function<Result<void, IoError>(const std::string& address)> open_address;
  // Installs the pending update (relaunch: have the installer start the
  // program again). Does not return when the installer started; an error
  // text otherwise. Empty: nothing can be installed.
  std::function<Result<void, std::string>(bool relaunch)> install_update;
};

// The settings the program runs with; `updates` and `spawn` still to fill.
CommandSettings default_command_settings();

class Commands {
 public:
  explicit Commands(CommandSettings settings);

  // Takes a call of one of the ten commands (names compare exactly) and
  // answers it through `responder`, now or from its task; false for any
  // other name, which the shell answers itself.
  bool invoke(const std::string& command, const json::Value& args, std::shared_ptr<Responder> responder);

  // invoke() as the shell's handler; the Commands must outlive the shell.
  CommandHandler handler();

 private:
  void ipc_request(const json::Value& args, Responder& responder);
  void account_status(Responder& responder);
  void logout(Responder& responder);
  void login(const json::Value& args, Responder& responder);
  void register_account(const json::Value& args, Responder& responder);
  void update_status(Responder& responder);
  void update_set_early(const json::Value& args, Responder& responder);
  void update_install(Responder& responder);
  void open_help(const json::Value& args, Responder& responder);

  CommandSettings settings_;
};

// The update status as update_status answers it: "state", "version",
// "progress", "early_updates", "message", in that order.
std::string update_status_json(const UpdateStatus& status, bool early_updates);

}  // namespace quellin::desktop
