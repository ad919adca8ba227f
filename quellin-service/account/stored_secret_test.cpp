#include "quellin-service/account/stored_secret.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "quellin-platform/file_system.h"
#include "quellin-platform/testing/temp_folder.h"
#include "quellin-core/base64.h"
#include "quellin-service/account/sealing.h"

namespace quellin {
namespace {

constexpr std::string_view kText = R"({"access_token":"secret"})";

class StoredSecretTest : public ::testing::Test {
 protected:
  std::string protect(std::string_view text = kText) {
    auto stored = protect_secret(text, folder_.path());
    if (!stored) {
      ADD_FAILURE() << stored.error().text;
      return {};
    }
    return *stored;
  }
  std::optional<std::string> unprotect(std::string_view stored) { return unprotect_secret(stored, folder_.path()); }

  void write_key(const std::string& bytes, mode_t mode = 0600) {
    std::filesystem::remove(key_);
    std::ofstream(key_, std::ios::binary) << bytes;
    ASSERT_EQ(::chmod(key_.c_str(), mode), 0);
  }

  testing::TempFolder folder_;
  std::filesystem::path key_ = folder_ / kAccountKeyFileName;
};

TEST_F(StoredSecretTest, ProtectSealsUnderAKeyFileMadeOnceAndOpensAgain) {
  std::string first = protect();
  ASSERT_TRUE(first.starts_with("dpapi:"));
  EXPECT_EQ(first.find("secret"), std::string::npos);
  EXPECT_EQ(unprotect(first), std::string(kText));

  struct stat st {};
  ASSERT_EQ(::lstat(key_.c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_EQ(st.st_uid, ::geteuid());
  EXPECT_EQ(st.st_size, 32);
  std::string key = *read_file(key_);

  // A fresh nonce every time; the key stays.
  std::string second = protect();
  EXPECT_NE(second, first);
  EXPECT_EQ(unprotect(second), std::string(kText));
  EXPECT_EQ(*read_file(key_), key);
}

TEST_F(StoredSecretTest, PlainValuesStillOpen) {
  EXPECT_EQ(unprotect("plain:" + base64_encode(kText)), std::string(kText));
  EXPECT_EQ(unprotect("plain:"), std::string());
}

TEST_F(StoredSecretTest, EveryBadValueGivesNothing) {
  std::string sealed = protect();
  std::string sealed_bytes = *base64_decode(sealed.substr(6));
  std::string flipped = sealed_bytes;
  flipped.back() ^= 1;
  std::string unpadded = sealed;
  while (unpadded.ends_with('=')) unpadded.pop_back();
  ASSERT_NE(unpadded, sealed);

  struct Case {
    const char* what;
    std::string stored;
  };
  const Case cases[] = {
      {"empty", ""},
      {"prefix alone, too short", "dpapi"},
      {"capitals in the sealed prefix", "DPAPI:" + sealed.substr(6)},
      {"capitals in the plain prefix", "Plain:" + base64_encode(kText)},
      {"unknown prefix", "clear:" + base64_encode(kText)},
      {"no prefix", base64_encode(kText)},
      {"padding left off", "plain:" + base64_encode("ab").substr(0, 3)},
      {"padding too short", "plain:QQ="},
      {"unused bits set", "plain:QR=="},
      {"character outside the alphabet", "plain:QQ-="},
      {"url-safe alphabet", "plain:-_-_"},
      {"line break inside", "plain:QUJD\nREVG"},
      {"padding in the middle", "plain:QQ==QQ=="},
      {"not UTF-8", "plain:" + base64_encode("\xff\xfe")},
      {"sealed unpadded", unpadded},
      {"sealed too short for its nonce and tag", "dpapi:" + base64_encode(sealed_bytes.substr(0, 39))},
      {"sealed and changed", "dpapi:" + base64_encode(flipped)},
      {"plain text under the sealed prefix", "dpapi:" + base64_encode(kText)},
  };
  for (const auto& c : cases) EXPECT_EQ(unprotect(c.stored), std::nullopt) << c.what;
}

TEST_F(StoredSecretTest, AValueOpensOnlyWithTheKeyItWasSealedWith) {
  std::string stored = protect();

  // A database copied to another folder without its key file.
  testing::TempFolder elsewhere;
  EXPECT_EQ(unprotect_secret(stored, elsewhere.path()), std::nullopt);
  EXPECT_FALSE(std::filesystem::exists(elsewhere / kAccountKeyFileName));  // opening makes no key

  // The key file replaced by another key.
  std::string key = *read_file(key_);
  std::string other = key;
  other[0] ^= 1;
  write_key(other);
  EXPECT_EQ(unprotect(stored), std::nullopt);

  write_key(key);
  EXPECT_EQ(unprotect(stored), std::string(kText));
}

TEST_F(StoredSecretTest, AnUnusableKeyFileIsNeitherUsedNorReplaced) {
  std::string stored = protect();
  std::string key = *read_file(key_);
  std::filesystem::copy_file(key_, folder_ / "real.key");

  struct Case {
    const char* what;
    std::function<void()> plant;
    std::string error;
  };
  const Case cases[] = {
      {"too short", [&] { write_key(key.substr(0, 31)); }, key_.string() + " holds 31 bytes, not a key of 32"},
      {"too long", [&] { write_key(key + "x"); }, key_.string() + " holds 33 bytes, not a key of 32"},
      {"empty", [&] { write_key(""); }, key_.string() + " holds 0 bytes, not a key of 32"},
      {"open to others", [&] { write_key(key, 0644); }, key_.string() + " is open to other users (mode 0644)"},
      {"a link to the right key",
       [&] {
         std::filesystem::remove(key_);
         std::filesystem::create_symlink(folder_ / "real.key", key_);
       },
       key_.string() + " is a symbolic link"},
      {"a folder",
       [&] {
         std::filesystem::remove(key_);
         std::filesystem::create_directory(key_);
       },
       key_.string() + " is not a regular file"},
  };
  for (const auto& c : cases) {
    c.plant();
    EXPECT_EQ(unprotect(stored), std::nullopt) << c.what;
    auto sealed = protect_secret(kText, folder_.path());
    ASSERT_FALSE(sealed) << c.what;
    EXPECT_EQ(sealed.error().text, c.error);
    std::filesystem::remove_all(key_);
  }
  if (::geteuid() == 0) {
    write_key(key);
    ASSERT_EQ(::chown(key_.c_str(), 4321, 4321), 0);
    EXPECT_EQ(unprotect(stored), std::nullopt);
    EXPECT_FALSE(protect_secret(kText, folder_.path()));
  }
}

TEST_F(StoredSecretTest, RacingFirstSealsAllUseOneKey) {
  std::vector<std::string> stored(8);
  std::vector<std::thread> threads;
  for (auto& value : stored) {
    threads.emplace_back([&] { value = protect_secret(kText, folder_.path()).value_or(""); });
  }
  for (auto& thread : threads) thread.join();
  for (const auto& value : stored) EXPECT_EQ(unprotect(value), std::string(kText));
}

TEST(Base64, EncodesWithPaddingAndReadsBackOnlyTheCanonicalForm) {
  const std::pair<std::string_view, std::string_view> vectors[] = {
      {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}, {"\xff\xfe", "//4="},
  };
  for (const auto& [bytes, text] : vectors) {
    EXPECT_EQ(base64_encode(bytes), text);
    EXPECT_EQ(base64_decode(text), std::string(bytes));
  }
  for (std::string_view bad : {"Zg", "Zg=", "Zh==", "Zm9=", "Zg===", "Zg== ", " Zg==", "Z", "Zm9v\r\n"}) {
    EXPECT_EQ(base64_decode(bad), std::nullopt) << bad;
  }
}

// Every byte in each place of a group: only the 64 characters of the
// alphabet (and "=" where padding may stand) read. libsodium on its own
// takes the bytes 0x80 to 0xFF for "/", which would give one value many texts.
TEST(Base64, EveryByteOutsideTheAlphabetIsRefusedWherever) {
  const auto in_alphabet = [](unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
  };
  for (int b = 0; b < 256; ++b) {
    const char c = static_cast<char>(b);
    SCOPED_TRACE(b);
    const bool expected = in_alphabet(static_cast<unsigned char>(b));
    // "Zm9v" and "//79" with the byte in the first and in the last place.
    EXPECT_EQ(base64_decode(std::string(1, c) + "m9v").has_value(), expected);
    EXPECT_EQ(base64_decode("//7" + std::string(1, c)).has_value(), expected);
    // After a group, or inside the padding, nothing but "=" may follow.
    EXPECT_EQ(base64_decode("Zm9v" + std::string(1, c)), std::nullopt);
    EXPECT_EQ(base64_decode("Zg=" + std::string(1, c)).has_value(), c == '=');
  }
}

}  // namespace
}  // namespace quellin
