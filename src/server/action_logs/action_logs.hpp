// The action log "action-logs.jsonl": one compact JSON entry per line, appended; an index of line
// offsets built once at open lets a page read only the lines it shows. `ActionLogStore` is the file
// and its index; `ActionLog` is its home, which owns the store, the lock that runs its file work one
// operation at a time and the run's id counter, and through which every entry is recorded.
//
// Appends are group commits: while one append writes, the entries of other presses queue, and the
// next append writes all of them with one open, one write and one close. A queued entry's owner is
// told when its entry is in the file, so no thread waits for another's file work, and a lone entry
// costs one append.
#pragma once

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "json/error.hpp"
#include "json/node.hpp"
#include "server/action_logs/group_commit.hpp"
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

// Not thread-safe: its home, ActionLog, runs every call under its lock.
class ActionLogStore {
 public:
  // Opens and indexes the log; never fails. Problems are printed ("failed to prepare action logs
  // dir: {}", "failed to initialize action logs file: {}", "failed to index action logs file: {}").
  static ActionLogStore open(std::filesystem::path path);

  // Appends entries' lines (compact JSON, no line feed) with one open, one write and one close; on
  // a failure the file is cut back to its size before the write and the index is unchanged.
  Status append_lines(std::span<const std::string> lines);
  ActionLogPage page(std::uint32_t page, std::uint32_t page_size) const;
  Status clear();
  ActionLogStats stats() const;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
  std::vector<std::uint64_t> line_offsets_;
  std::uint64_t file_len_ = 0;
  // Whether the byte at file_len_ - 1 is known to be a line feed (the last append or the open left
  // it so); while the file keeps that size, an append need not read it back.
  bool ends_with_line_feed_ = false;
};

// The action log of the running program; callable from any thread. Failures of a record or a clear
// are printed ("failed to append action log: {}", "failed to clear action logs: {}"), not returned.
// Records are group commits (see group_commit.hpp): each group is one append of the store.
class ActionLog {
 public:
  using Waiter = GroupCommit::Waiter;
  using Lead = GroupCommit::Lead;
  using Recorded = GroupCommit::Submitted;

  // Opens and indexes the log (see ActionLogStore::open); ids of this run start at 1.
  explicit ActionLog(std::filesystem::path path);

  // Gives the entry the next id of this run and the current time as it joins the queue, so ids
  // follow the file's order, then writes it at once or queues it for `waiter` (see
  // GroupCommit::submit). The id stays used when the append fails.
  Recorded record(const ActionLogEntry& entry, Waiter& waiter);
  // The waiter goes away before it was told; its entry is still written.
  void withdraw(Waiter& waiter);
  // record() for callers that may block: returns once the entry's append is done.
  void record(const ActionLogEntry& entry);

  ActionLogPage page(std::uint32_t page, std::uint32_t page_size) const;
  // Page 1 at page size 100: the newest hundred entries, newest first.
  std::vector<ActionLogEntry> current() const;
  ActionLogStats stats() const;
  void clear();

 private:
  void append_group(std::span<const std::string> lines);

  mutable std::mutex mutex_;  // held during the file work of every operation
  ActionLogStore store_;
  std::uint64_t last_id_ = 0;  // counted under the commit's queue lock
  GroupCommit commit_{[this](std::span<const std::string> lines) { append_group(lines); }};
};

}  // namespace tolvex::server::action_logs
