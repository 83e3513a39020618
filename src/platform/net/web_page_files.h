// The web view's page, script and style, built into the program from web/.
#pragma once

#include <string_view>
#include <vector>

namespace zembrix {

struct WebPageFile {
  const char* path;  // "/index.html"
  const char* contentType;
  std::string_view body;
};

const std::vector<WebPageFile>& webPageFiles();

}  // namespace zembrix
