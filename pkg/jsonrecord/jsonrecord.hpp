// Records described once, next to their definition, and walked to read and
// write them as JSON.
//
// A record names its fields, in declaration order, with a function found by
// argument-dependent lookup:
//
//   struct View { bool Hidden = false; std::string Sort; };
//   constexpr auto Fields(const View*) {
//     return std::make_tuple(jsonrecord::Field("hidden", &View::Hidden),
//                            jsonrecord::Field("sort", &View::Sort));
//   }
//   nlohmann::ordered_json j = jsonrecord::Encode(view);     // keys in field order
//   tarvo::Result<View> v = jsonrecord::Decode<View>(j);
//
// Field types: i64, bool, std::string, std::optional, std::vector, and other
// described records. LayoutGap<T>() tells whether the description covers every
// member of T, so that a member left out of it fails a test.
#pragma once

#include <cmath>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/error.hpp"
#include "base/types.hpp"

namespace jsonrecord {

// When a field is written: always, or only when it is not empty (false, 0, "",
// unset, or an empty list).
enum class Write { Always, WhenSet };

template <class Rec, class T>
struct FieldDesc {
  std::string_view key;
  T Rec::*member;
  Write write;
  using Type = T;
};

template <class Rec, class T>
constexpr FieldDesc<Rec, T> Field(std::string_view key, T Rec::*member, Write write = Write::WhenSet) {
  return {key, member, write};
}

template <class T>
concept Described = requires(const T* p) {
  Fields(p);
};

namespace detail {

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};
template <class T>
struct IsVector : std::false_type {};
template <class T>
struct IsVector<std::vector<T>> : std::true_type {};

template <class T>
bool isEmpty(const T& v) {
  if constexpr (std::is_same_v<T, i64>) {
    return v == 0;
  } else if constexpr (std::is_same_v<T, bool>) {
    return !v;
  } else if constexpr (std::is_same_v<T, std::string> || IsVector<T>::value) {
    return v.empty();
  } else if constexpr (IsOptional<T>::value) {
    return !v.has_value();
  } else {
    return false;
  }
}

template <class T>
nlohmann::ordered_json encodeValue(const T& v);

template <class T>
tarvo::Result<void> decodeValue(const nlohmann::ordered_json& j, T& out);

}  // namespace detail

// The record as a JSON object, keys in field order, empty WhenSet fields left out.
template <Described Rec>
nlohmann::ordered_json Encode(const Rec& rec) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  std::apply(
      [&](const auto&... f) {
        auto one = [&](const auto& fd) {
          const auto& v = rec.*(fd.member);
          if (fd.write == Write::Always || !detail::isEmpty(v)) out[std::string(fd.key)] = detail::encodeValue(v);
        };
        (one(f), ...);
      },
      Fields(static_cast<const Rec*>(nullptr)));
  return out;
}

// The record read from a JSON object: a key that is missing or null leaves the
// field at its default, keys not described are ignored. Fails when j is no
// object or a value does not fit its field's type.
template <Described Rec>
tarvo::Result<Rec> Decode(const nlohmann::ordered_json& j) {
  if (!j.is_object()) return tarvo::Failf("cannot read {} into an object", j.type_name());
  Rec rec{};
  tarvo::Result<void> status;
  std::apply(
      [&](const auto&... f) {
        auto one = [&](const auto& fd) {
          if (!status) return;
          auto it = j.find(fd.key);
          if (it == j.end() || it->is_null()) return;
          if (auto r = detail::decodeValue(*it, rec.*(fd.member)); !r) {
            status = tarvo::Fail(tarvo::Wrap(fmt::format("field {}", fd.key), r.error()));
          }
        };
        (one(f), ...);
      },
      Fields(static_cast<const Rec*>(nullptr)));
  if (!status) return tarvo::Fail(status.error());
  return rec;
}

// Empty when the described fields, in order, tile the record's layout with
// nothing but alignment padding between them; else the key of the first field
// after an undescribed gap ("(end)" for a gap at the end).
template <Described Rec>
std::string LayoutGap() {
  static_assert(std::is_default_constructible_v<Rec>);
  const Rec rec{};
  const auto* base = reinterpret_cast<const unsigned char*>(&rec);
  size_t end = 0;
  std::string gap;
  std::apply(
      [&](const auto&... f) {
        auto one = [&](const auto& fd) {
          using T = typename std::decay_t<decltype(fd)>::Type;
          const size_t offset = static_cast<size_t>(reinterpret_cast<const unsigned char*>(&(rec.*(fd.member))) - base);
          const size_t want = (end + alignof(T) - 1) / alignof(T) * alignof(T);
          if (gap.empty() && offset != want) gap = std::string(fd.key);
          end = offset + sizeof(T);
        };
        (one(f), ...);
      },
      Fields(static_cast<const Rec*>(nullptr)));
  if (gap.empty() && (end + alignof(Rec) - 1) / alignof(Rec) * alignof(Rec) != sizeof(Rec)) gap = "(end)";
  return gap;
}

namespace detail {

template <class T>
nlohmann::ordered_json encodeValue(const T& v) {
  if constexpr (IsOptional<T>::value) {
    return v ? encodeValue(*v) : nlohmann::ordered_json();
  } else if constexpr (IsVector<T>::value) {
    nlohmann::ordered_json a = nlohmann::ordered_json::array();
    for (const auto& e : v) a.push_back(encodeValue(e));
    return a;
  } else if constexpr (Described<T>) {
    return jsonrecord::Encode(v);  // qualified: a record's own namespace may have an Encode too
  } else {
    static_assert(std::is_same_v<T, i64> || std::is_same_v<T, bool> || std::is_same_v<T, std::string>);
    return nlohmann::ordered_json(v);
  }
}

template <class T>
tarvo::Result<void> decodeValue(const nlohmann::ordered_json& j, T& out) {
  if constexpr (IsOptional<T>::value) {
    typename T::value_type inner{};
    if (auto r = decodeValue(j, inner); !r) return r;
    out = std::move(inner);
  } else if constexpr (IsVector<T>::value) {
    if (!j.is_array()) return tarvo::Failf("cannot read {} into a list", j.type_name());
    T list;
    for (const auto& e : j) {
      typename T::value_type item{};
      if (auto r = decodeValue(e, item); !r) return r;
      list.push_back(std::move(item));
    }
    out = std::move(list);
  } else if constexpr (Described<T>) {
    auto r = Decode<T>(j);
    if (!r) return tarvo::Fail(r.error());
    out = std::move(*r);
  } else if constexpr (std::is_same_v<T, bool>) {
    if (!j.is_boolean()) return tarvo::Failf("cannot read {} into a boolean", j.type_name());
    out = j.get<bool>();
  } else if constexpr (std::is_same_v<T, std::string>) {
    if (!j.is_string()) return tarvo::Failf("cannot read {} into a string", j.type_name());
    out = j.get<std::string>();
  } else {
    static_assert(std::is_same_v<T, i64>);
    if (j.is_number_integer() && !j.is_number_unsigned()) {
      out = j.get<i64>();
    } else if (j.is_number_unsigned()) {
      const u64 u = j.get<u64>();
      if (u > static_cast<u64>(INT64_MAX)) return tarvo::Failf("number {} does not fit a 64-bit integer", u);
      out = static_cast<i64>(u);
    } else if (j.is_number_float()) {
      // A whole number written with a fraction or an exponent (3.0, 1e3) is read
      // as that integer when it fits.
      const double d = j.get<double>();
      if (d != std::floor(d) || d < -9223372036854775808.0 || d >= 9223372036854775808.0) {
        return tarvo::Failf("number {} does not fit a 64-bit integer", j.dump());
      }
      out = static_cast<i64>(d);
    } else {
      return tarvo::Failf("cannot read {} into an integer", j.type_name());
    }
  }
  return {};
}

}  // namespace detail

}  // namespace jsonrecord
