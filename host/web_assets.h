// The web console's page: its files, compiled into the program from host/web/ (see
// host/web/embed.cmake), so that serving it reads nothing from the disk and needs nothing
// from elsewhere.
#pragma once

#include <string_view>

namespace zulcan::host {

struct WebAsset {
  std::string_view path;  // "/", "/console.js"
  std::string_view type;  // "text/html; charset=utf-8"
  std::string_view etag;  // a quoted hash of the bytes
  std::string_view bytes;
};

// The asset served at `path`; null for any other path.
const WebAsset* findWebAsset(std::string_view path);

}  // namespace zulcan::host
