#include "quellin-desktop/commands/commands.h"

#include <utility>

#include "quellin-core/json/reader.h"
#include "quellin-core/json/writer.h"
#include "quellin-desktop/commands/command_arguments.h"
#include "quellin-desktop/commands/help_pages.h"
#include "quellin-desktop/updates/desktop_data_dir.h"
#include "quellin-desktop/updates/early_updates.h"
#include "quellin-platform/file_system.h"

namespace quellin::desktop {
namespace {

constexpr std::string_view kNull = "null";

// The service's reply goes to the page as the text the service wrote,
// which the page parses itself: whether it says ok or not is the page's to
// read, so an error reply is an answer too.
void answer_with_reply(ServiceReplyText reply, Responder& responder) {
  if (!reply) return responder.reject(reply.error());
  responder.resolve_text(std::move(*reply));
}

// A result value written as JSON text.
void answer_with_result(const Result<json::Value, std::string>& result, Responder& responder) {
  if (!result) return responder.reject(result.error());
  auto text = json::write(*result);
  if (!text) return responder.reject(text.error());
  responder.resolve(*text);
}

}  // namespace

CommandSettings default_command_settings() {
  CommandSettings settings;
  settings.data_dir = [] { return desktop_data_dir(); };
  settings.open_address = [](const std::string& address) { return desktop::open_address(address); };
  settings.sign_in = default_sign_in_settings();
  return settings;
}

std::string update_status_json(const UpdateStatus& status, bool early_updates) {
  auto text = json::RecordWriter()
                  .field("state", update_state_word(status.state))
                  .field("version", status.version)
                  .field("progress", status.progress ? json::Value(*status.progress) : json::Value())
                  .field("early_updates", early_updates)
                  .field("message", status.message)
                  .finish();
  // Our own texts are UTF-8; a version from the server was read as JSON.
  return text ? *text : std::string(kNull);
}

Commands::Commands(CommandSettings settings) : settings_(std::move(settings)) {}

CommandHandler Commands::handler() {
  return [this](const std::string& command, const json::Value& args, std::shared_ptr<Responder> responder) {
    return invoke(command, args, std::move(responder));
  };
}

bool Commands::invoke(const std::string& command, const json::Value& args, std::shared_ptr<Responder> responder) {
  // Tasks: they wait on the service (up to about 2 s to connect, 5 s for a
  // reply) or on the network, so they never run on the loop's thread. Their
  // arguments are read inside the task.
  if (command == "ipc_request") {
    settings_.spawn([this, args, responder] { ipc_request(args, *responder); });
  } else if (command == "account_status") {
    settings_.spawn([this, responder] { account_status(*responder); });
  } else if (command == "logout") {
    settings_.spawn([this, responder] { logout(*responder); });
  } else if (command == "login") {
    settings_.spawn([this, args, responder] { login(args, *responder); });
  } else if (command == "register") {
    settings_.spawn([this, args, responder] { register_account(args, *responder); });
  } else if (command == "update_status") {
    update_status(*responder);
  } else if (command == "update_check_now") {
    settings_.updates->check_now();
    responder->resolve(std::string(kNull));
  } else if (command == "update_set_early") {
    update_set_early(args, *responder);
  } else if (command == "update_install") {
    update_install(*responder);
  } else if (command == "open_help") {
    open_help(args, *responder);
  } else {
    return false;
  }
  return true;
}

void Commands::ipc_request(const json::Value& args, Responder& responder) {
  auto method = text_argument(args, "ipc_request", "method");
  if (!method) return responder.reject(method.error());
  auto params_text = optional_text_argument(args, "ipc_request", "params");
  if (!params_text) return responder.reject(params_text.error());
  json::Value params;
  if (*params_text) {
    auto parsed = json::parse(**params_text);
    // A page that sent broken parameters learns why; the service never
    // sees them.
    if (!parsed) return responder.reject(parsed.error().text());
    params = std::move(*parsed);
  }
  answer_with_reply(call_service_text(*method, params, settings_.service), responder);
}

void Commands::account_status(Responder& responder) {
  answer_with_reply(call_service_text("account.status", json::Value(), settings_.service), responder);
}

void Commands::logout(Responder& responder) {
  const ServiceReply reply = call_service("account.sign_out", json::Object{{"wipe", false}}, settings_.service);
  // Only a failure to reach the service is reported; what it answered is not.
  if (!reply) return responder.reject(reply.error());
  responder.resolve(std::string(kNull));
}

void Commands::login(const json::Value& args, Responder& responder) {
  auto email = text_argument(args, "login", "email");
  if (!email) return responder.reject(email.error());
  auto password = text_argument(args, "login", "password");
  if (!password) return responder.reject(password.error());
  SignInSettings sign_in_settings = settings_.sign_in;
  sign_in_settings.service = settings_.service;
  answer_with_result(sign_in(sign_in_settings, *email, *password), responder);
}

void Commands::register_account(const json::Value& args, Responder& responder) {
  Registration registration;
  for (auto [key, field] : {std::pair{"name", &registration.name}, std::pair{"username", &registration.username},
                            std::pair{"email", &registration.email}, std::pair{"password", &registration.password}}) {
    auto value = text_argument(args, "register", key);
    if (!value) return responder.reject(value.error());
    *field = std::move(*value);
  }
  SignInSettings sign_in_settings = settings_.sign_in;
  sign_in_settings.service = settings_.service;
  answer_with_result(desktop::register_account(sign_in_settings, registration), responder);
}

void Commands::update_status(Responder& responder) {
  const std::filesystem::path data_dir = settings_.data_dir();
  const auto view = settings_.updates->status_with([&] { return early_updates_enabled(data_dir); });
  responder.resolve(update_status_json(view.status, view.early_updates));
}

void Commands::update_set_early(const json::Value& args, Responder& responder) {
  auto on = bool_argument(args, "update_set_early", "on");
  if (!on) return responder.reject(on.error());
  const std::filesystem::path file = settings_.data_dir() / kUpdateChannelFile;
  Result<void, IoError> done;
  if (*on) {
    ReplaceOptions options;
    options.mode = 0600;
    options.keep_mode_and_owner = false;
    done = replace_file(file, kEarlyChannel, options);
  } else {
    done = LinuxFileSystem().remove_file(file);
  }
  // A failed change leaves the choice as it was, and wakes nothing.
  if (!done) return responder.reject(done.error().text);
  settings_.updates->check_now();
  responder.resolve(std::string(kNull));
}

void Commands::update_install(Responder& responder) {
  if (!settings_.install_update) return responder.reject(std::string(kNoUpdateReadyText));
  // With relaunch: installing from the window brings the program back.
  auto installed = settings_.install_update(true);
  if (!installed) return responder.reject(installed.error());
  responder.resolve(std::string(kNull));
}

void Commands::open_help(const json::Value& args, Responder& responder) {
  auto page = text_argument(args, "open_help", "page");
  if (!page) return responder.reject(page.error());
  const std::optional<std::string> address = help_page_address(*page);
  if (!address) return responder.reject("unknown help page");
  auto opened = settings_.open_address(*address);
  if (!opened) return responder.reject(opened.error().text);
  responder.resolve(std::string(kNull));
}

}  // namespace quellin::desktop
