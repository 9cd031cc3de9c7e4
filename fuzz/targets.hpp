// Every fuzz target by name. A new parser of outside input adds its
// <name>_fuzz.cpp here and in the list below; the replay test fails on a
// target file missing from the list.
#pragma once

#include <cstddef>
#include <cstdint>

#define TARVO_FUZZ_TARGETS(X) \
  X(bdf)                      \
  X(diskimg)                  \
  X(disk_names)               \
  X(settings)                 \
  X(machine_menu)             \
  X(validation)               \
  X(rom_address)              \
  X(command_line)             \
  X(raw_loads)                \
  X(sprites)                  \
  X(wait_script)              \
  X(action_script)            \
  X(icons)                    \
  X(chooser_paths)            \
  X(line_editor)              \
  X(key_queue)                \
  X(pictures)                 \
  X(symfile)                  \
  X(tap)                      \
  X(fat32)                    \
  X(own_snapshot)             \
  X(shot_pictures)            \
  X(debug_address)            \
  X(machine_state)            \
  X(multisnapshot)            \
  X(dsk)                      \
  X(debug_command)            \
  X(foreign_snapshot)         \
  X(dzrp)                     \
  X(nextcache)                \
  X(launch_json)              \
  X(tzx)                      \
  X(rzx)                      \
  X(debug_exec)               \
  X(basic)                    \
  X(link)                     \
  X(distribution)             \
  X(rom_archives)             \
  X(card_records)             \
  X(unpack)                   \
  X(manuals)                  \
  X(mem_tools)                \
  X(exported_program)         \
  X(nex)

namespace fuzz {

#define TARVO_FUZZ_DECLARE(name) int Target_##name(const std::uint8_t* data, std::size_t size);
TARVO_FUZZ_TARGETS(TARVO_FUZZ_DECLARE)
#undef TARVO_FUZZ_DECLARE

}  // namespace fuzz
