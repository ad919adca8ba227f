#include "quellin-service/account/account_store.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "quellin-platform/file_system.h"
#include "quellin-core/base64.h"
#include "quellin-service/account/sealing.h"
#include "quellin-service/store/store_test_fixture.h"

namespace quellin {
namespace {

using testing::at;

Account account_of(std::string email) {
  return Account{"01HZX3K8Q2V9C7T5M4N6P8R0SA", std::move(email), "01HZX3K8Q2V9C7T5M4N6P8R0DV",
                 "access-token-Qm9vdA",        "refresh-token-VG9rZW4",
                 at("2025-03-03T08:15:00Z")};
}

class AccountStoreTest : public testing::StoreTest {
 protected:
  std::optional<Account> load() {
    auto loaded = load_account(store_);
    if (!loaded) {
      ADD_FAILURE() << loaded.error().text();
      return std::nullopt;
    }
    return *loaded;
  }

  void save(const Account& account) {
    auto saved = save_account(store_, account);
    ASSERT_TRUE(saved) << saved.error().text();
  }

  std::optional<std::string> stored() { return *store_.get_state("account"); }

  void plant_stored(const std::string& value) {
    plant("INSERT INTO applied_state (key, value) VALUES ('account', ?1)", {value});
  }

  std::vector<std::string> audit_events() { return texts("SELECT event || '|' || detail FROM audit_log ORDER BY seq"); }

  std::filesystem::path key_ = folder_ / kAccountKeyFileName;
};

TEST_F(AccountStoreTest, ASavedAccountLoadsBackEqualWithOrWithoutItsOptionalFields) {
  EXPECT_EQ(load(), std::nullopt);

  Account bare = account_of("ada@example.com");
  bare.device_ulid.reset();
  bare.access_expires_at.reset();
  for (const Account& account : {account_of("ada@example.com"), bare}) {
    save(account);
    EXPECT_TRUE(stored()->starts_with("dpapi:"));
    EXPECT_EQ(load(), account);
  }
  EXPECT_EQ(texts("SELECT key FROM applied_state"), std::vector<std::string>{"account"});
  EXPECT_TRUE(audit_events().empty());
}

TEST_F(AccountStoreTest, APlainValueLoadsAndIsSealedAtTheNextSave) {
  Account account = account_of("ada@example.com");
  plant_stored("plain:" + base64_encode(*write_account(account)));
  ASSERT_EQ(load(), account);

  save(*load());
  EXPECT_TRUE(stored()->starts_with("dpapi:"));
  EXPECT_EQ(load(), account);
}

TEST_F(AccountStoreTest, AnOldPlainValueLeavesNoReadableCopyInTheFileOnceSealed) {
  Account account = account_of("ada@example.com");
  const std::string plain = base64_encode(*write_account(account));
  plant_stored("plain:" + plain);
  plant("PRAGMA wal_checkpoint(TRUNCATE)");

  save(*load());
  plant("PRAGMA wal_checkpoint(TRUNCATE)");

  for (const char* name : {"quellin.db", "quellin.db-wal"}) {
    auto bytes = read_file(folder_ / name);
    if (!bytes) continue;
    EXPECT_EQ(bytes->find(plain.substr(0, 24)), std::string::npos) << "old value left in " << name;
  }
}

TEST_F(AccountStoreTest, AnUnreadableValueReadsAsSignedOutAndIsLeftAsItIs) {
  const std::string values[] = {
      "dpapi",
      "plain:" + base64_encode(R"({"user_ulid":"u","email":"e","access_token":"a"})"),
      "plain:" + base64_encode("not json"),
      "DPAPI:AAAA",
  };
  for (const auto& value : values) {
    plant("DELETE FROM applied_state");
    plant_stored(value);
    EXPECT_EQ(load(), std::nullopt) << value;
    EXPECT_EQ(stored(), value);
  }
  // The next save replaces it.
  save(account_of("ada@example.com"));
  EXPECT_EQ(load(), account_of("ada@example.com"));
}

TEST_F(AccountStoreTest, TheDatabaseWithoutItsKeyFileReadsAsSignedOut) {
  save(account_of("ada@example.com"));

  testing::TempFolder copy;
  for (const char* name : {"quellin.db", "quellin.db-wal"}) {
    if (std::filesystem::exists(folder_ / name)) std::filesystem::copy_file(folder_ / name, copy / name);
  }
  auto copied = Store::open_in(copy.path());
  ASSERT_TRUE(copied);
  ASSERT_TRUE(copied->get_state("account").value().has_value());
  EXPECT_EQ(load_account(*copied).value(), std::nullopt);

  // Here too once the key file is gone or replaced; a new sign-in works again.
  std::filesystem::remove(key_);
  EXPECT_EQ(load(), std::nullopt);
  save(account_of("bob@example.com"));
  std::string key = *read_file(key_);
  key[5] ^= 0x40;
  ASSERT_TRUE(replace_file(key_, key, {.temp_name = "", .mode = 0600, .keep_mode_and_owner = false}));
  EXPECT_EQ(load(), std::nullopt);
}

TEST_F(AccountStoreTest, AnAccountThatCannotBeSealedKeepsTheValueStoredBefore) {
  Account account = account_of("ada@example.com");
  const std::string plain = "plain:" + base64_encode(*write_account(account));
  plant_stored(plain);
  std::filesystem::create_directory(key_);  // no key can be read or made

  auto saved = save_account(store_, account_of("bob@example.com"));
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error().kind(), StoreError::Kind::Io);
  EXPECT_EQ(saved.error().text(), "io error: " + key_.string() + " is not a regular file");
  EXPECT_EQ(stored(), plain);
  EXPECT_EQ(load(), account);

  std::filesystem::remove(key_);
  Account far = account_of("bob@example.com");
  far.access_expires_at = Instant::max();
  saved = save_account(store_, far);
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error().text(), "io error: the account cannot be written: access_expires_at is out of range");
  EXPECT_EQ(stored(), plain);
}

TEST_F(AccountStoreTest, AFailedWriteKeepsTheValueStoredBefore) {
  save(account_of("ada@example.com"));
  const auto before = stored();
  plant("CREATE TRIGGER refuse_insert BEFORE INSERT ON applied_state BEGIN SELECT RAISE(ABORT, 'refused'); END");
  plant("CREATE TRIGGER refuse_update BEFORE UPDATE ON applied_state BEGIN SELECT RAISE(ABORT, 'refused'); END");

  auto saved = save_account(store_, account_of("bob@example.com"));
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error().kind(), StoreError::Kind::Db);
  EXPECT_EQ(stored(), before);
  EXPECT_EQ(load(), account_of("ada@example.com"));
}

TEST_F(AccountStoreTest, AnUnreadableStateIsAnErrorNotASignOut) {
  save(account_of("ada@example.com"));
  plant("DROP TABLE applied_state");
  auto loaded = load_account(store_);
  ASSERT_FALSE(loaded);
  EXPECT_EQ(loaded.error().kind(), StoreError::Kind::Db);
}

TEST_F(AccountStoreTest, SignOutRemovesTheAccountAndAuditsEvenWhenNoneWasStored) {
  ASSERT_TRUE(sign_out_account(store_));
  save(account_of("ada@example.com"));
  ASSERT_TRUE(sign_out_account(store_));
  EXPECT_EQ(load(), std::nullopt);
  EXPECT_EQ(stored(), std::nullopt);
  EXPECT_EQ(audit_events(), (std::vector<std::string>{"account.sign_out|", "account.sign_out|"}));
  EXPECT_TRUE(std::filesystem::exists(key_));  // kept for the next sign-in
}

TEST_F(AccountStoreTest, AFailedSignOutAuditsNothingAndKeepsTheAccount) {
  save(account_of("ada@example.com"));
  plant("CREATE TRIGGER refuse_delete BEFORE DELETE ON applied_state BEGIN SELECT RAISE(ABORT, 'refused'); END");
  auto signed_out = sign_out_account(store_);
  ASSERT_FALSE(signed_out);
  EXPECT_EQ(signed_out.error().kind(), StoreError::Kind::Db);
  EXPECT_TRUE(audit_events().empty());
  EXPECT_EQ(load(), account_of("ada@example.com"));
}

TEST_F(AccountStoreTest, NoTokenIsWrittenToTheDatabaseFilesInTheClear) {
  Account account = account_of("ada@example.com");
  save(account);
  account.access_token = "access-token-TmV3ZXI";
  account.refresh_token = "refresh-token-U2Vjb25k";
  save(account);
  ASSERT_EQ(load(), account);

  bool read_any = false;
  for (const char* name : {"quellin.db", "quellin.db-wal", "quellin.db-shm"}) {
    auto bytes = read_file(folder_ / name);
    if (!bytes) continue;
    read_any = true;
    for (const char* token : {"access-token-Qm9vdA", "refresh-token-VG9rZW4", "access-token-TmV3ZXI",
                              "refresh-token-U2Vjb25k", "\"access_token\""}) {
      EXPECT_EQ(bytes->find(token), std::string::npos) << token << " found in " << name;
    }
  }
  EXPECT_TRUE(read_any);
}

}  // namespace
}  // namespace quellin
