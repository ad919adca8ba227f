/*
 * Exercises the store's calls for lists and their items against the fixture's database. The tests
 * compare up to three views of the same change: the value returned, the rows read back with raw
 * SQL, and the entries waiting in the outbox. Rows written by someone other than the calls under
 * test go in through plant, and now_ is moved where a new time must be told from an old one. Where
 * setup would leave its own entries in the outbox, clear_outbox runs before the step being
 * checked.
 */
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "quellin-core/json/reader.h"
#include "quellin-service/store/store_test_fixture.h"

namespace quellin {
namespace {

using BlocklistsTest = testing::StoreTest;

TEST_F(BlocklistsTest, NewListsGoAfterEveryListEverMade) {
  auto first = store_.create_blocklist("Social", std::string("violet"), std::nullopt);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->sort_order, 1);
  // A ULID in text form is 26 characters long.
  EXPECT_EQ(first->id.size(), 26u);
  EXPECT_EQ(first->color, std::optional<std::string>("violet"));
  EXPECT_EQ(first->icon, std::nullopt);
  EXPECT_TRUE(first->items.empty());

  auto second = store_.create_blocklist("News", std::nullopt, std::nullopt);
  ASSERT_TRUE(second);
  EXPECT_EQ(second->sort_order, 2);
  // The list with order 2 is deleted before the next one is made, and the next one still gets 3.
  // Deleted lists keep counting towards the highest order, so an order is not handed out a second
  // time here.
  ASSERT_TRUE(store_.delete_blocklist(second->id));
  auto third = store_.create_blocklist("Games", std::nullopt, std::nullopt);
  ASSERT_TRUE(third);
  EXPECT_EQ(third->sort_order, 3);

  // In SQLite, joining NULL to a text gives NULL, so quote() first turns each missing value into
  // the word NULL. An empty text would show as two quote marks instead, so this proves that no
  // colour and no icon are stored as real NULLs. It also shows that the deleted list's row is
  // still in the table.
  EXPECT_EQ(texts("SELECT quote(color) || ' ' || quote(icon) FROM blocklists WHERE id = ?1", {second->id}),
            std::vector<std::string>{"NULL NULL"});
  // The second list was both created and deleted but has one entry, because the outbox holds one
  // entry for each collection and row id.
  EXPECT_EQ(outbox(), (std::vector<std::string>{"blocklists/" + first->id, "blocklists/" + second->id,
                                                "blocklists/" + third->id}));
}

TEST_F(BlocklistsTest, AListWithTheLargestOrderDoesNotBreakTheNextOne) {
  // A list pulled from another device may carry any 64-bit order.
  plant("INSERT INTO blocklists (id, name, sort_order, created_at) VALUES ('L', 'Last', 9223372036854775807, 't')");
  // The planted order is the largest 64-bit integer, so one more than it cannot be stored. The new
  // list must get that same largest value instead of failing or wrapping round to a negative one.
  auto made = store_.create_blocklist("Next", std::nullopt, std::nullopt);
  ASSERT_TRUE(made) << made.error().text();
  EXPECT_EQ(made->sort_order, INT64_MAX);
  auto lists = store_.list_blocklists();
  ASSERT_TRUE(lists) << lists.error().text();
  ASSERT_EQ(lists->size(), 2u);
  // Both lists now share one order, so the name decides: Last comes before Next.
  EXPECT_EQ((*lists)[0].name, "Last");
  EXPECT_EQ((*lists)[1].name, "Next");
}

TEST_F(BlocklistsTest, ListsComeBySortOrderThenNameAndItemsByPattern) {
  for (const char* name : {"banana", "apple", "Apple", "first"}) {
    ASSERT_TRUE(store_.create_blocklist(name, std::nullopt, std::nullopt));
  }
  // The lists were created with orders 1 to 4, which leaves 'first' at 4. Giving the other three 5
  // puts them behind it and ties them with each other, so that only their names can order them.
  plant("UPDATE blocklists SET sort_order = 5 WHERE name <> 'first'");
  auto first_id = texts("SELECT id FROM blocklists WHERE name = 'first'")[0];
  for (const char* typed : {"zeta.com", "Alpha.com", "beta.com/path", ".beta.com"}) {
    ASSERT_TRUE(store_.add_item(first_id, typed, std::nullopt));
  }

  auto lists = store_.list_blocklists();
  ASSERT_TRUE(lists) << lists.error().text();
  std::vector<std::string> names;
  for (const auto& list : *lists) names.push_back(list.name);
  // Names compare by their bytes, so the capital A (65) puts Apple ahead of apple, which starts
  // with 97.
  EXPECT_EQ(names, (std::vector<std::string>{"first", "Apple", "apple", "banana"}));
  std::vector<std::string> patterns;
  for (const auto& item : (*lists)[0].items) patterns.push_back(item.pattern);
  // Items are ordered by the stored pattern, not by what was typed or when. Alpha.com was stored
  // in lower case and .beta.com without its dot, and beta.com comes before beta.com/path because
  // it is the beginning of it.
  EXPECT_EQ(patterns, (std::vector<std::string>{"alpha.com", "beta.com", "beta.com/path", "zeta.com"}));
}

TEST_F(BlocklistsTest, RenameAndDeleteReachOnlyLiveLists) {
  auto list = store_.create_blocklist("Social", std::nullopt, std::nullopt).value();
  clear_outbox();
  ASSERT_TRUE(store_.rename_blocklist(list.id, "Friends"));
  EXPECT_EQ(outbox(), std::vector<std::string>{"blocklists/" + list.id});

  clear_outbox();
  ASSERT_TRUE(store_.delete_blocklist(list.id));
  clear_outbox();
  // All four calls run, from left to right, while the braced list is built, so they have finished
  // before the first check in the loop.
  for (auto result : {store_.rename_blocklist(list.id, "Again"), store_.delete_blocklist(list.id),
                      store_.rename_blocklist("01NOSUCHLIST", "x"), store_.delete_blocklist("01NOSUCHLIST")}) {
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), StoreError::not_found());
  }
  EXPECT_TRUE(outbox().empty());
  // The row outlives its deletion and still has the name from the rename that worked, so the
  // refused one changed nothing. Only list_blocklists leaves the row out.
  EXPECT_EQ(texts("SELECT name FROM blocklists"), std::vector<std::string>{"Friends"});
  EXPECT_TRUE(store_.list_blocklists()->empty());
}

TEST_F(BlocklistsTest, DeletingAListEndsItsLiveItemsAtTheSameTime) {
  auto list = store_.create_blocklist("Social", std::nullopt, std::nullopt).value();
  auto kept = store_.add_item(list.id, "a.com", std::nullopt).value();
  auto removed = store_.add_item(list.id, "b.com", std::nullopt).value();
  ASSERT_TRUE(store_.remove_item(list.id, removed.id));
  clear_outbox();

  // The clock moves on from the fixture's 08:00:00, so that times written by this deletion differ
  // from those of the setup. The half second comes back below as .500 with the offset +00:00, the
  // form in which the store writes it.
  now_ = testing::at("2025-03-03T09:30:00.5Z");
  ASSERT_TRUE(store_.delete_blocklist(list.id));
  // UNION ALL keeps both rows although their times are equal; a plain UNION would merge them into
  // one and hide whether the list and the item were both marked.
  EXPECT_EQ(texts("SELECT deleted_at FROM blocklists UNION ALL SELECT deleted_at FROM blocklist_items "
                  "WHERE id = ?1",
                  {kept.id}),
            (std::vector<std::string>{"2025-03-03T09:30:00.500+00:00", "2025-03-03T09:30:00.500+00:00"}));
  // The item removed before keeps its own removal time and is not queued again.
  EXPECT_EQ(texts("SELECT deleted_at FROM blocklist_items WHERE id = ?1", {removed.id}),
            std::vector<std::string>{"2025-03-03T08:00:00+00:00"});
  EXPECT_EQ(outbox(), (std::vector<std::string>{"blocklists/" + list.id, "blocklist_items/" + kept.id}));
}

TEST_F(BlocklistsTest, AddingAPatternTwiceKeepsOneRowAndARemovedOneComesBack) {
  auto list = store_.create_blocklist("Social", std::nullopt, std::nullopt).value();
  auto added = store_.add_item(list.id, "https://www.Example.com/", std::string("first")).value();
  EXPECT_EQ(added, (BlocklistItem{added.id, "example.com", ItemKind::Domain, "first"}));

  auto again = store_.add_item(list.id, "example.com", std::string("first"));
  ASSERT_TRUE(again);
  EXPECT_EQ(again->id, added.id);

  ASSERT_TRUE(store_.remove_item(list.id, added.id));
  clear_outbox();
  // Adding a removed pattern clears deleted_at on the old row instead of inserting another. The id
  // stays the same, and the row is queued again so that the change gets pushed.
  auto revived = store_.add_item(list.id, "example.com", std::nullopt);
  ASSERT_TRUE(revived);
  EXPECT_EQ(revived->id, added.id);
  // The query has no WHERE, so a single result also proves that the three adds left one row in the
  // table.
  EXPECT_EQ(texts("SELECT quote(deleted_at) FROM blocklist_items"), std::vector<std::string>{"NULL"});
  EXPECT_EQ(outbox(), std::vector<std::string>{"blocklist_items/" + added.id});
}

TEST_F(BlocklistsTest, AddingFindsTheStoredRowWhoeverWroteIt) {
  // Adding keeps where each pattern is stored between adds; rows written in
  // between by anyone else must still be found, never stored a second time.
  struct Case {
    const char* name;
    // Runs between the two adds with the ids of the list and of its first item, to change the
    // table without going through add_item.
    std::function<void(const std::string& list, const std::string& first)> change;
    const char* pattern;
    const char* revived_id;  // the row that must come back; empty: the first item
  };
  const Case cases[] = {
      {"nothing", [](const std::string&, const std::string&) {}, "a.example", ""},
      {"a row planted by another connection",
       [&](const std::string& list, const std::string&) {
         // The row is planted as already removed, so the second add has to find it and bring it
         // back as well.
         plant("INSERT INTO blocklist_items (id, blocklist_id, pattern, kind, created_at, deleted_at) "
               "VALUES ('PLANTED', ?1, 'b.example', 'domain', 't', 't')",
               {list});
       },
       "b.example", "PLANTED"},
      {"a pulled row",
       [&](const std::string& list, const std::string&) {
         auto row = json::parse(R"({"ulid":"PULLED","blocklist_ulid":")" + list +
                                R"(","pattern":"c.example","kind":"domain","deleted_at":"t"})");
         ASSERT_TRUE(store_.apply_pulled_row("blocklist_items", *row));
       },
       "c.example", "PULLED"},
      {"the first row's pattern changed by another connection",
       [&](const std::string&, const std::string& first) {
         // The first add saw this row as a.example. Adding d.example must now lead to the same
         // row, so a remembered place is no use unless it is checked against the table.
         plant("UPDATE blocklist_items SET pattern = 'd.example' WHERE id = ?1", {first});
       },
       "d.example", ""},
  };
  for (const Case& c : cases) {
    // Each case gets its own list, so items left by earlier cases cannot match.
    auto list = store_.create_blocklist(c.name, std::nullopt, std::nullopt).value();
    auto first = store_.add_item(list.id, "a.example", std::nullopt).value();
    c.change(list.id, first.id);
    auto added = store_.add_item(list.id, c.pattern, std::string("again"));
    ASSERT_TRUE(added) << c.name << ": " << added.error().text();
    // A row stored a second time would carry a fresh id and fail here.
    EXPECT_EQ(added->id, *c.revived_id ? std::string(c.revived_id) : first.id) << c.name;
    // Exactly one NULL means that the pattern has one row in this list and that the row is live.
    EXPECT_EQ(texts("SELECT quote(deleted_at) FROM blocklist_items WHERE blocklist_id = ?1 AND pattern = ?2",
                    {list.id, c.pattern}),
              std::vector<std::string>{"NULL"})
        << c.name;
  }
}

TEST_F(BlocklistsTest, ARevivedItemTakesTheNewKindAndNoteAndSaysSo) {
  auto list = store_.create_blocklist("Social", std::nullopt, std::nullopt).value();
  auto domain = store_.add_item(list.id, "x.com", std::string("whole site")).value();
  ASSERT_TRUE(store_.remove_item(list.id, domain.id));

  // Typed with a leading dot: the same normalised pattern, but this host only.
  auto host = store_.add_item(list.id, ".x.com", std::nullopt);
  ASSERT_TRUE(host);
  // The id is that of the removed row, but the kind turns from Domain to Host and the old note is
  // cleared, not kept, when the new add brings none.
  EXPECT_EQ(*host, (BlocklistItem{domain.id, "x.com", ItemKind::Host, std::nullopt}));
  auto lists = store_.list_blocklists().value();
  ASSERT_EQ(lists[0].items.size(), 1u);
  // Reading the list back must give the same item as add_item returned, so the new kind and note
  // were stored and not just reported.
  EXPECT_EQ(lists[0].items[0], *host);
}

TEST_F(BlocklistsTest, AddingChecksThePatternFirstAndThenTheList) {
  auto list = store_.create_blocklist("Social", std::nullopt, std::nullopt).value();
  auto gone = store_.create_blocklist("Gone", std::nullopt, std::nullopt).value();
  ASSERT_TRUE(store_.delete_blocklist(gone.id));
  clear_outbox();

  // Both arguments are wrong here. The pattern error comes back and not the missing list, which
  // fixes the order of the two checks.
  auto empty = store_.add_item("01NOSUCHLIST", "  ", std::nullopt);
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error(), StoreError::invalid_pattern(PatternError::Empty));
  EXPECT_EQ(empty.error().text(), "invalid pattern: pattern is empty");

  // A deleted list and one that never existed give the same error.
  for (const std::string& id : {gone.id, std::string("01NOSUCHLIST")}) {
    auto missing = store_.add_item(id, "a.com", std::nullopt);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), StoreError::not_found());
  }
  EXPECT_TRUE(texts("SELECT id FROM blocklist_items").empty());
  EXPECT_TRUE(outbox().empty());
  (void)list;
}

TEST_F(BlocklistsTest, RemovingNeedsTheRightListAndALiveItem) {
  auto list = store_.create_blocklist("Social", std::nullopt, std::nullopt).value();
  auto other = store_.create_blocklist("Other", std::nullopt, std::nullopt).value();
  auto item = store_.add_item(list.id, "a.com", std::nullopt).value();
  clear_outbox();

  // The item is live but belongs to the first list, so the item's id alone is not enough to remove
  // it.
  auto wrong_list = store_.remove_item(other.id, item.id);
  ASSERT_FALSE(wrong_list);
  EXPECT_EQ(wrong_list.error(), StoreError::not_found());
  // Index 0 is Social, which was created first and so has the lower order.
  EXPECT_EQ(store_.list_blocklists().value()[0].items.size(), 1u);

  ASSERT_TRUE(store_.remove_item(list.id, item.id));
  auto twice = store_.remove_item(list.id, item.id);
  ASSERT_FALSE(twice);
  EXPECT_EQ(twice.error(), StoreError::not_found());
  EXPECT_EQ(outbox(), std::vector<std::string>{"blocklist_items/" + item.id});
}

TEST_F(BlocklistsTest, ReadsStoredKindsAndRefusesWrongColumnTypes) {
  plant("INSERT INTO blocklists (id, name, sort_order, created_at) VALUES ('L', 'List', 1, 't')");
  plant("INSERT INTO blocklist_items (id, blocklist_id, pattern, kind, created_at) VALUES "
        "('1', 'L', 'a.com', 'url', 't'), ('2', 'L', 'b.com', 'URL', 't'), ('3', 'L', 'c.com', 'host', 't'), "
        "('4', 'L', 'd.com', 'weird', 't')");
  auto lists = store_.list_blocklists();
  ASSERT_TRUE(lists) << lists.error().text();
  std::vector<ItemKind> kinds;
  for (const auto& item : (*lists)[0].items) kinds.push_back(item.kind);
  // Stored kinds match in exact lower case. Both 'URL' and 'weird' are unknown texts and read as
  // Domain, so one odd row does not fail the whole read.
  EXPECT_EQ(kinds, (std::vector<ItemKind>{ItemKind::Url, ItemKind::Domain, ItemKind::Host, ItemKind::Domain}));

  // Text columns turn numbers into text, so only a blob is a wrong type there.
  for (const char* sql : {"UPDATE blocklists SET sort_order = 'first'", "UPDATE blocklists SET name = x'41'",
                          "UPDATE blocklist_items SET note = x'41' WHERE id = '1'"}) {
    plant(sql);
    auto broken = store_.list_blocklists();
    ASSERT_FALSE(broken) << sql;
    EXPECT_EQ(broken.error().kind(), StoreError::Kind::Db) << sql;
    // Repairs the columns after each round, so that the next statement causes the only wrong type.
    plant("UPDATE blocklists SET sort_order = 1, name = 'List'");
    plant("UPDATE blocklist_items SET note = NULL");
  }
}

}  // namespace
}  // namespace quellin
