// Nodes to and from nlohmann value trees.
#include "json/tree.hpp"

#include <nlohmann/json.hpp>

namespace tolvex::json {

// Copies values between Node and nlohmann trees by recursion, one call per value, so stack use
// grows with nesting depth. Integers travel as a sign flag and an unsigned 64-bit magnitude, which
// covers both the signed and the unsigned range in one kind. Binary and discarded values arrive as
// Null, so a round trip through from_tree and to_tree does not bring them back.
Node from_tree(const nlohmann::json& tree) {
  Node n;
  switch (tree.type()) {
    case nlohmann::json::value_t::null:
    case nlohmann::json::value_t::discarded:
      n.kind = Kind::Null;
      break;
    case nlohmann::json::value_t::boolean:
      n.kind = Kind::Bool;
      n.boolean = tree.get<bool>();
      break;
    case nlohmann::json::value_t::number_unsigned:
      n.kind = Kind::Integer;
      n.magnitude = tree.get<std::uint64_t>();
      break;
    case nlohmann::json::value_t::number_integer: {
      std::int64_t v = tree.get<std::int64_t>();
      n.kind = Kind::Integer;
      n.negative = v < 0;
      // Negating the smallest int64 directly would overflow, so one is added before the negation
      // and again afterwards in unsigned arithmetic: -5 gives 4, then 5, and -2^63 gives 2^63 - 1,
      // then 2^63.
      n.magnitude = v < 0 ? static_cast<std::uint64_t>(-(v + 1)) + 1 : static_cast<std::uint64_t>(v);
      break;
    }
    case nlohmann::json::value_t::number_float:
      n.kind = Kind::Float;
      n.number = tree.get<double>();
      break;
    case nlohmann::json::value_t::string:
      n.kind = Kind::String;
      n.text = tree.get_ref<const std::string&>();
      break;
    case nlohmann::json::value_t::array:
      n.kind = Kind::Array;
      n.items.reserve(tree.size());
      for (const auto& item : tree) n.items.push_back(from_tree(item));
      break;
    case nlohmann::json::value_t::object:
      n.kind = Kind::Object;
      n.members.reserve(tree.size());
      for (auto it = tree.begin(); it != tree.end(); ++it)
        n.members.push_back(Member{it.key(), {}, from_tree(*it)});
      break;
    case nlohmann::json::value_t::binary:
      n.kind = Kind::Null;
      break;
  }
  return n;
}

nlohmann::json to_tree(const Node& node) {
  switch (node.kind) {
    case Kind::Null:
      return nullptr;
    case Kind::Bool:
      return node.boolean;
    case Kind::Integer:
      if (!node.negative) return node.magnitude;
      // Undoes the split in from_tree without leaving the int64 range: magnitude 5 becomes 4, -4,
      // -5, and 2^63 passes through 2^63 - 1, which still fits.
      return static_cast<std::int64_t>(-static_cast<std::int64_t>(node.magnitude - 1) - 1);
    case Kind::Float:
      return node.number;
    case Kind::String:
      return node.text;
    case Kind::Array: {
      nlohmann::json a = nlohmann::json::array();
      for (const Node& item : node.items) a.push_back(to_tree(item));
      return a;
    }
    case Kind::Object: {
      nlohmann::json o = nlohmann::json::object();
      for (const Member& m : node.members) o[m.key] = to_tree(m.value);
      return o;
    }
  }
  return nullptr;
}

}  // namespace tolvex::json
