#include "quellin-core/sibling.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "quellin-core/pattern.h"

namespace quellin {
namespace {

bool lists(const SiblingRow& row, std::string_view host) {
  return std::find(row.alternates.begin(), row.alternates.end(), host) != row.alternates.end();
}

// Lookups compare the stored text byte for byte, so every entry must be
// exactly what parse_pattern makes of it, or it would never match.
TEST(SiblingTable, EntriesAreNormalisedDomainPatterns) {
  for (const SiblingRow& row : sibling_table()) {
    std::vector<std::string_view> names(row.alternates.begin(), row.alternates.end());
    names.push_back(row.key);
    for (std::string_view name : names) {
      const auto parsed = parse_pattern(name);
      ASSERT_TRUE(parsed) << name << ": " << to_text(parsed.error());
      EXPECT_EQ(*parsed, (ParsedPattern{std::string(name), ItemKind::Domain}));
    }
  }
}

TEST(SiblingTable, ShapeOfTheTable) {
  std::vector<std::size_t> counts;
  int mutual_pairs = 0;
  const auto table = sibling_table();
  for (const SiblingRow& row : table) {
    counts.push_back(row.alternates.size());
    for (const SiblingRow& other : table) {
      if (&other < &row && lists(row, other.key) && lists(other, row.key)) ++mutual_pairs;
    }
  }
  EXPECT_EQ(counts, (std::vector<std::size_t>{2, 3, 1, 3, 3, 3, 1}));
  EXPECT_EQ(mutual_pairs, 1);
}

TEST(SiblingDomains, OnlyAnExactKeyMatches) {
  const SiblingRow& row = sibling_table().front();
  const auto found = sibling_domains(row.key);
  EXPECT_EQ(found.data(), row.alternates.data());
  EXPECT_EQ(found.size(), row.alternates.size());
  const std::string key(row.key);
  for (const std::string& other : {"www." + key, "m." + key, key + ".", key + "x", std::string("example.com")}) {
    EXPECT_TRUE(sibling_domains(other).empty()) << other;
  }
}

}  // namespace
}  // namespace quellin
