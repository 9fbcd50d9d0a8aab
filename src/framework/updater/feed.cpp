/*
 * Turns the text of a release feed into an update, or into one line saying what is wrong with it.
 * Field tables describe the nested records and drive the JSON reader; once the shape is right, the
 * version, the address and the signature are checked in that order, and the first fault ends the
 * reading.
 */
#include "framework/updater/feed.hpp"

#include <optional>

#include "framework/updater/https.hpp"
#include "framework/updater/minisign.hpp"
#include "framework/updater/semver.hpp"
#include "json/parser.hpp"
#include "json/record.hpp"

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

// Reads a record nested in its parent's `Member`.
template <auto Member, const auto& Fields, const char* Name>
Check nested(const Node& node, typename json::member_traits<decltype(Member)>::record& parent) {
  using Record = typename json::member_traits<decltype(Member)>::value;
  // The inner record is read by its own table first, and that outcome is then handed on with the
  // parent it belongs to.
  return json::assign<Member>(json::read_struct<Record>(node, Name, Fields), parent);
}

// Named arrays, because a string literal can't be a template argument, which is how nested takes
// the name.
constexpr char kDownloadName[] = "struct Download";
constexpr char kPlatformsName[] = "struct Platforms";

// The tables run from the innermost record outwards, since each one is a template argument in the
// next.
const Field<Download> kDownloadFields[] = {
    {"url", Need::Required, json::field<&Download::url>},
    {"signature", Need::Required, json::field<&Download::signature>},
};

// Other platforms may sit beside ours; they are skipped like any unknown key.
const Field<Platforms> kPlatformFields[] = {
    {kPlatformKey, Need::Required, nested<&Platforms::linux_x86_64, kDownloadFields, kDownloadName>},
};

const Field<Feed> kFeedFields[] = {
    {"version", Need::Required, json::field<&Feed::version>},
    {"notes", Need::Optional, json::field<&Feed::notes>},
    {"pubDate", Need::Optional, json::field<&Feed::pub_date>},
    {"platforms", Need::Required, nested<&Feed::platforms, kPlatformFields, kPlatformsName>},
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
  // The parsed signature is dropped: only its form matters here, and the update carries the
  // original text.
  if (Result<Signature> sig = parse_signature(download.signature); !sig)
    return fail("The release feed is invalid: " + sig.error());
  // Absent notes or date become empty strings, so an absent field and an empty one look alike from
  // here on.
  return Update{feed->version, feed->notes.value_or(""), feed->pub_date.value_or(""), download.url,
                download.signature};
}

}  // namespace tolvex::updater
