// The files the window's page is served from: looked up by the exact path
// of a request on the app scheme and handed out decompressed, with the
// content type of their extension.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "quellin-core/result.h"
#include "quellin-desktop/shell/embedded_file.h"

namespace quellin::desktop {

struct Asset {
  std::string bytes;
  std::string_view content_type;
};

class AssetTable {
 public:
  explicit AssetTable(std::span<const EmbeddedFile> files) : files_(files) {}

  // The file stored under `path` ("/index.html"), matched exactly; nothing
  // for a path that is not in the table, or whose stored stream is damaged.
  std::optional<Asset> get(std::string_view path) const;

  std::vector<std::string_view> paths() const;

 private:
  std::span<const EmbeddedFile> files_;
};

// "text/html" for .html and so on; "application/octet-stream" for an
// extension the page does not use.
std::string_view content_type_of(std::string_view path);

// One whole brotli stream that must decompress to exactly `size` bytes.
Result<std::string, std::string> brotli_decompress(std::span<const unsigned char> stream, std::size_t size);

}  // namespace quellin::desktop
