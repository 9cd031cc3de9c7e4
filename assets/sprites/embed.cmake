# Writes OUT, a C++ source defining tarvo::detail::waitSpriteFiles() (or the
# function named by FUNC): the files of the folder DIR as byte arrays.
# Run as: cmake -DDIR=... -DOUT=... [-DFUNC=...] -P embed.cmake
if(NOT DEFINED FUNC)
  set(FUNC waitSpriteFiles)
endif()
file(GLOB _files RELATIVE "${DIR}" "${DIR}/*")
list(SORT _files)
set(_arrays "")
set(_table "")
set(_i 0)
foreach(_name IN LISTS _files)
  file(READ "${DIR}/${_name}" _hex HEX)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," _bytes "${_hex}")
  string(APPEND _arrays "const unsigned char file${_i}[] = {${_bytes}};\n")
  string(APPEND _table "      {\"${_name}\", {file${_i}, sizeof file${_i}}},\n")
  math(EXPR _i "${_i} + 1")
endforeach()
file(WRITE "${OUT}.tmp"
  "// Generated from ${DIR}; do not edit.\n"
  "#include <map>\n#include <span>\n#include <string>\n\n"
  "namespace tarvo::detail {\nnamespace {\n${_arrays}}  // namespace\n\n"
  "std::map<std::string, std::span<const unsigned char>, std::less<>> ${FUNC}() {\n"
  "  return {\n${_table}  };\n}\n\n}  // namespace tarvo::detail\n")
file(RENAME "${OUT}.tmp" "${OUT}")
