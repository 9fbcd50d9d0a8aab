// The reader's error: a message in the one shape used everywhere, and for JSON text the position.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "json/node.hpp"
#include "util/result.hpp"

namespace tolvex::json {

struct Error {
  std::string message;
  Position position;  // line 0: input was a value tree

  // The message, with " at line {L} column {C}" for text input.
  std::string text() const;
};

template <class T>
using Read = Result<T, Error>;
using Check = Result<void, Error>;

// How a value shows in a type error: string "x", integer `5`, floating point `4.0`, boolean `true`,
// null, sequence, map.
std::string describe(const Node& node);

Error invalid_type(const Node& node, std::string_view expected);
Error invalid_value(const Node& node, std::string_view expected);
Error missing_field(std::string_view key, Position at);
Error duplicate_field(std::string_view key, Position at);
Error invalid_length(std::size_t length, std::string_view expected, Position at);
Error unknown_variant(std::string_view name, std::span<const std::string_view> expected, Position at);
Error custom(std::string message, Position at);

// Where an error about this node is reported: the last character of a scalar, the opening
// bracket of a container.
Position error_position(const Node& node);

}  // namespace tolvex::json
