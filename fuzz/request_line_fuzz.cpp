// One request line through handle_line and the real dispatcher, over a
// store in a temporary folder, as the socket server hands it on: a line of
// UTF-8 without a line feed.
// - The reply is one line of JSON: an object whose first key is "id" and
//   second "ok", then "data" on success or "error" {"code", "message"}.
// - A line that is no request is answered with id 0 and BAD_REQUEST, the
//   envelope reader's text as message; any other reply carries its id.
//
// "@L" in an input stands for the id of a blocklist that exists, so that
// the methods which need one get past the lookup. The store starts afresh
// every kRunsPerStore inputs, so that what earlier inputs stored stays
// bounded; an input that fails only after others is replayed on a fresh
// store when libFuzzer reruns it alone.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "fuzz/check.h"
#include "quellin-core/json/reader.h"
#include "quellin-core/json/writer.h"
#include "quellin-core/utf8.h"
#include "quellin-platform/testing/temp_folder.h"
#include "quellin-service/pipe/dispatch.h"
#include "quellin-service/pipe/envelope.h"
#include "quellin-service/pipe/handle_line.h"
#include "quellin-service/runtime/notify.h"

namespace quellin::fuzz {
namespace {

constexpr int kRunsPerStore = 2000;

class Service {
 public:
  Service() {
    const Instant now = *parse_rfc3339("2025-03-03T08:00:00Z");
    auto store = Store::open_in(folder_.path(), [now] { return now; });
    if (!store) fail("open", __FILE__, __LINE__, store.error().text());
    context_->store = std::make_shared<SharedStore>(std::move(*store));
    context_->reevaluate = std::make_shared<Notify>();
    context_->sync_now = std::make_shared<Notify>();
    context_->wall_clock = [now] { return now; };
    context_->steady_clock = [] { return pipe::SteadyInstant(std::chrono::seconds(1000)); };
    auto created = pipe::dispatch(*context_, pipe::BlocklistCreate{"Work", std::nullopt, std::nullopt});
    const json::Value* list = created ? created->find("blocklist") : nullptr;
    if (!list || !list->find("id")) fail("blocklist.create", __FILE__, __LINE__, "no list");
    list_id_ = list->find("id")->as_string();
  }

  std::string handle(std::string_view line) {
    return pipe::handle_line(*context_, line, pipe::dispatch).text();
  }
  const std::string& list_id() const { return list_id_; }

 private:
  testing::TempFolder folder_;
  std::shared_ptr<pipe::PipeContext> context_ = std::make_shared<pipe::PipeContext>();
  std::string list_id_;
};

std::string with_list_id(std::string_view line, const std::string& id) {
  std::string out;
  for (std::size_t at = 0; at < line.size();) {
    if (line.substr(at, 2) == "@L") {
      out += id;
      at += 2;
    } else {
      out += line[at++];
    }
  }
  return out;
}

void check_reply(std::string_view line, const std::string& reply) {
  QUELLIN_FUZZ_CHECK(reply.find('\n') == std::string::npos && reply.find('\r') == std::string::npos,
                     "the reply \"{}\" is not one line", escaped(reply));
  auto value = json::parse(reply);
  QUELLIN_FUZZ_CHECK(value, "the reply \"{}\" is not JSON: {}", escaped(reply),
                     value ? std::string() : value.error().text());
  QUELLIN_FUZZ_CHECK(value->is_object() && value->as_object().size() == 3, "the reply \"{}\" is not an object of three keys",
                     escaped(reply));
  const json::Object& members = value->as_object();
  QUELLIN_FUZZ_CHECK(members[0].key == "id" && members[0].value.kind() == json::Kind::Unsigned,
                     "the reply \"{}\" does not begin with its id", escaped(reply));
  QUELLIN_FUZZ_CHECK(members[1].key == "ok" && members[1].value.is_bool(), "the reply \"{}\" has no \"ok\" second",
                     escaped(reply));
  const bool ok = members[1].value.as_bool();
  if (ok) {
    QUELLIN_FUZZ_CHECK(members[2].key == "data", "the reply \"{}\" has no data", escaped(reply));
  } else {
    const json::Value& error = members[2].value;
    QUELLIN_FUZZ_CHECK(members[2].key == "error" && error.is_object() && error.as_object().size() == 2 &&
                           error.as_object()[0].key == "code" && error.as_object()[0].value.is_string() &&
                           error.as_object()[1].key == "message" && error.as_object()[1].value.is_string(),
                       "the reply \"{}\" has no error {{code, message}}", escaped(reply));
  }

  auto envelope = pipe::parse_request_envelope(line);
  if (!envelope) {
    const json::Value& error = members[2].value;
    QUELLIN_FUZZ_CHECK(members[0].value.as_unsigned() == 0 && !ok &&
                           error.as_object()[0].value.as_string() == pipe::kBadRequest &&
                           error.as_object()[1].value.as_string() == envelope.error().text(),
                       "a line that is no request (\"{}\") got \"{}\"", escaped(envelope.error().text()),
                       escaped(reply));
  } else {
    QUELLIN_FUZZ_CHECK(members[0].value.as_unsigned() == envelope->id, "the request with id {} got \"{}\"",
                       envelope->id, escaped(reply));
  }
}

}  // namespace
}  // namespace quellin::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quellin::fuzz;
  static std::unique_ptr<Service> service;
  static int runs = 0;
  if (!service || ++runs % kRunsPerStore == 0) {
    service.reset();
    service = std::make_unique<Service>();
  }

  const std::string line = with_list_id(as_text(data, size), service->list_id());
  // The socket server passes on only lines of UTF-8 split at line feeds.
  if (line.find('\n') != std::string::npos || !quellin::is_valid_utf8(line)) return 0;
  check_reply(line, service->handle(line));
  return 0;
}
