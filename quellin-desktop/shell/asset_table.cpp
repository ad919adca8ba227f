#include "quellin-desktop/shell/asset_table.h"

#include <brotli/decode.h>

#include <algorithm>
#include <array>
#include <utility>

namespace quellin::desktop {

std::optional<Asset> AssetTable::get(std::string_view path) const {
  auto file = std::find_if(files_.begin(), files_.end(), [&](const EmbeddedFile& f) { return f.path == path; });
  if (file == files_.end()) return std::nullopt;
  auto bytes = brotli_decompress({file->data, file->size}, file->original_size);
  if (!bytes) return std::nullopt;
  return Asset{std::move(*bytes), content_type_of(path)};
}

std::vector<std::string_view> AssetTable::paths() const {
  std::vector<std::string_view> result;
  for (const auto& file : files_) result.push_back(file.path);
  return result;
}

std::string_view content_type_of(std::string_view path) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 10> kTypes{{
      {".html", "text/html"},
      {".js", "text/javascript"},
      {".css", "text/css"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".ico", "image/x-icon"},
      {".json", "application/json"},
      {".woff2", "font/woff2"},
      {".txt", "text/plain"},
      {".map", "application/json"},
  }};
  const auto slash = path.rfind('/');
  const auto dot = path.rfind('.');
  if (dot != std::string_view::npos && (slash == std::string_view::npos || dot > slash)) {
    const auto extension = path.substr(dot);
    for (const auto& [known, type] : kTypes) {
      if (extension == known) return type;
    }
  }
  return "application/octet-stream";
}

Result<std::string, std::string> brotli_decompress(std::span<const unsigned char> stream, std::size_t size) {
  // One spare byte tells a stream that holds more than it should from one
  // that fills the buffer exactly.
  std::string out(size + 1, '\0');
  size_t written = out.size();
  const auto status = BrotliDecoderDecompress(stream.size(), stream.data(), &written,
                                              reinterpret_cast<uint8_t*>(out.data()));
  if (status != BROTLI_DECODER_RESULT_SUCCESS) return unexpected(std::string("damaged brotli stream"));
  if (written != size) return unexpected(std::string("brotli stream of unexpected length"));
  out.resize(size);
  return out;
}

}  // namespace quellin::desktop
