// The byte link: a listening address from the command line ("host:port"),
// then bytes from peers and the program's port accesses in any order.
#include "app/link/link.hpp"
#include "fuzz/fuzz_target.hpp"
#include "pkg/tcp/tcp.hpp"

TARVO_FUZZ_TARGET(link) {
  const std::string_view text = fuzz::AsText(data, size);
  const std::size_t nl = text.find('\n');
  const std::string_view address = text.substr(0, nl);
  if (auto hp = tarvo::tcp::SplitHostPort(address)) {
    const std::string& port = hp->second;
    if (port.empty() || port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos ||
        std::stoi(port) > 0xFFFF)
      __builtin_trap();
  }
  if (nl == std::string_view::npos) return 0;

  // The rest: one operation per byte, a Send taking the bytes after it.
  tarvo::Link l(0x4000, 0x4001);
  std::size_t i = nl + 1;
  while (i < size) {
    const std::uint8_t op = data[i++];
    switch (op % 6) {
      case 0: {
        const std::size_t n = std::min<std::size_t>(op / 6, size - i);
        l.Send(std::span(data + i, n));
        i += n;
        break;
      }
      case 1:
        if (l.readPort(0x4001).value_or(0xFF) > 2) __builtin_trap();
        break;
      case 2:
        if (!l.readPort(0x4000)) __builtin_trap();
        break;
      case 3:
        if (!l.writePort(0x4001, op)) __builtin_trap();
        break;
      case 4: l.Reset(); break;
      case 5:
        if (!l.writePort(0x4000, op) || l.writePort(static_cast<std::uint16_t>(op << 8 | 0xFE), op)) __builtin_trap();
        break;
    }
  }
  return 0;
}
