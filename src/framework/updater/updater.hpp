// The updater: checks the HTTPS release feed for a newer version and installs its signed
// download over the running executable. Both operations run on the updater's own worker thread
// (libsoup there has a main context of its own), so the caller's main loop never waits; their
// callbacks run on that thread. Nothing restarts the program.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "framework/updater/feed.hpp"
#include "util/result.hpp"

namespace tolvex::updater {

// The largest download the updater accepts.
inline constexpr std::uint64_t kMaxDownloadBytes = 256ull * 1024 * 1024;
// The largest release feed it reads.
inline constexpr std::uint64_t kMaxFeedBytes = std::uint64_t{1024} * 1024;

struct UpdaterConfig {
  std::string feed_url;       // HTTPS; empty: updates are not configured
  std::string public_key;     // base64 text of the minisign public-key file; empty: not configured
  std::string extra_ca_file;  // PEM authorities trusted besides the system store; empty: none
  std::uint64_t max_download_bytes = kMaxDownloadBytes;
  std::filesystem::path executable;  // the file an installation replaces
  std::string current_version;       // the running version
};

// What the program was built with: the CMake cache variables TOLVEX_UPDATER_FEED_URL,
// TOLVEX_UPDATER_PUBLIC_KEY and TOLVEX_UPDATER_EXTRA_CA_FILE, and the project version.
struct BuildSettings {
  std::string feed_url;
  std::string public_key;
  std::string extra_ca_file;
  std::string version;
};
BuildSettings build_settings();

// The build settings as a configuration that replaces `executable`.
UpdaterConfig build_config(std::filesystem::path executable);

// No update (nullopt) when the feed's release is not newer than the running version.
using CheckResult = Result<std::optional<Update>>;
// A piece of the download arrived: its length, and the whole length when the server sent it.
using ProgressFn =
    std::function<void(std::uint64_t chunk_length, std::optional<std::uint64_t> content_length)>;

class Updater {
 public:
  explicit Updater(UpdaterConfig config);
  // Cancels the running operation (its callback gets the error) and waits for the worker;
  // operations still queued are dropped without their callbacks.
  ~Updater();
  Updater(const Updater&) = delete;
  Updater& operator=(const Updater&) = delete;

  // Operations run one at a time, in the order they were asked for.
  void check(std::function<void(CheckResult)> done);
  // Downloads `update`, verifies its signature with the configured key and only then replaces
  // the executable. On any failure the executable is untouched and the download removed.
  void download_and_install(Update update, ProgressFn progress, std::function<void(Status)> done);

 private:
  struct Worker;
  std::unique_ptr<Worker> worker_;
};

}  // namespace tolvex::updater
