// The JSON reader, in both its forms, and the writer behind it.
// - The tree reader (parse) and the pull reader (Reader, member by member)
//   agree: on the same members, or on the same error text and position.
// - What the writer writes from a read value reads back equal (keys then in
//   byte order), and writing that again gives the same text.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/check.h"
#include "quellin-core/json/reader.h"
#include "quellin-core/json/writer.h"

namespace quellin::fuzz {
namespace {

std::string shown(const json::Value& value) {
  auto text = json::write(value);
  return text ? *text : std::string("<not writable>");
}

std::string shown(const json::Error& error) { return escaped(error.text()); }

// The value as the writer orders it: object members stably sorted by key.
json::Value sorted(json::Value value) {
  if (value.is_array()) {
    for (json::Value& element : value.as_array()) element = sorted(std::move(element));
  } else if (value.is_object()) {
    json::Object& members = value.as_object();
    for (json::Member& member : members) member.value = sorted(std::move(member.value));
    std::stable_sort(members.begin(), members.end(),
                     [](const json::Member& a, const json::Member& b) { return a.key < b.key; });
  }
  return value;
}

bool starts_object(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\n\r");
  return first != std::string_view::npos && text[first] == '{';
}

// Reads an object member by member, as the request envelope and the preset
// file do; an unsigned member of the tree is read with read_u64.
json::ReadResult<json::Value> pull_object(std::string_view text, const json::Value* tree) {
  json::Reader reader(text);
  if (auto r = reader.begin_object("an object"); !r) return unexpected(std::move(r).error());
  json::Object members;
  for (std::size_t index = 0;; ++index) {
    auto key = reader.next_key();
    if (!key) return unexpected(std::move(key).error());
    if (!key->has_value()) break;
    const bool as_u64 = tree && index < tree->as_object().size() &&
                        tree->as_object()[index].value.kind() == json::Kind::Unsigned;
    if (as_u64) {
      auto number = reader.read_u64();
      if (!number) return unexpected(std::move(number).error());
      members.push_back({std::move(**key), json::Value(*number)});
    } else {
      auto value = reader.read_value();
      if (!value) return unexpected(std::move(value).error());
      members.push_back({std::move(**key), std::move(*value)});
    }
  }
  if (auto r = reader.end_object(); !r) return unexpected(std::move(r).error());
  if (auto r = reader.finish(); !r) return unexpected(std::move(r).error());
  return json::Value(std::move(members));
}

}  // namespace
}  // namespace quellin::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quellin;
  using namespace quellin::fuzz;
  const std::string_view text = as_text(data, size);

  auto tree = json::parse(text);

  if (starts_object(text)) {
    const json::Value* read = tree && tree->is_object() ? &*tree : nullptr;
    auto pulled = pull_object(text, read);
    if (tree) {
      QUELLIN_FUZZ_CHECK(pulled, "the tree reader read {}, the pull reader failed with \"{}\"", shown(*tree),
                         shown(pulled.error()));
      QUELLIN_FUZZ_CHECK(*pulled == *tree, "the pull reader read {}, the tree reader {}", shown(*pulled), shown(*tree));
    } else {
      QUELLIN_FUZZ_CHECK(!pulled, "the pull reader read {}, the tree reader failed with \"{}\"", shown(*pulled),
                         shown(tree.error()));
      QUELLIN_FUZZ_CHECK(pulled.error() == tree.error(), "the pull reader failed with \"{}\", the tree reader with \"{}\"",
                         shown(pulled.error()), shown(tree.error()));
    }
  }

  if (!tree) return 0;
  auto written = json::write(*tree);
  QUELLIN_FUZZ_CHECK(written, "a value that was read cannot be written: {}", written.error());
  auto again = json::parse(*written);
  QUELLIN_FUZZ_CHECK(again, "the written text \"{}\" does not read: \"{}\"", escaped(*written), shown(again.error()));
  QUELLIN_FUZZ_CHECK(*again == sorted(*tree), "\"{}\" reads back as {}", escaped(*written), shown(*again));
  auto rewritten = json::write(*again);
  QUELLIN_FUZZ_CHECK(rewritten && *rewritten == *written, "written again as \"{}\" after \"{}\"",
                     escaped(rewritten.value_or("")), escaped(*written));
  return 0;
}
