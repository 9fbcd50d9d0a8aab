// The compressed copies beside the web UI's files ("name.br", "name.gz") and whether a copy answers
// for its file: only when it decodes to exactly the file's bytes, whatever the files' dates. A
// verdict is remembered by the identity of both files, so a repeated request costs their stats;
// checks run on threads of their own, so decoding a large copy holds up no connection.
#pragma once

#include <ctime>

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

struct stat;

namespace tolvex::server::files {

enum class Coding : std::uint8_t { Identity, Gzip, Brotli };
// The Content-Encoding value ("br", "gzip"; empty for Identity).
std::string_view coding_name(Coding coding);

// What tells one state of a file from another: its device and inode, size, and modification and
// change times. Tools set the modification time at will (touch -r, cp -p, rsync -t) but never the
// change time: the kernel sets it at every change, the setting of the other times included.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::uint64_t size = 0;
  timespec modified{};
  timespec changed{};
};
bool operator==(const FileIdentity& a, const FileIdentity& b);
FileIdentity identity_of(const struct stat& st);

// The clock the kernel stamps file changes with (real time, coarse).
timespec file_clock_now();
// Whether the file last changed before `when`, a reading of file_clock_now taken before its
// identity: from then on every change shows in its identity. A file that changed within the
// clock's current tick may change again in that tick and keep every time as it was.
bool changed_before(const FileIdentity& identity, const timespec& when);

// Whether the copy open at `copy_fd` is one complete stream of `coding` (Brotli or Gzip) that
// decodes to exactly the `size` bytes open at `plain_fd`. Reads both from their start, a chunk at a
// time; stops at the first byte that differs, once the copy decodes to more than `size` bytes, or
// (with false) once `stopping` is set.
bool decodes_to(int copy_fd, Coding coding, int plain_fd, std::uint64_t size,
                const std::atomic<bool>* stopping = nullptr);

// A copy and its file, each with its identity as found just before (by stat of their paths; the
// copy never through a symbolic link).
struct CopyPair {
  std::filesystem::path plain;
  FileIdentity plain_identity;
  std::filesystem::path copy;
  FileIdentity copy_identity;
  Coding coding = Coding::Identity;
};

// The verdicts on the copies of a folder's files. A copy is checked by decoding it against its
// file once for each pair of identities; while neither file changes, the verdict stands and a
// request costs the stats only. A pair is checked only when both files last changed before the
// check began (`clock`), and its verdict kept only when neither changed while it was checked; a
// pair that changed too lately answers nothing, as its bytes could still change unseen. Thread-safe;
// at most `max_verdicts` are kept (when full, all are dropped and checked anew as they are asked
// for).
class CopyVerdicts {
 public:
  static constexpr std::size_t kMaxVerdicts = 1024;
  using Clock = std::function<timespec()>;

  explicit CopyVerdicts(std::size_t max_verdicts = kMaxVerdicts, Clock clock = file_clock_now)
      : max_verdicts_(max_verdicts), clock_(std::move(clock)) {}
  CopyVerdicts(const CopyVerdicts&) = delete;
  CopyVerdicts& operator=(const CopyVerdicts&) = delete;

  // The kept verdict for the pair as it is, or none when it has to be checked.
  std::optional<bool> known(const CopyPair& pair) const;
  // Whether the copy answers for its file: the kept verdict, else checked now on this thread
  // (false, and nothing kept, once `stopping` is set).
  bool answers(const CopyPair& pair, const std::atomic<bool>* stopping = nullptr);
  // The verdicts kept now.
  std::size_t remembered() const;

 private:
  struct Verdict {
    FileIdentity plain;
    FileIdentity copy;
    bool answers = false;
  };

  const std::size_t max_verdicts_;
  const Clock clock_;
  mutable std::mutex mutex_;
  std::unordered_map<std::string, Verdict> verdicts_;  // by the copy's path
};

// Checks copies on threads of its own. A pair is checked once at a time: a request that asks while
// the same pair (same identities) waits for its check gets that check's verdict.
class CopyChecker {
 public:
  static constexpr unsigned kThreads = 2;
  using Done = std::function<void(bool answers)>;

  // `verdicts` must outlive the checker.
  explicit CopyChecker(CopyVerdicts& verdicts, unsigned threads = kThreads);
  ~CopyChecker();
  CopyChecker(const CopyChecker&) = delete;
  CopyChecker& operator=(const CopyChecker&) = delete;

  // Calls `done` with the verdict, from a checker thread; after stop(), at once with false.
  void check(CopyPair pair, Done done);
  // Ends the checks under way and waiting (each answers false) and the threads.
  void stop();

 private:
  struct Pending {
    CopyPair pair;
    std::vector<Done> waiting;
  };
  void run();

  CopyVerdicts& verdicts_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::string> queue_;                     // checks not begun yet, in turn
  std::unordered_map<std::string, Pending> pending_;  // checks waiting or under way, by pair
  std::atomic<bool> stopping_{false};
  bool stopped_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace tolvex::server::files
