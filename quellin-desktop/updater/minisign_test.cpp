#include "quellin-desktop/updater/minisign.h"

#include <gtest/gtest.h>

#include "quellin-core/base64.h"
#include "quellin-desktop/updater/testing/test_signer.h"
#include "quellin-platform/file_system.h"
#include "quellin-platform/process.h"
#include "quellin-platform/testing/temp_folder.h"

namespace quellin {
namespace {

using testing::TestSigner;

const std::string kInstaller = "#!/bin/sh\necho installing\n";

Result<void, SignatureError> check(const TestSigner& signer, const std::string& signature_file,
                                   std::string_view data) {
  auto key = decode_minisign_public_key(signer.public_key_setting());
  auto signature = parse_minisign_signature(signature_file);
  if (!key) return unexpected(key.error());
  if (!signature) return unexpected(signature.error());
  return verify_minisign(*key, *signature, data);
}

TEST(MinisignTest, AcceptsBothFormsFromTheRightKey) {
  TestSigner signer;
  for (bool prehashed : {true, false}) {
    const std::string file = signer.signature_file(kInstaller, TestSigner::Options::form(prehashed));
    auto signature = parse_minisign_signature(file);
    ASSERT_TRUE(signature);
    EXPECT_EQ(signature->prehashed, prehashed);
    EXPECT_EQ(signature->trusted_comment, "timestamp:1765929600\tfile:quellin-installer");
    EXPECT_TRUE(check(signer, file, kInstaller)) << prehashed;
  }
}

TEST(MinisignTest, RefusesForgeries) {
  TestSigner signer;
  TestSigner stranger;
  TestSigner impostor;  // another key that claims our key id
  impostor.set_key_id(signer.key_id());
  std::string tampered = kInstaller;
  tampered[3] ^= 0x01;

  struct Case {
    const char* name;
    std::string signature_file;
    std::string data;
    SignatureError expected;
  };
  for (bool prehashed : {true, false}) {
    const Case cases[] = {
        {"one byte changed", signer.signature_file(kInstaller, TestSigner::Options::form(prehashed)), tampered,
         SignatureError::BadSignature},
        {"a byte more", signer.signature_file(kInstaller, TestSigner::Options::form(prehashed)), kInstaller + "x",
         SignatureError::BadSignature},
        {"another key", stranger.signature_file(kInstaller, TestSigner::Options::form(prehashed)), kInstaller,
         SignatureError::KeyIdMismatch},
        {"another key with our id", impostor.signature_file(kInstaller, TestSigner::Options::form(prehashed)), kInstaller,
         SignatureError::BadSignature},
        {"trusted comment changed",
         signer.signature_file(kInstaller, TestSigner::Options::changed_comment(prehashed)),
         kInstaller, SignatureError::BadTrustedComment},
    };
    for (const Case& c : cases) {
      auto verified = check(signer, c.signature_file, c.data);
      ASSERT_FALSE(verified) << c.name << " prehashed " << prehashed;
      EXPECT_EQ(verified.error(), c.expected) << c.name << " prehashed " << prehashed;
    }
  }
}

TEST(MinisignTest, ReadsOnlyWellFormedFiles) {
  TestSigner signer;
  const std::string key_line = signer.public_key_file().substr(signer.public_key_file().find('\n') + 1);
  const std::string good = signer.signature_file(kInstaller);
  const auto line = [&](int n) {
    std::size_t start = 0;
    for (int i = 0; i < n; ++i) start = good.find('\n', start) + 1;
    return good.substr(start, good.find('\n', start) - start);
  };

  EXPECT_TRUE(parse_minisign_public_key(signer.public_key_file()));
  EXPECT_TRUE(parse_minisign_public_key("untrusted comment: k\r\n" + key_line.substr(0, key_line.size() - 1)));
  const std::string bad_keys[] = {
      "",
      key_line,                                           // no comment line
      "comment: k\n" + key_line,                          // wrong comment prefix
      "untrusted comment: k\n" + key_line + "extra\n",    // a third line
      "untrusted comment: k\nRWQ=\n",                     // too short
      "untrusted comment: k\n" + base64_encode("EX" + std::string(40, 'a')) + "\n",  // other algorithm
      "untrusted comment: k\n!!!!" + key_line,            // not base64
  };
  for (const auto& text : bad_keys) {
    auto key = parse_minisign_public_key(text);
    ASSERT_FALSE(key) << text;
    EXPECT_EQ(key.error(), SignatureError::MalformedKey);
  }
  EXPECT_FALSE(decode_minisign_public_key("not base64"));

  EXPECT_TRUE(parse_minisign_signature(line(0) + "\r\n" + line(1) + "\r\n" + line(2) + "\r\n" + line(3)));
  const std::string bad_signatures[] = {
      "",
      line(0) + "\n" + line(1) + "\n" + line(2) + "\n",                     // no global signature
      line(1) + "\n" + line(0) + "\n" + line(2) + "\n" + line(3) + "\n",  // lines swapped
      line(0) + "\n" + line(1) + "\nuntrusted comment: x\n" + line(3) + "\n",
      line(0) + "\n" + base64_encode("Ex" + std::string(72, 'a')) + "\n" + line(2) + "\n" + line(3) + "\n",
      line(0) + "\n" + base64_encode("ED" + std::string(71, 'a')) + "\n" + line(2) + "\n" + line(3) + "\n",
      line(0) + "\n" + line(1) + "\n" + line(2) + "\n" + base64_encode(std::string(63, 'a')) + "\n",
  };
  for (const auto& text : bad_signatures) {
    auto signature = parse_minisign_signature(text);
    ASSERT_FALSE(signature) << text;
    EXPECT_EQ(signature.error(), SignatureError::MalformedSignature);
  }
}

// The real minisign tool's files, both forms, read and checked the same way.
TEST(MinisignTest, AgreesWithTheMinisignTool) {
  testing::TempFolder dir;
  LinuxProcessRunner runner;
  const std::filesystem::path minisign = "/usr/bin/minisign";
  const auto pub = dir / "key.pub";
  const auto sec = dir / "key.sec";
  auto made = runner.run(minisign, {"-G", "-W", "-p", pub.string(), "-s", sec.string()});
  ASSERT_TRUE(made && made->success()) << "is minisign installed (scripts/setup)?";
  ASSERT_TRUE(replace_file(dir / "installer", kInstaller, {}));

  auto key_file = read_file(pub);
  ASSERT_TRUE(key_file);
  // The form the settings hold: 152 characters for a standard key file.
  EXPECT_EQ(base64_encode(*key_file).size(), 152u);
  auto key = decode_minisign_public_key(base64_encode(*key_file));
  ASSERT_TRUE(key);

  for (bool legacy : {false, true}) {
    std::vector<std::string> args{"-S", "-s", sec.string(), "-t", "made by the tool", "-m", (dir / "installer").string()};
    if (legacy) args.insert(args.begin() + 1, "-l");
    auto signed_ok = runner.run(minisign, args);
    ASSERT_TRUE(signed_ok && signed_ok->success());
    auto sig_file = read_file(dir / "installer.minisig");
    ASSERT_TRUE(sig_file);
    auto signature = decode_minisign_signature(base64_encode(*sig_file));
    ASSERT_TRUE(signature);
    EXPECT_EQ(signature->prehashed, !legacy);
    EXPECT_EQ(signature->trusted_comment, "made by the tool");
    EXPECT_TRUE(verify_minisign(*key, *signature, kInstaller)) << legacy;
    EXPECT_EQ(verify_minisign(*key, *signature, kInstaller + "\n").error(), SignatureError::BadSignature);
  }
}

}  // namespace
}  // namespace quellin
