/*
 * Runs update checks and installations one after another on a worker thread; the public methods
 * only queue a job. Worker::run takes the jobs in order and lends each the configuration and the
 * one HttpsClient, and `done` is called on the worker thread. A check offers a release only when
 * it is newer than the running version; an installation repeats that test, checks the signed
 * version, downloads to a staged file, verifies it and only then renames it over the executable.
 * The mutex guards the queue and the stop flag. Destroying the Updater drops queued jobs without
 * calling their `done`.
 */
#include "framework/updater/updater.hpp"

#include <glib.h>

#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <string_view>
#include <thread>

#include "framework/updater/build_settings.hpp"
#include "framework/updater/https.hpp"
#include "framework/updater/install.hpp"
#include "framework/updater/minisign.hpp"
#include "framework/updater/semver.hpp"

namespace tolvex::updater {

namespace {

constexpr const char* kNotConfigured = "Updates are not configured for this build";
// A release's signed trusted comment names the version it carries ("tolvex 1.0.10"), so a feed
// cannot pass an older signed build off as a newer one.
constexpr std::string_view kSignedVersionPrefix = "tolvex ";

// Checks the settings before any network use. The running version must parse here because
// is_newer_version answers false for an unreadable one, which would look like "no update" instead
// of an error.
Result<PublicKey> configured_key(const UpdaterConfig& config) {
  if (config.feed_url.empty() || config.public_key.empty()) return fail(kNotConfigured);
  Result<PublicKey> key = parse_public_key(config.public_key);
  if (!key) return fail("The update key of this build is invalid: " + key.error());
  if (!parse_semver(config.current_version))
    return fail("The running version \"" + config.current_version + "\" is not a semantic version");
  return key;
}

CheckResult run_check(const UpdaterConfig& config, HttpsClient& client) {
  // The check does not use the key itself, but a build with an unusable key reports that here
  // instead of offering an update it would refuse to install.
  if (Result<PublicKey> key = configured_key(config); !key) return fail(std::move(key).error());
  const std::string too_large = "The release feed is larger than " + std::to_string(kMaxFeedBytes) + " bytes";
  std::string body;
  // The announced length stops an oversized feed early, but an answer may have none, so the pieces
  // are counted too. The size is tested before appending, so `body` never exceeds kMaxFeedBytes.
  HttpsClient::Handlers handlers{[&](std::optional<std::uint64_t> length) -> Status {
                                   if (length && *length > kMaxFeedBytes) return fail(too_large);
                                   return {};
                                 },
                                 [&](std::string_view chunk) -> Status {
                                   if (body.size() + chunk.size() > kMaxFeedBytes) return fail(too_large);
                                   body += chunk;
                                   return {};
                                 }};
  if (Status s = client.get(config.feed_url, "the release feed", handlers); !s)
    return fail(std::move(s).error());
  Result<Update> update = read_release_feed(body);
  if (!update) return fail(std::move(update).error());
  // Having nothing newer is a success with an empty optional, distinct from a failed check.
  if (!is_newer_version(update->version, config.current_version)) return std::optional<Update>();
  return std::optional<Update>(std::move(update).value());
}

// Whether the signature's trusted comment verifies and names `offered`, the version the feed
// offers (already found newer than the running one).
Status check_signed_version(const PublicKey& key, const Signature& signature, const std::string& offered) {
  // The comment is evaluated only after its signature verifies; until then its text proves
  // nothing.
  if (Status s = verify_trusted_comment(key, signature); !s) return s;
  std::string_view comment = signature.trusted_comment;
  if (!comment.starts_with(kSignedVersionPrefix) ||
      !parse_semver(comment.substr(kSignedVersionPrefix.size())))
    return fail("its signature names no version");
  std::string_view signed_version = comment.substr(kSignedVersionPrefix.size());
  // Compared as text, so versions of equal precedence such as "1.0.10+a" and "1.0.10+b" do not
  // match. As the caller has found `offered` to be newer, equality means that the signed version
  // is newer as well.
  if (signed_version != offered)
    return fail("it is signed as version " + std::string(signed_version) + ", not " + offered);
  return {};
}

Status run_install(const UpdaterConfig& config, HttpsClient& client, const Update& update,
                   const ProgressFn& progress) {
  Result<PublicKey> key = configured_key(config);
  if (!key) return fail(std::move(key).error());
  // The caller hands the release in, so it is checked again: never an older or equal version,
  // never plain HTTP, never a signature by another key (found before anything is downloaded).
  if (!is_newer_version(update.version, config.current_version))
    return fail("Version \"" + update.version + "\" is not newer than the running version " +
                config.current_version);
  Result<Signature> signature = parse_signature(update.signature);
  if (!signature) return fail("The update signature is invalid: " + signature.error());
  if (Status s = check_key_id(*key, *signature); !s)
    return fail("The update cannot be trusted: " + s.error());
  if (Status s = check_signed_version(*key, *signature, update.version); !s)
    return fail("The update cannot be trusted: " + s.error());

  remove_leftover_downloads(config.executable);
  // From here on, each early return destroys `staged` and so removes the temporary file.
  Result<StagedFile> staged = StagedFile::create_beside(config.executable);
  if (!staged) return fail(std::move(staged).error());
  const std::string too_large =
      "The update is larger than the limit of " + std::to_string(config.max_download_bytes) + " bytes";
  std::optional<std::uint64_t> content_length;
  std::uint64_t received = 0;
  HttpsClient::Handlers handlers{[&](std::optional<std::uint64_t> length) -> Status {
                                   if (length && *length > config.max_download_bytes) return fail(too_large);
                                   content_length = length;
                                   return {};
                                 },
                                 [&](std::string_view chunk) -> Status {
                                   // Counted before writing, so the piece that crosses the limit
                                   // is not stored: with a limit of 100 bytes and 90 received, a
                                   // piece of 20 makes 110 and fails.
                                   received += chunk.size();
                                   if (received > config.max_download_bytes) return fail(too_large);
                                   if (Status s = staged->append(chunk); !s) return s;
                                   // Progress reports the size of this piece, not the running
                                   // total.
                                   if (progress) progress(chunk.size(), content_length);
                                   return {};
                                 }};
  if (Status s = client.get(update.url, "the update", handlers); !s) return s;
  // The content is read back through the descriptor that wrote it. This has to come before
  // install, which checks no signature itself.
  if (Status v = verify_file(*key, *signature, staged->fd()); !v)
    return fail("The update cannot be trusted: " + v.error());
  return staged->install();
}

// Rethrowing is the way to reach the exception's type, so both kinds of job can share this text
// from their catch-all handlers.
std::string what_failed(const std::exception_ptr& e) {
  try {
    std::rethrow_exception(e);
  } catch (const std::exception& ex) {
    return std::string("The update failed: ") + ex.what();
  } catch (...) {
    return "The update failed";
  }
}

// A caller's callback that throws must not end the worker thread.
template <class F>
void call_safely(F&& f) {
  try {
    f();
  } catch (...) {
  }
}

}  // namespace

BuildSettings build_settings() {
  return {build::kFeedUrl, build::kPublicKey, build::kExtraCaFile, build::kVersion};
}

UpdaterConfig build_config(std::filesystem::path executable) {
  BuildSettings settings = build_settings();
  UpdaterConfig config;
  config.feed_url = std::move(settings.feed_url);
  config.public_key = std::move(settings.public_key);
  config.extra_ca_file = std::move(settings.extra_ca_file);
  config.executable = std::move(executable);
  config.current_version = std::move(settings.version);
  return config;
}

struct Updater::Worker {
  using Job = std::function<void(const UpdaterConfig&, HttpsClient&)>;

  // Declared before `client`, whose constructor arguments are read from it. Being const, it can be
  // read by the worker without the mutex.
  const UpdaterConfig config;
  HttpsClient client;
  std::mutex mutex;
  std::condition_variable wake;
  std::deque<Job> jobs;
  bool stopping = false;
  std::thread thread;  // last, so that everything above exists when it starts

  explicit Worker(UpdaterConfig c)
      : config(std::move(c)),
        client(config.extra_ca_file, "Tolvex/" + config.current_version),
        thread([this] { run(); }) {}

  ~Worker() {
    {
      // Set under the mutex, so the worker cannot miss it between testing its condition and going
      // to sleep.
      std::lock_guard lock(mutex);
      stopping = true;
      jobs.clear();
    }
    // Makes a running request fail, so the join need not wait for the rest of a download. A job
    // already past its download still runs to its end.
    client.cancel();
    wake.notify_all();
    // A thread cannot join itself, so the Updater must not be destroyed from inside a `done`
    // callback, which runs on this very thread.
    thread.join();
  }

  void post(Job job) {
    {
      std::lock_guard lock(mutex);
      jobs.push_back(std::move(job));
    }
    wake.notify_one();
  }

  void run() {
    // What a download that ended midway left beside the program goes first.
    call_safely([&] { remove_leftover_downloads(config.executable); });
    // libsoup binds its session to the thread-default main context: this thread has its own.
    GMainContext* context = g_main_context_new();
    g_main_context_push_thread_default(context);
    for (;;) {
      Job job;
      {
        std::unique_lock lock(mutex);
        wake.wait(lock, [&] { return stopping || !jobs.empty(); });
        // Tested before a job is taken, so nothing new starts once stopping is set.
        if (stopping) break;
        job = std::move(jobs.front());
        jobs.pop_front();
      }
      // Runs with the mutex released, so posting a job or starting the shutdown does not wait for
      // a download.
      job(config, client);
    }
    // The session has to be closed on this thread, and while the context it is bound to is still
    // the thread default.
    client.close();
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
  }
};

Updater::Updater(UpdaterConfig config) : worker_(std::make_unique<Worker>(std::move(config))) {}

Updater::~Updater() = default;

void Updater::check(std::function<void(CheckResult)> done) {
  worker_->post([done = std::move(done)](const UpdaterConfig& config, HttpsClient& client) {
    CheckResult result = fail("The update check failed");
    try {
      result = run_check(config, client);
    } catch (...) {
      result = fail(what_failed(std::current_exception()));
    }
    // Outside the try block above, so an exception from `done` is swallowed and does not lead to a
    // second call with a failure.
    call_safely([&] { done(std::move(result)); });
  });
}

void Updater::download_and_install(Update update, ProgressFn progress, std::function<void(Status)> done) {
  worker_->post([update = std::move(update), progress = std::move(progress), done = std::move(done)](
                    const UpdaterConfig& config, HttpsClient& client) {
    Status result;
    try {
      result = run_install(config, client, update, progress);
    } catch (...) {
      // Turning an exception into a failed Status means that the caller still gets an answer and
      // the worker goes on to the next job.
      result = fail(what_failed(std::current_exception()));
    }
    call_safely([&] { done(std::move(result)); });
  });
}

}  // namespace tolvex::updater
