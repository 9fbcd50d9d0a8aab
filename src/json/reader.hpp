// Record readers. A record declares its fields once (key, how absence is treated, an optional
// read-only alias, the function that reads the value) and is read by the same code from JSON text
// and from value trees, in object form or array form.
#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "json/error.hpp"
#include "json/node.hpp"

namespace tolvex::json {

Read<std::string> read_string(const Node& node);
Read<bool> read_bool(const Node& node);

template <class Int>
constexpr std::string_view int_name() {
  if constexpr (std::is_same_v<Int, std::uint8_t>)
    return "u8";
  else if constexpr (std::is_same_v<Int, std::uint16_t>)
    return "u16";
  else if constexpr (std::is_same_v<Int, std::uint32_t>)
    return "u32";
  else if constexpr (std::is_same_v<Int, std::uint64_t>)
    return "u64";
  else if constexpr (std::is_same_v<Int, std::int16_t>)
    return "i16";
  else if constexpr (std::is_same_v<Int, std::int32_t>)
    return "i32";
  else if constexpr (std::is_same_v<Int, std::int64_t>)
    return "i64";
  else
    static_assert(sizeof(Int) == 0, "unsupported integer width");
}

// Integers only: a fraction or an exponent (4.0, 1e2) is a type error, a value outside the
// width an invalid value.
template <class Int>
Read<Int> read_int(const Node& node) {
  if (node.kind != Kind::Integer) return fail(invalid_type(node, int_name<Int>()));
  using Lim = std::numeric_limits<Int>;
  if (node.negative) {
    if constexpr (Lim::is_signed) {
      if (node.magnitude <= static_cast<std::uint64_t>(Lim::max()) + 1)
        return static_cast<Int>(-static_cast<std::int64_t>(node.magnitude - 1) - 1);
    }
    return fail(invalid_value(node, int_name<Int>()));
  }
  if (node.magnitude > static_cast<std::uint64_t>(Lim::max()))
    return fail(invalid_value(node, int_name<Int>()));
  return static_cast<Int>(node.magnitude);
}

template <class T, class F>
Read<std::vector<T>> read_list(const Node& node, F&& read_element) {
  if (node.kind != Kind::Array) return fail(invalid_type(node, "a sequence"));
  std::vector<T> out;
  out.reserve(node.items.size());
  for (const Node& item : node.items) {
    Read<T> r = read_element(item);
    if (!r) return fail(std::move(r).error());
    out.push_back(std::move(r).value());
  }
  return out;
}

Read<std::vector<std::string>> read_string_list(const Node& node);

// An enumeration without a tag key: the name as a string, or an object whose single key is the
// name and whose value is null. Returns the index of the name.
Read<std::size_t> read_unit_enum(const Node& node, std::span<const std::string_view> names);

enum class Need : std::uint8_t {
  Required,  // absent: missing field
  Default,   // absent: the record's default value stays
  Optional,  // absent or null: unset
};

template <class T>
struct Field {
  std::string_view key;
  Need need;
  Check (*read)(const Node& value, T& record);
  std::string_view alias = {};
};

// "struct GridLayout" -> "struct GridLayout with 5 elements".
std::string with_elements(std::string_view name, std::size_t count);

// Reads a record in object or array form. `value` carries the defaults. `first_index` skips
// leading array elements that the caller has read already (a variant's tag).
template <class T>
Read<T> read_struct(const Node& node, std::string_view name, std::span<const Field<T>> fields, T value = T{},
                    std::size_t first_index = 0) {
  if (node.kind == Kind::Object) {
    std::vector<bool> seen(fields.size(), false);
    for (const Member& m : node.members) {
      std::size_t f = 0;
      while (f < fields.size() && m.key != fields[f].key &&
             (fields[f].alias.empty() || m.key != fields[f].alias))
        ++f;
      if (f == fields.size()) continue;  // unknown keys are skipped
      if (seen[f]) return fail(duplicate_field(fields[f].key, m.key_end));
      seen[f] = true;
      if (fields[f].need == Need::Optional && m.value.is_null()) continue;
      if (Check r = fields[f].read(m.value, value); !r) return fail(std::move(r).error());
    }
    for (std::size_t f = 0; f < fields.size(); ++f)
      if (!seen[f] && fields[f].need == Need::Required) return fail(missing_field(fields[f].key, node.end));
    return value;
  }
  if (node.kind == Kind::Array) {
    std::size_t available = node.items.size() > first_index ? node.items.size() - first_index : 0;
    for (std::size_t f = 0; f < fields.size(); ++f) {
      if (f >= available) {
        if (fields[f].need == Need::Required)
          return fail(invalid_length(f, with_elements(name, fields.size()), node.end));
        continue;
      }
      const Node& item = node.items[first_index + f];
      if (fields[f].need == Need::Optional && item.is_null()) continue;
      if (Check r = fields[f].read(item, value); !r) return fail(std::move(r).error());
    }
    if (available > fields.size())
      return fail(invalid_length(node.items.size(), "fewer elements in array", node.end));
    return value;
  }
  return fail(invalid_type(node, name));
}

template <class T, std::size_t N>
Read<T> read_struct(const Node& node, std::string_view name, const Field<T> (&fields)[N], T value = T{},
                    std::size_t first_index = 0) {
  return read_struct<T>(node, name, std::span<const Field<T>>(fields, N), std::move(value), first_index);
}

// Field readers for the common member types, for use in Field tables:
//   {"label", Need::Required, field<&GridButton::label>}
template <auto Member, class T, class V>
Check assign(Read<V> r, T& record) {
  if (!r) return fail(std::move(r).error());
  record.*Member = std::move(r).value();
  return {};
}

template <class V>
struct ValueReader;
template <>
struct ValueReader<std::string> {
  static Read<std::string> read(const Node& n) { return read_string(n); }
};
template <>
struct ValueReader<bool> {
  static Read<bool> read(const Node& n) { return read_bool(n); }
};
template <class Int>
requires std::is_integral_v<Int> &&(!std::is_same_v<Int, bool>)struct ValueReader<Int> {
  static Read<Int> read(const Node& n) { return read_int<Int>(n); }
};
template <>
struct ValueReader<std::vector<std::string>> {
  static Read<std::vector<std::string>> read(const Node& n) { return read_string_list(n); }
};

template <class M>
struct member_traits;
template <class T, class V>
struct member_traits<V T::*> {
  using record = T;
  using value = V;
};

template <class V>
struct is_optional : std::false_type {};
template <class V>
struct is_optional<std::optional<V>> : std::true_type {};

template <auto Member>
Check field(const Node& node, typename member_traits<decltype(Member)>::record& record) {
  using V = typename member_traits<decltype(Member)>::value;
  if constexpr (is_optional<V>::value) {
    auto r = ValueReader<typename V::value_type>::read(node);
    if (!r) return fail(std::move(r).error());
    record.*Member = std::move(r).value();
    return {};
  } else {
    return assign<Member>(ValueReader<V>::read(node), record);
  }
}

}  // namespace tolvex::json
