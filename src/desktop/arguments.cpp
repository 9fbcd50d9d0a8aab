// The argument object, the plain argument readers and the two script payloads.
#include "desktop/arguments.hpp"

#include "json/parser.hpp"
#include "json/record.hpp"

namespace tolvex::desktop::arguments {

// Looks up command arguments in JSON text that is parsed once, on the first lookup, and declares
// how the two script payloads are read from a node. The parse result is kept in the object,
// failure included, so later lookups repeat the same error without parsing again. A returned node
// points into that kept result and must not outlive the object.
Result<const json::Node*, std::string> ArgumentObject::find(std::string_view key) {
  if (bytes_)
    return fail("command " + std::string(command_) + " expected a value for key " + std::string(key) +
                " but the IPC call used a bytes payload");
  if (!parsed_) parsed_ = json::parse_text(text_);
  if (!*parsed_) return fail(parsed_->error().text());
  const json::Node& root = parsed_->value();
  // A root such as null or an array counts as having no keys, so optional arguments read as none
  // and required ones as missing.
  if (!root.is_object()) return static_cast<const json::Node*>(nullptr);
  const json::Node* found = nullptr;
  // The loop runs on after a match, so for {"a":1,"a":2} the second value wins.
  for (const json::Member& m : root.members)
    if (m.key == key) found = &m.value;
  return found;
}

std::string ArgumentObject::invalid(std::string_view key, std::string_view reason) const {
  return "invalid args `" + std::string(key) + "` for command `" + std::string(command_) +
         "`: " + std::string(reason);
}

std::string ArgumentObject::missing(std::string_view key) const {
  return "command " + std::string(command_) + " missing required key " + std::string(key);
}

namespace detail {

json::Read<std::string> read_text(const json::Node& node) {
  return json::read_string(node);
}

json::Read<std::uint32_t> read_count(const json::Node& node) {
  return json::read_int<std::uint32_t>(node);
}

}  // namespace detail

namespace {

// The order of the rows matters: the array form is read by position, as id, name, language, code.
constexpr json::Field<UpsertUserScriptPayload> kUpsertFields[] = {
    {"id", json::Need::Optional, json::field<&UpsertUserScriptPayload::id>},
    {"name", json::Need::Required, json::field<&UpsertUserScriptPayload::name>},
    {"language", json::Need::Required,
     json::read_only_field<&UpsertUserScriptPayload::language, scripts::read_language>},
    {"code", json::Need::Required, json::field<&UpsertUserScriptPayload::code>},
};

// Both fields are required, and in array form the language comes before the code.
constexpr json::Field<RunUserScriptPayload> kRunFields[] = {
    {"language", json::Need::Required,
     json::read_only_field<&RunUserScriptPayload::language, scripts::read_language>},
    {"code", json::Need::Required, json::field<&RunUserScriptPayload::code>},
};

}  // namespace

json::Read<UpsertUserScriptPayload> read_upsert_script_payload(const json::Node& node) {
  return json::read_struct(node, "struct UpsertUserScriptPayload", kUpsertFields);
}

json::Read<RunUserScriptPayload> read_run_script_payload(const json::Node& node) {
  return json::read_struct(node, "struct RunUserScriptPayload", kRunFields);
}

}  // namespace tolvex::desktop::arguments
