// The updater against a local HTTPS release server: good installs with both signature
// algorithms, every bad feed or download ending in a plain text with the executable untouched, a
// release signed as another version refused, and the leftovers of interrupted downloads removed.
#include "framework/updater/updater.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <future>

#include <gtest/gtest.h>

#include "framework/updater/release_fixtures.hpp"
#include "util/file.hpp"

namespace tolvex::updater {
namespace {

using testing::InstalledProgram;
using testing::ReleaseSite;

// One progress call as install() recorded it. An empty content_length means the updater was told
// no total size for the download.
struct Chunk {
  std::uint64_t length;
  std::optional<std::uint64_t> content_length;
};

// The release site is started once and shared by the suite, while GoogleTest builds a new fixture
// object for each test, so the installed program and the recorded chunks start fresh. Feed files a
// test writes stay on the site for the tests after it.
class UpdaterE2e : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { site_ = std::make_unique<ReleaseSite>(); }
  // Ends the site when the suite is done instead of leaving it to static destruction at process
  // exit.
  static void TearDownTestSuite() { site_.reset(); }

  // Settings that should work as they stand: the site's own key and authority, and 1.0.9 as the
  // running version, so the usual 1.0.10 release counts as newer. Tests spoil one field at a time
  // to provoke a given error.
  UpdaterConfig config(const std::string& feed_url = "") const {
    UpdaterConfig c;
    c.feed_url = feed_url.empty() ? site_->server->url("/files/latest.json") : feed_url;
    c.public_key = site_->key.public_key;
    c.extra_ca_file = site_->ca.ca_file.string();
    c.executable = program_.executable;
    c.current_version = "1.0.9";
    return c;
  }

  // Turns the callback interface into a plain return value by waiting on a promise. The callback
  // has to run exactly once, as a second set_value would throw.
  static CheckResult check(const UpdaterConfig& c) {
    Updater updater(c);
    std::promise<CheckResult> done;
    auto result = done.get_future();
    updater.check([&](CheckResult r) { done.set_value(std::move(r)); });
    // A check that never answers becomes a failed result after 60 seconds, so the test reports it
    // instead of hanging.
    if (result.wait_for(std::chrono::seconds(60)) != std::future_status::ready)
      return fail("no answer in time");
    return result.get();
  }

  // Works like check(), and also records progress in chunks_. The list is appended to and never
  // cleared, so a test that installs twice sees the pieces of both downloads.
  Status install(const UpdaterConfig& c, const Update& update) {
    Updater updater(c);
    std::promise<Status> done;
    auto result = done.get_future();
    updater.download_and_install(
        update,
        [&](std::uint64_t n, std::optional<std::uint64_t> total) {
          // No lock is taken here. Progress calls made before the completion callback are visible
          // to the test, because setting the promise happens before get() returns.
          chunks_.push_back({n, total});
        },
        [&](Status s) { done.set_value(std::move(s)); });
    if (result.wait_for(std::chrono::seconds(60)) != std::future_status::ready)
      return fail("no answer in time");
    return result.get();
  }

  // Builds an offer by hand, skipping the feed and the checks made on it, so that
  // download_and_install() has to refuse bad input by itself.
  static Update release(const std::string& url, const std::string& signature,
                        const std::string& version = "1.0.10") {
    return Update{version, "", "", url, signature};
  }

  std::uint64_t received() const {
    std::uint64_t sum = 0;
    for (const Chunk& c : chunks_) sum += c.length;
    return sum;
  }

  // Call this after a successful install. The folder check proves that no temporary file stayed
  // behind, and running the program proves that the new file is complete and executable. A failed
  // ASSERT leaves only this helper, not the calling test.
  void expect_installed() {
    EXPECT_EQ(testing::read_file(program_.executable), site_->release_bytes);
    EXPECT_EQ(program_.folder(), std::vector<std::string>{"tolvex"});
    auto run = process::run_captured(program_.executable.string(), {});
    ASSERT_TRUE(run.ok()) << run.error();
    EXPECT_EQ(run->stdout_bytes, "tolvex 1.0.10\n");
  }

  // Static because SetUpTestSuite() runs before any fixture object exists.
  static std::unique_ptr<ReleaseSite> site_;
  InstalledProgram program_;
  std::vector<Chunk> chunks_;
};
std::unique_ptr<ReleaseSite> UpdaterE2e::site_;

TEST_F(UpdaterE2e, InstallsALegacySignedReleaseWithProgressUpToItsLength) {
  std::string url = site_->server->url("/files/release");
  // feed_for() puts a feed file on the site and returns its address, which becomes the feed this
  // check reads.
  CheckResult found = check(config(site_->feed_for("legacy.json", "1.0.10", url, site_->legacy_signature)));
  ASSERT_TRUE(found.ok()) << found.error();
  ASSERT_TRUE(found->has_value());
  // Refers into found, which therefore has to outlive the install below.
  const Update& update = **found;
  EXPECT_EQ(update.version, "1.0.10");
  EXPECT_EQ(update.notes, "Faster presses.");
  EXPECT_EQ(update.date, "2025-03-01T12:00:00Z");
  EXPECT_EQ(update.url, url);

  Status s = install(config(), update);
  ASSERT_TRUE(s.ok()) << s.error();
  expect_installed();
  struct stat st {};
  ::stat(program_.executable.c_str(), &st);
  // The mask drops the file-type bits and keeps the permissions. A replacement left with the
  // private mode of a temporary file would fail here.
  EXPECT_EQ(st.st_mode & 0777, 0755u);
  // Several pieces, in order, each with the whole length, adding up to the file's size.
  ASSERT_GT(chunks_.size(), 1u);
  for (const Chunk& c : chunks_) {
    EXPECT_GT(c.length, 0u);
    // An empty optional never equals a value, so this also proves that the total was known at each
    // call.
    EXPECT_EQ(c.content_length, site_->release_bytes.size());
  }
  EXPECT_EQ(received(), site_->release_bytes.size());
}

TEST_F(UpdaterE2e, InstallsAPrehashedReleaseSentWithoutALengthBehindAnHttpsRedirect) {
  // The redirect target is an HTTPS address too, which is why it is followed here while the
  // redirects to plain HTTP further down are refused.
  std::string url = site_->server->url("/redirect?to=" + site_->server->url("/chunked/release"));
  Status s = install(config(), release(url, site_->prehashed_signature));
  ASSERT_TRUE(s.ok()) << s.error();
  expect_installed();
  ASSERT_GT(chunks_.size(), 1u);
  // Without a declared length the updater has to report the total as unknown, not as zero or as
  // the count so far.
  for (const Chunk& c : chunks_) EXPECT_EQ(c.content_length, std::nullopt);
  EXPECT_EQ(received(), site_->release_bytes.size());
}

TEST_F(UpdaterE2e, AFeedThatOffersNothingNewerIsNoUpdate) {
  std::string url = site_->server->url("/files/release");
  // Build metadata does not raise the precedence, so 1.0.9+build.7 ties with 1.0.9, and 1.0.9-rc.1
  // ranks below it. Neither is an error: the check succeeds with an empty result.
  for (const char* version : {"1.0.9", "1.0.8", "1.0.9+build.7", "1.0.9-rc.1", "0.9.99"}) {
    CheckResult r = check(config(site_->feed_for("old.json", version, url, site_->prehashed_signature)));
    ASSERT_TRUE(r.ok()) << version << ": " << r.error();
    EXPECT_FALSE(r->has_value()) << version;
  }
  // Handed in directly, an older or equal release is still refused.
  for (const char* version : {"1.0.9", "1.0.8"}) {
    Status s = install(config(), release(url, site_->prehashed_signature, version));
    EXPECT_EQ(s.error(),
              "Version \"" + std::string(version) + "\" is not newer than the running version 1.0.9");
  }
  EXPECT_TRUE(program_.untouched());
  // No progress was reported, so the refusals above came before any piece of the download was
  // handed over.
  EXPECT_TRUE(chunks_.empty());
}

TEST_F(UpdaterE2e, ABadFeedOrServerEndsInAPlainText) {
  ReleaseSite& site = *site_;
  const std::string port = std::to_string(site.server->port());
  const std::string release_url = site.server->url("/files/release");
  // GLib's TLS resumes a session it verified before without looking at the certificate again, so
  // the untrusting check talks to a server this process has not met.
  site.feed_for("good.json", "1.0.10", release_url, site.legacy_signature);
  // Serves the same folder under the same authority, so the good.json written above is found here
  // as well, and only the missing trust can make the check fail.
  testing::ReleaseServer unmet(site.root, site.ca);
  UpdaterConfig untrusting = config(unmet.url("/files/good.json"));
  // With no extra authority, the certificate has to verify against the system's own trust list,
  // which does not know the test authority.
  untrusting.extra_ca_file.clear();
  UpdaterConfig no_ca_file = config(site.server->url("/files/good.json"));
  no_ca_file.extra_ca_file = (site.dir / "missing.pem").string();
  // Reaches the same server and port under another host name, so a trusted authority alone must
  // not be enough: the name has to match as well.
  UpdaterConfig other_host = config("https://localhost:" + port + "/files/good.json");
  // The feed files are written while this array is built, so they all exist before the first
  // check. The columns in the missing-field texts are the length of the feed: {"notes":"x"} has 13
  // characters, and the error is raised at its closing brace.
  struct Case {
    const char* name;
    UpdaterConfig config;
    std::string error;
  } cases[] = {
      {"not JSON", config(site.feed("html.json", "<html>Releases</html>")),
       "The release feed is not valid JSON: expected value at line 1 column 1"},
      {"no version", config(site.feed("nover.json", R"({"notes":"x"})")),
       "The release feed is invalid: missing field `version` at line 1 column 13"},
      {"no platforms", config(site.feed("noplat.json", R"({"version":"1.0.10"})")),
       "The release feed is invalid: missing field `platforms` at line 1 column 20"},
      {"plain HTTP download",
       config(site.feed_for("http.json", "1.0.10", "http://127.0.0.1:" + port + "/files/release",
                            site.legacy_signature)),
       "The release feed is invalid: the download address is not an HTTPS address: http://127.0.0.1:" + port +
           "/files/release"},
      {"plain HTTP feed", config("http://127.0.0.1:" + port + "/files/good.json"),
       "The address of the release feed is not an HTTPS address: http://127.0.0.1:" + port +
           "/files/good.json"},
      {"feed redirected to plain HTTP",
       config(site.server->url("/redirect?to=http://127.0.0.1:" + port + "/files/good.json")),
       "Could not fetch the release feed: the server redirected to an address that is not HTTPS: "
       "http://127.0.0.1:" +
           port + "/files/good.json"},
      {"no feed there", config(site.server->url("/files/missing.json")),
       "Could not fetch the release feed: the server answered 404 Not Found"},
      {"certificate from an unknown authority", untrusting,
       "Could not fetch the release feed: Unacceptable TLS certificate"},
      {"extra authorities unreadable", no_ca_file,
       "Could not load the trusted authorities: Failed to populate trust list from " +
           no_ca_file.extra_ca_file + ": Error while reading file."},
      {"certificate for another host", other_host,
       "Could not fetch the release feed: Unacceptable TLS certificate"},
  };
  for (const Case& c : cases) {
    CheckResult r = check(c.config);
    // Stops the test before error() is read from a result that holds a value.
    ASSERT_FALSE(r.ok()) << c.name;
    EXPECT_EQ(r.error(), c.error) << c.name;
  }
  EXPECT_TRUE(program_.untouched());
}

TEST_F(UpdaterE2e, ARefusedDownloadLeavesTheExecutableUntouched) {
  ReleaseSite& site = *site_;
  const std::string port = std::to_string(site.server->port());
  auto url = [&](const std::string& path) { return site.server->url(path); };
  // A genuine signature over the genuine file, so the key is the only thing wrong with it.
  std::string by_other_key = testing::sign_file(site.other_key, site.root / "release", false);
  // Index 2, counted from zero, is the trusted comment of a minisign signature. The new text also
  // names a wrong version, yet the expected error is about the comment not verifying, so the
  // comment is verified before its version is believed.
  std::string altered_comment =
      testing::with_signature_line(site.prehashed_signature, 2, "trusted comment: tolvex 9.9.9");
  std::string tampered = site.release_bytes;
  // Flips one bit in the middle and keeps the length, so only the signature check can notice the
  // change.
  tampered[tampered.size() / 2] ^= 0x20;
  testing::write_file(site.root / "tampered", tampered);
  UpdaterConfig small = config();
  // The release has to be larger than this for the two cap cases to mean anything. One is sent
  // with its length; the other has none, so the limit must also hold against the bytes actually
  // received.
  small.max_download_bytes = 100000;
  const std::string size = std::to_string(site.release_bytes.size());

  // The truncated case expects half the file's size out of the full size, which ties its text to
  // how much the server sends before it stops.
  struct Case {
    const char* name;
    UpdaterConfig config;
    Update update;
    std::string error;
  } cases[] = {
      {"larger than the cap", small, release(url("/files/release"), site.prehashed_signature),
       "The update is larger than the limit of 100000 bytes"},
      {"larger than the cap, no length", small, release(url("/chunked/release"), site.prehashed_signature),
       "The update is larger than the limit of 100000 bytes"},
      {"truncated", config(), release(url("/truncated/release"), site.prehashed_signature),
       "Could not fetch the update: the transfer ended early, after " +
           std::to_string(site.release_bytes.size() / 2) + " of " + size + " bytes"},
      {"signed by another key", config(), release(url("/files/release"), by_other_key),
       "The update cannot be trusted: it was signed with another key (key id " + site.other_key.key_id +
           ", expected " + site.key.key_id + ")"},
      {"tampered file, legacy", config(), release(url("/files/tampered"), site.legacy_signature),
       "The update cannot be trusted: its signature does not match the downloaded file"},
      {"tampered file, prehashed", config(), release(url("/files/tampered"), site.prehashed_signature),
       "The update cannot be trusted: its signature does not match the downloaded file"},
      {"tampered trusted comment", config(), release(url("/files/release"), altered_comment),
       "The update cannot be trusted: the trusted comment of its signature does not verify"},
      {"plain HTTP", config(),
       release("http://127.0.0.1:" + port + "/files/release", site.prehashed_signature),
       "The address of the update is not an HTTPS address: http://127.0.0.1:" + port + "/files/release"},
      {"redirected to plain HTTP", config(),
       release(url("/redirect?to=http://127.0.0.1:" + port + "/files/release"), site.prehashed_signature),
       "Could not fetch the update: the server redirected to an address that is not HTTPS: "
       "http://127.0.0.1:" +
           port + "/files/release"},
      {"no file there", config(), release(url("/files/missing"), site.prehashed_signature),
       "Could not fetch the update: the server answered 404 Not Found"},
  };
  for (const Case& c : cases) {
    Status s = install(c.config, c.update);
    ASSERT_FALSE(s.ok()) << c.name;
    EXPECT_EQ(s.error(), c.error) << c.name;
    // Checked after each case, since all of them share one installed program and a later check
    // could not tell which case changed it.
    EXPECT_TRUE(program_.untouched()) << c.name;
  }
}

}  // namespace
}  // namespace tolvex::updater

namespace tolvex::updater {
namespace {

// The version a release's signature names must be the one the feed offers: an older build signed
// as what it is cannot be passed off as newer. Refused before anything is downloaded or written.
TEST_F(UpdaterE2e, AReleaseSignedAsAnotherVersionIsRefusedBeforeTheDownload) {
  const std::string url = site_->server->url("/files/release");
  // The match is exact: 1.0.11 is refused for an offer of 1.0.10 although it is higher. The name
  // is case-sensitive, and a v before the number or a missing name counts as naming no version.
  struct Case {
    const char* comment;
    std::string error;
  } cases[] = {
      {"tolvex 1.0.5", "The update cannot be trusted: it is signed as version 1.0.5, not 1.0.10"},
      {"tolvex 1.0.11", "The update cannot be trusted: it is signed as version 1.0.11, not 1.0.10"},
      {"tolvex 1.0.10-rc.1", "The update cannot be trusted: it is signed as version 1.0.10-rc.1, not 1.0.10"},
      {"tolvex test release", "The update cannot be trusted: its signature names no version"},
      {"Tolvex 1.0.10", "The update cannot be trusted: its signature names no version"},
      {"tolvex v1.0.10", "The update cannot be trusted: its signature names no version"},
      {"1.0.10", "The update cannot be trusted: its signature names no version"},
  };
  for (const Case& c : cases) {
    // The version is read from the trusted comment, so the rule has to hold for both signature
    // algorithms.
    for (bool legacy : {false, true}) {
      // Signs the real release with the trusted key, so nothing but the version named in the
      // comment can cause the refusal.
      std::string signature = testing::sign_file(site_->key, site_->root / "release", legacy, c.comment);
      // Through the feed as a user meets it: offered as 1.0.10, then installed.
      CheckResult found = check(config(site_->feed_for("signed-as.json", "1.0.10", url, signature)));
      ASSERT_TRUE(found.ok()) << c.comment << ": " << found.error();
      // The check still offers the update: the mismatch is found at install time, not when the
      // feed is read.
      ASSERT_TRUE(found->has_value()) << c.comment;
      Status s = install(config(), **found);
      ASSERT_FALSE(s.ok()) << c.comment;
      EXPECT_EQ(s.error(), c.error) << c.comment;
      EXPECT_TRUE(program_.untouched()) << c.comment;
      EXPECT_TRUE(chunks_.empty()) << c.comment << ": downloaded before the refusal";
    }
  }
}

// The release-signing script names the version the build carries: offered as that version the
// release installs, offered as another it is refused.
TEST_F(UpdaterE2e, TheReleaseScriptSignsTheBuildsOwnVersion) {
  testing::TempDir build;
  // The script is given only the secret key and this folder, so the version it signs has to come
  // from the build itself.
  testing::write_file(build / "CMakeCache.txt",
                      "CMAKE_PROJECT_NAME:STATIC=tolvex\nCMAKE_PROJECT_VERSION:STATIC=1.0.10\n");
  testing::write_file(build / "tolvex", site_->release_bytes);
  auto signed_release = process::run_captured(std::string(TOLVEX_SOURCE_DIR) + "/scripts/sign-release",
                                              {site_->key.secret_file.string(), build.path().string()});
  ASSERT_TRUE(signed_release.ok()) << signed_release.error();
  ASSERT_EQ(signed_release->exit_code, 0) << signed_release->stderr_bytes;
  std::string signature = signed_release->stdout_bytes;
  ASSERT_TRUE(signature.ends_with("\n"));
  // The script ends its output with a newline, which is not part of the signature text and is
  // removed before it goes into a feed.
  signature.pop_back();
  // The script also leaves the signature file beside the binary, and what it prints is that file
  // in base64.
  EXPECT_EQ(signature, testing::base64(testing::read_file(build / "tolvex.minisig")));
  // The same bytes as the served release.
  const std::string url = site_->server->url("/files/release");

  // 1.0.11 is newer than the running 1.0.9, so the offer passes that test and fails only on the
  // signed version.
  Status refused = install(config(), release(url, signature, "1.0.11"));
  EXPECT_EQ(refused.error(), "The update cannot be trusted: it is signed as version 1.0.10, not 1.0.11");
  EXPECT_TRUE(program_.untouched());
  CheckResult found = check(config(site_->feed_for("by-script.json", "1.0.10", url, signature)));
  ASSERT_TRUE(found.ok()) << found.error();
  ASSERT_TRUE(found->has_value());
  Status s = install(config(), **found);
  ASSERT_TRUE(s.ok()) << s.error();
  expect_installed();
}

// A download that a crash interrupted leaves its hidden file beside the program: it goes when the
// updater starts and before each download, unless another program is still writing it.
TEST_F(UpdaterE2e, LeftoverDownloadsNobodyHoldsGoAtStartAndBeforeEachDownload) {
  const std::filesystem::path dir = program_.executable.parent_path();
  // Six characters follow the prefix here and the file is removed; the next name has eight and
  // must survive, so the clean-up cannot go by the prefix alone.
  testing::write_file(dir / ".tolvex.update-AbC123", "half a download");
  testing::write_file(dir / ".tolvex.update-toolong7", "not a download's name");
  testing::write_file(dir / "notes.txt", "not a download");
  // Another program holds its download's lock (flock) while it writes.
  const std::filesystem::path held = dir / ".tolvex.update-Held01";
  testing::Child holder("/usr/bin/flock", {"--exclusive", held.string(), "sleep", "60"});
  // Waits until the lock is really held, or the updater could start first and remove the file. The
  // probe fails to open until the file exists. Should it win the lock itself, closing its
  // descriptor releases the lock before the next try.
  ASSERT_TRUE(testing::wait_for([&] {
    UniqueFd probe{::open(held.c_str(), O_RDONLY | O_CLOEXEC)};
    return probe.ok() && ::flock(probe.get(), LOCK_EX | LOCK_NB) != 0;
  }));

  Updater updater(config());
  // A check answers after the start's clean-up: operations run in turn, after it.
  std::promise<CheckResult> checked;
  // Only the arrival of an answer matters here, so the result itself is not examined.
  updater.check([&](CheckResult r) { checked.set_value(std::move(r)); });
  ASSERT_EQ(checked.get_future().wait_for(std::chrono::seconds(60)), std::future_status::ready);
  EXPECT_EQ(program_.folder(), (std::vector<std::string>{".tolvex.update-Held01", ".tolvex.update-toolong7",
                                                         "notes.txt", "tolvex"}));

  // Written after the start's clean-up has finished, so only the clean-up before the download can
  // remove it. The same updater is used again for that reason: a new one would clean up on
  // starting.
  testing::write_file(dir / ".tolvex.update-Zz9999", "left by a crash since");
  std::promise<Status> installed;
  // The empty argument passes no progress callback, which the install has to cope with.
  updater.download_and_install(release(site_->server->url("/files/release"), site_->prehashed_signature), {},
                               [&](Status s) { installed.set_value(std::move(s)); });
  auto result = installed.get_future();
  ASSERT_EQ(result.wait_for(std::chrono::seconds(60)), std::future_status::ready);
  Status s = result.get();
  ASSERT_TRUE(s.ok()) << s.error();
  EXPECT_EQ(testing::read_file(program_.executable), site_->release_bytes);
  // The list is the same as before the install: the new leftover and the install's own temporary
  // file are both gone, and the held file is still there.
  EXPECT_EQ(program_.folder(), (std::vector<std::string>{".tolvex.update-Held01", ".tolvex.update-toolong7",
                                                         "notes.txt", "tolvex"}));
}

}  // namespace
}  // namespace tolvex::updater
