// The built-in machines.json (1,175 bytes): the Machine menu of the program as
// shipped, used whenever the working folder holds no usable machines.json.
#pragma once

#include <string_view>

namespace machineconfig {

// Load has nothing to fall back on behind this text: if it fails the schema or the coverage check,
// Load fails. A model id added to or dropped from the list of valid ids must therefore be added or
// dropped here too, and stand here exactly once. Only ids are checked for repeats, so the label
// "ZX Spectrum 48k" can serve both 48k and spanish48k under different titles. The items form one
// flat list in menu order, each group being a separator, a title and its models. JSON allows no
// comma after the last item.
inline constexpr std::string_view DefaultDocument =
    "{\n"
    "  \"version\": 1,\n"
    "  \"items\": [\n"
    "    {\"type\": \"separator\"},\n"
    "    {\"type\": \"title\", \"label\": \"Sinclair Research Ltd\"},\n"
    "    {\"type\": \"model\", \"id\": \"48k\", \"label\": \"ZX Spectrum 48k\"},\n"
    "    {\"type\": \"model\", \"id\": \"128k\", \"label\": \"ZX Spectrum 128k\"},\n"
    "\n"
    "    {\"type\": \"separator\"},\n"
    "    {\"type\": \"title\", \"label\": \"Amstrad plc\"},\n"
    "    {\"type\": \"model\", \"id\": \"plus2\", \"label\": \"ZX Spectrum +2\"},\n"
    "    {\"type\": \"model\", \"id\": \"plus2a\", \"label\": \"ZX Spectrum +2A\"},\n"
    "    {\"type\": \"model\", \"id\": \"plus3\", \"label\": \"ZX Spectrum +3\"},\n"
    "\n"
    "    {\"type\": \"separator\"},\n"
    "    {\"type\": \"title\", \"label\": \"TBBlue / SpecNext Ltd\"},\n"
    "    {\"type\": \"model\", \"id\": \"next\", \"label\": \"ZX Spectrum Next\"},\n"
    "\n"
    "    {\"type\": \"separator\"},\n"
    "    {\"type\": \"title\", \"label\": \"In Spanish\"},\n"
    "    {\"type\": \"model\", \"id\": \"spanish48k\", \"label\": \"ZX Spectrum 48k\"},\n"
    "    {\"type\": \"model\", \"id\": \"spanish128k\", \"label\": \"ZX Spectrum 128k\"},\n"
    "    {\"type\": \"model\", \"id\": \"spanishplus2\", \"label\": \"ZX Spectrum +2\"},\n"
    "    {\"type\": \"model\", \"id\": \"spanishplus3\", \"label\": \"ZX Spectrum +3\"},\n"
    "\n"
    "    {\"type\": \"separator\"},\n"
    "    {\"type\": \"title\", \"label\": \"Timex\"},\n"
    "    {\"type\": \"model\", \"id\": \"ts2068\", \"label\": \"Timex Sinclair 2068\"}\n"
    "  ]\n"
    "}\n";

}  // namespace machineconfig
