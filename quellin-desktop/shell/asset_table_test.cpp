#include "quellin-desktop/shell/asset_table.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <set>

#include "quellin-platform/file_system.h"

namespace quellin::desktop {
namespace {

namespace fs = std::filesystem;

// The table the program carries is the page folder it was built from, file
// for file and byte for byte.
TEST(WebAssets, EqualThePageFolderAfterDecompression) {
  const fs::path folder = QUELLIN_DESKTOP_PAGE_DIR;
  std::set<std::string> on_disk;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (entry.is_regular_file()) on_disk.insert("/" + fs::relative(entry.path(), folder).generic_string());
  }
  const AssetTable table(web_assets());
  std::set<std::string> embedded;
  for (auto path : table.paths()) embedded.emplace(path);
  EXPECT_EQ(embedded, on_disk);
  for (const auto& path : on_disk) {
    auto asset = table.get(path);
    ASSERT_TRUE(asset) << path;
    EXPECT_TRUE(asset->bytes == read_file(folder / path.substr(1)).value_or("<unreadable>")) << path;
  }
}

TEST(WebAssets, HoldEveryFileThePageNames) {
  const AssetTable table(web_assets());
  auto page = table.get("/index.html");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->content_type, "text/html");
  const std::regex reference(R"re((?:src|href)="(/[^"]*)")re");
  int named = 0;
  for (std::sregex_iterator it(page->bytes.begin(), page->bytes.end(), reference), end; it != end; ++it) {
    ++named;
    EXPECT_TRUE(table.get((*it)[1].str())) << (*it)[1].str();
  }
  EXPECT_GE(named, 2);  // the script and the stylesheet
}

TEST(AssetTable, AnswersExactPathsOnly) {
  const AssetTable table(web_assets());
  for (const char* path : {"/", "", "index.html", "/INDEX.HTML", "/index.html/", "/index.html?x", "/../index.html"}) {
    EXPECT_FALSE(table.get(path)) << path;
  }
}

TEST(AssetTable, RefusesADamagedOrMisSizedStream) {
  auto page = AssetTable(web_assets()).get("/index.html");
  ASSERT_TRUE(page);
  const EmbeddedFile original = web_assets()[0];
  const std::string cut(reinterpret_cast<const char*>(original.data), original.size / 2);
  const std::vector<EmbeddedFile> broken{
      {"/cut", reinterpret_cast<const unsigned char*>(cut.data()), cut.size(), original.original_size},
      {"/short", original.data, original.size, original.original_size + 1},
      {"/long", original.data, original.size, original.original_size - 1},
  };
  const AssetTable table(broken);
  for (const char* path : {"/cut", "/short", "/long"}) EXPECT_FALSE(table.get(path)) << path;
}

TEST(ContentType, FollowsTheExtension) {
  const std::pair<const char*, const char*> cases[] = {
      {"/index.html", "text/html"},
      {"/assets/index-Vt5g--4a.js", "text/javascript"},
      {"/assets/index-Dqpx2b6a.css", "text/css"},
      {"/logo.svg", "image/svg+xml"},
      {"/a.b/file", "application/octet-stream"},
      {"/file.HTML", "application/octet-stream"},
      {"/noextension", "application/octet-stream"},
  };
  for (const auto& [path, type] : cases) EXPECT_EQ(content_type_of(path), type) << path;
}

}  // namespace
}  // namespace quellin::desktop
