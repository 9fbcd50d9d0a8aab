// Records in JSON. A record declares its fields once, in one table (key, how absence is treated, how
// the value is read and written, an optional read-only alias); the same table reads the record from
// JSON text and from value trees, in object form or array form, and writes it with every field in
// table order. Include only from source files: it brings in the whole JSON library.
#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <nlohmann/json.hpp>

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

// A list read element by element with `Reader` (Read<T>(const Node&)), for record_field tables.
template <auto Reader>
auto read_list_of(const Node& node) {
  using T = typename std::invoke_result_t<decltype(Reader), const Node&>::value_type;
  return read_list<T>(node, Reader);
}

// An enumeration without a tag key: the name as a string, or an object whose single key is the
// name and whose value is null. Returns the index of the name.
Read<std::size_t> read_unit_enum(const Node& node, std::span<const std::string_view> names);

// The same read as the enumeration itself; `Names` lists the names in value order, as in
// `read_enum<GridTriggerKind, kTriggerNames>(node)`.
template <class Enum, const auto& Names>
Read<Enum> read_enum(const Node& node) {
  Read<std::size_t> r = read_unit_enum(node, Names);
  if (!r) return fail(std::move(r).error());
  return static_cast<Enum>(*r);
}

enum class Need : std::uint8_t {
  Required,  // absent: missing field
  Default,   // absent: the record's default value stays
  Optional,  // absent or null: unset
};

// How one field of a record is read into it and written from it.
template <class T>
struct Codec {
  using ReadFn = Check (*)(const Node& value, T& record);
  using WriteFn = nlohmann::ordered_json (*)(const T& record);
  constexpr Codec(ReadFn r, WriteFn w = nullptr) : read(r), write(w) {}
  ReadFn read;
  WriteFn write;  // none for records that are only read
};

template <class T>
struct Field {
  std::string_view key;
  Need need;
  Codec<T> codec;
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
      if (Check r = fields[f].codec.read(m.value, value); !r) return fail(std::move(r).error());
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
      if (Check r = fields[f].codec.read(item, value); !r) return fail(std::move(r).error());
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

// Writes every field of `record` into the object `out`, in table order.
template <class T>
void write_fields(const T& record, std::span<const Field<T>> fields, nlohmann::ordered_json& out) {
  for (const Field<T>& f : fields) out[std::string(f.key)] = f.codec.write(record);
}

template <class T>
nlohmann::ordered_json write_struct(const T& record, std::span<const Field<T>> fields) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  write_fields(record, fields, out);
  return out;
}

template <class T, std::size_t N>
nlohmann::ordered_json write_struct(const T& record, const Field<T> (&fields)[N]) {
  return write_struct<T>(record, std::span<const Field<T>>(fields, N));
}

// --- codecs for fields -----------------------------------------------------------------------

template <class M>
struct member_traits;
template <class T, class V>
struct member_traits<V T::*> {
  using record = T;
  using value = V;
};
template <auto Member>
using record_of = typename member_traits<decltype(Member)>::record;
template <auto Member>
using value_of = typename member_traits<decltype(Member)>::value;

template <class V>
struct is_optional : std::false_type {};
template <class V>
struct is_optional<std::optional<V>> : std::true_type {};
template <class V>
struct is_vector : std::false_type {};
template <class V>
struct is_vector<std::vector<V>> : std::true_type {};

// The written form of a value: texts, booleans and numbers as they are, lists element by element,
// an unset optional as null, and any other record through its own `to_json`.
template <class V>
nlohmann::ordered_json write_value(const V& value) {
  if constexpr (std::is_same_v<V, std::string> || std::is_arithmetic_v<V>) {
    return nlohmann::ordered_json(value);
  } else if constexpr (is_optional<V>::value) {
    return value ? write_value(*value) : nlohmann::ordered_json(nullptr);
  } else if constexpr (is_vector<V>::value) {
    nlohmann::ordered_json out = nlohmann::ordered_json::array();
    for (const auto& item : value) out.push_back(write_value(item));
    return out;
  } else {
    return to_json(value);
  }
}

template <auto Member, class T, class V>
Check assign(Read<V> r, T& record) {
  if (!r) return fail(std::move(r).error());
  record.*Member = std::move(r).value();
  return {};
}

template <auto Member>
nlohmann::ordered_json write_member(const record_of<Member>& record) {
  return write_value(record.*Member);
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
template <class V>
concept Integer = std::is_integral_v<V> && !std::is_same_v<V, bool>;
template <Integer Int>
struct ValueReader<Int> {
  static Read<Int> read(const Node& n) { return read_int<Int>(n); }
};
template <>
struct ValueReader<std::vector<std::string>> {
  static Read<std::vector<std::string>> read(const Node& n) { return read_string_list(n); }
};

template <auto Member>
Check read_member(const Node& node, record_of<Member>& record) {
  using V = value_of<Member>;
  if constexpr (is_optional<V>::value) {
    auto r = ValueReader<typename V::value_type>::read(node);
    if (!r) return fail(std::move(r).error());
    record.*Member = std::move(r).value();
    return {};
  } else {
    return assign<Member>(ValueReader<V>::read(node), record);
  }
}

// A text, boolean, integer or list of texts, or an optional one of these:
//   {"label", Need::Required, field<&GridButton::label>}
template <auto Member>
inline constexpr Codec<record_of<Member>> field{read_member<Member>, write_member<Member>};

template <auto Member, auto Reader>
Check read_with(const Node& node, record_of<Member>& record) {
  if constexpr (is_optional<value_of<Member>>::value) {
    auto r = Reader(node);
    if (!r) return fail(std::move(r).error());
    record.*Member = std::move(r).value();
    return {};
  } else {
    return assign<Member>(Reader(node), record);
  }
}

// A nested record, a list of records or an optional record, read by `Reader` (Read<V>(const Node&))
// and written by the nested record's `to_json`:
//   {"style", Need::Default, record_field<&GridButton::style, read_button_style>}
template <auto Member, auto Reader>
inline constexpr Codec<record_of<Member>> record_field{read_with<Member, Reader>, write_member<Member>};

// A field of a record that is only ever written (a reply or a listing), so it needs no reader:
//   {"localUrl", Need::Required, written_field<&ServerInfo::local_url>}
// Any value that write_value writes, nested records through their own `to_json`.
template <auto Member>
inline constexpr Codec<record_of<Member>> written_field{nullptr, write_member<Member>};

// The same for a record that is only ever read (a client's request), so it needs no `to_json`.
template <auto Member, auto Reader>
inline constexpr Codec<record_of<Member>> read_only_field{read_with<Member, Reader>};

template <auto Member, const auto& Names>
Check read_enum_member(const Node& node, record_of<Member>& record) {
  return assign<Member>(read_enum<value_of<Member>, Names>(node), record);
}

template <auto Member, const auto& Names>
nlohmann::ordered_json write_enum_member(const record_of<Member>& record) {
  return nlohmann::ordered_json(Names[static_cast<std::size_t>(record.*Member)]);
}

// An enumeration without a tag key, written as its name; `Names` lists the names in value order:
//   {"language", Need::Required, enum_field<&UserScript::language, kLanguageNames>}
template <auto Member, const auto& Names>
inline constexpr Codec<record_of<Member>> enum_field{read_enum_member<Member, Names>,
                                                     write_enum_member<Member, Names>};

}  // namespace tolvex::json
