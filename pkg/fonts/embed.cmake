# Writes OUT, a C++ source that defines fonts::detail::<SYMBOL> as the text of
# the file IN. Run as: cmake -DIN=... -DOUT=... -DSYMBOL=... -P embed.cmake
file(READ "${IN}" _text)
string(FIND "${_text}" ")bdf\"" _clash)
if(NOT _clash EQUAL -1)
  message(FATAL_ERROR "${IN} holds the raw-string delimiter")
endif()
file(WRITE "${OUT}.tmp"
  "// Generated from ${IN}; do not edit.\n"
  "#include <string_view>\n"
  "namespace fonts::detail {\n"
  "extern const std::string_view ${SYMBOL};\n"
  "const std::string_view ${SYMBOL} = R\"bdf(${_text})bdf\";\n"
  "}  // namespace fonts::detail\n")
file(RENAME "${OUT}.tmp" "${OUT}")
