// The action log "action-logs.jsonl": one compact JSON entry per line, appended; an index of line
// offsets built once at open lets a page read only the lines it shows.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "json/error.hpp"
#include "json/node.hpp"
#include "util/result.hpp"

namespace tolvex::server::action_logs {

inline constexpr std::string_view kActionLogFileName = "action-logs.jsonl";

struct ActionLogEntry {
  std::uint64_t id = 0;
  std::uint64_t timestamp_ms = 0;
  std::string layout_id;
  std::string layout_name;
  std::uint64_t button_index = 0;
  std::string button_label;
  std::string trigger;
  std::string action_type;
  std::string result_message;
  bool ok = false;
  friend bool operator==(const ActionLogEntry&, const ActionLogEntry&) = default;
};

struct ActionLogPage {
  std::uint32_t page = 1;
  std::uint32_t page_size = 100;
  std::uint64_t total_count = 0;
  std::uint32_t total_pages = 1;
  std::vector<ActionLogEntry> items;
};

struct ActionLogStats {
  std::uint64_t total_count = 0;
  std::uint64_t storage_bytes = 0;
};

nlohmann::ordered_json to_json(const ActionLogEntry& entry);
nlohmann::ordered_json to_json(const ActionLogPage& page);
nlohmann::ordered_json to_json(const ActionLogStats& stats);
json::Read<ActionLogEntry> read_entry(const json::Node& node);

// Not thread-safe: the server state serialises every call under its mutex.
class ActionLogStore {
 public:
  // Opens and indexes the log; never fails. Problems are printed ("failed to prepare action logs
  // dir: {}", "failed to initialize action logs file: {}", "failed to index action logs file: {}").
  static ActionLogStore open(std::filesystem::path path);

  Status append(const ActionLogEntry& entry);
  ActionLogPage page(std::uint32_t page, std::uint32_t page_size) const;
  Status clear();
  ActionLogStats stats() const;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
  std::vector<std::uint64_t> line_offsets_;
  std::uint64_t file_len_ = 0;
};

}  // namespace tolvex::server::action_logs
