#include "framework/updater/feed.hpp"

#include <optional>

#include "framework/updater/https.hpp"
#include "framework/updater/minisign.hpp"
#include "framework/updater/semver.hpp"
#include "json/parser.hpp"
#include "json/reader.hpp"

namespace tolvex::updater {
namespace {

using json::Check;
using json::Field;
using json::Need;
using json::Node;

struct Download {
  std::string url;
  std::string signature;
};

struct Platforms {
  Download linux_x86_64;
};

struct Feed {
  std::string version;
  std::optional<std::string> notes;
  std::optional<std::string> pub_date;
  Platforms platforms;
};

const Field<Download> kDownloadFields[] = {
    {"url", Need::Required, json::field<&Download::url>},
    {"signature", Need::Required, json::field<&Download::signature>},
};

Check read_download(const Node& node, Platforms& p) {
  auto r = json::read_struct(node, "struct Download", kDownloadFields);
  if (!r) return fail(std::move(r).error());
  p.linux_x86_64 = std::move(r).value();
  return {};
}

// Other platforms may sit beside ours; they are skipped like any unknown key.
const Field<Platforms> kPlatformFields[] = {
    {kPlatformKey, Need::Required, read_download},
};

Check read_platforms(const Node& node, Feed& feed) {
  auto r = json::read_struct(node, "struct Platforms", kPlatformFields);
  if (!r) return fail(std::move(r).error());
  feed.platforms = std::move(r).value();
  return {};
}

const Field<Feed> kFeedFields[] = {
    {"version", Need::Required, json::field<&Feed::version>},
    {"notes", Need::Optional, json::field<&Feed::notes>},
    {"pubDate", Need::Optional, json::field<&Feed::pub_date>},
    {"platforms", Need::Required, read_platforms},
};

}  // namespace

Result<Update> read_release_feed(std::string_view text) {
  json::Read<Node> node = json::parse_text(text);
  if (!node) return fail("The release feed is not valid JSON: " + node.error().text());
  json::Read<Feed> feed = json::read_struct(*node, "struct Feed", kFeedFields);
  if (!feed) return fail("The release feed is invalid: " + feed.error().text());
  const Download& download = feed->platforms.linux_x86_64;
  if (!parse_semver(feed->version))
    return fail("The release feed is invalid: version \"" + feed->version + "\" is not a semantic version");
  if (!is_https_url(download.url))
    return fail("The release feed is invalid: the download address is not an HTTPS address: " + download.url);
  if (Result<Signature> sig = parse_signature(download.signature); !sig)
    return fail("The release feed is invalid: " + sig.error());
  return Update{feed->version, feed->notes.value_or(""), feed->pub_date.value_or(""), download.url,
                download.signature};
}

}  // namespace tolvex::updater
