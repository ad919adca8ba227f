#include "quellin-desktop/account/sign_in.h"

#include <optional>
#include <utility>

#include "quellin-core/json/reader.h"
#include "quellin-core/json/writer.h"
#include "quellin-desktop/account/device_id.h"
#include "quellin-desktop/updates/desktop_data_dir.h"
#include "quellin-net/api_base.h"
#include "quellin-net/http_client.h"

namespace quellin::desktop {
namespace {

constexpr std::string_view kUnavailable = "Orvane ID is temporarily unavailable. Try again shortly.";
constexpr std::string_view kWrongPassword = "Wrong email or password.";
constexpr std::string_view kCheckDetails = "Please check your details.";

enum class Kind { Login, Register };

// The fields both bodies carry.
json::Object device_fields(const std::string& device_id, std::string_view email, std::string_view password) {
  return json::Object{
      {"app_version", QUELLIN_VERSION},
      {"device_name", device_name()},
      {"device_ulid", device_id},
      {"email", email},
      {"os", "Linux"},
      {"password", password},
  };
}

const json::Value* member(const json::Value& value, std::string_view key) {
  return value.is_object() ? value.find(key) : nullptr;
}

json::Value member_or_null(const json::Value* value, std::string_view key) {
  const json::Value* found = value == nullptr ? nullptr : member(*value, key);
  return found == nullptr ? json::Value() : *found;
}

// What the service is handed: every value copied as the server sent it.
json::Value hand_over_params(const json::Value& reply, const std::string& device_id) {
  const json::Value* user = member(reply, "user");
  const json::Value* device = member(reply, "device_ulid");
  return json::Object{
      {"access_token", member_or_null(&reply, "access_token")},
      {"device_ulid", device != nullptr ? *device : json::Value(device_id)},
      {"email", member_or_null(user, "email")},
      {"expires_in", member_or_null(&reply, "expires_in")},
      {"refresh_token", member_or_null(&reply, "refresh_token")},
      {"user_ulid", member_or_null(user, "ulid")},
  };
}

// The text for a refused status, or nothing to go on.
std::optional<std::string> refusal(Kind kind, int status, std::string_view body, const std::string& url) {
  if (status == 503) return std::string(kUnavailable);
  if (kind == Kind::Login && status == 401) return std::string(kWrongPassword);
  if (kind == Kind::Register && status == 422) return registration_refusal_text(body);
  if (status >= 400 && status <= 599) return HttpFailure(HttpFailure::Kind::Status, url, status).description();
  return std::nullopt;
}

Result<json::Value, std::string> authenticate(const SignInSettings& settings, Kind kind, std::string_view path,
                                              const std::string& device_id, json::Object body) {
  auto client = HttpClient::create(settings.time_limit, nullptr);
  if (!client) return unexpected(client.error().description());

  HttpRequest request;
  request.method = HttpRequest::Method::Post;
  request.url = settings.api_base() + std::string(path);
  auto body_text = json::write(json::Value(std::move(body)));
  if (!body_text) return unexpected(std::string("Can't reach Orvane Quellin: builder error"));
  request.json_body = std::move(*body_text);
  // The 422 reply of a registration says what to fix.
  request.read_error_body = kind == Kind::Register;
  request.same_origin_redirects_only = true;

  auto reply = client->send(request);
  std::string reply_body;
  int status = 0;
  std::string url = request.url;
  if (reply) {
    status = reply->status;
    reply_body = std::move(reply->body);
    url = reply->url;
  } else if (reply.error().kind == HttpFailure::Kind::Body) {
    // The status came, its body did not: the status decides first.
    status = reply.error().status;
    url = reply.error().url;
    if (auto refused = refusal(kind, status, "", url)) return unexpected(std::move(*refused));
    return unexpected(reply.error().description());
  } else {
    return unexpected("Can't reach Orvane Quellin: " + reply.error().description());
  }
  if (auto refused = refusal(kind, status, reply_body, url)) return unexpected(std::move(*refused));

  auto parsed = json::parse(reply_body);
  if (!parsed) return unexpected(HttpFailure(HttpFailure::Kind::Body, url, status).description());

  auto handed = call_service("account.set_session", hand_over_params(*parsed, device_id), settings.service);
  // The tokens are dropped when the service cannot take them.
  if (!handed) return unexpected(std::move(handed).error());
  // What the service answered shows in the page's next account poll.
  return json::Value(json::Object{{"user", member_or_null(&*parsed, "user")}});
}

}  // namespace

SignInSettings default_sign_in_settings() {
  SignInSettings settings;
  settings.api_base = [] { return api_base_url(); };
  settings.data_dir = [] { return desktop_data_dir(); };
  return settings;
}

Result<json::Value, std::string> sign_in(const SignInSettings& settings, std::string_view email,
                                         std::string_view password) {
  // First of all, so that the identifier exists even when the rest fails.
  const std::string device_id = load_device_id(settings.data_dir());
  return authenticate(settings, Kind::Login, "/api/v1/auth/login", device_id,
                      device_fields(device_id, email, password));
}

Result<json::Value, std::string> register_account(const SignInSettings& settings, const Registration& registration) {
  const std::string device_id = load_device_id(settings.data_dir());
  json::Object body = device_fields(device_id, registration.email, registration.password);
  body.push_back({"name", registration.name});
  body.push_back({"username", registration.username});
  return authenticate(settings, Kind::Register, "/api/v1/auth/register", device_id, std::move(body));
}

std::string registration_refusal_text(std::string_view body) {
  auto parsed = json::parse(body);
  if (!parsed) return std::string(kCheckDetails);
  if (const json::Value* errors = member(*parsed, "errors"); errors != nullptr && errors->is_object()) {
    const json::Member* first = nullptr;
    for (const json::Member& field : errors->as_object()) {
      if (first == nullptr || field.key < first->key) first = &field;
    }
    if (first != nullptr && first->value.is_array() && !first->value.as_array().empty() &&
        first->value.as_array().front().is_string()) {
      return first->value.as_array().front().as_string();
    }
  }
  if (const json::Value* message = member(*parsed, "message"); message != nullptr && message->is_string()) {
    return message->as_string();
  }
  return std::string(kCheckDetails);
}

}  // namespace quellin::desktop
