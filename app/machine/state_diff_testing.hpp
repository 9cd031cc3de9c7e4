// Test helper: the first difference between two machines: their
// saved-state records (the processor, the memory with its paging, the port
// decoder, the screen shadow), walked through the records' own descriptions
// (state_records.hpp) so that a field added to a record and its description
// is compared too, then the frame's counters and the turbo path's copies.
// Opaque members (hooks, interfaces) are not compared.
//
//   const std::string d = test::MachineStateDiff(a, b);  // "" when alike
//   EXPECT_EQ(d, "");                                    // "cpu.R: 12 != 21"
#pragma once

#include <array>
#include <cstddef>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <type_traits>
#include <vector>

#include "app/machine/machine.hpp"
#include "app/machine/state_records.hpp"

namespace tarvo::test {

namespace statediff {

template <class T>
struct isSequence : std::false_type {};
template <class E, std::size_t N>
struct isSequence<std::array<E, N>> : std::true_type {};
template <class E, class A>
struct isSequence<std::vector<E, A>> : std::true_type {};
template <class E, class A>
struct isSequence<std::deque<E, A>> : std::true_type {};

template <class T>
struct isOpaque : std::false_type {};
template <class Rec, class T>
struct isOpaque<machinestate::OpaqueDesc<Rec, T>> : std::true_type {};

// Values compared whole first (a memcmp for byte arrays), walked only when
// they differ.
template <class T>
constexpr bool flat() {
  if constexpr (std::is_arithmetic_v<T> || std::is_enum_v<T>)
    return true;
  else if constexpr (isSequence<T>::value)
    return flat<typename T::value_type>();
  else
    return false;
}

template <class T>
std::string show(const T& v) {
  if constexpr (std::is_same_v<T, bool>)
    return v ? "true" : "false";
  else if constexpr (std::is_enum_v<T>)
    return std::to_string(static_cast<long long>(v));
  else if constexpr (std::is_integral_v<T> && std::is_unsigned_v<T>)
    return std::to_string(static_cast<unsigned long long>(v));
  else if constexpr (std::is_arithmetic_v<T>)
    return std::to_string(v);
  else
    return "(differs)";
}

template <class T>
void diff(const T& a, const T& b, const std::string& path, std::string& out);

template <class Rec, class F>
void diffField(const Rec& a, const Rec& b, const F& f, const std::string& path, std::string& out) {
  if constexpr (!isOpaque<F>::value) diff(a.*(f.member), b.*(f.member), path + "." + std::string(f.name), out);
}

template <class T>
void diff(const T& a, const T& b, const std::string& path, std::string& out) {
  if (!out.empty()) return;
  if constexpr (machinestate::Described<T>) {
    const auto d = machinestate::DescriptionOf<T>();
    std::apply([&](const auto&... f) { (diffField(a, b, f, path, out), ...); }, d.fields);
  } else if constexpr (isSequence<T>::value) {
    if constexpr (flat<T>()) {
      if (a == b) return;
    }
    if (a.size() != b.size()) {
      out = path + ": " + std::to_string(a.size()) + " elements != " + std::to_string(b.size());
      return;
    }
    for (std::size_t i = 0; i < a.size() && out.empty(); i++) {
      if constexpr (flat<typename T::value_type>()) {
        if (a[i] == b[i]) continue;
      }
      diff(a[i], b[i], path + "[" + std::to_string(i) + "]", out);
    }
  } else if constexpr (requires {
                         a.has_value();
                         *a;
                       }) {
    if (a.has_value() != b.has_value())
      out = path + ": present on one side only";
    else if (a.has_value())
      diff(*a, *b, path, out);
  } else if constexpr (requires {
                         a.get();
                         *a;
                       }) {
    if (bool(a) != bool(b))
      out = path + ": present on one side only";
    else if (a)
      diff(*a, *b, path, out);
  } else {
    if (!(a == b)) out = path + ": " + show(a) + " != " + show(b);
  }
}

}  // namespace statediff

// The first field that differs between the records of a and b, as
// "cpu.B: 3 != 4" or "memory.ram[5][123]: 0 != 255"; empty when none does.
inline std::string MachineStateDiff(const Tarvo& a, const Tarvo& b) {
  std::string out;
  statediff::diff(a.cpu, b.cpu, "cpu", out);
  statediff::diff(a.memory, b.memory, "memory", out);
  statediff::diff(a.io, b.io, "io", out);
  statediff::diff(a.screen, b.screen, "screen", out);
  // The frame's counters and the turbo path's copies.
  statediff::diff(a.cycleCount, b.cycleCount, "cycleCount", out);
  statediff::diff(a.frameCount, b.frameCount, "frameCount", out);
  statediff::diff(a.frameOrigin, b.frameOrigin, "frameOrigin", out);
  statediff::diff(a.cyclesPerFrame, b.cyclesPerFrame, "cyclesPerFrame", out);
  statediff::diff(a.turboActive, b.turboActive, "turboActive", out);
  statediff::diff(a.turboNextBoundary, b.turboNextBoundary, "turboNextBoundary", out);
  statediff::diff(a.turboPort7FFD, b.turboPort7FFD, "turboPort7FFD", out);
  statediff::diff(a.turboSlotPage, b.turboSlotPage, "turboSlotPage", out);
  statediff::diff(a.turboPages, b.turboPages, "turboPages", out);
  statediff::diff(a.turboMem, b.turboMem, "turboMem", out);
  statediff::diff(a.turboPorts, b.turboPorts, "turboPorts", out);
  return out;
}

}  // namespace tarvo::test
