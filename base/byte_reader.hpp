// ByteReader: bounds-checked reading of untrusted bytes (files, sockets).
//
// Every read either succeeds or returns ErrUnexpectedEOF without moving; nothing
// reads past the end. Multi-byte values are little-endian unless named BE.
//
//   ByteReader r(data);
//   auto magic = r.Take(5);            // Result<std::span<const u8>>
//   auto len = r.U16();                // Result<u16>
//   if (!len) return Fail(Wrap("reading block length", len.error()));
//
// The reader borrows the bytes; they must outlive it.
#pragma once

#include <span>
#include <string_view>

#include "base/error.hpp"
#include "base/types.hpp"

namespace tarvo {

class ByteReader {
 public:
  explicit ByteReader(std::span<const u8> data) : data_(data) {}

  [[nodiscard]] size_t Pos() const { return pos_; }
  [[nodiscard]] size_t Remaining() const { return data_.size() - pos_; }
  [[nodiscard]] bool Empty() const { return pos_ == data_.size(); }
  [[nodiscard]] std::span<const u8> Rest() const { return data_.subspan(pos_); }

  // The next n bytes, or an error when fewer remain.
  [[nodiscard]] Result<std::span<const u8>> Take(size_t n) {
    if (n > Remaining()) return Fail(Error(ErrUnexpectedEOF));
    auto s = data_.subspan(pos_, n);
    pos_ += n;
    return s;
  }
  [[nodiscard]] Result<void> Skip(size_t n) {
    if (n > Remaining()) return Fail(Error(ErrUnexpectedEOF));
    pos_ += n;
    return {};
  }
  // Moves to an absolute offset within the data.
  [[nodiscard]] Result<void> Seek(size_t pos) {
    if (pos > data_.size()) return Fail(Error(ErrUnexpectedEOF));
    pos_ = pos;
    return {};
  }

  [[nodiscard]] Result<u8> U8() {
    if (Remaining() < 1) return Fail(Error(ErrUnexpectedEOF));
    return data_[pos_++];
  }
  [[nodiscard]] Result<u16> U16() { return little<u16>(2); }
  [[nodiscard]] Result<u32> U24() { return little<u32>(3); }
  [[nodiscard]] Result<u32> U32() { return little<u32>(4); }
  [[nodiscard]] Result<u64> U64() { return little<u64>(8); }
  [[nodiscard]] Result<u16> U16BE() { return big<u16>(2); }
  [[nodiscard]] Result<u32> U32BE() { return big<u32>(4); }

 private:
  template <class T>
  Result<T> little(size_t n) {
    if (Remaining() < n) return Fail(Error(ErrUnexpectedEOF));
    T v = 0;
    for (size_t i = 0; i < n; ++i) v |= static_cast<T>(static_cast<T>(data_[pos_ + i]) << (8 * i));
    pos_ += n;
    return v;
  }
  template <class T>
  Result<T> big(size_t n) {
    if (Remaining() < n) return Fail(Error(ErrUnexpectedEOF));
    T v = 0;
    for (size_t i = 0; i < n; ++i) v = static_cast<T>((v << 8) | data_[pos_ + i]);
    pos_ += n;
    return v;
  }

  std::span<const u8> data_;
  size_t pos_ = 0;
};

}  // namespace tarvo
