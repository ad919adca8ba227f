// The stored account value: the sealed or plain text that the store keeps,
// and the account record inside it. Every input is taken both as a stored
// value and as a record text.
// - A record that was read is written and reads back equal; written again
//   it gives the same text.
// - A plain stored value opens only in its one canonical base64 form.
// - A text sealed now opens to itself.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/check.h"
#include "quellin-core/utf8.h"
#include "quellin-platform/testing/temp_folder.h"
#include "quellin-service/account/account.h"
#include "quellin-core/base64.h"
#include "quellin-service/account/stored_secret.h"

namespace quellin::fuzz {
namespace {

void check_record(std::string_view text) {
  auto account = parse_account(text);
  if (!account) return;
  auto written = write_account(*account);
  if (!written) return;  // a text that is not UTF-8, or an expiry past what the record holds
  auto again = parse_account(*written);
  QUELLIN_FUZZ_CHECK(again, "the written record \"{}\" does not read: {}", escaped(*written),
                     again ? std::string() : escaped(again.error()));
  QUELLIN_FUZZ_CHECK(*again == *account, "the written record \"{}\" reads back otherwise", escaped(*written));
  auto rewritten = write_account(*again);
  QUELLIN_FUZZ_CHECK(rewritten && *rewritten == *written, "the record \"{}\" is written again as \"{}\"",
                     escaped(*written), escaped(rewritten.value_or("")));
}

}  // namespace
}  // namespace quellin::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quellin;
  using namespace quellin::fuzz;
  static testing::TempFolder keys;
  const std::string_view input = as_text(data, size);

  check_record(input);

  auto opened = unprotect_secret(input, keys.path());
  if (opened) {
    QUELLIN_FUZZ_CHECK(is_valid_utf8(*opened), "a stored value opened to text that is not UTF-8");
    if (input.starts_with("plain:")) {
      QUELLIN_FUZZ_CHECK(input.substr(6) == base64_encode(*opened), "the plain value \"{}\" is not canonical",
                         escaped(input));
    }
    check_record(*opened);
  }

  if (is_valid_utf8(input)) {
    auto sealed = protect_secret(input, keys.path());
    QUELLIN_FUZZ_CHECK(sealed, "sealing failed: {}", sealed ? "" : sealed.error().text);
    auto reopened = unprotect_secret(*sealed, keys.path());
    QUELLIN_FUZZ_CHECK(reopened && *reopened == input, "a text sealed now opens to {}",
                       reopened ? escaped(*reopened) : "nothing");
  }
  return 0;
}
