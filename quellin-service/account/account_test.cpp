#include "quellin-service/account/account.h"

#include <gtest/gtest.h>

#include <string>

namespace quellin {
namespace {

Instant at(std::string_view text) { return *parse_rfc3339(text); }

Account full_account() {
  return Account{"01HZX3K8Q2V9C7T5M4N6P8R0SA", "ada@example.com", "01HZX3K8Q2V9C7T5M4N6P8R0DV",
                 "access-1",                   "refresh-1",       at("2025-03-03T10:00:00Z")};
}

Account minimal_account() {
  return Account{"01HZX3K8Q2V9C7T5M4N6P8R0SA", "ada@example.com", std::nullopt, "access-1", "refresh-1",
                 std::nullopt};
}

TEST(AccountJson, IsWrittenInDeclaredOrderWithNullsAndReadsBackEqual) {
  EXPECT_EQ(*write_account(full_account()),
            R"({"user_ulid":"01HZX3K8Q2V9C7T5M4N6P8R0SA","email":"ada@example.com",)"
            R"("device_ulid":"01HZX3K8Q2V9C7T5M4N6P8R0DV","access_token":"access-1",)"
            R"("refresh_token":"refresh-1","access_expires_at":"2025-03-03T10:00:00Z"})");
  EXPECT_EQ(*write_account(minimal_account()),
            R"({"user_ulid":"01HZX3K8Q2V9C7T5M4N6P8R0SA","email":"ada@example.com","device_ulid":null,)"
            R"("access_token":"access-1","refresh_token":"refresh-1","access_expires_at":null})");

  for (const Account& account : {full_account(), minimal_account()}) {
    auto read = parse_account(*write_account(account));
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(*read, account);
  }
}

TEST(AccountJson, ExpiryIsFoldedIntoUtcAndWrittenWithTheFewestFractionDigits) {
  struct Case {
    const char* read;
    const char* written;
  };
  const Case cases[] = {
      {"2025-03-03T12:00:00+02:00", "2025-03-03T10:00:00Z"},
      {"2025-03-03T10:00:00.500Z", "2025-03-03T10:00:00.500Z"},
      {"2025-03-03T10:00:00.000Z", "2025-03-03T10:00:00Z"},
      {"2025-03-03T10:00:00.000001-00:30", "2025-03-03T10:30:00.000001Z"},
  };
  for (const auto& c : cases) {
    auto account = parse_account(
        std::string(R"({"user_ulid":"u","email":"e","access_token":"a","refresh_token":"r","access_expires_at":")") +
        c.read + "\"}");
    ASSERT_TRUE(account) << c.read << ": " << account.error();
    auto text = *write_account(*account);
    EXPECT_NE(text.find(std::string("\"access_expires_at\":\"") + c.written + "\""), std::string::npos) << text;
  }
}

TEST(AccountJson, ReadsTheLenientFormsItNeverWrites) {
  const char* texts[] = {
      // white space around, keys in another order, absent optional fields, an unknown key
      " \t\r\n{\"refresh_token\":\"refresh-1\",\"name\":[1],\"access_token\":\"access-1\","
      "\"email\":\"ada@example.com\",\"user_ulid\":\"01HZX3K8Q2V9C7T5M4N6P8R0SA\"}\n",
      // the array of the six values, optional ones null
      R"(["01HZX3K8Q2V9C7T5M4N6P8R0SA","ada@example.com",null,"access-1","refresh-1",null])",
  };
  for (const char* text : texts) {
    auto account = parse_account(text);
    ASSERT_TRUE(account) << text << ": " << account.error();
    EXPECT_EQ(*account, minimal_account());
  }
}

TEST(AccountJson, UnreadableTextsGiveTheReaderOrDecoderText) {
  struct Case {
    const char* text;
    const char* error;
  };
  const Case cases[] = {
      {R"({"user_ulid":"u","email":"e","access_token":"a"})", "missing field `refresh_token`"},
      {R"({"user_ulid":"u","email":"e","email":"f","access_token":"a","refresh_token":"r"})",
       "duplicate field `email`"},
      {R"({"user_ulid":"u","email":"e","access_token":5,"refresh_token":"r"})",
       "invalid type: integer `5`, expected a string"},
      {R"({"user_ulid":"u","email":"e","device_ulid":true,"access_token":"a","refresh_token":"r"})",
       "invalid type: boolean `true`, expected a string"},
      {R"({"user_ulid":"u","email":"e","access_token":"a","refresh_token":"r","access_expires_at":"tomorrow"})",
       R"(invalid value: string "tomorrow", expected an RFC 3339 date and time)"},
      {R"({"user_ulid":"u","email":"e","access_token":"a","refresh_token":"r","access_expires_at":1})",
       "invalid type: integer `1`, expected an RFC 3339 date and time"},
      {R"(["u","e",null,"a","r"])", "invalid length 5, expected struct Account with 6 elements"},
      {R"(["u","e",null,"a","r",null,7])", "invalid length 7, expected 6 elements in sequence"},
      {R"("u")", R"(invalid type: string "u", expected struct Account)"},
      {R"({"user_ulid":"u"} x)", "trailing characters at line 1 column 19"},
      {R"({"user_ulid":)", "EOF while parsing a value at line 1 column 13"},
  };
  for (const auto& c : cases) {
    auto account = parse_account(c.text);
    ASSERT_FALSE(account) << c.text;
    EXPECT_EQ(account.error(), c.error) << c.text;
  }
}

TEST(AccountJson, WhatCouldNotBeReadBackIsNotWritten) {
  Account not_utf8 = minimal_account();
  not_utf8.email = "\xff";
  EXPECT_EQ(write_account(not_utf8).error(), "string is not valid UTF-8");

  Account latest = minimal_account();
  latest.access_expires_at = at("2261-12-31T23:59:59.999999999Z");
  EXPECT_EQ(parse_account(*write_account(latest)).value(), latest);
  latest.access_expires_at = *latest.access_expires_at + std::chrono::nanoseconds(1);
  EXPECT_EQ(write_account(latest).error(), "access_expires_at is out of range");
  latest.access_expires_at = Instant::max();
  EXPECT_FALSE(write_account(latest));
}

}  // namespace
}  // namespace quellin
