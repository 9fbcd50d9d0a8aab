// Checking a compressed copy against its file by decoding it (brotli, gzip), the verdicts kept by
// the files' identities, and the threads that check.
#include "server/http/copies.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <brotli/decode.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

#include "util/file.hpp"

namespace tolvex::server::files {

namespace {

// Decides whether a compressed file decodes to exactly the bytes of a plain one, and remembers the
// outcome for that state of the two files. decodes_to runs a brotli or gzip loop that hands each
// decoded chunk to a Comparison, which reads the plain file alongside and ends the work at the
// first difference. CopyVerdicts::answers puts identity checks before and after that and keeps the
// outcome by the copy's path. CopyChecker queues pairs for its threads, which decode without
// holding its mutex and then call the callbacks waiting; stop() joins them before it answers what
// is left.
constexpr std::size_t kChunk = std::size_t{64} * 1024;
// Small files get small buffers: most of the web build's files are a few kilobytes.
constexpr std::size_t kSmallestChunk = 4096;

// The spare byte lets a small file's whole output fit one buffer with room to show an excess:
// 10,000 bytes give 10,001, while 100 give 4096. Sizes from kChunk up are sorted out first, so
// neither the cast nor the addition can overflow.
std::size_t chunk_for(std::uint64_t size) {
  return size >= kChunk ? kChunk : std::max<std::size_t>(static_cast<std::size_t>(size) + 1, kSmallestChunk);
}

bool same_time(const timespec& a, const timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

bool earlier(const timespec& a, const timespec& b) {
  return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}

// Up to `size` bytes from `fd` into `out`; the count read, 0 at the end, -1 on an error.
ssize_t read_some(int fd, std::uint8_t* out, std::size_t size) {
  for (;;) {
    ssize_t n = ::read(fd, out, size);
    // A signal that interrupts the read before any data came is no failure, so the read is tried
    // again.
    if (n < 0 && errno == EINTR) continue;
    return n;
  }
}

// Whether `fd` has nothing more to read.
bool at_end(int fd) {
  // The probe consumes a byte when there is one, so this can only be the last step of a check. A
  // read error gives -1 and so counts as not at the end.
  std::uint8_t byte = 0;
  return read_some(fd, &byte, 1) == 0;
}

// The decoded bytes, compared with the file's as they come.
class Comparison {
 public:
  // The descriptor is borrowed and must stay open while this object is in use; `stopping` may be
  // null.
  Comparison(int plain_fd, std::uint64_t size, const std::atomic<bool>* stopping)
      : fd_(plain_fd), size_(size), stopping_(stopping), plain_(chunk_for(size)) {}

  // False as soon as the decoded bytes differ from the file's or run past its end, or the check is
  // to stop.
  bool take(const std::uint8_t* decoded, std::size_t length) {
    // Looked at once for each decoded chunk, so a stop waits for one chunk at most. Relaxed order
    // is enough, as no other data is read on the strength of the flag.
    if (stopping_ != nullptr && stopping_->load(std::memory_order_relaxed)) return false;
    while (length > 0) {
      // The subtraction cannot wrap, because offset_ never passes size_. With size 10 and offset
      // 8, three more decoded bytes fail here before anything is read.
      if (size_ - offset_ < length) return false;
      const std::size_t want = length < plain_.size() ? length : plain_.size();
      // Reads at its own offset, so the descriptor's file position neither matters nor moves.
      ssize_t got = ::pread(fd_, plain_.data(), want, static_cast<off_t>(offset_));
      if (got < 0 && errno == EINTR) continue;
      // Zero means the file is now shorter than `size`; going on would loop forever.
      if (got <= 0) return false;
      const auto n = static_cast<std::size_t>(got);
      // A short read is fine: only the n bytes that came are compared, and the loop fetches the
      // rest.
      if (std::memcmp(plain_.data(), decoded, n) != 0) return false;
      offset_ += n;
      decoded += n;
      length -= n;
    }
    return true;
  }
  // take() only proves that the output is a prefix of the file, so a decoder must ask this too
  // once its stream ends.
  bool whole() const { return offset_ == size_; }
  // Room for reading the copy and for what it decodes to at once.
  std::size_t chunk() const { return plain_.size(); }

 private:
  int fd_;
  std::uint64_t size_;
  const std::atomic<bool>* stopping_;
  std::uint64_t offset_ = 0;
  std::vector<std::uint8_t> plain_;
};

// Each round refills the input if it is used up, decodes into `out` and compares what came out, so
// memory use stays at a few chunks whatever the copy expands to.
bool brotli_decodes_to(int copy_fd, Comparison& comparison) {
  std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> decoder(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), &BrotliDecoderDestroyInstance);
  if (!decoder) return false;
  std::vector<std::uint8_t> in(comparison.chunk()), out(comparison.chunk());
  std::size_t avail_in = 0;
  const std::uint8_t* next_in = in.data();
  bool end_of_copy = false;
  for (;;) {
    // next_in points into `in`, so the buffer may be overwritten only when the decoder has taken
    // all of it.
    if (avail_in == 0 && !end_of_copy) {
      ssize_t n = read_some(copy_fd, in.data(), in.size());
      if (n < 0) return false;
      end_of_copy = n == 0;
      avail_in = static_cast<std::size_t>(n);
      next_in = in.data();
    }
    std::size_t avail_out = out.size();
    std::uint8_t* next_out = out.data();
    BrotliDecoderResult result =
        BrotliDecoderDecompressStream(decoder.get(), &avail_in, &next_in, &avail_out, &next_out, nullptr);
    // Compared before the result is looked at, since the stream's last bytes arrive together with
    // SUCCESS.
    if (!comparison.take(out.data(), out.size() - avail_out)) return false;
    switch (result) {
      case BROTLI_DECODER_RESULT_SUCCESS:
        // One whole stream and nothing after it.
        return avail_in == 0 && at_end(copy_fd) && comparison.whole();
      case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT:
        if (end_of_copy) return false;  // cut short
        break;
      // The output buffer is full but already compared, so the next round starts again at its
      // beginning.
      case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT:
        break;
      default:
        return false;
    }
  }
}

bool gzip_decodes_to(int copy_fd, Comparison& comparison) {
  // Zeroed, so zlib uses its own allocator and the first round finds no input and reads some.
  z_stream stream{};
  // A gzip header and trailer only (its CRC and length are checked too), not zlib's own format.
  constexpr int kGzipOnly = 16 + MAX_WBITS;
  if (inflateInit2(&stream, kGzipOnly) != Z_OK) return false;
  // Set up only after inflateInit2 succeeded, and declared after `stream` so that inflateEnd runs
  // while the stream still exists.
  std::unique_ptr<z_stream, decltype(&inflateEnd)> ended(&stream, &inflateEnd);
  std::vector<std::uint8_t> in(comparison.chunk()), out(comparison.chunk());
  bool end_of_copy = false;
  for (;;) {
    if (stream.avail_in == 0 && !end_of_copy) {
      ssize_t n = read_some(copy_fd, in.data(), in.size());
      if (n < 0) return false;
      end_of_copy = n == 0;
      stream.next_in = in.data();
      stream.avail_in = static_cast<uInt>(n);
    }
    stream.next_out = out.data();
    stream.avail_out = static_cast<uInt>(out.size());
    const int result = inflate(&stream, Z_NO_FLUSH);
    if (!comparison.take(out.data(), out.size() - stream.avail_out)) return false;
    if (result == Z_STREAM_END) return stream.avail_in == 0 && at_end(copy_fd) && comparison.whole();
    // Z_BUF_ERROR only says that no progress was possible this round. It is final just when the
    // copy has no more input to give.
    if (result == Z_BUF_ERROR && stream.avail_in == 0 && end_of_copy) return false;  // cut short
    if (result != Z_OK && result != Z_BUF_ERROR) return false;
  }
}

// Works on the open descriptor, so it describes the file being read even if its path now names
// another. `out` is left as it was on failure.
bool stat_fd(int fd, FileIdentity& out) {
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return false;
  out = identity_of(st);
  return true;
}

}  // namespace

std::string_view coding_name(Coding coding) {
  switch (coding) {
    case Coding::Brotli:
      return "br";
    case Coding::Gzip:
      return "gzip";
    case Coding::Identity:
      break;
  }
  return {};
}

bool operator==(const FileIdentity& a, const FileIdentity& b) {
  return a.device == b.device && a.inode == b.inode && a.size == b.size &&
         same_time(a.modified, b.modified) && same_time(a.changed, b.changed);
}

// The values are matched to FileIdentity's fields by position; exchanging the two times would
// still compile.
FileIdentity identity_of(const struct stat& st) {
  return {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
          static_cast<std::uint64_t>(st.st_size), st.st_mtim, st.st_ctim};
}

// The plain file is read by offset from 0, but the copy from its descriptor's current position, so
// that one must be freshly opened. Identity gives false.
bool decodes_to(int copy_fd, Coding coding, int plain_fd, std::uint64_t size,
                const std::atomic<bool>* stopping) {
  Comparison comparison(plain_fd, size, stopping);
  if (coding == Coding::Brotli) return brotli_decodes_to(copy_fd, comparison);
  if (coding == Coding::Gzip) return gzip_decodes_to(copy_fd, comparison);
  return false;
}

// A finer clock could already read later than a stamp given in the same tick, and changed_before
// would then accept a file that can still change unseen.
timespec file_clock_now() {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
  return now;
}

bool changed_before(const FileIdentity& identity, const timespec& when) {
  return earlier(identity.changed, when);
}

// An entry for another state of the files is not returned but stays until answers() overwrites it.
// None means not checked, which differs from a kept false.
std::optional<bool> CopyVerdicts::known(const CopyPair& pair) const {
  std::lock_guard lock(mutex_);
  auto kept = verdicts_.find(pair.copy.native());
  if (kept == verdicts_.end() || !(kept->second.plain == pair.plain_identity) ||
      !(kept->second.copy == pair.copy_identity))
    return std::nullopt;
  return kept->second.answers;
}

bool CopyVerdicts::answers(const CopyPair& pair, const std::atomic<bool>* stopping) {
  if (std::optional<bool> kept = known(pair)) return *kept;

  // Checked without the lock: another request may check the same copy meanwhile, to the same end.
  const timespec began = clock_();
  // The clock is read before the files are opened, so a change made during the check cannot carry
  // a stamp earlier than `began`.
  if (!changed_before(pair.plain_identity, began) || !changed_before(pair.copy_identity, began)) return false;
  UniqueFd plain_fd(::open(pair.plain.c_str(), O_RDONLY | O_CLOEXEC));
  // O_NOFOLLOW makes the open fail if a symbolic link has taken the copy's place since it was
  // looked at.
  UniqueFd copy_fd(::open(pair.copy.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  FileIdentity opened_plain, opened_copy;
  // Files replaced since they were looked at get no verdict: the next request looks again.
  if (!plain_fd.ok() || !copy_fd.ok() || !stat_fd(plain_fd.get(), opened_plain) ||
      !stat_fd(copy_fd.get(), opened_copy) || !(opened_plain == pair.plain_identity) ||
      !(opened_copy == pair.copy_identity))
    return false;
  const bool matches =
      decodes_to(copy_fd.get(), pair.coding, plain_fd.get(), pair.plain_identity.size, stopping);
  FileIdentity after_plain, after_copy;
  const bool unchanged = stat_fd(plain_fd.get(), after_plain) && stat_fd(copy_fd.get(), after_copy) &&
                         after_plain == pair.plain_identity && after_copy == pair.copy_identity;
  // A check broken off by `stopping` also returns false, which says nothing about the copy and
  // must not be kept.
  if (!unchanged || (stopping != nullptr && stopping->load())) return false;
  std::lock_guard lock(mutex_);
  // Replacing the entry of a known path needs no room, so only a new path can empty a full map.
  if (verdicts_.size() >= max_verdicts_ && !verdicts_.contains(pair.copy.native())) verdicts_.clear();
  // A mismatch is kept as well, so a copy that fails is not decoded again for every request.
  verdicts_[pair.copy.native()] = {pair.plain_identity, pair.copy_identity, matches};
  return matches;
}

std::size_t CopyVerdicts::remembered() const {
  std::lock_guard lock(mutex_);
  return verdicts_.size();
}

namespace {

void append_identity(std::string& key, const FileIdentity& identity) {
  const std::uint64_t fields[] = {identity.device,
                                  identity.inode,
                                  identity.size,
                                  static_cast<std::uint64_t>(identity.modified.tv_sec),
                                  static_cast<std::uint64_t>(identity.modified.tv_nsec),
                                  static_cast<std::uint64_t>(identity.changed.tv_sec),
                                  static_cast<std::uint64_t>(identity.changed.tv_nsec)};
  // All seven fields are 64-bit, so the array has no padding and equal identities give the same 56
  // bytes.
  key.append(reinterpret_cast<const char*>(fields), sizeof fields);
}

// One check per pair of identities: the copy's path (which names its coding too) and both states.
std::string pair_key(const CopyPair& pair) {
  std::string key = pair.copy.native();
  // A path cannot contain a NUL, so where it ends and the identities begin is unambiguous.
  key.push_back('\0');
  append_identity(key, pair.plain_identity);
  append_identity(key, pair.copy_identity);
  return key;
}

}  // namespace

// The threads start in the constructor's body, when all members they use exist.
CopyChecker::CopyChecker(CopyVerdicts& verdicts, unsigned threads) : verdicts_(verdicts) {
  for (unsigned i = 0; i < threads; ++i) threads_.emplace_back([this] { run(); });
}

CopyChecker::~CopyChecker() {
  stop();
}

void CopyChecker::check(CopyPair pair, Done done) {
  // Built first, because `pair` is moved from below.
  std::string key = pair_key(pair);
  {
    std::unique_lock lock(mutex_);
    // stop() sets the flag under this same mutex, so nothing can be added to pending_ after it has
    // collected what was left.
    if (!stopping_.load()) {
      auto [pending, added] = pending_.try_emplace(key, Pending{std::move(pair), {}});
      pending->second.waiting.push_back(std::move(done));
      // Only a new entry is queued; a later request for the same pair just joins the entry's
      // waiting list.
      if (added) queue_.push_back(std::move(key));
      lock.unlock();
      if (added) wake_.notify_one();
      return;
    }
  }
  done(false);
}

void CopyChecker::run() {
  for (;;) {
    std::string key;
    CopyPair pair;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [&] { return stopping_.load() || !queue_.empty(); });
      // Tested before the queue, so checks not yet begun are left for stop() to answer.
      if (stopping_.load()) return;
      key = std::move(queue_.front());
      queue_.pop_front();
      // Copied, as the entry must stay in pending_ for further requests to join while the check
      // runs unlocked.
      pair = pending_.at(key).pair;
    }
    bool answers = false;
    try {
      answers = verdicts_.answers(pair, &stopping_);
    } catch (...) {
      // A check that fails answers nothing; the thread goes on.
    }
    std::vector<Done> waiting;
    {
      std::lock_guard lock(mutex_);
      auto pending = pending_.find(key);
      // Taken and erased under one lock, so a request either joins in time to be answered here or
      // starts a new entry.
      waiting = std::move(pending->second.waiting);
      pending_.erase(pending);
    }
    // Called without the mutex, so a callback may itself call check().
    for (Done& done : waiting) done(answers);
  }
}

void CopyChecker::stop() {
  {
    std::lock_guard lock(mutex_);
    if (stopped_) return;
    stopped_ = true;
    // Set under the mutex; otherwise a thread that had just tested the condition could go to sleep
    // and miss the wake-up.
    stopping_.store(true);
  }
  wake_.notify_all();
  // A callback on a checker thread must not call stop(), as the thread would then join itself.
  for (std::thread& thread : threads_) thread.join();
  threads_.clear();
  std::unordered_map<std::string, Pending> left;
  {
    std::lock_guard lock(mutex_);
    left.swap(pending_);
    queue_.clear();
  }
  // These checks never began; the ones under way were answered by their threads before the join.
  for (auto& [key, pending] : left)
    for (Done& done : pending.waiting) done(false);
}

}  // namespace tolvex::server::files
