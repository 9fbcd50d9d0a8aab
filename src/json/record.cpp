// The readers of the plain value kinds and of enumerations without a tag key.
#include "json/record.hpp"

namespace tolvex::json {

// Checks a node's kind and hands back its content or an error placed by the node, with no
// conversion between kinds: the string "true" is not accepted as a boolean.
Read<std::string> read_string(const Node& node) {
  if (node.kind != Kind::String) return fail(invalid_type(node, "a string"));
  return node.text;
}

Read<bool> read_bool(const Node& node) {
  if (node.kind != Kind::Bool) return fail(invalid_type(node, "a boolean"));
  return node.boolean;
}

Read<std::vector<std::string>> read_string_list(const Node& node) {
  return read_list<std::string>(node, read_string);
}

Read<std::size_t> read_unit_enum(const Node& node, std::span<const std::string_view> names) {
  const std::string* name = nullptr;
  Position at = node.end;
  if (node.kind == Kind::String) {
    name = &node.text;
  } else if (node.kind == Kind::Object) {
    // Nodes keep repeated keys, so `{"a":null,"a":null}` counts as two members and fails here.
    if (node.members.size() != 1) return fail(invalid_value(node, "map with a single key"));
    const Member& m = node.members.front();
    name = &m.key;
    at = m.key_end;
    // A non-null value is a type error only under a known name; an unknown name falls through and
    // is reported as an unknown variant.
    if (!m.value.is_null()) {
      for (std::size_t i = 0; i < names.size(); ++i)
        if (names[i] == m.key) return fail(invalid_type(m.value, "unit variant"));
    }
  } else {
    return fail(invalid_type(node, "string or map"));
  }
  // read_enum() casts this index to the enumeration, so the order of `names` must match its
  // values.
  for (std::size_t i = 0; i < names.size(); ++i)
    if (names[i] == *name) return i;
  return fail(unknown_variant(*name, names, at));
}

std::string with_elements(std::string_view name, std::size_t count) {
  return std::string(name) + " with " + std::to_string(count) + (count == 1 ? " element" : " elements");
}

}  // namespace tolvex::json
