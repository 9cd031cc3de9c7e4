// The command, notification and register tables.
#include "pkg/dzrp/registers.hpp"

#include <map>

#include <fmt/format.h>

namespace dzrp {
namespace {

struct CmdInfo {
  CmdID id;
  std::string_view name;
  bool supported;  // in the supported list (the extension's ids apart)
};

// Row order is the order supportedCommands gives. A row marked false still lends its name to
// cmdName but is not announced, except for the extension ids when they are on.
constexpr CmdInfo kCommands[] = {
    {CMD_INIT, "INIT", true},
    {CMD_CLOSE, "CLOSE", true},
    {CMD_GET_REGISTERS, "GET_REGISTERS", true},
    {CMD_SET_REGISTER, "SET_REGISTER", true},
    {CMD_WRITE_BANK, "WRITE_BANK", true},
    {CMD_CONTINUE, "CONTINUE", true},
    {CMD_PAUSE, "PAUSE", true},
    {CMD_READ_MEM, "READ_MEM", true},
    {CMD_WRITE_MEM, "WRITE_MEM", true},
    {CMD_SET_SLOT, "SET_SLOT", true},
    {CMD_GET_TBBLUE_REG, "GET_TBBLUE_REG", false},
    {CMD_SET_BORDER, "SET_BORDER", true},
    {CMD_SET_BREAKPOINTS, "SET_BREAKPOINTS", false},
    {CMD_RESTORE_MEM, "RESTORE_MEM", false},
    {CMD_LOOPBACK, "LOOPBACK", true},
    {CMD_GET_SPRITES_PALETTE, "GET_SPRITES_PALETTE", false},
    {CMD_GET_SPRITES_CLIP_WINDOW, "GET_SPRITES_CLIP_WINDOW", false},
    {CMD_GET_SPRITES, "GET_SPRITES", false},
    {CMD_GET_SPRITE_PATTERNS, "GET_SPRITE_PATTERNS", false},
    {CMD_READ_PORT, "READ_PORT", true},
    {CMD_WRITE_PORT, "WRITE_PORT", true},
    {CMD_EXEC_ASM, "EXEC_ASM", false},
    {CMD_INTERRUPT_ON_OFF, "INTERRUPT_ON_OFF", true},
    {CMD_GET_SUPPORTED_COMMANDS, "GET_SUPPORTED_COMMANDS", true},
    {CMD_READ_BANK_MEM, "READ_BANK_MEM", false},
    {CMD_WRITE_BANK_MEM, "WRITE_BANK_MEM", false},
    {CMD_SET_TBBLUE_REGS, "SET_TBBLUE_REGS", false},
    {CMD_READ_MEM_BLOCKS, "READ_MEM_BLOCKS", true},
    {CMD_ENABLE_BREAK_ON_INTERRUPT, "ENABLE_BREAK_ON_INTERRUPT", false},
    {CMD_ADD_BREAKPOINT, "ADD_BREAKPOINT", true},
    {CMD_REMOVE_BREAKPOINT, "REMOVE_BREAKPOINT", true},
    {CMD_ADD_WATCHPOINT, "ADD_WATCHPOINT", true},
    {CMD_REMOVE_WATCHPOINT, "REMOVE_WATCHPOINT", true},
    {CMD_READ_STATE, "READ_STATE", true},
    {CMD_WRITE_STATE, "WRITE_STATE", true},
    {CMD_GET_MACHINES, "GET_MACHINES", false},
    {CMD_SELECT_MACHINE, "SELECT_MACHINE", false},
    {CMD_GET_MACHINE_INFO, "GET_MACHINE_INFO", false},
    {CMD_GET_SYMBOLS, "GET_SYMBOLS", false},
};

// Tests a range, 52 to 55, so it relies on the extension ids being consecutive.
bool isExtension(CmdID id) { return id >= CMD_GET_MACHINES && id <= CMD_GET_SYMBOLS; }

// Register numbers and names; 12 has none.
const std::map<u8, std::string_view>& registerTable() {
  // Built once, on first use, and only read afterwards. The views point at string literals, so
  // names handed out stay valid for the whole run.
  static const std::map<u8, std::string_view> table = [] {
    // A name's position is its register number: the blank at 12 keeps "IM" at 13, and dropping it
    // would shift every later register by one.
    constexpr std::string_view names[] = {"PC",  "SP",  "AF", "BC", "DE", "HL", "IX", "IY", "AF'", "BC'", "DE'", "HL'",
                                          "",    "IM",  "F",  "A",  "C",  "B",  "E",  "D",  "L",   "H",   "IXL", "IXH",
                                          "IYL", "IYH", "F'", "A'", "C'", "B'", "E'", "D'", "L'",  "H'",  "R",   "I"};
    std::map<u8, std::string_view> t;
    for (u8 n = 0; n < std::size(names); n++)
      if (!names[n].empty()) t.emplace(n, names[n]);
    return t;
  }();
  return table;
}

}  // namespace

std::string cmdName(u8 id) {
  for (const CmdInfo& c : kCommands)
    if (c.id == id) return std::string(c.name);
  // An id without a row still gets a readable name: 29 gives "CMD_29".
  return fmt::format("CMD_{}", id);
}

std::string_view ntfName(u8 id) {
  switch (id) {
    case NTF_PAUSE: return "NTF_PAUSE";
    case NTF_LOG: return "NTF_LOG";
    case NTF_MACHINES_CHANGED: return "NTF_MACHINES_CHANGED";
    // The empty view lets a caller tell an unknown id from a named one.
    default: return {};
  }
}

std::optional<std::string_view> registerName(u8 number) {
  const auto& t = registerTable();
  // The table is const and 12 is absent from it, so a miss has to come back as none rather than as
  // an empty name.
  if (auto it = t.find(number); it != t.end()) return it->second;
  return std::nullopt;
}

std::vector<u8> supportedCommands(bool extensionsOn) {
  std::vector<u8> ids;
  // The extension rows are marked false, so only the switch lets them in: 23 ids without it, 27
  // with it.
  for (const CmdInfo& c : kCommands)
    if (c.supported || (extensionsOn && isExtension(c.id))) ids.push_back(c.id);
  return ids;
}

std::vector<u8> supportedBitmap(bool extensionsOn) {
  // 32 bytes hold 256 bits, one for every value of a u8 id, so the index below cannot run past the
  // end.
  std::array<u8, 32> bits{};
  // Id 10 sets bit 2 of byte 1, since 10 / 8 is 1 and 10 % 8 is 2.
  for (u8 id : supportedCommands(extensionsOn)) bits[id / 8] |= static_cast<u8>(1 << (id % 8));
  // Trailing zero bytes are cut, but zeros in the middle stay because a byte's position carries
  // its ids. The highest id, 51 or 55, lies in byte 6, so 7 bytes remain either way.
  size_t end = bits.size();
  while (end > 0 && bits[end - 1] == 0) end--;
  return {bits.begin(), bits.begin() + static_cast<std::ptrdiff_t>(end)};
}

}  // namespace dzrp
