/*
 * Turns a machine's next card records into the bytes of a snapshot chunk, leaving the payload
 * unset when there are none but still handing on the warnings.
 */
#include "app/snapshot/neighbours.hpp"

#include "app/machine/machine.hpp"

namespace tarvo {

CardChunk cardChunk(Tarvo& m) {
  CardRecords made = nextCardRecords(m);
  CardChunk out;
  out.notes = std::move(made.warnings);
  if (made.records.empty()) return out;
  const std::string json = encodeCardRecords(made.records);
  out.records = std::vector<u8>(json.begin(), json.end());
  return out;
}

}  // namespace tarvo
