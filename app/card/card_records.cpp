// The SD cards of a Next snapshot: records, their chunk, and the check at load.
#include "app/card/card_records.hpp"

#include <array>
#include <filesystem>
#include <fstream>
#include <map>
#include <spanstream>

#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <utf8proc.h>

#include "app/card/divmmc.hpp"
#include "app/card/sdcard.hpp"
#include "app/machine/machine.hpp"
#include "app/machine/next_state.hpp"
#include "base/file.hpp"
#include "base/text.hpp"
#include "pkg/snapshot/classes.hpp"
#include "pkg/snapshot/format.hpp"

namespace tarvo {
namespace {

// The bound is inclusive: decodeCardRecords accepts 17592186044416 bytes and refuses one more.
constexpr i64 kMaxCardBytes = i64{1} << 44;  // 16 TiB
// Compared with the size a chunk header claims before the buffer is allocated, so a damaged 32-bit
// size cannot ask for gigabytes.
constexpr u32 kMaxCardsPayload = 65536;
constexpr std::string_view kDamaged = "the snapshot's list of cards is damaged: ";

std::string recordFileName(const std::string& path) { return std::filesystem::path(path).filename().string(); }

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The 64 bytes of a table text, or nothing.
std::optional<std::array<u8, 64>> decodeTable(std::string_view hex) {
  // Two digits per byte, 128 for 64 bytes. Checking the length first keeps the index 2 * i + 1, at
  // most 127, inside the text.
  if (hex.size() != 128) return std::nullopt;
  std::array<u8, 64> out{};
  for (size_t i = 0; i < out.size(); i++) {
    // hexDigit gives -1 for a character that is no digit, which refuses the whole table. For "4f"
    // hi is 4 and lo is 15, and the byte becomes 0x4F.
    const int hi = hexDigit(hex[2 * i]), lo = hexDigit(hex[2 * i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out[i] = static_cast<u8>(hi << 4 | lo);
  }
  return out;
}

// The ranges cover the control characters and the two separators; the category test adds invisible
// format characters such as U+200B and U+200E.
bool dropped(char32_t c) {
  if (c <= 0x1F || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029) return true;
  return utf8proc_category(static_cast<utf8proc_int32_t>(c)) == UTF8PROC_CATEGORY_CF;
}

// Tab to carriage return and U+0085 are named one by one because Unicode classes them as controls,
// not as separators, so the category test below would miss them.
bool isSpace(char32_t c) {
  if (c == ' ' || (c >= 0x09 && c <= 0x0D) || c == 0x85 || c == 0xA0) return true;
  const auto cat = utf8proc_category(static_cast<utf8proc_int32_t>(c));
  return cat == UTF8PROC_CATEGORY_ZS || cat == UTF8PROC_CATEGORY_ZL || cat == UTF8PROC_CATEGORY_ZP;
}

std::string encodeRunes(std::span<const char32_t> runes) {
  std::string out;
  for (char32_t c : runes) {
    std::array<utf8proc_uint8_t, 4> b{};
    const auto n = utf8proc_encode_char(static_cast<utf8proc_int32_t>(c), b.data());
    out.append(reinterpret_cast<const char*>(b.data()), static_cast<size_t>(n));
  }
  return out;
}

// The result is a view into the caller's runes, which must outlive it.
std::span<const char32_t> trimRunes(std::span<const char32_t> r) {
  while (!r.empty() && isSpace(r.front())) r = r.subspan(1);
  while (!r.empty() && isSpace(r.back())) r = r.first(r.size() - 1);
  return r;
}

Error damaged(std::string_view what) { return cardsUnusable(std::string(kDamaged) + std::string(what)); }

// A field of a record: a number that fits [lo, hi], or an error.
template <class T>
Result<T> numberField(const nlohmann::json& v, std::string_view key) {
  // The JSON parser stores a non-negative integer as unsigned and a negative one as signed, so
  // each branch has one bound to check. The unsigned test must come first, since
  // is_number_integer() is true for both. For u32, 4294967296 is too large and -1 fails because T
  // is unsigned; 5.0 is a float and matches neither branch.
  if (v.is_number_unsigned()) {
    const auto n = v.get<u64>();
    if (n <= static_cast<u64>(std::numeric_limits<T>::max())) return static_cast<T>(n);
  } else if (v.is_number_integer()) {
    const auto n = v.get<i64>();
    if (std::is_signed_v<T> && n >= static_cast<i64>(std::numeric_limits<T>::min())) return static_cast<T>(n);
  }
  return Failf("the value of \"{}\" is not a number that fits", key);
}

// Checks the shape and number types only; decodeCardRecords checks the values. Unknown keys are
// ignored and absent keys keep the defaults of cardRecord, so a record without a slot arrives with
// slot 0 and is refused there.
Result<std::vector<cardRecord>> parseRecords(std::span<const u8> payload) {
  // The last argument turns exceptions off: bad text gives a discarded value instead of a throw.
  auto doc = nlohmann::json::parse(payload.begin(), payload.end(), nullptr, false);
  if (doc.is_discarded()) return Failf("the list is not JSON");
  if (doc.is_null()) return std::vector<cardRecord>{};
  if (!doc.is_array()) return Failf("the list is not a JSON array");
  std::vector<cardRecord> out;
  for (const auto& item : doc) {
    if (item.is_null()) {
      // A null entry becomes a default record rather than being skipped, so it still counts
      // towards the number of cards.
      out.emplace_back();
      continue;
    }
    if (!item.is_object()) return Failf("a card is not a JSON object");
    cardRecord r;
    for (const auto& [k, v] : item.items()) {
      // Keys match without regard to case. If two spellings of one key occur, the later in the
      // object's sorted order wins, so "slot" overrides "SLOT".
      const std::string key = ToLower(k);
      if (v.is_null()) continue;
      if (key == "slot") {
        auto n = numberField<i64>(v, key);
        if (!n) return Fail(n.error());
        r.Slot = *n;
      } else if (key == "sig") {
        auto n = numberField<u32>(v, key);
        if (!n) return Fail(n.error());
        r.Sig = *n;
      } else if (key == "size") {
        auto n = numberField<i64>(v, key);
        if (!n) return Fail(n.error());
        r.Size = *n;
      } else if (key == "table" || key == "name") {
        if (!v.is_string()) return Failf("the value of \"{}\" is not a string", key);
        (key == "table" ? r.Table : r.Name) = v.get<std::string>();
      }
    }
    out.push_back(std::move(r));
  }
  return out;
}

// Reads exactly buf.size() bytes; false at the end of the source before any,
// an error when cut short.
Result<bool> readFull(std::istream& in, std::span<char> buf) {
  // A short read sets the stream's fail state, so the count from gcount() decides the outcome. An
  // empty buffer counts as read in full.
  in.read(buf.data(), static_cast<std::streamsize>(buf.size()));
  const auto got = static_cast<size_t>(in.gcount());
  if (got == buf.size()) return true;
  // Nothing read at the end is a clean stop, which readCardRecords accepts between chunks. Some
  // bytes but too few mean the source was cut inside an item.
  if (got == 0 && in.eof()) return false;
  return Fail(Error(ErrUnexpectedEOF));
}

// A card image in a slot as nextcard reads and writes it.
class SlotImage final : public nextcard::ReadWriterAt {
 public:
  // Keeps a reference to the card, so the wrapper must not outlive it, and the card must have an
  // open image before a read or write.
  SlotImage(SDCard& card, bool writeProtected) : card_(card), protected_(writeProtected) {}
  Result<size_t> ReadAt(std::span<u8> buf, u64 offset) override { return card_.image->ReadAt(buf, offset); }
  u64 Size() const override { return card_.sizeBytes; }
  Result<void> WriteAt(std::span<const u8> buf, u64 offset) override {
    // Either the slot's flag or an image without a writer refuses the write. This error's text
    // ends up in the warning of nextCardRecords.
    SDCardWriter* w = card_.image->Writer();
    if (protected_ || !w) return Failf("the card is write-protected");
    return w->WriteAt(buf, offset);
  }

 private:
  SDCard& card_;
  bool protected_;
};

}  // namespace

nextcard::Identity cardRecord::identity() const {
  nextcard::Identity id;
  id.Sig = Sig;
  id.Size = Size;
  if (auto t = decodeTable(Table))
    id.Table = *t;
  else
    id.Size = -1;
  return id;
}

std::string cardRecord::describe() const {
  if (Name.empty()) return fmt::format("(a card of {}, whose name was not kept)", cardSizeWords(Size));
  return fmt::format("\"{}\" ({})", Name, cardSizeWords(Size));
}

// The wrapper is made write-protected, so asking for an identity cannot change the image, whatever
// the slot's own flag says.
Result<nextcard::Identity> mountedCard::identity() const {
  if (!file || !file->image) return Failf("the slot has no card");
  auto size = file->image->FileSize();
  if (!size) return Fail(size.error());
  SlotImage img(*file, true);
  return nextcard::ReadIdentity(img, static_cast<i64>(*size));
}

Error cardMismatch(const cardRecord& want, const std::string& have) {
  if (have.empty())
    return Error(ErrCardMismatch,
                 fmt::format("the snapshot was made with {} in the {} slot, and there is no card in it",
                             want.describe(), slotWord(want.Slot)));
  return Error(ErrCardMismatch, fmt::format("the snapshot was made with {} in the {} slot, and {} is not that card",
                                            want.describe(), slotWord(want.Slot), have));
}

Error cardsUnusable(std::string msg) { return Error(ErrCardsUnusable, std::move(msg)); }

std::string kindText(const Error& err, const ErrorKind& kind) {
  // Kinds are compared by address, not by text, so kind must be the shared object itself, such as
  // ErrCardMismatch. The walk runs from the outermost error inwards and stops at the first match.
  for (const Error* e = &err; e; e = e->Cause())
    if (e->Kind() == &kind) return e->Text();
  return {};
}

cardRecord recordOfCard(i64 slot, const std::string& path, const nextcard::Identity& id) {
  cardRecord r;
  r.Slot = slot;
  r.Sig = id.Sig;
  r.Size = id.Size;
  r.Table.reserve(128);
  // The fixed width keeps leading zeros: byte 5 becomes "05". Without it the text could fall short
  // of the 128 digits that decodeTable demands.
  for (u8 b : id.Table) r.Table += fmt::format("{:02x}", b);
  r.Name = recordFileName(path);
  return r;
}

std::string cardSizeWords(i64 bytes) {
  // The shift drops the remainder, so one byte less than 1 GiB reads "1023 MB", while 3 << 29
  // bytes take the other path and read "1.5 GB".
  if (bytes < (i64{1} << 30)) return fmt::format("{} MB", bytes >> 20);
  return fmt::format("{:.1f} GB", static_cast<double>(bytes) / static_cast<double>(i64{1} << 30));
}

// Works on characters, not bytes, in three steps: drop and count, trim, then shorten. Decoding
// goes on past invalid bytes, which turn into U+FFFD.
std::string cleanCardName(std::string_view name) {
  std::vector<char32_t> kept;
  bool over = false;
  while (!name.empty()) {
    const Utf8Rune r = DecodeUTF8Rune(name);
    name.remove_prefix(static_cast<size_t>(r.size));
    if (dropped(r.cp)) continue;
    // Tested only when a further character is about to be kept, so a name of exactly 80 stays
    // whole and trailing dropped characters do not mark it as too long.
    if (kept.size() == 80) {
      over = true;
      break;
    }
    kept.push_back(r.cp);
  }
  // Trimming follows the cut, so spaces count towards the 80. Ninety spaces fill the list, set
  // over, and then trim to nothing.
  auto t = trimRunes(kept);
  if (!over) return encodeRunes(t);
  // All white space leaves nothing to shorten: the empty name.
  if (t.empty()) return {};
  // The last character makes way for the ellipsis: of 100 letters 80 are kept, and 79 plus the
  // ellipsis are returned.
  return encodeRunes(t.first(t.size() - 1)) + "…";
}

std::string_view slotWord(i64 slot) { return slot == 1 ? "card" : "second card"; }

std::string encodeCardRecords(const std::vector<cardRecord>& records) {
  auto str = [](const std::string& s) {
    // A file name need not be valid UTF-8. The replace handler writes U+FFFD for bad bytes, where
    // the default handler would throw.
    std::string q = nlohmann::json(s).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    std::string out;
    // These three characters can occur only in the string's content, not in its quotes or escapes,
    // so replacing them after dump() leaves valid JSON.
    for (char c : q) {
      if (c == '<')
        out += "\\u003c";
      else if (c == '>')
        out += "\\u003e";
      else if (c == '&')
        out += "\\u0026";
      else
        out += c;
    }
    return out;
  };
  std::string out = "[";
  for (size_t i = 0; i < records.size(); i++) {
    const cardRecord& r = records[i];
    if (i) out += ',';
    // The object is written by hand to fix the order of the keys; a default nlohmann object would
    // sort them by name.
    out += fmt::format(R"({{"slot":{},"sig":{},"size":{},"table":{},"name":{}}})", r.Slot, r.Sig, r.Size, str(r.Table),
                       str(r.Name));
  }
  return out + "]";
}

// The gate for records from a file: those it returns have a slot of 1 or 2 used once, a size in
// range, a table that decodes and a cleaned name. One bad record refuses the whole list.
Result<std::vector<cardRecord>> decodeCardRecords(std::span<const u8> payload) {
  auto recs = parseRecords(payload);
  if (!recs) return Fail(damaged(recs.error().Message()));
  if (recs->size() > 2) return Fail(damaged(fmt::format("it lists {} cards, and a Next has two slots", recs->size())));
  bool seen[3] = {false, false, false};
  for (cardRecord& r : *recs) {
    // Must come before the lookup below, which uses the slot as an index into seen; entry 0 stays
    // unused.
    if (r.Slot != 1 && r.Slot != 2) return Fail(damaged(fmt::format("a card is in slot {}", r.Slot)));
    if (seen[r.Slot]) return Fail(damaged(fmt::format("two cards are in slot {}", r.Slot)));
    seen[r.Slot] = true;
    if (r.Size < 1 || r.Size > kMaxCardBytes) return Fail(damaged(fmt::format("a card of {} bytes", r.Size)));
    // Because of this check, identity() of a decoded record does not fall back to size -1.
    if (!decodeTable(r.Table)) return Fail(damaged("a card has no partition table"));
    r.Name = cleanCardName(r.Name);
  }
  return std::move(*recs);
}

// The entries borrow their SDCard pointers from the machine's DivMMC, so use them before a card is
// changed or the machine goes away.
std::vector<mountedCard> mountedCards(Tarvo& m) {
  std::vector<mountedCard> out;
  DivMMC* div = DivMMCOf(m);
  if (!div) return out;
  // The path and the protection of slot 1 come from the boot chain, so without m.next an image
  // there is not listed. Slot 1 counts as served from the start; slot 2 carries its own flag.
  if (m.next && div->sd && div->sd->image)
    out.push_back({1, m.next->cardPath(), div->sd.get(), m.next->cardProtected(), true});
  if (div->sd2 && div->sd2->image && !div->card2.path.empty())
    out.push_back({2, div->card2.path, div->sd2.get(), div->card2.protected_, div->sd2->served});
  return out;
}

// This can write to the card images: Stamp gives a card without a signature a new one, so that a
// later load can tell it from others of the same size and layout.
CardRecords nextCardRecords(Tarvo& m) {
  CardRecords out;
  for (const mountedCard& c : mountedCards(m)) {
    // A second card that has not yet served is neither stamped nor recorded, so the load check
    // will not ask for it.
    if (!c.served) continue;
    auto size = c.file->image->FileSize();
    if (!size) continue;
    // Carries the slot's real protection, unlike mountedCard::identity(), so stamping a protected
    // card fails at the write and takes the warning path below.
    SlotImage img(*c.file, c.protected_);
    auto st = nextcard::Stamp(img, static_cast<i64>(*size));
    nextcard::Identity id;
    if (!st) {
      // Stamp reads before it writes: a failure with a readable identity is
      // the write of the signature.
      auto read = nextcard::ReadIdentity(img, static_cast<i64>(*size));
      if (!read) continue;
      id = *read;
      out.warnings.push_back(
          fmt::format("{} could not be given an identity ({}): the snapshot will take any card of its size and layout",
                      recordFileName(c.path), cardErrorText(st.error())));
    } else {
      id = st->id;
      if (st->stamped) {
        fmt::print("Card {} given the identity {:08X}\n", recordFileName(c.path), id.Sig);
        // Flushed at once, because standard output may be a buffered pipe or file.
        std::fflush(stdout);
      }
    }
    out.records.push_back(recordOfCard(c.slot, c.path, id));
  }
  return out;
}

Result<std::vector<cardRecord>> readSnapshotCards(const std::string& path, const std::string& format) {
  // A format passed in is taken as it is; detection runs only for an empty one. Other formats give
  // an empty list, not an error.
  const std::string f = format.empty() ? snapshot::DetectSnapshotFormat(path) : format;
  if (f != "tvs") return std::vector<cardRecord>{};
  std::ifstream in(path, std::ios::binary);
  if (!in) return Failf("open {}: {}", path, ErrnoText(errno));
  return readCardRecords(in);
}

Result<std::vector<cardRecord>> readCardRecords(std::span<const u8> image) {
  // The stream reads the caller's bytes in place, without a copy, so image must stay alive during
  // the call.
  std::ispanstream in(std::span<const char>(reinterpret_cast<const char*>(image.data()), image.size()));
  return readCardRecords(in);
}

// Reads a 24-byte header, then walks the chunks: a two-byte id, a four-byte size, both
// little-endian, then the payload. It stops at the first list of cards, and an end chunk or the
// end of the source before that means no records.
Result<std::vector<cardRecord>> readCardRecords(std::istream& in) {
  std::array<char, 24> head{};
  // Here even a clean end is an error, since a source without a header is no snapshot.
  if (auto ok = readFull(in, head); !ok || !*ok)
    return Fail(Wrap("reading header", ok ? Error(ErrUnexpectedEOF) : ok.error()));
  if (std::string_view(head.data(), 5) != "TARVO")
    return Failf("invalid snapshot magic: {}", std::string_view(head.data(), 5));
  const u16 flags = static_cast<u16>(u8(head[6]) | u8(head[7]) << 8);
  if (!(flags & snapshot::kFlagNext)) return std::vector<cardRecord>{};
  while (true) {
    std::array<char, 6> ch{};
    auto ok = readFull(in, ch);
    if (!ok) return Fail(Wrap("reading chunk header", ok.error()));
    if (!*ok) return std::vector<cardRecord>{};
    const u16 id = static_cast<u16>(u8(ch[0]) | u8(ch[1]) << 8);
    // Bytes are widened to u32 before shifting, so the top one does not land in the sign bit of an
    // int. The bytes 01 00 01 00 give 65537.
    const u32 size = u32(u8(ch[2])) | u32(u8(ch[3])) << 8 | u32(u8(ch[4])) << 16 | u32(u8(ch[5])) << 24;
    if (id == snapshot::kChunkEnd) return std::vector<cardRecord>{};
    if (id == snapshot::kChunkCards) {
      if (size > kMaxCardsPayload) return Fail(damaged(fmt::format("it claims {} bytes", size)));
      std::vector<char> payload(size);
      auto got = readFull(in, payload);
      // A source that ends right after the chunk header is cut short if a payload was promised. A
      // size of 0 goes on to the decoder, which refuses it because empty text is not JSON.
      if (!got || (!*got && size > 0))
        return Fail(Wrap("reading the cards", got ? Error(ErrUnexpectedEOF) : got.error()));
      return decodeCardRecords(std::span<const u8>(reinterpret_cast<const u8*>(payload.data()), payload.size()));
    }
    in.clear();
    // The six header bytes are already consumed, so moving on by size lands on the next chunk
    // header.
    in.seekg(static_cast<std::streamoff>(size), std::ios::cur);
    if (!in) return Failf("moving past a chunk of {} failed", CountOf(size, "byte"));
  }
}

Result<void> checkSnapshotCards(Tarvo& m, std::span<const u8> payload) {
  // Comes before decoding, so with approval set even a damaged list passes unread.
  if (m.cardsApproved) return {};
  auto recs = decodeCardRecords(payload);
  if (!recs) return Fail(recs.error());
  std::map<i64, mountedCard> bySlot;
  for (mountedCard& c : mountedCards(m)) bySlot.emplace(c.slot, std::move(c));
  // The records drive the check: a mounted card without a record is not looked at.
  for (const cardRecord& r : *recs) {
    auto it = bySlot.find(r.Slot);
    if (it == bySlot.end()) return Fail(cardMismatch(r, ""));
    auto id = it->second.identity();
    // A result of 0 from Compare means no match. A card whose identity cannot be read is reported
    // as the wrong card too.
    if (!id || r.identity().Compare(*id) == 0) return Fail(cardMismatch(r, recordFileName(it->second.path)));
  }
  return {};
}

std::string cardErrorText(const Error& err) {
  // File-system errors read "<operation> <path>: <cause>"; the cause is the
  // system's text, which holds no ": ".
  static constexpr std::string_view kOps[] = {"open ", "stat ", "lstat ", "read ", "write ", "readlink "};
  for (const Error* e = &err; e; e = e->Cause()) {
    const std::string& t = e->Text();
    for (std::string_view op : kOps) {
      if (!t.starts_with(op)) continue;
      // Searching from the end copes with a path that holds ": " itself. In "open /a/b: c.img:
      // permission denied" the last one stands before "permission denied".
      const size_t colon = t.rfind(": ");
      // The colon must lie beyond the operation word, so at least one character of path stands
      // between them.
      if (colon != std::string::npos && colon > op.size()) return t.substr(colon + 2);
    }
  }
  return err.Message();
}

}  // namespace tarvo
