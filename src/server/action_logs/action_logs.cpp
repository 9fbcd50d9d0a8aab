// The action log file: indexing at open, appends, pages newest first, statistics and clearing; and
// its home with the lock, the id counter and the group commit.
#include "server/action_logs/action_logs.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>

#include <nlohmann/json.hpp>

#include "json/record.hpp"
#include "json/tree.hpp"
#include "json/write.hpp"
#include "util/file.hpp"
#include "util/saturating.hpp"

namespace tolvex::server::action_logs {

namespace {

constexpr std::size_t kReadBufferSize = 8192;
constexpr std::uint32_t kMaxPageSize = 500;
constexpr std::uint32_t kCurrentPageSize = 100;
constexpr mode_t kFileMode = 0666;

std::string errno_text(int err) {
  return FileError::from_errno(err).text;
}

// Reads exactly `length` bytes at `offset`; false on an error or an early end of the file.
bool read_exact_at(int fd, std::uint64_t offset, std::string& out, std::size_t length) {
  out.resize(length);
  std::size_t done = 0;
  while (done < length) {
    ssize_t n = ::pread(fd, out.data() + done, length - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

struct IndexResult {
  std::vector<std::uint64_t> offsets;
  std::uint64_t length = 0;
  bool ends_with_line_feed = true;
};

// Line start offsets of the whole file: every line feed ends a line, and a last line without one
// counts too. Returns 0 or the errno.
int index_file(const std::filesystem::path& path, IndexResult& out) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.ok()) return errno;
  char buf[kReadBufferSize];
  std::uint64_t pos = 0;
  bool at_line_start = true;
  for (;;) {
    ssize_t n = ::read(fd.get(), buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) break;
    const char* p = buf;
    const char* end = buf + n;
    while (p < end) {
      if (at_line_start) {
        out.offsets.push_back(saturating_add(pos, static_cast<std::uint64_t>(p - buf)));
        at_line_start = false;
      }
      const void* lf = std::memchr(p, '\n', static_cast<std::size_t>(end - p));
      if (!lf) break;
      p = static_cast<const char*>(lf) + 1;
      at_line_start = true;
    }
    pos = saturating_add(pos, static_cast<std::uint64_t>(n));
    out.ends_with_line_feed = buf[n - 1] == '\n';
  }
  out.length = pos;
  return 0;
}

// Whether the last of `size` bytes can be read and is not a line feed. A log that may be written
// but not read is appended to all the same, without this check.
bool last_byte_is_not_line_feed(const std::filesystem::path& path, std::uint64_t size) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.ok()) return false;
  std::string last;
  return read_exact_at(fd.get(), size - 1, last, 1) && last[0] != '\n';
}

// The index may hold a few million offsets: keep its spare room small.
void trim_capacity(std::vector<std::uint64_t>& offsets) {
  std::size_t size = offsets.size();
  if (offsets.capacity() <= size + size / 8 + 1024) return;
  std::vector<std::uint64_t> tight;
  tight.reserve(size + size / 16 + 1024);
  tight.assign(offsets.begin(), offsets.end());
  offsets.swap(tight);
}

// "id" and "timestampMs" first: line_tail writes the rest.
const json::Field<ActionLogEntry> kEntryFields[] = {
    {"id", json::Need::Required, json::field<&ActionLogEntry::id>},
    {"timestampMs", json::Need::Required, json::field<&ActionLogEntry::timestamp_ms>},
    {"layoutId", json::Need::Required, json::field<&ActionLogEntry::layout_id>},
    {"layoutName", json::Need::Required, json::field<&ActionLogEntry::layout_name>},
    {"buttonIndex", json::Need::Required, json::field<&ActionLogEntry::button_index>},
    {"buttonLabel", json::Need::Required, json::field<&ActionLogEntry::button_label>},
    {"trigger", json::Need::Required, json::field<&ActionLogEntry::trigger>},
    {"actionType", json::Need::Required, json::field<&ActionLogEntry::action_type>},
    {"resultMessage", json::Need::Required, json::field<&ActionLogEntry::result_message>},
    {"ok", json::Need::Required, json::field<&ActionLogEntry::ok>},
};

const json::Field<ActionLogPage> kPageFields[] = {
    {"page", json::Need::Required, json::written_field<&ActionLogPage::page>},
    {"pageSize", json::Need::Required, json::written_field<&ActionLogPage::page_size>},
    {"totalCount", json::Need::Required, json::written_field<&ActionLogPage::total_count>},
    {"totalPages", json::Need::Required, json::written_field<&ActionLogPage::total_pages>},
    {"items", json::Need::Required, json::written_field<&ActionLogPage::items>},
};

const json::Field<ActionLogStats> kStatsFields[] = {
    {"totalCount", json::Need::Required, json::written_field<&ActionLogStats::total_count>},
    {"storageBytes", json::Need::Required, json::written_field<&ActionLogStats::storage_bytes>},
};

}  // namespace

nlohmann::ordered_json to_json(const ActionLogEntry& entry) {
  return json::write_struct(entry, kEntryFields);
}

nlohmann::ordered_json to_json(const ActionLogPage& page) {
  return json::write_struct(page, kPageFields);
}

nlohmann::ordered_json to_json(const ActionLogStats& stats) {
  return json::write_struct(stats, kStatsFields);
}

json::Read<ActionLogEntry> read_entry(const json::Node& node) {
  return json::read_struct(node, "struct ActionLogEntry", kEntryFields);
}

ActionLogStore ActionLogStore::open(std::filesystem::path path) {
  ActionLogStore store;
  store.path_ = std::move(path);

  if (auto made = create_dirs(store.path_.parent_path()); !made)
    print_line("failed to prepare action logs dir: " + made.error().text);

  {
    UniqueFd fd(::open(store.path_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, kFileMode));
    if (!fd.ok()) print_line("failed to initialize action logs file: " + errno_text(errno));
  }

  IndexResult index;
  if (int err = index_file(store.path_, index); err != 0) {
    print_line("failed to index action logs file: " + errno_text(err));
    struct stat st;
    store.file_len_ = ::stat(store.path_.c_str(), &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
    return store;
  }
  store.line_offsets_ = std::move(index.offsets);
  trim_capacity(store.line_offsets_);
  store.file_len_ = index.length;
  store.ends_with_line_feed_ = index.ends_with_line_feed;

  // A last line without its line feed (a crash mid-append, an edit) would swallow the next entry.
  // The partial line stays indexed as the line it is; the next entry starts after the repair.
  if (!index.ends_with_line_feed && index.length > 0) {
    UniqueFd fd(::open(store.path_.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC));
    int err = fd.ok() ? write_all(fd.get(), "\n") : errno;
    if (err == 0) {
      store.file_len_ = saturating_add(store.file_len_, 1);
      store.ends_with_line_feed_ = true;
    } else
      print_line("failed to initialize action logs file: " + errno_text(err));
  }
  return store;
}

Status ActionLogStore::append_lines(std::span<const std::string> lines) {
  if (lines.empty()) return {};
  UniqueFd fd(::open(path_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, kFileMode));
  if (!fd.ok()) return fail(errno_text(errno));

  struct stat st;
  if (::fstat(fd.get(), &st) != 0) return fail(errno_text(errno));
  const auto size = static_cast<std::uint64_t>(st.st_size);

  std::size_t total = 1;
  for (const std::string& line : lines) total += line.size() + 1;
  std::string bytes;
  bytes.reserve(total);
  // An earlier partial write that could not be undone, or a file changed behind our back, may end
  // without a line feed; end that line first so these entries stay lines of their own. Only a file
  // whose size is not the one the last append left needs reading back.
  const bool known_end = size == file_len_ && ends_with_line_feed_;
  if (size > 0 && !known_end && last_byte_is_not_line_feed(path_, size)) bytes.push_back('\n');
  // Bytes that another program added since the index was made form a line of their own, so the
  // last indexed entry keeps its exact extent.
  const bool unindexed_tail = size > file_len_;
  std::vector<std::uint64_t> offsets;
  offsets.reserve(lines.size());
  for (const std::string& line : lines) {
    offsets.push_back(size + bytes.size());
    bytes += line;
    bytes.push_back('\n');
  }

  if (int err = write_all(fd.get(), bytes); err != 0) {
    // Leave no part of the group behind.
    int rc;
    do rc = ::ftruncate(fd.get(), static_cast<off_t>(size));
    while (rc != 0 && errno == EINTR);
    return fail(errno_text(err));
  }

  if (unindexed_tail) line_offsets_.push_back(file_len_);
  line_offsets_.insert(line_offsets_.end(), offsets.begin(), offsets.end());
  file_len_ = saturating_add(size, bytes.size());
  ends_with_line_feed_ = !bytes.empty();
  return {};
}

ActionLogPage ActionLogStore::page(std::uint32_t page, std::uint32_t page_size) const {
  ActionLogPage out;
  page_size = page_size == 0 ? 1 : (page_size > kMaxPageSize ? kMaxPageSize : page_size);
  const std::uint64_t lines = line_offsets_.size();
  const std::uint64_t pages = lines == 0 ? 1 : (lines + page_size - 1) / page_size;
  const auto total_pages = static_cast<std::uint32_t>(
      pages > std::numeric_limits<std::uint32_t>::max() ? std::numeric_limits<std::uint32_t>::max() : pages);
  if (page == 0) page = 1;
  if (page > total_pages) page = total_pages;

  out.page = page;
  out.page_size = page_size;
  out.total_count = lines;
  out.total_pages = total_pages;

  const std::uint64_t skip = static_cast<std::uint64_t>(page - 1) * page_size;
  if (skip >= lines) return out;

  UniqueFd fd(::open(path_.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.ok()) return out;

  out.items.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(page_size, lines - skip)));
  std::string buf;
  for (std::uint64_t i = 0; i < page_size && skip + i < lines; ++i) {
    const std::uint64_t k = lines - 1 - (skip + i);
    const std::uint64_t start = line_offsets_[k];
    const std::uint64_t end = k + 1 < lines ? line_offsets_[k + 1] : file_len_;
    if (end <= start) continue;
    const std::uint64_t length = end - start;
    if (length > std::numeric_limits<std::size_t>::max() / 2) continue;
    if (!read_exact_at(fd.get(), start, buf, static_cast<std::size_t>(length))) continue;
    std::string_view text(buf);
    if (text.back() == '\n') text.remove_suffix(1);
    auto entry = json::read_text(text, read_entry);
    if (!entry) continue;
    out.items.push_back(std::move(entry).value());
  }
  return out;
}

Status ActionLogStore::clear() {
  UniqueFd fd(::open(path_.c_str(), O_WRONLY | O_TRUNC | O_CREAT | O_CLOEXEC, kFileMode));
  if (!fd.ok()) return fail(errno_text(errno));
  line_offsets_.clear();
  line_offsets_.shrink_to_fit();
  file_len_ = 0;
  ends_with_line_feed_ = false;
  return {};
}

ActionLogStats ActionLogStore::stats() const {
  return {line_offsets_.size(), file_len_};
}

namespace {

// The entry's line without its id and time: the text after `{"id":N,"timestampMs":T,`. Made before
// the queue lock is taken, so that only the numbers are written under it.
std::string line_tail(const ActionLogEntry& entry) {
  constexpr std::size_t kNumbers = 2;  // "id" and "timestampMs", the table's first two
  std::string text =
      json::compact(json::write_struct<ActionLogEntry>(entry, std::span(kEntryFields).subspan(kNumbers)));
  text.erase(0, 1);  // the opening brace
  return text;
}

std::string line_with(std::uint64_t id, std::uint64_t timestamp_ms, std::string_view tail) {
  std::string line = R"({"id":)" + std::to_string(id) + R"(,"timestampMs":)" + std::to_string(timestamp_ms);
  line += ',';
  line += tail;
  return line;
}

}  // namespace

ActionLog::ActionLog(std::filesystem::path path) : store_(ActionLogStore::open(std::move(path))) {}

ActionLog::Recorded ActionLog::record(const ActionLogEntry& entry, Waiter& waiter) {
  const std::string tail = line_tail(entry);
  return commit_.submit([&] { return line_with(++last_id_, unix_millis(), tail); }, waiter);
}

void ActionLog::withdraw(Waiter& waiter) {
  commit_.withdraw(waiter);
}

void ActionLog::record(const ActionLogEntry& entry) {
  const std::string tail = line_tail(entry);
  commit_.submit_and_wait([&] { return line_with(++last_id_, unix_millis(), tail); });
}

void ActionLog::append_group(std::span<const std::string> lines) {
  Status appended;
  {
    std::lock_guard lock(mutex_);
    appended = store_.append_lines(lines);
  }
  // One line per entry, as a lone append would print.
  if (!appended)
    for (std::size_t i = 0; i < lines.size(); ++i)
      print_line("failed to append action log: " + appended.error());
}

ActionLogPage ActionLog::page(std::uint32_t page, std::uint32_t page_size) const {
  std::lock_guard lock(mutex_);
  return store_.page(page, page_size);
}

std::vector<ActionLogEntry> ActionLog::current() const {
  return page(1, kCurrentPageSize).items;
}

ActionLogStats ActionLog::stats() const {
  std::lock_guard lock(mutex_);
  return store_.stats();
}

void ActionLog::clear() {
  Status cleared;
  {
    std::lock_guard lock(mutex_);
    cleared = store_.clear();
  }
  if (!cleared) print_line("failed to clear action logs: " + cleared.error());
}

}  // namespace tolvex::server::action_logs
