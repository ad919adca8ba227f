#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "quellin-core/records_json.h"
#include "quellin-service/pipe/dispatch_test_fixture.h"
#include "quellin-service/pipe/reply_records.h"

namespace quellin::pipe {
namespace {

using std::chrono::minutes;
using testing::text;

class BlocklistMethodsTest : public testing::DispatchTest {
 protected:
  std::string name_of(const std::string& id) {
    const std::vector<Blocklist> lists = locked()->list_blocklists().value();
    for (const Blocklist& list : lists) {
      if (list.id == id) return list.name;
    }
    return "<gone>";
  }
};

TEST_F(BlocklistMethodsTest, ANameIsTrimmedAndMustNotBeBlank) {
  const json::Value reply = ok(BlocklistCreate{" \u3000Deep work\t", "violet", std::nullopt});
  const json::Value& list = *reply.find("blocklist");
  EXPECT_EQ(list.find("name")->as_string(), "Deep work");
  EXPECT_EQ(text(*list.find("color")), R"("violet")");
  EXPECT_TRUE(list.find("icon")->is_null());
  EXPECT_TRUE(list.find("items")->as_array().empty());
  const std::string id = list.find("id")->as_string();

  const ErrorBody blank = error_body(kInvalidArgument, "name is required");
  EXPECT_EQ(fails(BlocklistCreate{"   ", std::nullopt, std::nullopt}), blank);
  // Renaming to nothing is refused the same way, and keeps the old name.
  EXPECT_EQ(fails(BlocklistRename{id, " \n "}), blank);
  EXPECT_EQ(fails(BlocklistRename{id, ""}), blank);
  EXPECT_EQ(name_of(id), "Deep work");

  EXPECT_EQ(text(ok(BlocklistRename{id, "  Focus "})), "{}");
  EXPECT_EQ(name_of(id), "Focus");
  EXPECT_EQ(locked()->list_blocklists()->size(), 1u);
}

TEST_F(BlocklistMethodsTest, UnknownListsAreNotFound) {
  const ErrorBody not_found = error_body(kNotFound, "not found");
  EXPECT_EQ(fails(BlocklistRename{"unknown", "Name"}), not_found);
  EXPECT_EQ(fails(BlocklistDelete{"unknown"}), not_found);
  EXPECT_EQ(fails(ItemAdd{"unknown", "example.com", std::nullopt}), not_found);
  EXPECT_EQ(fails(ItemRemove{"unknown", "item"}), not_found);
  const std::string list = new_list();
  EXPECT_EQ(fails(ItemRemove{list, "item"}), not_found);
}

TEST_F(BlocklistMethodsTest, ItemsAreAddedAsParsedOrRefusedWithThePatternError) {
  const std::string list = new_list();
  EXPECT_EQ(fails(ItemAdd{list, "", std::nullopt}), error_body(kInvalidPattern, "pattern is empty"));
  const json::Value reply = ok(ItemAdd{list, "  Example.COM ", "work"});
  const json::Value& item = *reply.find("item");
  EXPECT_EQ(item.find("pattern")->as_string(), "example.com");
  EXPECT_EQ(item.find("kind")->as_string(), "domain");
  EXPECT_EQ(item.find("note")->as_string(), "work");
  EXPECT_EQ(text(ok(ItemRemove{list, item.find("id")->as_string()})), "{}");
  EXPECT_TRUE(locked()->list_blocklists()->front().items.empty());
}

TEST_F(BlocklistMethodsTest, AListOfARunningStrictSessionCanGainItemsButNotLoseThem) {
  const std::string strict_list = new_list("Strict");
  const std::string normal_list = new_list("Normal");
  const std::string strict_item = locked()->add_item(strict_list, "a.example", std::nullopt)->id;
  const std::string normal_item = locked()->add_item(normal_list, "b.example", std::nullopt)->id;
  const Session strict = new_session(25, {"other", strict_list}, true);
  new_session(50, {normal_list, strict_list}, false);

  EXPECT_EQ(fails(BlocklistDelete{strict_list}),
            error_body(kListInUse, "list is used by an active strict session"));
  EXPECT_EQ(fails(ItemRemove{strict_list, strict_item}),
            error_body(kStrictLocked, "list is locked by an active strict session"));
  ok(ItemAdd{strict_list, "c.example", std::nullopt});
  // Lists of sessions that are not strict stay free.
  ok(ItemRemove{normal_list, normal_item});
  ok(BlocklistDelete{normal_list});

  // Once the strict session's time is up, its lists are free again.
  now_ = strict.ends_at;
  ok(ItemRemove{strict_list, strict_item});
  ok(BlocklistDelete{strict_list});
  EXPECT_TRUE(locked()->list_blocklists()->empty());
}

TEST_F(BlocklistMethodsTest, AddingToAStrictSessionsListNeverNarrowsWhatItBlocks) {
  const std::string list = new_list();
  const std::string domain = locked()->add_item(list, "a.example", std::nullopt)->id;
  const std::string host = locked()->add_item(list, ".b.example", std::nullopt)->id;
  new_session(25, {list}, true);

  // ".a.example" is the same pattern as a single host: taken, it would stop
  // blocking www.a.example and the sibling domains.
  EXPECT_EQ(fails(ItemAdd{list, ".a.example", "narrower"}),
            error_body(kStrictLocked, "list is locked by an active strict session"));
  // The same kind again, and a host widened to its domain, only keep or add blocking.
  ok(ItemAdd{list, "a.example", "again"});
  ok(ItemAdd{list, "b.example", std::nullopt});
  EXPECT_EQ(locked()->list_blocklists()->front().items,
            (std::vector<BlocklistItem>{{domain, "a.example", ItemKind::Domain, "again"},
                                        {host, "b.example", ItemKind::Domain, std::nullopt}}));
}

TEST_F(BlocklistMethodsTest, TheKeptListReplyIsTheFreshOneAfterEveryKindOfChange) {
  const std::string list = new_list();
  const std::string item = locked()->add_item(list, "example.com", "note").value().id;
  std::string other;

  const std::vector<std::pair<std::string, std::function<void()>>> changes = {
      {"nothing", [] {}},
      {"an item added", [&] { ok(ItemAdd{list, "added.example", std::nullopt}); }},
      {"an item removed", [&] { ok(ItemRemove{list, item}); }},
      {"an item brought back with another note", [&] { ok(ItemAdd{list, "example.com", "again"}); }},
      {"a list created", [&] { other = ok(BlocklistCreate{"Other", std::nullopt, std::nullopt}).find("blocklist")->find("id")->as_string(); }},
      {"a list renamed", [&] { ok(BlocklistRename{other, "Renamed"}); }},
      {"a row written by another connection",
       [&] { plant("UPDATE blocklist_items SET note = 'planted' WHERE pattern = 'added.example'"); }},
      {"a list written by another connection", [&] { plant("UPDATE blocklists SET sort_order = -1 WHERE name = 'Renamed'"); }},
      {"a list deleted", [&] { ok(BlocklistDelete{list}); }},
  };
  for (const auto& [after, change] : changes) {
    change();
    const std::string fresh = text(json::Object{{"blocklists", to_json_array(locked()->list_blocklists().value())}});
    // Asked twice: once made, once kept.
    for (int ask = 0; ask < 2; ++ask) EXPECT_EQ(text(ok(BlocklistList{})), fresh) << after << ", ask " << ask;
  }
}

}  // namespace
}  // namespace quellin::pipe
