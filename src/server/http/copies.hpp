// The compressed copies beside the web UI's files ("name.br", "name.gz") and whether a copy answers
// for its file: only when it decodes to exactly the file's bytes, whatever the files' dates. A
// verdict is remembered by the identity of both files, so a repeated request costs their stats.
#pragma once

#include <ctime>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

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

// Whether the copy open at `copy_fd` is one complete stream of `coding` (Brotli or Gzip) that
// decodes to exactly the `size` bytes open at `plain_fd`. Reads both from their start, a chunk at a
// time; stops at the first byte that differs, or once the copy decodes to more than `size` bytes.
bool decodes_to(int copy_fd, Coding coding, int plain_fd, std::uint64_t size);

// The verdicts on the copies of a folder's files. A copy is checked by decoding it against its
// file once for each pair of identities; while neither file changes, the verdict stands and a
// request costs the stats only. A verdict is remembered only when neither file changed while it
// was checked, and both last changed before the check began (a change within the same tick of the
// clock may leave every time as it was). Thread-safe; at most `max_verdicts` are kept (when full,
// all are dropped and checked anew as they are asked for).
class CopyVerdicts {
 public:
  static constexpr std::size_t kMaxVerdicts = 1024;

  explicit CopyVerdicts(std::size_t max_verdicts = kMaxVerdicts) : max_verdicts_(max_verdicts) {}
  CopyVerdicts(const CopyVerdicts&) = delete;
  CopyVerdicts& operator=(const CopyVerdicts&) = delete;

  // Whether `copy` in `coding` answers for `plain`, given both files' identities as found just
  // before (by stat of their paths; the copy never through a symbolic link).
  bool answers(const std::filesystem::path& plain, const FileIdentity& plain_identity,
               const std::filesystem::path& copy, const FileIdentity& copy_identity, Coding coding);
  // The verdicts kept now.
  std::size_t remembered() const;

 private:
  struct Verdict {
    FileIdentity plain;
    FileIdentity copy;
    bool answers = false;
  };

  const std::size_t max_verdicts_;
  mutable std::mutex mutex_;
  std::unordered_map<std::string, Verdict> verdicts_;  // by the copy's path
};

}  // namespace tolvex::server::files
