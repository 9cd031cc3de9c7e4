// The machine an exported program carries at its end, as start-up reads it
// from the running executable: found, absent, or refused with its message.
#include "app/program/exported.hpp"
#include "fuzz/fuzz_target.hpp"

TARVO_FUZZ_TARGET(exported_program) {
  const std::span<const std::uint8_t> bytes(data, size);
  auto found = tarvo::readProgram(tarvo::readerOf(bytes), bytes.size());
  if (found) {
    if (found->start > size) __builtin_trap();
    (void)found->program.payload();
  } else if (found.error().Message().empty()) {
    __builtin_trap();
  }
  return 0;
}
