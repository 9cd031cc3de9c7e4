// The cards a snapshot records: a snapshot image scanned for its "NC" chunk,
// and the same bytes taken as the chunk's JSON list; every record that comes
// back passed the checks.
#include "app/card/card_records.hpp"
#include "fuzz/fuzz_target.hpp"

namespace {

void checkRecords(const std::vector<tarvo::cardRecord>& recs) {
  if (recs.size() > 2) __builtin_trap();
  for (const tarvo::cardRecord& r : recs) {
    if (r.Slot != 1 && r.Slot != 2) __builtin_trap();
    if (r.Size < 1 || r.Size > (int64_t{1} << 44) || r.identity().Size != r.Size) __builtin_trap();
    if (tarvo::cleanCardName(r.Name) != r.Name) __builtin_trap();
    (void)r.describe();
  }
}

}  // namespace

TARVO_FUZZ_TARGET(card_records) {
  const std::span<const u8> bytes(data, size);
  if (auto recs = tarvo::readCardRecords(bytes)) checkRecords(*recs);
  if (auto recs = tarvo::decodeCardRecords(bytes)) {
    checkRecords(*recs);
    // What was accepted comes back unchanged through the writer.
    const std::string json = tarvo::encodeCardRecords(*recs);
    auto again = tarvo::decodeCardRecords(std::span<const u8>(reinterpret_cast<const u8*>(json.data()), json.size()));
    if (!again || *again != *recs) __builtin_trap();
  }
  return 0;
}
