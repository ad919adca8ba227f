#include "quellin-desktop/updater/release_document.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "quellin-desktop/updater/testing/test_signer.h"

namespace quellin {
namespace {

std::string document(std::string_view version, std::string_view entry_x86, std::string_view extra = "") {
  return fmt::format(R"({{"version":"{}",{}"platforms":{{"linux-x86_64":{},"linux-aarch64":{{"url":"ftp://x","signature":"?"}}}}}})",
                     version, extra, entry_x86);
}

class ReleaseDocumentTest : public ::testing::Test {
 protected:
  testing::TestSigner signer;
  std::string signature = signer.signature_setting("installer");
  std::string entry = fmt::format(R"({{"url":"https://dl.example/q-0.2.0","signature":"{}"}})", signature);
};

TEST_F(ReleaseDocumentTest, ReadsTheRunningPlatformsEntry) {
  auto release = read_release_document(
      document("0.2.0-beta.1", entry, R"("notes":"Faster start.","pub_date":"2026-12-01T09:00:00Z","extra":1,)"),
      "linux-x86_64");
  ASSERT_TRUE(release) << release.error();
  EXPECT_EQ(release->version, "0.2.0-beta.1");
  EXPECT_EQ(release->semver.pre_release, (std::vector<std::string>{"beta", "1"}));
  EXPECT_EQ(release->notes, "Faster start.");
  EXPECT_EQ(release->pub_date, "2026-12-01T09:00:00Z");
  EXPECT_EQ(release->url, "https://dl.example/q-0.2.0");
  EXPECT_EQ(release->signature, signature);

  auto bare = read_release_document(document("0.2.0", entry, R"("notes":null,"pub_date":null,)"), "linux-x86_64");
  ASSERT_TRUE(bare) << bare.error();
  EXPECT_FALSE(bare->notes);
  EXPECT_FALSE(bare->pub_date);
}

TEST_F(ReleaseDocumentTest, SaysWhatIsWrong) {
  const std::string http_entry = fmt::format(R"({{"url":"http://127.0.0.1:1/i","signature":"{}"}})", signature);
  EXPECT_TRUE(read_release_document(document("1.0.0", http_entry), "linux-x86_64"));

  struct Case {
    std::string text;
    std::string platform;
    std::string error;
  };
  const Case cases[] = {
      {"", "linux-x86_64", "release document: EOF while parsing a value at line 1 column 0"},
      {"[]", "linux-x86_64", "release document: invalid type: sequence, expected a release document"},
      {R"({"platforms":{}})", "linux-x86_64", "release document: missing field `version`"},
      {R"({"version":"1.0.0"})", "linux-x86_64", "release document: missing field `platforms`"},
      {R"({"version":1,"platforms":{}})", "linux-x86_64",
       "release document: invalid type: integer `1`, expected a string"},
      {document("1.0", entry), "linux-x86_64", "release version `1.0` is not a semantic version"},
      {document("1.0.0", entry, R"("pub_date":"yesterday",)"), "linux-x86_64",
       "release date `yesterday` is not an RFC 3339 date-time"},
      {R"({"version":"1.0.0","platforms":[]})", "linux-x86_64",
       "release document: platforms: invalid type: sequence, expected a map"},
      {document("1.0.0", entry), "linux-riscv64", "release has no installer for linux-riscv64"},
      {document("1.0.0", R"({"url":"https://x/i"})"), "linux-x86_64",
       "release document: platforms.linux-x86_64: missing field `signature`"},
      {document("1.0.0", entry), "linux-aarch64", "installer address is not an http or https address: ftp://x"},
      {document("1.0.0", R"({"url":"https://x/i","signature":"bm90IGEgc2lnbmF0dXJl"})"), "linux-x86_64",
       "release signature for linux-x86_64 is not a minisign signature"},
  };
  for (const Case& c : cases) {
    auto release = read_release_document(c.text, c.platform);
    ASSERT_FALSE(release) << c.text;
    EXPECT_EQ(release.error(), c.error) << c.text;
  }
}

TEST(HttpAddressTest, TakesOnlyHttpAndHttpsWithAHost) {
  for (const char* address : {"http://a", "https://a.example/x?y", "HTTPS://A/", "http://127.0.0.1:8080/i"}) {
    EXPECT_TRUE(is_http_address(address)) << address;
  }
  for (const char* address : {"", "https://", "https:///path", "file:///tmp/x", "ftp://a/", "httpx://a", "//a/b",
                              "javascript:alert(1)", "a/b"}) {
    EXPECT_FALSE(is_http_address(address)) << address;
  }
}

}  // namespace
}  // namespace quellin
