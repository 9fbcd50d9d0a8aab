// Bridges between our nodes and nlohmann value trees (desktop-command arguments, WebSocket
// payloads), and the whole-input read helpers that turn a reader error into its text.
#pragma once

#include <string>
#include <string_view>
#include <type_traits>

#include <nlohmann/json_fwd.hpp>

#include "json/error.hpp"
#include "json/node.hpp"
#include "json/parser.hpp"

namespace tolvex::json {

// A value tree holds each key once; the node gets no positions.
Node from_tree(const nlohmann::json& tree);
// Repeated keys: the value written last wins.
nlohmann::json to_tree(const Node& node);

// Parses JSON text and reads it with `reader` (Read<T>(const Node&)); the error is the full
// text, with its position.
template <class F>
auto read_text(std::string_view text, F&& reader) {
  using T = typename std::invoke_result_t<F, const Node&>::value_type;
  Read<Node> node = parse_text(text);
  if (!node) return Result<T, std::string>(fail(node.error().text()));
  auto r = reader(*node);
  if (!r) return Result<T, std::string>(fail(r.error().text()));
  return Result<T, std::string>(std::move(r).value());
}

// Reads a value tree with `reader`.
template <class F>
auto read_tree(const nlohmann::json& tree, F&& reader) {
  using T = typename std::invoke_result_t<F, const Node&>::value_type;
  auto r = reader(from_tree(tree));
  if (!r) return Result<T, std::string>(fail(r.error().text()));
  return Result<T, std::string>(std::move(r).value());
}

}  // namespace tolvex::json
