// A DZRP client's bytes: read as the connection's stream by a session that
// serves a bare machine through its adapter, every command dispatched and
// answered until the stream ends or breaks. The first byte chooses the
// machine (48K, 128K or Next) and whether the extension is on.
#include <algorithm>
#include <array>

#include "app/machine/machine.hpp"
#include "app/remote/adapter.hpp"
#include "fuzz/fuzz_target.hpp"
#include "pkg/dzrp/session.hpp"

namespace {

// The stream in short reads; the answers are dropped.
class StreamConn final : public dzrp::Conn {
 public:
  explicit StreamConn(std::span<const u8> in) : in(in) {}
  tarvo::Result<size_t> Read(std::span<u8> out) override {
    const size_t n = std::min({out.size(), in.size() - pos, size_t{5}});
    std::copy_n(in.begin() + static_cast<std::ptrdiff_t>(pos), n, out.begin());
    pos += n;
    return n;
  }
  tarvo::Result<void> Write(std::span<const u8>) override { return {}; }

 private:
  std::span<const u8> in;
  size_t pos = 0;
};

}  // namespace

TARVO_FUZZ_TARGET(dzrp) {
  if (size == 0) return 0;
  auto m = tarvo::NewTarvo(tarvo::kAudioBackendSilent);
  static const std::array<u8, 16384> rom{};
  switch (data[0] % 3) {
    case 1: (void)m->Load128KROMBytes(rom, rom); break;
    case 2:
      (void)m->LoadPlus3ROMBytes(rom, rom, rom, rom);
      m->memory.SetNext(true);
      break;
    default: (void)m->LoadROMBytes(rom);
  }
  tarvo::dzrpMachine adapter(m.get());
  StreamConn conn({data + 1, size - 1});
  auto session = dzrp::NewSession(conn, &adapter, nullptr);
  session->extensionsOn = (data[0] & 4) == 0;
  (void)session->Serve();
  return 0;
}
