// Per-type descriptions for the object-graph state serializer: what kind of
// value a type is, its stable name, and for a record its fields in
// declaration order. The writer, the reader and the layout fingerprint all
// walk these descriptions; there is no run-time type information.
//
// A record describes itself once, beside its definition, with a function
// found by argument-dependent lookup. A hidden friend reaches private fields:
//
//   class Timer {
//     u8 count_ = 0;
//     std::array<u8, 4> regs_{};
//     std::function<void()> onFire_;
//     friend constexpr auto StateRecord(const Timer*) {
//       return machinestate::Record("tarvo.Timer", machinestate::Field("count", &Timer::count_),
//                                   machinestate::Field("regs", &Timer::regs_),
//                                   machinestate::Opaque("onFire", &Timer::onFire_, machinestate::Kind::Func));
//     }
//   };
//
// Every member is listed, the ones that cannot be stored (callbacks, mutexes,
// queues, polymorphic pointers) with Opaque; LayoutGap<T>() finds a member
// left out, so a test over each described record catches a new field that was
// never added to its description.
//
// Types and their kinds:
//   bool; signed and unsigned integers of 8-64 bits; enums (as their integer);
//   float, double; std::string; std::array<E, N> (fixed array);
//   std::vector<E> and std::deque<E> (sequences that are always present) and
//   std::optional<std::vector<E>> (a sequence that may be absent);
//   std::map / std::unordered_map<K, V> and their std::optional (maps);
//   references: std::unique_ptr<T> and std::shared_ptr<T> own their object
//   (a restore may make it), T* only observes: it may point only at an object
//   that a root or an owning reference reached earlier in the walk, and a
//   restore only re-points it there;
//   described records. std::function, void* and std::complex are of kinds that
//   cannot be stored.
//
// A reference points at an object of its own (reached through an owning
// reference), never into a sequence's storage: a resized sequence would
// leave it dangling. A buffer whose length the machine relies on is a fixed
// array, so that its length is part of the layout and no stream can change it.
#pragma once

#include <array>
#include <complex>
#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "base/types.hpp"

namespace machinestate {

// The kinds of values. The integer and floating-point kinds carry their width.
enum class Kind : u8 {
  Bool,
  Int8,
  Int16,
  Int32,
  Int64,
  Uint8,
  Uint16,
  Uint32,
  Uint64,
  Float32,
  Float64,
  String,
  Array,
  Sequence,
  Map,
  Reference,
  Record,
  // Not storable.
  Chan,
  Func,
  Interface,
  UnsafePointer,
  Complex,
};

// The kind's one fixed name ("bool", "uint8", "slice", "struct", "func", ...).
[[nodiscard]] std::string_view KindName(Kind k);
[[nodiscard]] constexpr bool Storable(Kind k) { return k < Kind::Chan; }

struct TypeInfo;
using TypeRef = const TypeInfo& (*)();

// One field of a record as the walk sees it.
struct FieldInfo {
  std::string_view name;
  TypeRef type;
};

// A type's description, made once per type on first use and never changed.
struct TypeInfo {
  std::string name;  // stable, with namespace and shape: "[]uint8", "unique*tarvo.Timer"
  Kind kind = Kind::Bool;
  size_t length = 0;              // a fixed array's length
  TypeRef elem = nullptr;         // array, sequence and reference element; map value
  TypeRef key = nullptr;          // map key
  std::vector<FieldInfo> fields;  // a record's fields in declaration order
};

// --- Record descriptions ---------------------------------------------------

template <class Rec, class T>
struct FieldDesc {
  std::string_view name;
  T Rec::*member;
  using Type = T;
};

// A field whose type cannot be stored: always left out, never described. Its
// kind is Kind::Chan (mutexes, queues), Kind::Func (callbacks) or
// Kind::Interface (polymorphic pointers); any other counts as Kind::Func.
template <class Rec, class T>
struct OpaqueDesc {
  std::string_view name;
  T Rec::*member;
  Kind kind;
  using Type = T;
};

template <class... F>
struct RecordDesc {
  std::string_view name;  // with its namespace: "tarvo.Timer"
  std::tuple<F...> fields;
};

template <class Rec, class T>
constexpr FieldDesc<Rec, T> Field(std::string_view name, T Rec::*member) {
  return {name, member};
}
template <class Rec, class T>
constexpr OpaqueDesc<Rec, T> Opaque(std::string_view name, T Rec::*member, Kind kind) {
  return {name, member, kind};
}
template <class... F>
constexpr RecordDesc<F...> Record(std::string_view name, F... fields) {
  return {name, std::tuple<F...>(fields...)};
}

template <class T>
concept Described = requires(const T* p) {
  StateRecord(p);
};

template <class T>
constexpr auto DescriptionOf() {
  return StateRecord(static_cast<const T*>(nullptr));
}

namespace detail {

template <class T>
struct IsStdArray : std::false_type {};
template <class E, size_t N>
struct IsStdArray<std::array<E, N>> : std::true_type {};
template <class T>
struct IsVector : std::false_type {};
template <class E, class A>
struct IsVector<std::vector<E, A>> : std::true_type {};
template <class E, class A>
struct IsVector<std::deque<E, A>> : std::true_type {};
// A sequence whose elements sit in one block (a deque's do not).
template <class S>
constexpr bool kContiguous = requires(S& s) {
  s.data();
};
template <class T>
struct IsOptVector : std::false_type {};
template <class E>
struct IsOptVector<std::optional<std::vector<E>>> : std::true_type {};
template <class T>
struct IsMap : std::false_type {};
template <class K, class V, class C, class A>
struct IsMap<std::map<K, V, C, A>> : std::true_type {};
template <class K, class V, class H, class E, class A>
struct IsMap<std::unordered_map<K, V, H, E, A>> : std::true_type {};
template <class T>
struct IsOptMap : std::false_type {};
template <class M>
struct IsOptMap<std::optional<M>> : IsMap<M> {};
template <class T>
struct IsUnique : std::false_type {};
template <class E>
struct IsUnique<std::unique_ptr<E>> : std::true_type {};
template <class T>
struct IsShared : std::false_type {};
template <class E>
struct IsShared<std::shared_ptr<E>> : std::true_type {};
template <class T>
struct IsFunction : std::false_type {};
template <class S>
struct IsFunction<std::function<S>> : std::true_type {};
template <class T>
struct IsComplex : std::false_type {};
template <class E>
struct IsComplex<std::complex<E>> : std::true_type {};
template <class T>
struct IsOpaqueDesc : std::false_type {};
template <class R, class T>
struct IsOpaqueDesc<OpaqueDesc<R, T>> : std::true_type {};

template <class T>
constexpr bool kObserver = std::is_pointer_v<T> && !std::is_void_v<std::remove_pointer_t<T>>;

template <class T>
constexpr Kind intKind() {
  if constexpr (std::is_signed_v<T>) {
    return sizeof(T) == 1 ? Kind::Int8 : sizeof(T) == 2 ? Kind::Int16 : sizeof(T) == 4 ? Kind::Int32 : Kind::Int64;
  } else {
    return sizeof(T) == 1 ? Kind::Uint8 : sizeof(T) == 2 ? Kind::Uint16 : sizeof(T) == 4 ? Kind::Uint32 : Kind::Uint64;
  }
}

template <class Tag>
const TypeInfo& opaqueInfo();

}  // namespace detail

template <class T>
const TypeInfo& TypeOf();

namespace detail {

template <class T>
TypeInfo makeInfo() {
  TypeInfo t;
  if constexpr (std::is_same_v<T, bool>) {
    t.kind = Kind::Bool;
  } else if constexpr (std::is_enum_v<T>) {
    t.kind = intKind<std::underlying_type_t<T>>();
  } else if constexpr (std::is_integral_v<T>) {
    static_assert(sizeof(T) <= 8);
    t.kind = intKind<T>();
  } else if constexpr (std::is_same_v<T, float>) {
    t.kind = Kind::Float32;
  } else if constexpr (std::is_same_v<T, double>) {
    t.kind = Kind::Float64;
  } else if constexpr (std::is_same_v<T, std::string>) {
    t.kind = Kind::String;
  } else if constexpr (IsStdArray<T>::value) {
    t.kind = Kind::Array;
    t.length = std::tuple_size_v<T>;
    t.elem = &TypeOf<typename T::value_type>;
    t.name = "[" + std::to_string(t.length) + "]" + t.elem().name;
  } else if constexpr (IsVector<T>::value) {
    t.kind = Kind::Sequence;
    t.elem = &TypeOf<typename T::value_type>;
    t.name = "[]" + t.elem().name;
  } else if constexpr (IsOptVector<T>::value) {
    t.kind = Kind::Sequence;
    t.elem = &TypeOf<typename T::value_type::value_type>;
    t.name = "?[]" + t.elem().name;
  } else if constexpr (IsMap<T>::value || IsOptMap<T>::value) {
    using M = std::conditional_t<IsMap<T>::value, T, typename T::value_type>;
    t.kind = Kind::Map;
    t.key = &TypeOf<typename M::key_type>;
    t.elem = &TypeOf<typename M::mapped_type>;
    t.name = std::string(IsOptMap<T>::value ? "?" : "") + "map[" + t.key().name + "]" + t.elem().name;
  } else if constexpr (IsUnique<T>::value || IsShared<T>::value || kObserver<T>) {
    using E = std::remove_cvref_t<decltype(*std::declval<T>())>;
    // A pointer to a final class always holds exactly that class; any other
    // polymorphic pointer may hold a type the description does not know.
    static_assert(!std::is_polymorphic_v<E> || std::is_final_v<E>,
                  "a polymorphic pointer cannot be stored: mark its field Opaque");
    t.kind = Kind::Reference;
    t.elem = &TypeOf<E>;
    // The element's name is looked up only when asked: a record that refers
    // to itself is still being described here.
  } else if constexpr (Described<T>) {
    t.kind = Kind::Record;
    constexpr auto desc = DescriptionOf<T>();
    t.name = std::string(desc.name);
    std::apply(
        [&](const auto&... f) {
          [[maybe_unused]] auto one = [&](const auto& fd) {
            using F = std::decay_t<decltype(fd)>;
            if constexpr (IsOpaqueDesc<F>::value) {
              switch (fd.kind) {
                case Kind::Chan: t.fields.push_back({fd.name, &opaqueInfo<std::integral_constant<int, 0>>}); break;
                case Kind::Interface: t.fields.push_back({fd.name, &opaqueInfo<std::integral_constant<int, 2>>}); break;
                default: t.fields.push_back({fd.name, &opaqueInfo<std::integral_constant<int, 1>>}); break;
              }
            } else {
              t.fields.push_back({fd.name, &TypeOf<typename F::Type>});
            }
          };
          (one(f), ...);
        },
        desc.fields);
  } else if constexpr (IsFunction<T>::value) {
    t.kind = Kind::Func;
  } else if constexpr (std::is_pointer_v<T>) {
    t.kind = Kind::UnsafePointer;
  } else if constexpr (IsComplex<T>::value) {
    t.kind = Kind::Complex;
  } else {
    static_assert(sizeof(T) == 0, "no state description for this type: describe it, or mark its field Opaque");
  }
  if (t.name.empty() && t.kind != Kind::Reference) t.name = std::string(KindName(t.kind));
  return t;
}

// The three opaque kinds a description can mark (0 channel, 1 function,
// 2 interface); their fields are always skipped.
template <class Tag>
const TypeInfo& opaqueInfo() {
  static const TypeInfo info = [] {
    TypeInfo t;
    t.kind = Tag::value == 0 ? Kind::Chan : Tag::value == 2 ? Kind::Interface : Kind::Func;
    t.name = std::string(KindName(t.kind));
    return t;
  }();
  return info;
}

// How a reference type spells its name: owned, shared or observing.
template <class T>
std::string referenceName(const TypeInfo& elem) {
  if constexpr (IsUnique<T>::value) return "unique*" + elem.name;
  if constexpr (IsShared<T>::value) return "shared*" + elem.name;
  return "*" + elem.name;
}

}  // namespace detail

// The description of T, made on first use (thread-safe) and kept.
template <class T>
const TypeInfo& TypeOf() {
  static const TypeInfo info = [] {
    TypeInfo t = detail::makeInfo<T>();
    if (t.kind == Kind::Reference) t.name = detail::referenceName<T>(t.elem());
    return t;
  }();
  return info;
}

// Empty when the description of Rec covers its whole layout (every member
// listed, in declaration order, with nothing but alignment padding between
// them); else the name of the first field after a gap, "(end)" for a gap at
// the end, "(order)" for fields out of order.
template <Described Rec>
std::string LayoutGap() {
  static_assert(std::is_default_constructible_v<Rec>);
  const Rec rec{};
  const auto* base = reinterpret_cast<const unsigned char*>(&rec);
  size_t end = std::is_polymorphic_v<Rec> ? sizeof(void*) : 0;
  std::string gap;
  std::apply(
      [&](const auto&... f) {
        auto one = [&](const auto& fd) {
          using T = typename std::decay_t<decltype(fd)>::Type;
          const size_t offset = size_t(reinterpret_cast<const unsigned char*>(&(rec.*(fd.member))) - base);
          const size_t want = (end + alignof(T) - 1) / alignof(T) * alignof(T);
          if (gap.empty() && offset < end) gap = "(order)";
          if (gap.empty() && offset != want) gap = std::string(fd.name);
          end = offset + sizeof(T);
        };
        (one(f), ...);
      },
      DescriptionOf<Rec>().fields);
  if (gap.empty() && (end + alignof(Rec) - 1) / alignof(Rec) * alignof(Rec) != sizeof(Rec)) gap = "(end)";
  return gap;
}

}  // namespace machinestate
