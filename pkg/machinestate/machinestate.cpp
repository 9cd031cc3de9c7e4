// The stream's framing around the walk: the fingerprint, the skip rule, the
// compressor and decompressor with their 64 KiB buffers, varints and errors.
#include "pkg/machinestate/machinestate.hpp"

#include <unordered_set>

#include <openssl/evp.h>
#include <zlib.h>

namespace machinestate {

// These names go into the text that the fingerprint hashes, so changing one changes the
// fingerprint of each layout that includes that kind.
std::string_view KindName(Kind k) {
  switch (k) {
    case Kind::Bool: return "bool";
    case Kind::Int8: return "int8";
    case Kind::Int16: return "int16";
    case Kind::Int32: return "int32";
    case Kind::Int64: return "int64";
    case Kind::Uint8: return "uint8";
    case Kind::Uint16: return "uint16";
    case Kind::Uint32: return "uint32";
    case Kind::Uint64: return "uint64";
    case Kind::Float32: return "float32";
    case Kind::Float64: return "float64";
    case Kind::String: return "string";
    case Kind::Array: return "array";
    case Kind::Sequence: return "slice";
    case Kind::Map: return "map";
    case Kind::Reference: return "ptr";
    case Kind::Record: return "struct";
    case Kind::Chan: return "chan";
    case Kind::Func: return "func";
    case Kind::Interface: return "interface";
    case Kind::UnsafePointer: return "unsafe.Pointer";
    case Kind::Complex: return "complex128";
  }
  // Reached only by a value outside the enumerators, such as one cast from a number.
  return "invalid";
}

// --- The skip rule ----------------------------------------------------------

bool Policy::skippedField(const TypeInfo& rec, const FieldInfo& f) {
  const TypeInfo* t = &f.type();
  if (!Storable(t->kind)) return true;
  // The key is the record's name, a dot and the field's name, as in "tarvo.Timer.count". An entry
  // mapped to false does not skip the field.
  if (auto it = SkipFields.find(rec.name + "." + std::string(f.name)); it != SkipFields.end() && it->second)
    return true;
  // The set is built on first use and not refreshed here, so SkipTypes has to be complete before
  // the first field is tested. Comparing addresses works because TypeOf keeps a single TypeInfo
  // per type.
  if (!skipTypes_) {
    skipTypes_.emplace();
    for (TypeRef r : SkipTypes) skipTypes_->insert(&r());
  }
  // Peels off arrays, references and sequences: a vector of unique_ptr<Timer> is tested as the
  // sequence, then the pointer, then Timer. A map ends the search, so a listed type used as a
  // map's value does not skip the field.
  for (;;) {
    if (skipTypes_->contains(t)) return true;
    if (t->kind != Kind::Array && t->kind != Kind::Reference && t->kind != Kind::Sequence) return false;
    t = &t->elem();
  }
}

// Answers are cached by the record's address, with one flag per field in the order of rec.fields.
// describe holds the returned reference while its recursion adds further records, so skips_ must
// be a container whose references survive insertion.
const std::vector<bool>& Policy::skipped(const TypeInfo& rec) {
  auto it = skips_.find(&rec);
  if (it != skips_.end()) return it->second;
  std::vector<bool> s;
  s.reserve(rec.fields.size());
  for (const FieldInfo& f : rec.fields) s.push_back(skippedField(rec, f));
  return skips_.emplace(&rec, std::move(s)).first->second;
}

namespace detail {

// --- Floating point by bit layout ---------------------------------------------

u64 widen(u32 bits) {
  const u64 sign = u64(bits >> 31) << 63;
  const u32 exp = (bits >> 23) & 0xFF;
  const u64 mant = bits & 0x7FFFFF;
  // Done on the bits because a floating-point conversion may turn a signalling NaN into a quiet
  // one. For example, 0x7F800001 becomes 0x7FF0000020000000, and narrow turns that back into
  // 0x7F800001.
  if (exp == 0xFF) return sign | (u64(0x7FF) << 52) | (mant << 29);  // infinities and NaNs, payload kept
  return std::bit_cast<u64>(double(std::bit_cast<float>(bits)));     // exact for every finite value
}

u32 narrow(u64 bits) {
  const u32 sign = u32(bits >> 63) << 31;
  const u32 exp = u32(bits >> 52) & 0x7FF;
  const u64 mant = bits & ((u64(1) << 52) - 1);
  if (exp == 0x7FF) {
    if (mant == 0) return sign | 0x7F800000;
    u32 m = u32(mant >> 29);
    // With bits 0x7FF0000000000001 the shift leaves 0, and the result would read as infinity,
    // 0x7F800000. Setting the lowest bit gives 0x7F800001 instead.
    if (m == 0) m = 1;  // a NaN whose payload lies only in the dropped bits stays a NaN
    return sign | 0x7F800000 | m;
  }
  return std::bit_cast<u32>(float(std::bit_cast<double>(bits)));
}

// --- The fingerprint -----------------------------------------------------------

namespace {

// Appends a depth-first text of the type. A record "tarvo.Timer" whose one stored field is a uint8
// "count" gives "tarvo.Timer|struct|count:uint8|uint8|".
void describe(Policy& p, const TypeInfo& t, std::unordered_set<const TypeInfo*>& seen, std::string& out) {
  out += t.name;
  out += '|';
  out += KindName(t.kind);
  out += '|';
  switch (t.kind) {
    case Kind::Array:
      out += std::to_string(t.length);
      out += '|';
      describe(p, t.elem(), seen, out);
      break;
    case Kind::Map:
      describe(p, t.key(), seen, out);
      describe(p, t.elem(), seen, out);
      break;
    case Kind::Reference:
    case Kind::Sequence: describe(p, t.elem(), seen, out); break;
    case Kind::Record: {
      // A record is spelled out at its first visit and later appears by name and kind alone. This
      // also ends the recursion for a record that refers to itself.
      if (!seen.insert(&t).second) break;
      const std::vector<bool>& skip = p.skipped(t);
      for (size_t i = 0; i < t.fields.size(); i++) {
        // A skipped field leaves no trace in the text, so adding, renaming or removing one keeps
        // the fingerprint unchanged.
        if (skip[i]) continue;
        out += t.fields[i].name;
        out += ':';
        describe(p, t.fields[i].type(), seen, out);
      }
      break;
    }
    default: break;
  }
}

}  // namespace

std::string layoutText(Policy& p, std::span<const TypeInfo* const> roots) {
  // Shared by the roots: a record already met under an earlier root is not expanded again, so the
  // order of the roots is part of the text.
  std::unordered_set<const TypeInfo*> seen;
  std::string text;
  for (const TypeInfo* r : roots) describe(p, *r, seen, text);
  return text;
}

Digest fingerprint(Policy& p, std::span<const TypeInfo* const> roots) {
  const std::string text = layoutText(p, roots);
  Digest d{};
  unsigned int len = 0;
  // SHA-256 writes 32 bytes, so Digest must have room for that many.
  EVP_Digest(text.data(), text.size(), d.data(), &len, EVP_sha256(), nullptr);
  return d;
}

void writeHeader(std::vector<u8>& out, const Digest& d) {
  out.insert(out.end(), kMagic.begin(), kMagic.end());
  out.insert(out.end(), d.begin(), d.end());
}

// --- The writer ------------------------------------------------------------------

struct Encoder::Deflater {
  // Zeroed allocator fields make zlib use its own. The open flag records that the start succeeded,
  // so the destructor does not end a stream that never began.
  z_stream zs{};
  bool open = false;
};

Encoder::Encoder(Policy& p, std::vector<u8>& out) : policy_(p), z_(std::make_unique<Deflater>()), buf_(kBufferSize) {
  // Level 1 favours speed, and the window value -15 asks for raw deflate without zlib's header or
  // checksum. Decoder must pass the same -15.
  if (deflateInit2(&z_->zs, 1, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    fail("cannot start the compressor");
    return;
  }
  z_->open = true;
  // Set after the start because zlib clears this field when it installs its own allocators, which
  // then ignore it. The vector is borrowed and must outlive the writing.
  z_->zs.opaque = &out;
}

Encoder::~Encoder() {
  if (z_->open) deflateEnd(&z_->zs);
}

namespace {

// Deflates in into the vector behind the stream's opaque pointer.
bool deflateInto(z_stream& zs, std::span<const u8> in, int flush) {
  auto& out = *static_cast<std::vector<u8>*>(zs.opaque);
  zs.next_in = const_cast<Bytef*>(in.data());
  zs.avail_in = uInt(in.size());
  for (;;) {
    const size_t at = out.size();
    // Grows the vector by a full buffer, then trims it to what deflate wrote: if 65,000 of 65,536
    // bytes stay free, 536 are kept.
    out.resize(at + kBufferSize);
    zs.next_out = out.data() + at;
    zs.avail_out = uInt(kBufferSize);
    const int rc = deflate(&zs, flush);
    out.resize(at + kBufferSize - zs.avail_out);
    if (rc == Z_STREAM_ERROR) return false;
    // Finishing needs the end-of-stream code. Otherwise the input must be used up and some output
    // space left over, since a full buffer may mean more is pending. An extra round with nothing
    // to do returns Z_BUF_ERROR, which is harmless here.
    if (flush == Z_FINISH ? rc == Z_STREAM_END : (zs.avail_in == 0 && zs.avail_out != 0)) return true;
  }
}

}  // namespace

void Encoder::flush() {
  if (n_ == 0 || err_) return;
  if (!deflateInto(z_->zs, std::span(buf_.data(), n_), Z_NO_FLUSH)) fail("the compressor failed");
  n_ = 0;
}

void Encoder::put(std::span<const u8> bytes) {
  if (bytes.empty()) return;
  // n_ never exceeds kBufferSize, so the subtraction cannot wrap.
  if (bytes.size() <= kBufferSize - n_) {
    std::memcpy(buf_.data() + n_, bytes.data(), bytes.size());
    n_ += bytes.size();
    return;
  }
  // Buffered bytes must go out first to keep the stream in order. This path also takes a small
  // block that does not fit: with 65,530 bytes waiting, a block of 10 comes here.
  flush();
  if (err_) return;
  // A large block goes to the compressor in one piece.
  if (!deflateInto(z_->zs, bytes, Z_NO_FLUSH)) fail("the compressor failed");
}

// Has to be the last call: the marker joins the buffer, the buffer is deflated, and Z_FINISH then
// closes the stream to further input. An error from any earlier write surfaces here.
tarvo::Result<void> Encoder::finish() {
  uvarint(kEndMarker);
  flush();
  if (!err_ && !deflateInto(z_->zs, {}, Z_FINISH)) fail("the compressor failed");
  if (err_) return tarvo::Fail(*err_);
  return {};
}

void Encoder::fail(std::string text) {
  // Keeps the first error, since later ones are usually its consequences.
  if (!err_) err_ = tarvo::Error("machinestate: " + text);
}

std::string Encoder::path() const {
  std::string p;
  // Each step gets a leading dot, so "cpu" and "regs" give ".cpu.regs", and an empty path gives an
  // empty string.
  for (std::string_view s : path_) (p += '.') += s;
  return p;
}

// --- The reader ------------------------------------------------------------------

struct Decoder::Inflater {
  z_stream zs{};
  bool open = false;
};

Decoder::Decoder(Policy& p, std::span<const u8> body)
    : policy_(p), z_(std::make_unique<Inflater>()), buf_(kBufferSize) {
  if (inflateInit2(&z_->zs, -15) != Z_OK) {
    // Makes the first refill return false, so a failed start shows up as a read error.
    ended_ = End::Damaged;
    return;
  }
  z_->open = true;
  // The input is borrowed, not copied, so body must outlive the Decoder.
  z_->zs.next_in = const_cast<Bytef*>(body.data());
  z_->zs.avail_in = uInt(body.size());
}

Decoder::~Decoder() {
  if (z_->open) inflateEnd(&z_->zs);
}

// Overwrites the buffer, so it may be called only once the bytes in it are used up. The loop
// repeats while inflate takes input without producing output.
bool Decoder::refill() {
  if (ended_ != End::None) return false;
  pos_ = end_ = 0;
  z_stream& zs = z_->zs;
  while (end_ == 0) {
    zs.next_out = buf_.data();
    zs.avail_out = uInt(kBufferSize);
    const int rc = inflate(&zs, Z_NO_FLUSH);
    end_ = kBufferSize - zs.avail_out;
    if (rc == Z_STREAM_END) {
      // Bytes that arrive together with the end, or before damage, are handed out first. The next
      // call gets the same code from inflate with no output, and ended_ is set then.
      if (end_ == 0) ended_ = End::Eof;
      break;
    }
    if (rc == Z_DATA_ERROR || rc == Z_MEM_ERROR || rc == Z_NEED_DICT || rc == Z_STREAM_ERROR) {
      if (end_ == 0) ended_ = End::Damaged;
      break;
    }
    if (end_ == 0 && zs.avail_in == 0) {  // the compressed data stops before its end
      ended_ = End::Unexpected;
      break;
    }
  }
  return end_ > 0;
}

std::string Decoder::readerError() const {
  switch (ended_) {
    case End::Eof: return "EOF";
    case End::Damaged: return "the compressed data is damaged";
    default: return "unexpected EOF";
  }
}

void Decoder::endsEarly(bool partway) {
  // Data that stops inside a varint or a run of bytes is an unexpected end,
  // even where the compressed stream itself is complete.
  fail("the saved state ends early: " +
       (partway && ended_ == End::Eof ? std::string("unexpected EOF") : readerError()));
}

u64 Decoder::uvarint() {
  if (err_) return 0;
  u64 v = 0;
  for (int i = 0; i < 10; i++) {
    u8 b = 0;
    if (!byte(b)) {
      endsEarly(i > 0);
      return 0;
    }
    // The tenth byte is shifted by 63, so only its lowest bit fits into 64 bits, and a larger
    // value is an overflow.
    if (i == 9 && b > 1) break;
    // Seven bits per byte, lowest group first: 0xAC 0x02 gives 44 + (2 << 7) = 300.
    v |= u64(b & 0x7F) << (7 * i);
    if (b < 0x80) return v;
  }
  fail("the saved state ends early: varint overflows a 64-bit integer");
  return 0;
}

void Decoder::fill(u8* dst, size_t n) {
  size_t done = 0;
  while (done < n && !err_) {
    // A run may span several buffers. Bytes copied before the data ran out stay in dst, so a
    // caller must check for an error before using them.
    if (pos_ == end_ && !refill()) return endsEarly(done > 0);
    const size_t k = std::min(n - done, end_ - pos_);
    std::memcpy(dst + done, buf_.data() + pos_, k);
    pos_ += k;
    done += k;
    consumed_ += k;
  }
}

void Decoder::expectEnd() {
  u8 b = 0;
  // Here a failed read is the good outcome, provided that the compressed stream reached its proper
  // end, which the next check confirms.
  if (byte(b))
    return fail(fmt::format("the saved state does not end where it should: byte 0x{:02X} follows the end marker", b));
  if (ended_ != End::Eof) fail("the saved state does not end where it should: " + readerError());
}

void Decoder::fail(std::string text) {
  if (!err_) err_ = tarvo::Error("machinestate: " + text);
}

std::string Decoder::path() const {
  std::string p;
  for (std::string_view s : path_) (p += '.') += s;
  return p;
}

}  // namespace detail

}  // namespace machinestate
