// The hosts file as another program or the user left it, read for our
// section and rewritten around it, as the enforcer applies and clears.
// - A file that is not UTF-8 is refused by every reader; any other file is
//   read.
// - The rewrite keeps a copy of the file as it was in hosts.backup and ends
//   every line with a line feed.
// - Stripping the section after a rewrite gives back the user's lines byte
//   for byte, also those ending in a carriage return (from "\r\r\n", or a
//   last line ending in "\r"), and the section read back is the one
//   rendered.
// - Clearing leaves the user's lines and no section (a file without any
//   lines is written as one line feed, which reads as one empty line).
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/check.h"
#include "fuzz/memory_file_system.h"
#include "quellin-core/utf8.h"
#include "quellin-service/enforcer/hosts_section.h"

namespace quellin::fuzz {
namespace {

const std::filesystem::path kHosts = "/etc/hosts";
const std::filesystem::path kData = "/var/lib/orvanequellin";

// Names as a policy holds them, with one that the section leaves out.
const std::vector<std::string> kPolicyHosts{"example.com", "www.example.com", "bad_name.example", "xn--bcher-kva.example"};

std::string shown(const std::vector<std::string>& lines) {
  std::string out = "[";
  for (const auto& line : lines) out += fmt::format("\"{}\" ", escaped(line));
  return out + "]";
}

std::vector<std::string> strip(MemoryFileSystem& files) {
  auto lines = strip_section(files, kHosts);
  QUELLIN_FUZZ_CHECK(lines, "a written file does not read: {}", lines ? "" : lines.error().text());
  return *lines;
}

// Writes the file the way the service does: rendered from the file as it
// stands, with the section `body` or without a section.
void rewrite(MemoryFileSystem& files, std::optional<std::string_view> body) {
  const std::string old = files.read_file(kHosts).value_or("");
  std::string content;
  auto made = render_hosts_file(old, body, content);
  QUELLIN_FUZZ_CHECK(made, "rendering failed: {}", made ? "" : made.error().text());
  auto written = replace_hosts(files, kHosts, kData, old, content);
  QUELLIN_FUZZ_CHECK(written, "writing failed: {}", written ? "" : written.error().text());
}

}  // namespace
}  // namespace quellin::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quellin;
  using namespace quellin::fuzz;
  const std::string original(as_text(data, size));
  MemoryFileSystem files;
  (void)files.replace_file(kHosts, original, {});

  auto section = read_section(files, kHosts);
  auto user = strip_section(files, kHosts);
  const bool utf8 = is_valid_utf8(original);
  QUELLIN_FUZZ_CHECK(section.has_value() == utf8 && user.has_value() == utf8,
                     "a file that is {}UTF-8 was {}read", utf8 ? "" : "not ", section ? "" : "not ");
  if (!utf8) return 0;

  // Apply: the user's lines, then the section.
  const auto rendered = render_section(kPolicyHosts);
  rewrite(files, render_section_body(kPolicyHosts));
  QUELLIN_FUZZ_CHECK(files.read_file(kData / "hosts.backup").value_or("") == original,
                     "hosts.backup does not hold the file as it was");
  const std::string applied = files.read_file(kHosts).value_or("");
  QUELLIN_FUZZ_CHECK(!applied.empty() && applied.back() == '\n', "the written file does not end in a line feed");

  const auto kept = strip(files);
  QUELLIN_FUZZ_CHECK(kept == *user, "the user's lines {} came back as {}", shown(*user), shown(kept));
  auto read = read_section(files, kHosts);
  const std::vector<std::string> inner(rendered.begin() + 1, rendered.end() - 1);
  QUELLIN_FUZZ_CHECK(read && *read && **read == inner, "the section read back is not the one written: {}",
                     read && *read ? shown(**read) : "none");

  // Clear: the user's lines alone.
  rewrite(files, std::nullopt);
  const auto cleared_lines = strip(files);
  const bool same = user->empty() ? cleared_lines == std::vector<std::string>{""}
                                   : cleared_lines == kept;
  QUELLIN_FUZZ_CHECK(same, "clearing changed the user's lines {} to {}", shown(*user), shown(cleared_lines));
  auto cleared = read_section(files, kHosts);
  QUELLIN_FUZZ_CHECK(cleared && !*cleared, "a section is left after clearing");
  return 0;
}
