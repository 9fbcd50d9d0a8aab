// The release feed: one JSON object naming the newest release and its Linux x86-64 download (the
// format is described in docs/self-update.md). Reading checks the version, the HTTPS address and the form
// of the signature; whether the release is newer is the updater's question.
#pragma once

#include <string>
#include <string_view>

#include "util/result.hpp"

namespace tolvex::updater {

// The platform key of the one download this program installs.
inline constexpr std::string_view kPlatformKey = "linux-x86_64";

// A release the updater can install: what the feed says about it.
struct Update {
  std::string version;    // a semantic version
  std::string notes;      // empty when the feed has none
  std::string date;       // the publication date as the feed writes it; empty when absent
  std::string url;        // HTTPS address of the executable
  std::string signature;  // base64 text of its minisign signature file
};

// The feed's release, or the plain text of what is wrong with the feed.
Result<Update> read_release_feed(std::string_view text);

}  // namespace tolvex::updater
