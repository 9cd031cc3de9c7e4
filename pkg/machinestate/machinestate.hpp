// machinestate: saves a whole graph of live objects into one byte stream and
// restores it into the same objects later, guarded by a fingerprint of the
// graph's type layout. It walks the per-type descriptions of describe.hpp and
// knows nothing of emulators.
//
// HOWTO:
//   machinestate::Policy p;                                   // or with SkipFields / SkipTypes
//   p.SkipFields["tarvo.Machine.cache"] = true;
//   std::vector<u8> bytes;
//   if (auto ok = p.Encode(bytes, &machine); !ok) ...         // "ZXMSTATE1\n", digest, DEFLATE body
//   if (auto ok = p.Decode(bytes, &machine); !ok) ...         // written into the same objects
//   machinestate::Digest key = p.Fingerprint(&machine);       // the layout's SHA-256
//
// The stream: "ZXMSTATE1\n", the 32-byte SHA-256 of the roots' layout, then a
// raw DEFLATE stream (level 1) of the body: each root's value, then the end
// marker 0x5A17C0DE as an unsigned varint. Values are written in the order
// and form their declared types dictate; objects reached through references
// are written once and by number afterwards, so sharing and cycles survive.
// A restore overwrites existing objects field by field; it never replaces an
// object that a reference already holds.
//
// Errors begin "machinestate: ". A layout refusal is of kind ErrLayout and
// changes nothing; a later failure leaves the objects restored up to the value
// that failed (the caller decides what to do with them). Lengths read from a
// stream are never reserved ahead of their data: a sequence, string or map
// grows as its elements arrive and replaces the old one only when complete.
//
// Threading: both operations run on the caller's thread; the graph must not
// change meanwhile. A Policy is not shared between threads.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "base/error.hpp"
#include "base/types.hpp"
#include "pkg/machinestate/describe.hpp"

namespace machinestate {

// The refusal of a stream written for another layout.
inline constexpr tarvo::ErrorKind ErrLayout{"machinestate: the saved state is of another layout"};

inline constexpr std::string_view kMagic = "ZXMSTATE1\n";
inline constexpr size_t kHeaderSize = 42;
inline constexpr u64 kEndMarker = 0x5A17C0DE;
inline constexpr size_t kBufferSize = 64 * 1024;
// References nested deeper than this are refused both ways (a hostile stream
// could otherwise recurse until the stack runs out).
inline constexpr int kMaxDepth = 2000;

using Digest = std::array<u8, 32>;

class Policy;

namespace detail {

// The IEEE-754 pattern of a 32-bit value in 64 bits and back, by the bit
// layout, so that signalling NaNs and payloads survive.
[[nodiscard]] u64 widen(u32 bits);
[[nodiscard]] u32 narrow(u64 bits);

// The text the fingerprint digests: each root type described in turn, a
// record's fields only at its first occurrence.
[[nodiscard]] std::string layoutText(Policy& p, std::span<const TypeInfo* const> roots);
// The SHA-256 of the layout text of the given root types.
[[nodiscard]] Digest fingerprint(Policy& p, std::span<const TypeInfo* const> roots);

}  // namespace detail

// What a state leaves out, chosen by its user. Fill the tables before the
// first use: what the policy derives from them is made once and kept.
class Policy {
 public:
  // "namespace.Record.field" -> true: that field is left out.
  std::map<std::string, bool> SkipFields;
  // Fields of these types (TypeOf<T>), or of arrays, sequences and references
  // of them at any depth, are left out.
  std::vector<TypeRef> SkipTypes;

  // The SHA-256 of the roots' layout under this policy; the same in every run
  // of one build.
  template <class... R>
  [[nodiscard]] Digest Fingerprint(R*...) {
    const std::array<const TypeInfo*, sizeof...(R)> types{&TypeOf<R*>()...};
    return detail::fingerprint(*this, types);
  }

  // Appends the stream of the graphs the roots reach to out. A null root
  // writes nothing; a value that cannot be written ("cannot save %s at %s",
  // unorderable map keys) leaves an incomplete stream in out.
  template <class... R>
  [[nodiscard]] tarvo::Result<void> Encode(std::vector<u8>& out, R*... roots);

  // Restores a stream into the objects the roots point at, which are given in
  // the order and of the types used when writing.
  template <class... R>
  [[nodiscard]] tarvo::Result<void> Decode(std::span<const u8> in, R*... roots);

  // Per field of a record, whether the policy leaves it out (made once per
  // record type).
  [[nodiscard]] const std::vector<bool>& skipped(const TypeInfo& rec);

 private:
  [[nodiscard]] bool skippedField(const TypeInfo& rec, const FieldInfo& f);

  std::optional<std::unordered_set<const TypeInfo*>> skipTypes_;  // the set of SkipTypes, built on first use
  std::unordered_map<const TypeInfo*, std::vector<bool>> skips_;
};

}  // namespace machinestate

#include "pkg/machinestate/walk.hpp"  // IWYU pragma: export

namespace machinestate {

template <class... R>
tarvo::Result<void> Policy::Encode(std::vector<u8>& out, R*... roots) {
  if (auto ok = detail::checkRoots(roots...); !ok) return ok;
  detail::writeHeader(out, Fingerprint(roots...));
  detail::Encoder e(*this, out);
  (e.reference(roots), ...);
  if (e.failed()) return tarvo::Fail(e.error());
  return e.finish();
}

template <class... R>
tarvo::Result<void> Policy::Decode(std::span<const u8> in, R*... roots) {
  if (auto ok = detail::checkRoots(roots...); !ok) return ok;
  if (in.size() < kHeaderSize || std::string_view(reinterpret_cast<const char*>(in.data()), kMagic.size()) != kMagic)
    return tarvo::Failf("machinestate: not saved state");
  const Digest want = Fingerprint(roots...);
  if (!std::equal(want.begin(), want.end(), in.begin() + kMagic.size())) return tarvo::Fail(tarvo::Error(ErrLayout));
  detail::Decoder d(*this, in.subspan(kHeaderSize));
  (d.root(roots), ...);
  if (d.failed()) return tarvo::Fail(d.error());
  const u64 marker = d.uvarint();
  if (d.failed()) return tarvo::Fail(d.error());
  if (marker != kEndMarker) return tarvo::Failf("machinestate: not saved state");
  d.expectEnd();
  if (d.failed()) return tarvo::Fail(d.error());
  return {};
}

}  // namespace machinestate
