// The SD cards of a Next snapshot: which card image was in each slot, as
// the "NC" chunk of the program's own snapshot file keeps it; making the
// records from a running machine (a card without a disk signature is given
// one first), reading them back from a file or an image in memory, and the
// check made when a snapshot is loaded into a machine whose cards are in
// place.
//
// HOWTO:
//   auto recs = readSnapshotCards("game.tvs", "");   // none for other formats
//   auto [records, warnings] = nextCardRecords(m);   // the machine's served cards
//   auto payload = encodeCardRecords(records);       // [{"slot":1,...}]
//
// Threading: the task that takes or loads the snapshot (the window thread, or
// the remote debugger's task under the machine's lock).
#pragma once

#include <istream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "base/types.hpp"
#include "pkg/nextcard/nextcard.hpp"

namespace tarvo {

class Tarvo;
class SDCard;

// The identity of one card as a snapshot keeps it.
struct cardRecord {
  i64 Slot = 0;       // 1 the boot card, 2 the second card
  u32 Sig = 0;        // the MBR disk signature; 0: none
  i64 Size = 0;       // the image's size in bytes
  std::string Table;  // bytes 446-509 of sector 0 as 128 lower-case hex digits
  std::string Name;   // the image file's base name

  // Sig and Size with the decoded table; size -1 when Table is no 64-byte
  // hexadecimal text, so that it matches no image.
  [[nodiscard]] nextcard::Identity identity() const;
  // "\"name\" (280 MB)", or "(a card of 280 MB, whose name was not kept)".
  [[nodiscard]] std::string describe() const;
  bool operator==(const cardRecord&) const = default;
};

// A card in a slot of a running machine.
struct mountedCard {
  i64 slot = 0;
  std::string path;
  SDCard* file = nullptr;  // the open image, owned by the machine's DivMMC
  bool protected_ = false;
  bool served = false;  // the card has influenced the machine

  // The identity of the open image; on error a zero identity with the error.
  [[nodiscard]] Result<nextcard::Identity> identity() const;
};

// The error kinds of the card steps; their texts are the finished messages.
inline constexpr ErrorKind ErrCardMismatch{"card mismatch"};
inline constexpr ErrorKind ErrCardsUnusable{"cards unusable"};
inline constexpr ErrorKind ErrCardsNotFound{"cards not found"};

// "the snapshot was made with %s in the %s slot, and %s is not that card"
// (or "..., and there is no card in it" when have is empty).
[[nodiscard]] Error cardMismatch(const cardRecord& want, const std::string& have);
// An error whose text is msg.
[[nodiscard]] Error cardsUnusable(std::string msg);
// The text of the first link of err (err itself or one it wraps) of kind;
// empty when none is.
[[nodiscard]] std::string kindText(const Error& err, const ErrorKind& kind);

// The record of a card: the slot, the identity, the path's base name.
[[nodiscard]] cardRecord recordOfCard(i64 slot, const std::string& path, const nextcard::Identity& id);
// "%d MB" below 1 GiB (whole MiB), "%.1f GB" from 1 GiB.
[[nodiscard]] std::string cardSizeWords(i64 bytes);
// A recorded name fit to be shown: control and format characters and the
// line and paragraph separators dropped, white space trimmed, at most 80
// characters (a longer name ends in "…").
[[nodiscard]] std::string cleanCardName(std::string_view name);
// "card" for slot 1, "second card" otherwise.
[[nodiscard]] std::string_view slotWord(i64 slot);

// The records as the chunk's JSON list: keys in order, no white space, <, >
// and & in names as \u003c, \u003e and \u0026.
[[nodiscard]] std::string encodeCardRecords(const std::vector<cardRecord>& records);
// Parses and checks a chunk's payload; errors are cardsUnusable and begin
// "the snapshot's list of cards is damaged: ".
[[nodiscard]] Result<std::vector<cardRecord>> decodeCardRecords(std::span<const u8> payload);

// The machine's cards: slot 1 of the Next boot chain, then slot 2.
[[nodiscard]] std::vector<mountedCard> mountedCards(Tarvo& m);
// The records of the machine's served cards. A card without a signature is
// given one (and a line on standard output says so); a card that cannot be
// given one is recorded without it, with a warning.
struct CardRecords {
  std::vector<cardRecord> records;
  std::vector<std::string> warnings;
};
[[nodiscard]] CardRecords nextCardRecords(Tarvo& m);

// The records of a snapshot file (format empty: detected); only the
// program's own format has any.
[[nodiscard]] Result<std::vector<cardRecord>> readSnapshotCards(const std::string& path, const std::string& format);
// The records of a snapshot image read from in (positioned at its start).
[[nodiscard]] Result<std::vector<cardRecord>> readCardRecords(std::istream& in);
[[nodiscard]] Result<std::vector<cardRecord>> readCardRecords(std::span<const u8> image);

// The load-time check of a chunk's payload against the machine's cards;
// passes at once while the machine's cardsApproved is set.
[[nodiscard]] Result<void> checkSnapshotCards(Tarvo& m, std::span<const u8> payload);

// The text of a file-system error's cause alone ("permission denied"), or
// the error's own text.
[[nodiscard]] std::string cardErrorText(const Error& err);

}  // namespace tarvo
