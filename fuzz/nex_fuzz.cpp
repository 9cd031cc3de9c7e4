// NEX programs as the runner takes them: the bytes up to the first zero are
// the file's name (its label), the rest the file. The name on the card is
// plain and typed into an autoexec.bas that holds it whole.
#include <algorithm>
#include <span>
#include <string>

#include "app/next/boot/nex.hpp"
#include "fuzz/fuzz_target.hpp"

TARVO_FUZZ_TARGET(nex) {
  const std::uint8_t* zero = std::find(data, data + size, std::uint8_t(0));
  const std::string label(reinterpret_cast<const char*>(data), size_t(zero - data));
  const std::span<const std::uint8_t> file(zero == data + size ? zero : zero + 1, data + size);
  (void)tarvo::nexVersionOK(file, label);
  const std::string name = tarvo::nexCardName(label);
  if (name.empty() || name.size() > 40) __builtin_trap();
  const std::vector<std::uint8_t> bas = tarvo::nexAutoexec(name);
  if (bas.size() != 128 + 4 + 9 + name.size() + 1) __builtin_trap();
  return 0;
}
