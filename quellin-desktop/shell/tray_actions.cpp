#include "quellin-desktop/shell/tray_actions.h"

#include <utility>
#include <vector>

namespace quellin::desktop {
namespace {

// reply.data.<member> when it is an array.
const json::Array* data_array(const json::Value& reply, std::string_view member) {
  const json::Value* data = reply.find("data");
  const json::Value* list = data ? data->find(member) : nullptr;
  return list && list->is_array() ? &list->as_array() : nullptr;
}

}  // namespace

std::optional<std::string> id_of(const json::Value& value) {
  const json::Value* id = value.find("id");
  if (id == nullptr || !id->is_string()) return std::nullopt;
  return id->as_string();
}

void start_quick_session(const ServiceCall& call, std::uint32_t minutes) {
  auto reply = call("blocklist.list", nullptr);
  if (!reply) return;
  json::Array ids;
  if (const json::Array* lists = data_array(*reply, "blocklists")) {
    for (const auto& list : *lists) {
      if (auto id = id_of(list)) ids.emplace_back(std::move(*id));
    }
  }
  if (ids.empty()) return;
  json::Object params;
  params.push_back({"blocklist_ids", std::move(ids)});
  params.push_back({"minutes", minutes});
  params.push_back({"strict", false});
  (void)call("session.start", std::move(params));
}

void stop_sessions(const ServiceCall& call) {
  auto reply = call("status.get", nullptr);
  if (!reply) return;
  const json::Array* sessions = data_array(*reply, "sessions");
  if (sessions == nullptr) return;
  for (const auto& session : *sessions) {
    auto id = id_of(session);
    if (!id) continue;
    json::Object params;
    params.push_back({"session_id", std::move(*id)});
    (void)call("session.stop", std::move(params));
  }
}

}  // namespace quellin::desktop
