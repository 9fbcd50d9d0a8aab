// Media asset library: path rules, media types, uploads, listings, deletions and the guards
// against symbolic links that lead out of the media folder.
#include "assets/assets.hpp"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <nlohmann/json.hpp>
#include <regex>

#include "json/write.hpp"
#include "support/temp_dir.hpp"

namespace tolvex::assets {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using tolvex::testing::read_file;
using tolvex::testing::TempDir;
using tolvex::testing::write_file;

// Checks the media library against real files in a temporary folder. Path rules, media types and
// JSON are tested as plain calls, while the AssetLibrary fixture names a media folder that does
// not exist at first and sends uploads through one helper. A stored asset's id is its path below
// that folder, so tests use it to read the bytes back. Refusals are compared by their text, in
// several tests followed by a look at the disk to see that nothing changed. Modification times are
// pinned where the listing order or the reported time depends on them.
void set_mtime(const fs::path& path, time_t seconds) {
  struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
  // AT_SYMLINK_NOFOLLOW stamps a link itself and not the file it leads to.
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

// The listing's order is kept, so comparing the ids checks the order too.
std::vector<std::string> ids_of(const std::vector<MediaAssetInfo>& infos) {
  std::vector<std::string> ids;
  for (const auto& info : infos) ids.push_back(info.id);
  return ids;
}

// Every path below `dir`, relative, sorted; for checking that a refusal touched nothing.
std::vector<std::string> tree_of(const fs::path& dir) {
  std::vector<std::string> out;
  // By default this iterator names links to folders but does not enter them, so the walk stays
  // below dir.
  for (auto it = fs::recursive_directory_iterator(dir); it != fs::recursive_directory_iterator(); ++it)
    out.push_back(fs::relative(it->path(), dir).string());
  // Directory order is unspecified; two snapshots of the same tree compare equal only once sorted.
  std::sort(out.begin(), out.end());
  return out;
}

// The text a refusal carries, or "succeeded" when the operation went through: a refusal that fails
// to come shows as a plain mismatch, not as a read of an error that is not there.
template <class R>
std::string refusal_of(const R& result) {
  return result ? std::string("succeeded") : result.error().text;
}

TEST(MediaAssetInfo, AsTheWindowGetsIt) {
  // The size is the largest unsigned 64-bit value, which would come out wrong through a signed
  // number or a double. The second entry lies directly in the media folder, so its folderPath is
  // empty and its id has no slash. Quotes are escaped for JSON, but the blank in urlPath is not
  // percent-encoded.
  std::vector<MediaAssetInfo> infos = {
      {"pics/cat.png", "cat.png", "pics", "/media/pics/cat.png", "image/png", 18446744073709551615u,
       1700000000123},
      {"a \"b\".gif", "a \"b\".gif", "", "/media/a \"b\".gif", "image/gif", 0, 0},
  };
  EXPECT_EQ(
      json::compact(to_json(infos)),
      R"([{"id":"pics/cat.png","fileName":"cat.png","folderPath":"pics","urlPath":"/media/pics/cat.png",)"
      R"("mimeType":"image/png","sizeBytes":18446744073709551615,"modifiedMs":1700000000123},)"
      R"({"id":"a \"b\".gif","fileName":"a \"b\".gif","folderPath":"","urlPath":"/media/a \"b\".gif",)"
      R"("mimeType":"image/gif","sizeBytes":0,"modifiedMs":0}])");
  // An empty listing must be an array; a default-constructed nlohmann value would print as null.
  EXPECT_EQ(json::compact(to_json(std::vector<MediaAssetInfo>{})), "[]");
}

TEST(AssetPaths, RelativeSegmentRule) {
  struct Case {
    std::string in;
    std::optional<std::string> out;
  };
  // Blanks around a segment are trimmed, the ideographic space U+3000 included, but a blank inside
  // one is refused. "." and ".." are refused while "..." is an ordinary name. In "a/ /b" the
  // middle segment is empty after trimming, so it fails like "a//b". A backslash is no separator
  // here, unlike in the folder rule below.
  const Case cases[] = {
      {"pics/cat.png", "pics/cat.png"},
      {" pics /\u3000cat.png\t", "pics/cat.png"},
      {"...", "..."},
      {".hidden/a_b-c.9", ".hidden/a_b-c.9"},
      {"..", std::nullopt},
      {"a/./b", std::nullopt},
      {"a//b", std::nullopt},
      {"/a", std::nullopt},
      {"a/", std::nullopt},
      {"", std::nullopt},
      {"my folder", std::nullopt},
      {"caf\u00e9", std::nullopt},
      {"a\\b", std::nullopt},
      {"a/ /b", std::nullopt},
      {"bad\xff", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(sanitize_relative_segments(c.in), c.out) << c.in;
}

TEST(AssetPaths, FolderPathRule) {
  // A blank folder path is a valid answer, the media folder itself, and comes back as an empty
  // string. Nothing is returned for a refused path, so callers have to tell the two apart.
  EXPECT_EQ(sanitize_folder_path(""), "");
  EXPECT_EQ(sanitize_folder_path(" \t "), "");
  EXPECT_EQ(sanitize_folder_path(" pics\\2024 "), "pics/2024");
  EXPECT_EQ(sanitize_folder_path("../x"), std::nullopt);
  // Two backslashes count as two slashes, which leaves an empty segment between them.
  EXPECT_EQ(sanitize_folder_path("a\\\\b"), std::nullopt);
}

TEST(AssetPaths, RelativeUnixPath) {
  EXPECT_EQ(*relative_unix_path("a/b/c.png"), "a/b/c.png");
  EXPECT_EQ(*relative_unix_path(""), "");
  // The byte 0xFF cannot occur in UTF-8, yet Linux accepts it in a file name, so such a path can
  // really turn up on disk.
  auto bad = relative_unix_path(fs::path("a") / "b\xff");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().text, "Asset path contains invalid unicode.");
}

TEST(AssetMimeTypes, BothTables) {
  EXPECT_EQ(mime_type_for_extension("JPG"), "image/jpeg");
  EXPECT_EQ(mime_type_for_extension("jpeg"), "image/jpeg");
  EXPECT_EQ(mime_type_for_extension("Svg"), "image/svg+xml");
  EXPECT_EQ(mime_type_for_extension("mkv"), "video/x-matroska");
  // An unknown extension gets a general type and is no failure. The reverse lookup at the end
  // returns nothing instead, since there is no general extension to store a file under.
  EXPECT_EQ(mime_type_for_extension("txt"), "application/octet-stream");
  EXPECT_EQ(mime_type_for_extension("\xffpng"), "application/octet-stream");
  EXPECT_EQ(mime_type_for_file_name("clip.final.MOV"), "video/quicktime");
  // A leading dot does not start an extension, a trailing dot leaves an empty one, and a bare
  // "png" has no dot at all.
  EXPECT_EQ(mime_type_for_file_name(".png"), "application/octet-stream");
  EXPECT_EQ(mime_type_for_file_name("x.png."), "application/octet-stream");
  EXPECT_EQ(mime_type_for_file_name("png"), "application/octet-stream");

  // The reverse lookup trims, ignores case and takes "image/jpg" as another spelling of
  // "image/jpeg".
  EXPECT_EQ(extension_for_mime_type(" IMAGE/JPG "), "jpg");
  EXPECT_EQ(extension_for_mime_type("image/jpeg"), "jpg");
  EXPECT_EQ(extension_for_mime_type("video/x-msvideo"), "avi");
  EXPECT_EQ(extension_for_mime_type("image/tiff"), std::nullopt);
}

TEST(AssetJson, CompactFormKeepsKeyOrder) {
  MediaAssetInfo info{"pics/cat.png", "cat.png", "pics",       "/media/pics/cat.png",
                      "image/png",    12,        1700000000123};
  // The key order is part of the expected text. The ordinary nlohmann object sorts its keys and
  // would put "fileName" before "id".
  EXPECT_EQ(
      to_json(info).dump(),
      R"({"id":"pics/cat.png","fileName":"cat.png","folderPath":"pics","urlPath":"/media/pics/cat.png",)"
      R"("mimeType":"image/png","sizeBytes":12,"modifiedMs":1700000000123})");
  EXPECT_EQ(to_json(std::vector<MediaAssetInfo>{}).dump(), "[]");
  EXPECT_EQ(to_json(std::vector<MediaAssetInfo>{info, info}).size(), 2u);
}

class AssetLibrary : public ::testing::Test {
 protected:
  // One level below the temporary folder and not created here: the library has to make it, and
  // tests can place files beside it that count as outside.
  fs::path root() const { return dir_ / "media-assets"; }
  FileResult<MediaAssetInfo> upload(std::string_view name, std::string_view url,
                                    std::optional<std::string_view> folder = std::nullopt) {
    return save_asset_from_data_url(root(), name, url, folder);
  }
  TempDir dir_;
};

TEST_F(AssetLibrary, UploadChecksInOrder) {
  struct Case {
    std::string name, url;
    std::optional<std::string> folder;
    std::string message;
  };
  // The order shows in rows with two faults: "data:text/plain;base64,aGk" has a wrong type and
  // lacks padding, and the base64 text is the one reported. With the padding added, the next row
  // reaches the type check. The "data:" prefix is case-sensitive. "noext" with image/tiff fails
  // because neither the name nor the type yields an extension.
  const Case cases[] = {
      {"a.png", "DATA:image/png;base64,aGk=", {}, "Invalid data URL payload."},
      {"a.png", "data:image/png;base64", {}, "Data URL payload is malformed."},
      {"a.png", "data:image/png,aGk=", {}, "Only base64 data URLs are supported."},
      {"a.png", "data:text/plain;base64,aGk", {}, "Data URL is not valid base64."},
      {"a.png", "data:text/plain;base64,aGk=", {}, "Only image/* and video/* assets are supported."},
      {"a.png", "data:image/png;base64,", {}, "Asset payload is empty."},
      {"noext", "data:image/tiff;base64,aGk=", {}, "Could not determine file extension for this media type."},
      {"a.png", "data:image/png;base64,aGk=", "../x", "Folder path is invalid."},
  };
  for (const auto& c : cases) {
    auto r = upload(c.name, c.url, c.folder);
    ASSERT_FALSE(r) << c.url;
    EXPECT_EQ(r.error().text, c.message);
    EXPECT_EQ(r.error().kind, FileErrorKind::InvalidInput);
  }
  // Refusals write nothing; only the media folder itself was created.
  EXPECT_TRUE(fs::is_directory(root()));
  EXPECT_TRUE(fs::is_empty(root()));
}

TEST_F(AssetLibrary, Base64IsStrict) {
  struct Case {
    std::string payload;
    std::optional<std::string> bytes;  // nothing: refused as not base64
  };
  // 65,536 characters decode to 49,152 zero bytes. The padded row drops four characters and adds
  // "AA==", so the padding ends exactly at 65,536 and "AAAA" follows it. The row after it shows
  // that a full block followed by a padded group is accepted.
  const std::string block(std::size_t{64} * 1024, 'A');
  // Two bytes fill 16 of the 18 bits in three characters, and the two spare bits must be zero. In
  // "aGk=" the k is 36, binary 100100, which ends in 00; in "aGl=" the l is 37, binary 100101, so
  // the text is refused although it would decode to the same bytes.
  const Case cases[] = {
      {"aGVsbG8=", "hello"},
      {"aGk=", "hi"},
      {"  aGVsbG8=\n", "hello"},  // the payload is trimmed as a whole
      {"AAAA", std::string(3, '\0')},
      {"aGVsbG8", std::nullopt},   // padding missing
      {"aGk==", std::nullopt},     // padding too long
      {"aGl=", std::nullopt},      // unused bits not zero
      {"aGVsbG9=", std::nullopt},  // unused bits not zero
      {"A===", std::nullopt},
      {"aGk=aGk=", std::nullopt},    // data after the padding
      {"aGVs\nbG8=", std::nullopt},  // line break inside
      {"aGVs bG8=", std::nullopt},   // space inside
      {"-_-_", std::nullopt},        // URL-safe alphabet
      {"aG*=", std::nullopt},
      // Padding at the end of an inner block of the decoder, followed by more data.
      {block.substr(4) + "AA==" + "AAAA", std::nullopt},
      {block + "aGk=", std::string(block.size() / 4 * 3, '\0') + "hi"},
  };
  for (const auto& c : cases) {
    auto r = upload("x.png", "data:image/png;base64," + c.payload);
    // Two payloads are longer than 65,000 characters, so failure messages show just the start.
    std::string shown = c.payload.substr(0, 40);
    if (!c.bytes) {
      ASSERT_FALSE(r) << shown;
      EXPECT_EQ(r.error().text, "Data URL is not valid base64.") << shown;
      continue;
    }
    ASSERT_TRUE(r) << shown << ": " << r.error().text;
    // The stored file holds the decoded bytes, and size_bytes counts those and not the characters
    // of the payload.
    EXPECT_EQ(read_file(root() / r->id), *c.bytes) << shown;
    EXPECT_EQ(r->size_bytes, c.bytes->size());
  }
}

TEST_F(AssetLibrary, SizeLimitBoundary) {
  // 83,886,080 bytes = 27,962,026 groups of three plus two bytes ("AAA=").
  std::string url = "data:video/mp4;base64," + std::string(std::size_t{27962026} * 4, 'A') + "AAA=";
  // 80 * 1024 * 1024 = 83,886,080, so a payload of exactly the limit is still accepted.
  auto stored = upload("clip.mp4", url);
  ASSERT_TRUE(stored) << stored.error().text;
  EXPECT_EQ(stored->size_bytes, 83886080u);
  EXPECT_EQ(fs::file_size(root() / stored->id), 83886080u);
  // Removed so that the check for an empty folder at the end sees nothing but what the refused
  // uploads leave.
  fs::remove(root() / stored->id);

  // One byte more: 27,962,027 full groups.
  url.replace(url.size() - 4, 4, "AAAAAAAA");
  // The final "AAA=" became eight characters, which makes 27,962,026 + 2 = 27,962,028 full groups
  // or 83,886,084 bytes, four above the limit.
  auto refused = upload("clip.mp4", url);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text, "Asset exceeds max size of 80 MB.");

  // Oversized text still reports the earlier checks first.
  std::string bad_media = "data:text/plain" + url.substr(url.find(';'));
  EXPECT_EQ(upload("clip.mp4", bad_media).error().text, "Only image/* and video/* assets are supported.");
  // The bad character stands ten places from the end and still wins over the size, so the text has
  // to be checked to its end even when it is too long.
  url[url.size() - 10] = '*';
  EXPECT_EQ(upload("clip.mp4", url).error().text, "Data URL is not valid base64.");
  EXPECT_TRUE(fs::is_empty(root()));
}

TEST_F(AssetLibrary, StoredNameFromClientName) {
  // The time in the stored name must lie between the two readings. Both bounds are inclusive,
  // since the whole upload can fit into one millisecond.
  auto before = unix_millis();
  auto r = upload("Holiday Photo.JPG", "data:image/png;base64,aGk=");
  auto after = unix_millis();
  ASSERT_TRUE(r) << r.error().text;
  std::smatch m;
  ASSERT_TRUE(std::regex_match(r->file_name, m, std::regex(R"(holiday-photo-(\d+)-(\d{4})\.jpg)")))
      << r->file_name;
  auto ms = std::stoull(m[1]);
  EXPECT_GE(ms, before);
  EXPECT_LE(ms, after);
  // The suffix has four digits and no leading zero, hence the range from 1000 to 9999.
  auto suffix = std::stoi(m[2]);
  EXPECT_GE(suffix, 1000);
  EXPECT_LE(suffix, 9999);
  EXPECT_EQ(r->mime_type, "image/jpeg");  // from the stored extension, not the data URL
  EXPECT_EQ(r->id, r->file_name);
  EXPECT_EQ(r->folder_path, "");
  EXPECT_EQ(r->url_path, "/media/" + r->file_name);

  struct Case {
    std::string client_name, media_type, stem, ext;
  };
  // The stem comes from the last path part: letters are lowered, and a blank or dot inside becomes
  // one hyphen each, so "a b..c" gives "a-b--c". If nothing usable remains it is "asset". The cut
  // to 100 characters comes before hyphens at the end are dropped, which is why 99 letters plus
  // "-b" end as 99 letters. An extension is kept if it is plain and at most 10 characters long;
  // otherwise the media type supplies it.
  const Case cases[] = {
      {"\u00c4rger.png", "image/png", "rger", "png"},
      {"\u041f\u0440\u0438\u0432\u0435\u0442.png", "image/png", "asset", "png"},
      {"   ", "image/webp", "asset", "webp"},
      {"", "image/gif", "asset", "gif"},
      {"photo.jpg", "image/png", "photo", "jpg"},
      {"noext", " IMAGE/JPG ", "noext", "jpg"},
      {"dir/sub/Cat.PNG", "image/png", "cat", "png"},
      {"a b..c.png", "image/png", "a-b--c", "png"},
      {"snap_2024-01.tar.Gz", "image/png", "snap_2024-01-tar", "gz"},
      {"x.JPEG!!", "image/png", "x", "png"},                    // not a plain extension
      {"clip.extensionxx", "video/webm", "clip", "webm"},       // 11 characters
      {"clip.abcdefghij", "video/webm", "clip", "abcdefghij"},  // 10 characters
      {"x.p\u00e9", "image/png", "x", "png"},
      {"x. .png", "image/png", "x", "png"},
      {".png", "image/bmp", "png", "bmp"},
      {"x.", "image/avif", "x", "avif"},
      {std::string(150, 'a') + ".png", "image/png", std::string(100, 'a'), "png"},
      {std::string(99, 'a') + "-b.png", "image/png", std::string(99, 'a'), "png"},
  };
  for (const auto& c : cases) {
    auto s = upload(c.client_name, "data:" + c.media_type + ";base64,aGk=");
    ASSERT_TRUE(s) << c.client_name << ": " << s.error().text;
    // Stem and extension go into the pattern unescaped, so a new row must not hold characters that
    // are special in a regular expression.
    std::regex pattern(c.stem + R"(-\d+-\d{4}\.)" + c.ext);
    EXPECT_TRUE(std::regex_match(s->file_name, pattern)) << c.client_name << " -> " << s->file_name;
  }
}

TEST_F(AssetLibrary, UploadTargetFolder) {
  // A folder of blanks counts as the media folder itself and is no error.
  auto top = upload("a.png", "data:image/png;base64,aGk=", "   ");
  ASSERT_TRUE(top);
  EXPECT_EQ(top->folder_path, "");
  EXPECT_TRUE(fs::is_regular_file(root() / top->file_name));

  // Neither "pics" nor "2024" exists yet: the upload creates both, and the id uses slashes
  // whatever separator was given.
  auto nested = upload("a.png", "data:image/png;base64,aGk=", "pics\\2024");
  ASSERT_TRUE(nested) << nested.error().text;
  EXPECT_EQ(nested->folder_path, "pics/2024");
  EXPECT_EQ(nested->id, "pics/2024/" + nested->file_name);
  EXPECT_EQ(nested->url_path, "/media/pics/2024/" + nested->file_name);
  EXPECT_EQ(read_file(root() / "pics/2024" / nested->file_name), "hi");

  for (const char* bad : {"a/./b", "a//b", "my folder"})
    EXPECT_EQ(upload("a.png", "data:image/png;base64,aGk=", bad).error().text, "Folder path is invalid.")
        << bad;
}

TEST_F(AssetLibrary, ListingOrderAndContent) {
  fs::create_directories(root() / "pics");
  fs::create_directories(root() / "a");
  for (const char* f : {"b.png", "a.png", ".hidden", "pics/a.png", "a/z.png", "notes.txt", "new.webm"})
    write_file(root() / f, "12345");
  // Six files share one time, so the tie-break decides their order; new.webm is 100 seconds
  // younger and must come first.
  for (const char* f : {"b.png", "a.png", ".hidden", "pics/a.png", "a/z.png", "notes.txt"})
    set_mtime(root() / f, 1700000000);
  set_mtime(root() / "new.webm", 1700000100);

  auto list = list_assets(root());
  ASSERT_TRUE(list) << list.error().text;
  // Among equal times the folder is compared before the file name. Sorting by id alone would put
  // "a/z.png" ahead of "b.png", but files directly in the media folder come first.
  EXPECT_THAT(ids_of(*list),
              ElementsAre("new.webm", ".hidden", "a.png", "b.png", "notes.txt", "a/z.png", "pics/a.png"));
  const auto& z = (*list)[5];
  // The time set in seconds is reported in milliseconds: 1700000000 becomes 1700000000000.
  EXPECT_EQ(z, (MediaAssetInfo{"a/z.png", "z.png", "a", "/media/a/z.png", "image/png", 5, 1700000000000}));
  EXPECT_EQ((*list)[4].mime_type, "application/octet-stream");
  EXPECT_EQ((*list)[1].mime_type, "application/octet-stream");
}

TEST_F(AssetLibrary, ListingCreatesTheMediaFolder) {
  // Even the parent of "deep" is missing here, so listing has to create the whole path and then
  // report it as empty.
  auto list = list_assets(root() / "deep");
  ASSERT_TRUE(list);
  EXPECT_TRUE(list->empty());
  EXPECT_TRUE(fs::is_directory(root() / "deep"));
  auto folders = list_folders(root() / "other");
  ASSERT_TRUE(folders);
  EXPECT_TRUE(fs::is_directory(root() / "other"));
}

TEST_F(AssetLibrary, FolderListingAndRules) {
  fs::create_directories(root() / "b/c");
  fs::create_directories(root() / "a");
  fs::create_directories(root() / "my folder");
  write_file(root() / "file.png", "x");
  ASSERT_TRUE(create_folder(root(), " x\\y "));
  ASSERT_TRUE(create_folder(root(), "x/y"));  // exists already: fine

  auto folders = list_folders(root());
  ASSERT_TRUE(folders);
  // The listing shows what is on disk: "my folder" appears although the path rule refuses to
  // create or delete it by that name. The media folder itself is left out.
  EXPECT_THAT(*folders, ElementsAre("a", "b", "b/c", "my folder", "x", "x/y"));

  struct Case {
    std::string path;
    std::string create_error, delete_error;
  };
  // A blank path passes the path rule, since it means the media folder, so creating and deleting
  // each need a refusal of their own.
  const Case cases[] = {
      {"   ", "Folder path cannot be empty.", "Root folder cannot be deleted."},
      {"my folder", "Folder path is invalid.", "Folder path is invalid."},
      {"../x", "Folder path is invalid.", "Folder path is invalid."},
      {"a//b", "Folder path is invalid.", "Folder path is invalid."},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(refusal_of(create_folder(root(), c.path)), c.create_error) << c.path;
    EXPECT_EQ(refusal_of(delete_folder(root(), c.path)), c.delete_error) << c.path;
  }
  EXPECT_EQ(refusal_of(delete_folder(root(), "missing")), "Folder not found.");
  // A file under the given name is reported just like a missing folder.
  EXPECT_EQ(refusal_of(delete_folder(root(), "file.png")), "Folder not found.");
  // "b" holds no file, just the subfolder "c"; that alone makes it non-empty, as deletion does not
  // work recursively.
  EXPECT_EQ(refusal_of(delete_folder(root(), "b")), "Folder is not empty. Delete or move assets first.");

  // A hidden file counts as content too, although it is easily overlooked.
  write_file(root() / "a/.keep", "");
  EXPECT_EQ(refusal_of(delete_folder(root(), "a")), "Folder is not empty. Delete or move assets first.");
  fs::remove(root() / "a/.keep");
  EXPECT_TRUE(delete_folder(root(), "a"));
  EXPECT_TRUE(delete_folder(root(), "b\\c"));
  EXPECT_FALSE(fs::exists(root() / "a"));
  EXPECT_FALSE(fs::exists(root() / "b/c"));
}

TEST_F(AssetLibrary, DeleteAsset) {
  fs::create_directories(root() / "pics/sub");
  write_file(root() / "pics/cat.png", "x");
  EXPECT_TRUE(delete_asset(root(), " pics\\cat.png "));
  EXPECT_FALSE(fs::exists(root() / "pics/cat.png"));

  // "../x" names a real file beside the media folder: it must stay.
  write_file(dir_ / "x", "outside");
  for (const char* bad : {"", "   ", "../x", "pics//x", "/pics"})
    EXPECT_EQ(refusal_of(delete_asset(root(), bad)), "Invalid asset id.") << bad;
  EXPECT_EQ(read_file(dir_ / "x"), "outside");
  EXPECT_EQ(refusal_of(delete_asset(root(), "pics/cat.png")), "Asset not found.");
  // A missing parent folder gives the same text as a missing file.
  EXPECT_EQ(refusal_of(delete_asset(root(), "nowhere/cat.png")), "Asset not found.");

  // A folder id is not removed, even when it is empty.
  auto folder = delete_asset(root(), "pics/sub");
  ASSERT_FALSE(folder);
  // The system's own text for unlink on a folder under Linux, passed on instead of "Asset not
  // found."
  EXPECT_EQ(folder.error().text, "Is a directory (os error 21)");
  EXPECT_TRUE(fs::is_directory(root() / "pics/sub"));
}

TEST_F(AssetLibrary, DescribeFile) {
  fs::create_directories(root() / "pics");
  write_file(root() / "pics/cat.png", "abc");
  // Five seconds before 1970 would be -5000 ms; the time is reported as 0, since it does not go
  // below the epoch.
  set_mtime(root() / "pics/cat.png", -5);
  auto info = media_asset_info_from_path(root(), root() / "pics/cat.png");
  ASSERT_TRUE(info) << info.error().text;
  EXPECT_EQ(*info,
            (MediaAssetInfo{"pics/cat.png", "cat.png", "pics", "/media/pics/cat.png", "image/png", 3, 0}));

  write_file(dir_ / "outside.png", "x");
  EXPECT_EQ(refusal_of(media_asset_info_from_path(root(), dir_ / "outside.png")),
            "Asset path is outside media root.");
  // This path begins with the media folder but its ".." parts lead to the outside.png written
  // above. Comparing the leading text would accept it, so the path has to be resolved first. As
  // the file exists, the refusal cannot be mistaken for a missing file.
  EXPECT_EQ(refusal_of(media_asset_info_from_path(root(), root() / "pics/../../outside.png")),
            "Asset path is outside media root.");
  EXPECT_EQ(refusal_of(media_asset_info_from_path(root(), root() / "none.png")),
            "No such file or directory (os error 2)");

  // A bad byte in the file name and one in a folder name have separate texts; in the second case
  // the file name "ok.png" itself is fine.
  write_file(root() / "bad\xff.png", "x");
  EXPECT_EQ(refusal_of(media_asset_info_from_path(root(), root() / "bad\xff.png")),
            "Asset file name is invalid unicode.");
  fs::create_directories(root() / "dir\xfe");
  write_file(root() / "dir\xfe/ok.png", "x");
  EXPECT_EQ(refusal_of(media_asset_info_from_path(root(), root() / "dir\xfe/ok.png")),
            "Asset path contains invalid unicode.");

  // The listing skips what cannot be described; the folder listing leaves the folder out.
  auto list = list_assets(root());
  ASSERT_TRUE(list);
  EXPECT_THAT(ids_of(*list), ElementsAre("pics/cat.png"));
  EXPECT_THAT(*list_folders(root()), ElementsAre("pics"));
}

TEST_F(AssetLibrary, SymlinkLoopsEnd) {
  fs::create_directories(root() / "a/b");
  write_file(root() / "a/b/cat.png", "x");
  // A relative target counts from the folder holding the link, so "../.." from a/b is the media
  // folder. "self" leads to the same place, while loop1 and loop2 point at each other and lead
  // nowhere.
  fs::create_directory_symlink("../..", root() / "a/b/up");
  fs::create_directory_symlink(".", root() / "self");
  fs::create_symlink("loop2", root() / "loop1");
  fs::create_symlink("loop1", root() / "loop2");

  auto list = list_assets(root());
  ASSERT_TRUE(list);
  // The file is listed once, under its real path: folders already on the way down are not entered
  // again.
  EXPECT_THAT(ids_of(*list), ElementsAre("a/b/cat.png"));
  auto folders = list_folders(root());
  ASSERT_TRUE(folders);
  EXPECT_THAT(*folders, ElementsAre("a", "a/b"));
  // A link that cannot be resolved makes the path invalid; the system's error text is not passed
  // on.
  EXPECT_EQ(refusal_of(create_folder(root(), "loop1/x")), "Folder path is invalid.");
}

TEST_F(AssetLibrary, LinksInsideAreFollowed) {
  fs::create_directories(root() / "pics");
  write_file(root() / "pics/cat.png", "x");
  fs::create_directory_symlink("pics", root() / "alias");
  // Creating and deleting through the link take effect in the real folder, which is why both
  // results are looked up under "pics".
  EXPECT_TRUE(create_folder(root(), "alias/new"));
  EXPECT_TRUE(fs::is_directory(root() / "pics/new"));
  EXPECT_TRUE(delete_asset(root(), "alias/cat.png"));
  EXPECT_FALSE(fs::exists(root() / "pics/cat.png"));
}

TEST_F(AssetLibrary, ALinkDoesNotHideTheFolderItLeadsTo) {
  // Eight links to "pics": however the folder happens to read, "pics" is still listed under its
  // own name; "up" leads back to the media folder, which is on the path already.
  fs::create_directories(root() / "pics");
  write_file(root() / "pics/cat.png", "x");
  fs::create_directory_symlink("..", root() / "pics/up");
  std::vector<std::string> ids, folders;
  // The expected lists grow in listing order: link1 to link8 sort before "pics", and as all
  // entries show the same file, their times are equal and the folder names decide.
  for (char n = '1'; n <= '8'; ++n) {
    fs::create_directory_symlink("pics", root() / ("link" + std::string(1, n)));
    ids.push_back("link" + std::string(1, n) + "/cat.png");
    folders.push_back("link" + std::string(1, n));
  }
  ids.push_back("pics/cat.png");
  folders.push_back("pics");

  auto list = list_assets(root());
  ASSERT_TRUE(list);
  // One file gives nine ids. A folder reached by several links is listed under each of them; what
  // stops the walk is meeting a folder that is already on the current path.
  EXPECT_EQ(ids_of(*list), ids);
  EXPECT_EQ(*list_folders(root()), folders);
}

TEST_F(AssetLibrary, LinksOutsideAreNotFollowed) {
  fs::path outside = dir_ / "outside";
  fs::create_directories(outside / "empty");
  write_file(outside / "secret.png", "secret");
  fs::create_directories(root());
  // Four kinds of link: to a folder with content, to an empty folder, to a file, and to a target
  // that does not exist.
  fs::create_directory_symlink(outside, root() / "out");
  fs::create_directory_symlink(outside / "empty", root() / "hole");
  fs::create_symlink(outside / "secret.png", root() / "evil.png");
  fs::create_directory_symlink(outside / "missing", root() / "dangling");
  write_file(root() / "mine.png", "x");
  // Taken after the setup and before the first library call, so the comparison at the end covers
  // every operation in between.
  const auto outside_before = tree_of(outside);

  auto list = list_assets(root());
  ASSERT_TRUE(list);
  EXPECT_THAT(ids_of(*list), ElementsAre("mine.png"));
  EXPECT_TRUE(list_folders(root())->empty());

  const std::string invalid_folder = "Folder path is invalid.";
  EXPECT_EQ(refusal_of(create_folder(root(), "out/new")), invalid_folder);
  // The target is missing but would lie outside, so the refusal cannot depend on the target being
  // there.
  EXPECT_EQ(refusal_of(create_folder(root(), "dangling")), invalid_folder);
  EXPECT_EQ(refusal_of(create_folder(root(), "dangling/x")), invalid_folder);
  // The target of "hole" is empty, so the check for content would let it through; the refusal has
  // to come from where the link leads.
  EXPECT_EQ(refusal_of(delete_folder(root(), "hole")), invalid_folder);
  EXPECT_EQ(refusal_of(delete_folder(root(), "out/empty")), invalid_folder);
  EXPECT_EQ(refusal_of(upload("a.png", "data:image/png;base64,aGk=", "out")), invalid_folder);
  EXPECT_EQ(refusal_of(upload("a.png", "data:image/png;base64,aGk=", "dangling/x")), invalid_folder);
  EXPECT_EQ(refusal_of(delete_asset(root(), "out/secret.png")), "Invalid asset id.");
  // The link lies in the media folder but its target does not, so the id is refused and the link
  // itself stays, as the last line checks.
  EXPECT_EQ(refusal_of(delete_asset(root(), "evil.png")), "Invalid asset id.");
  EXPECT_EQ(refusal_of(media_asset_info_from_path(root(), root() / "evil.png")),
            "Asset path is outside media root.");

  // Comparing the names shows that nothing was added or removed outside; the content of secret.png
  // is compared separately.
  EXPECT_EQ(tree_of(outside), outside_before);
  EXPECT_EQ(read_file(outside / "secret.png"), "secret");
  EXPECT_TRUE(fs::is_symlink(root() / "evil.png"));
}

}  // namespace
}  // namespace tolvex::assets
