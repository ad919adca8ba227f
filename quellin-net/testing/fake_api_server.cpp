/*
 * Plays an HTTP API from memory: token refresh, device revocation status, and pushing and pulling
 * rows of named collections. Every GET and POST enters handle, which records the request, runs the
 * test's hook, and replies from the first matching script or, without one, from answer. Tests
 * prepare and inspect the same state through the other methods, so tokens, rows, scripts and the
 * clock are all guarded by one mutex. The clock is a counter that moves only when a row is stored,
 * which makes timestamps repeatable.
 */
#include "quellin-net/testing/fake_api_server.h"

#include <httplib.h>

#include <fmt/format.h>

#include <algorithm>
#include <cstdlib>

#include "quellin-core/json/reader.h"
#include "quellin-core/json/writer.h"

namespace quellin::testing {
namespace {

constexpr std::string_view kSyncPrefix = "/api/v1/sync/";
constexpr std::string_view kDevicesPrefix = "/api/v1/devices/";

// Keeps an absent header (nullopt) distinct from one sent with an empty value.
std::optional<std::string> header(const httplib::Request& request, const char* name) {
  if (!request.has_header(name)) return std::nullopt;
  return request.get_header_value(name);
}

std::string text_of(const json::Value& value) {
  auto text = json::write(value);
  if (!text) std::abort();
  return std::move(text).value();
}

std::string error_body(std::string_view message) {
  json::Object o;
  o.push_back({"error", std::string(message)});
  return text_of(json::Value(std::move(o)));
}

}  // namespace

FakeApiServer::FakeApiServer(LoopbackHttpServer::Scheme scheme)
    : server_({{"GET", ".*", [this](const httplib::Request& request, httplib::Response& response) {
                  handle(request, response);
                }},
               {"POST", ".*", [this](const httplib::Request& request, httplib::Response& response) {
                  handle(request, response);
                }}},
              scheme) {}

void FakeApiServer::handle(const httplib::Request& request, httplib::Response& response) {
  RecordedRequest recorded{request.method, request.target, header(request, "Authorization"),
                           header(request, "X-Device-Ulid"), request.body};
  std::optional<ScriptedReply> scripted;
  std::function<void(const RecordedRequest&)> hook;
  {
    // Recording, copying the hook and using up a script happen under one lock, so two simultaneous
    // requests cannot both take a script's last use. The lock is released before the hook runs and
    // before answer, which locks the mutex itself.
    std::lock_guard lock(mutex_);
    requests_.push_back(recorded);
    hook = hook_;
    for (Script& script : scripts_) {
      // Scripts are tried in the order they were added. A count of 2 serves two requests and is
      // then passed over at 0, letting a later script for the same path match; a negative count is
      // never lowered and serves without limit.
      if (script.times == 0 || script.method != recorded.method || script.path != recorded.path()) continue;
      if (script.times > 0) --script.times;
      scripted = script.reply;
      break;
    }
  }
  if (hook) hook(recorded);
  if (!scripted) {
    // A missing updated_since becomes the empty string, which sorts before every timestamp, so the
    // pull returns the whole collection.
    const std::string since = request.has_param("updated_since") ? request.get_param_value("updated_since") : "";
    Answer answer = this->answer(recorded, request.path, since);
    response.status = answer.status;
    response.set_content(answer.body, "application/json");
    return;
  }
  for (const auto& [name, value] : scripted->headers) response.set_header(name, value);
  response.status = scripted->status;
  switch (scripted->stall) {
    case ScriptedReply::Stall::BeforeHeaders:
      server_.stall();
      return;
    case ScriptedReply::Stall::MidBody:
      server_.stall_midway(response, scripted->body, "application/json");
      return;
    case ScriptedReply::Stall::None:
      response.set_content(scripted->body, "application/json");
      return;
  }
}

std::vector<RecordedRequest> FakeApiServer::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

void FakeApiServer::clear_requests() {
  std::lock_guard lock(mutex_);
  requests_.clear();
}

void FakeApiServer::script(std::string method, std::string path, ScriptedReply reply, int times) {
  std::lock_guard lock(mutex_);
  scripts_.push_back({std::move(method), std::move(path), std::move(reply), times});
}

void FakeApiServer::clear_scripts() {
  std::lock_guard lock(mutex_);
  scripts_.clear();
}

void FakeApiServer::on_request(std::function<void(const RecordedRequest&)> hook) {
  std::lock_guard lock(mutex_);
  hook_ = std::move(hook);
}

FakeApiServer::Tokens FakeApiServer::issue_tokens() {
  std::lock_guard lock(mutex_);
  ++token_serial_;
  // Both tokens of a pair carry the same serial, as in access-3 and refresh-3; the refresh
  // endpoint relies on this to find the access token that goes with a refresh token. Pairs issued
  // earlier stay valid.
  Tokens tokens{fmt::format("access-{}", token_serial_), fmt::format("refresh-{}", token_serial_)};
  access_tokens_.insert(tokens.access);
  refresh_tokens_.insert(tokens.refresh);
  return tokens;
}

void FakeApiServer::set_expires_in(std::optional<std::int64_t> seconds) {
  std::lock_guard lock(mutex_);
  expires_in_ = seconds;
}

void FakeApiServer::revoke_device(std::string device_id) {
  std::lock_guard lock(mutex_);
  revoked_.insert(std::move(device_id));
}

void FakeApiServer::put_row(std::string_view collection, json::Value row) {
  std::lock_guard lock(mutex_);
  const json::Value* id = row.find("ulid");
  if (id == nullptr || !id->is_string()) std::abort();
  // id points into row, so the key must be copied out before row is moved into the collection.
  std::string key = id->as_string();
  // Storing under an existing key replaces the row and gives it a new timestamp, so clients see it
  // as changed.
  collections_[std::string(collection)][key] = {std::move(row), tick()};
}

std::map<std::string, json::Value> FakeApiServer::rows(std::string_view collection) const {
  std::lock_guard lock(mutex_);
  std::map<std::string, json::Value> out;
  auto found = collections_.find(collection);
  if (found == collections_.end()) return out;
  for (const auto& [id, stored] : found->second) out.emplace(id, stored.row);
  return out;
}

std::string FakeApiServer::server_time() const {
  std::lock_guard lock(mutex_);
  return time_text(clock_);
}

// Fixed-width texts, so that their text order is their time order.
std::string FakeApiServer::time_text(std::uint64_t n) const {
  // One tick is one millisecond: n = 3723004 gives 01:02:03.004. The hour wraps after 86400000
  // ticks, so text order matches time order only below that.
  return fmt::format("2030-01-01T{:02}:{:02}:{:02}.{:03}Z", n / 3600000 % 24, n / 60000 % 60, n / 1000 % 60, n % 1000);
}

std::string FakeApiServer::tick() { return time_text(++clock_); }

// Reads access_tokens_ without locking; the caller must already hold the mutex, as answer does.
bool FakeApiServer::authorized(const RecordedRequest& request) const {
  if (!request.authorization || !request.authorization->starts_with("Bearer ")) return false;
  return access_tokens_.contains(request.authorization->substr(7));
}

FakeApiServer::Answer FakeApiServer::answer(const RecordedRequest& request, const std::string& decoded_path,
                                            const std::string& updated_since) {
  std::lock_guard lock(mutex_);
  const bool post = request.method == "POST";
  // A body that does not parse is no error yet: the POST branches treat it like one lacking the
  // needed field, and GET ignores it.
  auto body = json::parse(request.body);

  // Refresh comes before the access token check, so a client whose access token is no longer
  // accepted can still get a new pair.
  if (post && decoded_path == "/api/v1/auth/refresh") {
    const json::Value* token = body ? body->find("refresh_token") : nullptr;
    if (token == nullptr || !token->is_string() || !refresh_tokens_.contains(token->as_string())) {
      return {401, error_body("invalid refresh token")};
    }
    // Rotation: the old pair stops working.
    const std::string old_serial = token->as_string().substr(std::string_view("refresh-").size());
    // With refresh-3 presented, refresh-3 and access-3 are both dropped and the next serial is
    // issued, so sending the same refresh token again gets 401.
    refresh_tokens_.erase(token->as_string());
    access_tokens_.erase("access-" + old_serial);
    ++token_serial_;
    const std::string access = fmt::format("access-{}", token_serial_);
    const std::string refresh = fmt::format("refresh-{}", token_serial_);
    access_tokens_.insert(access);
    refresh_tokens_.insert(refresh);
    json::Object reply;
    reply.push_back({"access_token", access});
    reply.push_back({"refresh_token", refresh});
    if (expires_in_) reply.push_back({"expires_in", *expires_in_});
    return {200, text_of(json::Value(std::move(reply)))};
  }

  if (!authorized(request)) return {401, error_body("invalid access token")};

  // Revocation is only reported here; it does not invalidate the device's tokens or block its
  // syncs.
  if (!post && decoded_path.starts_with(kDevicesPrefix)) {
    json::Object reply;
    reply.push_back({"revoked", revoked_.contains(decoded_path.substr(kDevicesPrefix.size()))});
    return {200, text_of(json::Value(std::move(reply)))};
  }

  if (!decoded_path.starts_with(kSyncPrefix)) return {404, error_body("no such endpoint")};
  // An unknown collection name creates an empty collection, so pulling it gives 200 with no rows
  // rather than 404.
  auto& rows = collections_[decoded_path.substr(kSyncPrefix.size())];
  if (post) {
    const json::Value* pushed = body ? body->find("rows") : nullptr;
    if (pushed == nullptr || !pushed->is_array()) return {400, error_body("rows missing")};
    for (const json::Value& row : pushed->as_array()) {
      const json::Value* id = row.find("ulid");
      if (id == nullptr || !id->is_string()) return {400, error_body("row without ulid")};
      // Each pushed row gets its own tick, so no two share a timestamp. Rows stored before a
      // malformed one stay stored although the reply is 400.
      rows[id->as_string()] = {row, tick()};
    }
    json::Object reply;
    reply.push_back({"accepted", pushed->as_array().size()});
    return {200, text_of(json::Value(std::move(reply)))};
  }

  std::vector<const StoredRow*> changed;
  for (const auto& [id, stored] : rows) {
    // The comparison is strict, so a client that sends back the last server_time gets only rows
    // stored since: with rows at .001 and .002, asking from .001 returns just the second.
    if (stored.updated_at > updated_since) changed.push_back(&stored);
  }
  // The map is ordered by ulid, so the rows are sorted again to go out in the order they were
  // stored.
  std::sort(changed.begin(), changed.end(),
            [](const StoredRow* a, const StoredRow* b) { return a->updated_at < b->updated_at; });
  json::Array out;
  for (const StoredRow* stored : changed) out.push_back(stored->row);
  json::Object reply;
  reply.push_back({"rows", std::move(out)});
  // Read under the same lock as the rows, so no row can be stored between the two and be missed by
  // the next pull.
  reply.push_back({"server_time", time_text(clock_)});
  return {200, text_of(json::Value(std::move(reply)))};
}

}  // namespace quellin::testing
