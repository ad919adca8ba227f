// A file compiled into the program as one brotli stream (written by the
// build's embed_files tool), with the size it has once decompressed.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

namespace quellin::desktop {

struct EmbeddedFile {
  std::string_view path;  // "/" and the path under the embedded folder
  const unsigned char* data;
  std::size_t size;
  std::size_t original_size;
};

// The web interface's build output, served to the window's page.
std::span<const EmbeddedFile> web_assets();

// The product's icon as PNG images, one per size ("/16.png" ... "/256.png").
std::span<const EmbeddedFile> icon_images();

}  // namespace quellin::desktop
