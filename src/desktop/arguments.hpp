// The arguments of the desktop commands: the page's argument object, one reader per argument
// type (text, optional text, optional count, record), each read by its key with the bridge's texts
// for an argument that cannot be read, and the two script payload records.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "json/error.hpp"
#include "json/node.hpp"
#include "scripts/scripts.hpp"
#include "util/result.hpp"

namespace tolvex::desktop::arguments {

template <class T>
using Arg = Result<T, std::string>;

// The argument object of one call, parsed when the first argument is read. A call whose
// arguments are not an object has no keys at all; one that carried raw bytes has no value for any.
class ArgumentObject {
 public:
  ArgumentObject(std::string_view command, std::string_view text, bool bytes = false)
      : command_(command), text_(text), bytes_(bytes) {}

  // The value of `key` (the last one when it is repeated, as in a value tree), null when it is
  // absent, or the reason it cannot be read (the parse error, the bytes payload).
  Result<const json::Node*, std::string> find(std::string_view key);

  // "invalid args `{key}` for command `{command}`: {reason}"
  std::string invalid(std::string_view key, std::string_view reason) const;
  // "command {command} missing required key {key}"
  std::string missing(std::string_view key) const;

 private:
  std::string_view command_;
  std::string_view text_;
  bool bytes_;
  std::optional<json::Read<json::Node>> parsed_;
};

namespace detail {

// A required argument: absent is the missing-key text, anything the reader refuses its message.
template <class T, class F>
Arg<T> required(ArgumentObject& args, std::string_view key, F&& reader) {
  auto node = args.find(key);
  if (!node) return fail(args.invalid(key, node.error()));
  if (*node == nullptr) return fail(args.invalid(key, args.missing(key)));
  json::Read<T> value = reader(**node);
  if (!value) return fail(args.invalid(key, value.error().message));
  return std::move(value).value();
}

// An optional argument: absent and null are both none.
template <class T, class F>
Arg<std::optional<T>> optional(ArgumentObject& args, std::string_view key, F&& reader) {
  auto node = args.find(key);
  if (!node) return fail(args.invalid(key, node.error()));
  if (*node == nullptr || (*node)->is_null()) return std::optional<T>();
  json::Read<T> value = reader(**node);
  if (!value) return fail(args.invalid(key, value.error().message));
  return std::optional<T>(std::move(value).value());
}

json::Read<std::string> read_text(const json::Node& node);
json::Read<std::uint32_t> read_count(const json::Node& node);

}  // namespace detail

// A JSON string.
struct Text {
  std::string_view key;
  using Value = std::string;
  Arg<Value> read(ArgumentObject& args) const {
    return detail::required<std::string>(args, key, detail::read_text);
  }
};

// A JSON string, null or absent.
struct OptionalText {
  std::string_view key;
  using Value = std::optional<std::string>;
  Arg<Value> read(ArgumentObject& args) const {
    return detail::optional<std::string>(args, key, detail::read_text);
  }
};

// A whole number 0..4294967295, null or absent.
struct OptionalCount {
  std::string_view key;
  using Value = std::optional<std::uint32_t>;
  Arg<Value> read(ArgumentObject& args) const {
    return detail::optional<std::uint32_t>(args, key, detail::read_count);
  }
};

// A record in its own JSON form, read by `Reader` (json::Read<T>(const json::Node&)).
template <class T, auto Reader>
struct Record {
  std::string_view key;
  using Value = T;
  Arg<Value> read(ArgumentObject& args) const { return detail::required<T>(args, key, Reader); }
};

// The "script" of upsert_user_script: no id creates a script.
struct UpsertUserScriptPayload {
  std::optional<std::string> id;
  std::string name;
  scripts::UserScriptLanguage language = scripts::UserScriptLanguage::Bash;
  std::string code;
};

// The "script" of run_user_script.
struct RunUserScriptPayload {
  scripts::UserScriptLanguage language = scripts::UserScriptLanguage::Bash;
  std::string code;
};

// In object form (undeclared keys ignored) or as an array of the field values in order.
json::Read<UpsertUserScriptPayload> read_upsert_script_payload(const json::Node& node);
json::Read<RunUserScriptPayload> read_run_script_payload(const json::Node& node);

}  // namespace tolvex::desktop::arguments
