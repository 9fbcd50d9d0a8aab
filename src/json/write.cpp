// The three written forms.
#include "json/write.hpp"

#include <nlohmann/json.hpp>

namespace tolvex::json {

using nlohmann::json;
using nlohmann::ordered_json;

// Turns ordered_json values into text or into key-sorted trees. The dumps use the replace handler,
// so a string with invalid UTF-8 gets replacement characters instead of raising an exception. For
// sorted one-line text, a value goes through sorted first and its result to the compact overload
// for plain json.
std::string pretty(const ordered_json& value) {
  return value.dump(2, ' ', false, json::error_handler_t::replace);
}

std::string compact(const ordered_json& value) {
  return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

json sorted(const ordered_json& value) {
  switch (value.type()) {
    case json::value_t::object: {
      json o = json::object();
      // Plain json keeps object keys in a sorted map, so insertion order is lost on purpose: "b",
      // "a" comes out as "a", "b".
      for (auto it = value.begin(); it != value.end(); ++it) o[it.key()] = sorted(*it);
      return o;
    }
    case json::value_t::array: {
      json a = json::array();
      for (const auto& item : value) a.push_back(sorted(item));
      return a;
    }
    case json::value_t::string:
      return value.get_ref<const std::string&>();
    case json::value_t::boolean:
      return value.get<bool>();
    case json::value_t::number_unsigned:
      return value.get<std::uint64_t>();
    case json::value_t::number_integer:
      return value.get<std::int64_t>();
    case json::value_t::number_float:
      return value.get<double>();
    // Null ends here, as do binary and discarded values.
    default:
      return nullptr;
  }
}

std::string compact(const json& value) {
  return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

}  // namespace tolvex::json
