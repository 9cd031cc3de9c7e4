// The DZRP tables: command ids and their names, the machine type byte,
// notification ids, register numbers and the list of supported commands.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/types.hpp"

namespace dzrp {

// Command ids.
using CmdID = u8;
inline constexpr CmdID CMD_INIT = 1, CMD_CLOSE = 2, CMD_GET_REGISTERS = 3, CMD_SET_REGISTER = 4, CMD_WRITE_BANK = 5,
                       CMD_CONTINUE = 6, CMD_PAUSE = 7, CMD_READ_MEM = 8, CMD_WRITE_MEM = 9, CMD_SET_SLOT = 10,
                       CMD_GET_TBBLUE_REG = 11, CMD_SET_BORDER = 12, CMD_SET_BREAKPOINTS = 13, CMD_RESTORE_MEM = 14,
                       CMD_LOOPBACK = 15, CMD_GET_SPRITES_PALETTE = 16, CMD_GET_SPRITES_CLIP_WINDOW = 17,
                       CMD_GET_SPRITES = 18, CMD_GET_SPRITE_PATTERNS = 19, CMD_READ_PORT = 20, CMD_WRITE_PORT = 21,
                       CMD_EXEC_ASM = 22, CMD_INTERRUPT_ON_OFF = 23, CMD_GET_SUPPORTED_COMMANDS = 24,
                       CMD_READ_BANK_MEM = 25, CMD_WRITE_BANK_MEM = 26, CMD_SET_TBBLUE_REGS = 27,
                       CMD_READ_MEM_BLOCKS = 28, CMD_ENABLE_BREAK_ON_INTERRUPT = 39, CMD_ADD_BREAKPOINT = 40,
                       CMD_REMOVE_BREAKPOINT = 41, CMD_ADD_WATCHPOINT = 42, CMD_REMOVE_WATCHPOINT = 43,
                       CMD_READ_STATE = 50, CMD_WRITE_STATE = 51, CMD_GET_MACHINES = 52, CMD_SELECT_MACHINE = 53,
                       CMD_GET_MACHINE_INFO = 54, CMD_GET_SYMBOLS = 55;

// Notification ids.
inline constexpr u8 NTF_PAUSE = 1, NTF_LOG = 2, NTF_MACHINES_CHANGED = 3;

// The machine type byte: 1 exists only as a key of the default slot table.
enum class MachineType : u8 { Spectrum16K = 1, Spectrum48K = 2, Spectrum128K = 3, Next = 4 };

// The command's name ("INIT"), or "CMD_%d" for an id without one.
[[nodiscard]] std::string cmdName(u8 id);
// "NTF_PAUSE", "NTF_LOG", "NTF_MACHINES_CHANGED"; empty for another id.
[[nodiscard]] std::string_view ntfName(u8 id);
[[nodiscard]] inline bool isKnownNtf(u8 id) { return id >= NTF_PAUSE && id <= NTF_MACHINES_CHANGED; }

// The register name SET_REGISTER passes to the machine for a number ("PC"
// for 0); none for 12 and above 35.
[[nodiscard]] std::optional<std::string_view> registerName(u8 number);

// The served ids in order: 23, and the four extension ids when on.
[[nodiscard]] std::vector<u8> supportedCommands(bool extensionsOn);
// GET_SUPPORTED_COMMANDS's answer: bit id%8 of byte id/8 for each supported
// id, up to and including the last non-zero byte.
[[nodiscard]] std::vector<u8> supportedBitmap(bool extensionsOn);

}  // namespace dzrp
