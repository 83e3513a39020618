# Writes OUTPUT, a C++ file holding the web page's files of WEB_DIR as byte
# arrays, so the program serves its page without any file beside it.
file(GLOB page_files RELATIVE ${WEB_DIR} ${WEB_DIR}/*.html ${WEB_DIR}/*.js ${WEB_DIR}/*.css)
list(SORT page_files)
set(arrays "")
set(rows "")
set(index 0)
foreach(name ${page_files})
  file(READ ${WEB_DIR}/${name} bytes HEX)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${bytes}")
  string(APPEND arrays "const unsigned char file${index}[] = {${bytes}};\n")
  if(name MATCHES "\\.html$")
    set(type "text/html; charset=utf-8")
  elseif(name MATCHES "\\.js$")
    set(type "text/javascript; charset=utf-8")
  else()
    set(type "text/css; charset=utf-8")
  endif()
  string(APPEND rows "      {\"/${name}\", \"${type}\", {reinterpret_cast<const char*>(file${index}), sizeof file${index}}},\n")
  math(EXPR index "${index} + 1")
endforeach()
file(WRITE ${OUTPUT} "// Made by web/embed_files.cmake from the files in web/.
#include \"platform/net/web_page_files.h\"

namespace zembrix {
namespace {
${arrays}}  // namespace

const std::vector<WebPageFile>& webPageFiles() {
  static const std::vector<WebPageFile> files{
${rows}  };
  return files;
}

}  // namespace zembrix
")
