// A parsed JSON value that keeps what the record readers need: every object entry in order
// (duplicates included), whether a number was written as an integer, and where each node stands.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tolvex::json {

enum class Kind : std::uint8_t { Null, Bool, Integer, Float, String, Array, Object };

// Line and column start at 1; 0 means the node came from a value tree and has no position.
struct Position {
  std::uint32_t line = 0;
  std::uint32_t column = 0;
};

struct Member;

struct Node {
  Kind kind = Kind::Null;
  bool boolean = false;
  bool negative = false;        // Integer: sign
  std::uint64_t magnitude = 0;  // Integer: absolute value (fits u64 or, when negative, i64)
  double number = 0;            // Float
  std::string text;             // String
  std::vector<Node> items;      // Array
  std::vector<Member> members;  // Object, in written order
  Position start;               // first character of the value
  Position end;                 // last character of the value

  bool is_null() const { return kind == Kind::Null; }
  bool is_object() const { return kind == Kind::Object; }
  bool is_array() const { return kind == Kind::Array; }
  bool is_string() const { return kind == Kind::String; }
};

struct Member {
  std::string key;
  Position key_end;  // closing quote of the key
  Node value;
};

}  // namespace tolvex::json
