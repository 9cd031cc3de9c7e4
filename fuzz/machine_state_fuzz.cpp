// A saved object-graph state read back into a graph shaped like a machine
// (fixed arrays, sequences and a deque, maps, strings, owning, shared and observing
// references, floats). The first byte chooses the input's form: even, the
// rest is the stream's body, packed here behind a good header so that the
// walk itself is fuzzed; odd, the rest is the compressed data as a file would
// hold it. A stream that decodes must encode and decode again.
#include <array>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include <zlib.h>

#include "fuzz/fuzz_target.hpp"
#include "pkg/machinestate/machinestate.hpp"

namespace {

struct FuzzNode {
  i32 id = 0;
  std::unique_ptr<FuzzNode> next;
  FuzzNode* back = nullptr;
};
constexpr auto StateRecord(const FuzzNode*) {
  using machinestate::Field;
  return machinestate::Record("fuzz.Node", Field("id", &FuzzNode::id), Field("next", &FuzzNode::next),
                              Field("back", &FuzzNode::back));
}

struct FuzzMachine {
  std::array<u8, 16> regs{};
  std::vector<u8> ram;
  std::optional<std::vector<i16>> words;
  std::string name;
  std::map<u16, std::string> ports;
  std::unordered_map<std::string, i64> named;
  double clock = 0;
  float volume = 0;
  bool on = false;
  std::unique_ptr<FuzzNode> head;
  std::shared_ptr<FuzzNode> shared;
  FuzzNode* watch = nullptr;
  std::deque<u8> queue;
};
constexpr auto StateRecord(const FuzzMachine*) {
  using machinestate::Field;
  return machinestate::Record(
      "fuzz.Machine", Field("regs", &FuzzMachine::regs), Field("ram", &FuzzMachine::ram),
      Field("words", &FuzzMachine::words), Field("name", &FuzzMachine::name), Field("ports", &FuzzMachine::ports),
      Field("named", &FuzzMachine::named), Field("clock", &FuzzMachine::clock), Field("volume", &FuzzMachine::volume),
      Field("on", &FuzzMachine::on), Field("head", &FuzzMachine::head), Field("shared", &FuzzMachine::shared),
      Field("watch", &FuzzMachine::watch), Field("queue", &FuzzMachine::queue));
}

std::vector<u8> deflated(std::span<const u8> body) {
  z_stream zs{};
  if (deflateInit2(&zs, 1, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) return {};
  std::vector<u8> out(deflateBound(&zs, uLong(body.size())) + 16);
  zs.next_in = const_cast<Bytef*>(body.data());
  zs.avail_in = uInt(body.size());
  zs.next_out = out.data();
  zs.avail_out = uInt(out.size());
  (void)deflate(&zs, Z_FINISH);
  out.resize(zs.total_out);
  deflateEnd(&zs);
  return out;
}

}  // namespace

TARVO_FUZZ_TARGET(machine_state) {
  if (size == 0) return 0;
  const std::span<const u8> rest(data + 1, size - 1);
  machinestate::Policy policy;
  FuzzMachine m;
  std::vector<u8> stream;
  machinestate::detail::writeHeader(stream, policy.Fingerprint(&m));
  const std::vector<u8> tail = (data[0] & 1) ? std::vector<u8>(rest.begin(), rest.end()) : deflated(rest);
  stream.insert(stream.end(), tail.begin(), tail.end());
  if (!policy.Decode(stream, &m)) return 0;
  std::vector<u8> again;
  if (!policy.Encode(again, &m)) __builtin_trap();
  FuzzMachine copy;
  if (!policy.Decode(again, &copy)) __builtin_trap();
  return 0;
}
