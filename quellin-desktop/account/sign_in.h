// Signing in to the maker's account service, and registering there, for
// the page's `login` and `register` commands: one POST to the API server,
// every failure turned into one sentence for the page, and on success the
// tokens handed to the service (`account.set_session`), which keeps the
// account. The program itself keeps nothing but the device identifier.
//
// The password goes only where it was sent: a redirect to another origin
// (another scheme, host or port, so also from https to http) is not
// followed. Nothing here is logged.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "quellin-core/json/value.h"
#include "quellin-core/result.h"
#include "quellin-desktop/client/call_service.h"

namespace quellin::desktop {

// For the whole exchange with the server: connecting, sending, the reply.
inline constexpr std::chrono::milliseconds kSignInTimeLimit{20000};

struct SignInSettings {
  // The server's base address, read at every request (api_base.h).
  std::function<std::string()> api_base;
  std::chrono::milliseconds time_limit = kSignInTimeLimit;
  // The desktop data folder, where `device_id` lives.
  std::function<std::filesystem::path()> data_dir;
  // Where the tokens are handed over.
  ServiceCallOptions service;
};

// The program's own: api_base_url() and desktop_data_dir().
SignInSettings default_sign_in_settings();

struct Registration {
  std::string name;
  std::string username;
  std::string email;
  std::string password;
};

// Both give the command's result, {"user": the server's user value or
// null}, once the service was handed the account (whatever it answered),
// or the text to show.
Result<json::Value, std::string> sign_in(const SignInSettings& settings, std::string_view email,
                                         std::string_view password);
Result<json::Value, std::string> register_account(const SignInSettings& settings, const Registration& registration);

// What a 422 reply to a registration says: the first message of the first
// field (by key) in "errors", else "message", else "Please check your
// details.".
std::string registration_refusal_text(std::string_view body);

}  // namespace quellin::desktop
