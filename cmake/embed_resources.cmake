# Generates a C++ source that embeds files as a table of (name, content) pairs.
# Usage: cmake -DOUTPUT=<file.cpp> -DTABLE=<function name> -DFILES=<a|b|c> -P embed_resources.cmake
# Each name is the file's stem; the table keeps the order of FILES.
string(REPLACE "|" ";" files "${FILES}")
set(delimiter "vr_embedded")
set(body "")
foreach(file IN LISTS files)
  get_filename_component(name "${file}" NAME_WE)
  file(READ "${file}" content)
  string(FIND "${content}" ")${delimiter}\"" clash)
  if(NOT clash EQUAL -1)
    message(FATAL_ERROR "${file} contains the raw string delimiter")
  endif()
  string(APPEND body "    {\"${name}\", R\"${delimiter}(${content})${delimiter}\"sv},\n")
endforeach()
file(WRITE "${OUTPUT}.tmp" "// Generated from resources/ at build time; do not edit.
#include \"resources/embedded.h\"

namespace vantorel::resources {
namespace {
using namespace std::string_view_literals;
constexpr EmbeddedFile table[] = {
${body}};
}  // namespace

std::span<const EmbeddedFile> ${TABLE}() { return table; }

}  // namespace vantorel::resources
")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
