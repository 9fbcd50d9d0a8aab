// The media asset library on the file system: walks, uploads and deletions below the media folder.
#include "assets/assets.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>
#include <nlohmann/json.hpp>
#include <random>
#include <set>
#include <utility>

#include "json/record.hpp"
#include "text/text.hpp"

namespace tolvex::assets {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kOctetStream = "application/octet-stream";

constexpr std::array<std::pair<std::string_view, std::string_view>, 14> kMimeByExtension{{
    {"jpg", "image/jpeg"},
    {"jpeg", "image/jpeg"},
    {"png", "image/png"},
    {"webp", "image/webp"},
    {"gif", "image/gif"},
    {"svg", "image/svg+xml"},
    {"bmp", "image/bmp"},
    {"avif", "image/avif"},
    {"mp4", "video/mp4"},
    {"webm", "video/webm"},
    {"ogg", "video/ogg"},
    {"mov", "video/quicktime"},
    {"avi", "video/x-msvideo"},
    {"mkv", "video/x-matroska"},
}};

constexpr std::array<std::pair<std::string_view, std::string_view>, 14> kExtensionByMime{{
    {"image/jpeg", "jpg"},
    {"image/jpg", "jpg"},
    {"image/png", "png"},
    {"image/webp", "webp"},
    {"image/gif", "gif"},
    {"image/svg+xml", "svg"},
    {"image/bmp", "bmp"},
    {"image/avif", "avif"},
    {"video/mp4", "mp4"},
    {"video/webm", "webm"},
    {"video/ogg", "ogg"},
    {"video/quicktime", "mov"},
    {"video/x-msvideo", "avi"},
    {"video/x-matroska", "mkv"},
}};

// A client's extension is kept only when it is this short and plain.
constexpr std::size_t kMaxKeptExtensionChars = 10;
constexpr std::size_t kMaxStemChars = 100;
// Attempts at a fresh random suffix when the generated name exists already.
constexpr int kCreateAttempts = 64;
// Base64 is checked and decoded in blocks of this many characters (a multiple of 4).
constexpr std::size_t kBase64Block = std::size_t{64} * 1024;

FileError invalid(std::string text) {
  return FileError::invalid_input(std::move(text));
}

// Trims Unicode white space at both ends, looking at the ends only: a payload of many megabytes
// is not scanned, and bytes that are not UTF-8 stay (they fail later checks).
std::string_view safe_trim(std::string_view s) {
  auto white_at = [](std::string_view piece) {
    if (!text::is_valid_utf8(piece)) return false;
    std::size_t i = 0;
    return text::is_white_space(text::decode_at(piece, i)) && i == piece.size();
  };
  for (;;) {
    std::size_t n = 1;
    while (n < 4 && n < s.size() && !white_at(s.substr(0, n))) ++n;
    if (s.empty() || !white_at(s.substr(0, n))) break;
    s.remove_prefix(n);
  }
  for (;;) {
    std::size_t n = 1;
    while (n < 4 && n < s.size() && !white_at(s.substr(s.size() - n))) ++n;
    if (s.empty() || !white_at(s.substr(s.size() - n))) break;
    s.remove_suffix(n);
  }
  return s;
}

// The extension of a file name: text after the last "."; none for ".name" or a name without ".".
std::optional<std::string_view> extension_of(std::string_view name) {
  std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  return name.substr(dot + 1);
}

// Whether `target` (the media folder joined with a clean relative path) stays inside the media
// folder once resolved as far as it exists. A symbolic link that cannot be resolved (dangling, a
// loop) could lead anywhere, so it counts as outside.
bool resolves_inside(const fs::path& root_real, const fs::path& root, std::string_view relative) {
  std::vector<fs::path> prefixes{root};
  for (const auto& part : fs::path(relative)) prefixes.push_back(prefixes.back() / part);
  for (auto it = prefixes.rbegin(); it != prefixes.rend(); ++it) {
    if (auto resolved = real_path(*it)) return path_within(root_real, *resolved);
    struct stat st;
    if (::lstat(it->c_str(), &st) == 0) return false;
  }
  return false;
}

// Creates the media folder and resolves it.
FileResult<fs::path> prepare_root(const fs::path& root) {
  if (auto made = create_dirs(root); !made) return fail(std::move(made).error());
  auto resolved = real_path(root);
  if (!resolved) return fail(FileError::from_errno(errno));
  return *resolved;
}

// The components of `file` after those of `root`, compared lexically.
std::optional<fs::path> relative_below(const fs::path& root, const fs::path& file) {
  fs::path r = root.lexically_normal(), f = file.lexically_normal();
  auto fi = f.begin();
  for (const auto& part : r) {
    if (part.empty()) continue;
    if (fi == f.end() || *fi != part) return std::nullopt;
    ++fi;
  }
  fs::path rest;
  for (; fi != f.end(); ++fi)
    if (!fi->empty()) rest /= *fi;
  if (rest.empty()) return std::nullopt;
  return rest;
}

std::uint64_t millis_of(const struct timespec& t) {
  if (t.tv_sec < 0) return 0;
  auto sec = static_cast<std::uint64_t>(t.tv_sec);
  if (sec > (UINT64_MAX - 999) / 1000) return 0;
  return sec * 1000 + static_cast<std::uint64_t>(t.tv_nsec) / 1000000;
}

FileResult<MediaAssetInfo> describe(const fs::path& root, const fs::path& root_real, const fs::path& file) {
  struct stat st;
  if (::stat(file.c_str(), &st) != 0) return fail(FileError::from_errno(errno));
  std::string name = file.filename().native();
  if (name.empty() || !text::is_valid_utf8(name)) return fail(invalid("Asset file name is invalid unicode."));
  auto relative = relative_below(root, file);
  auto resolved = real_path(file);
  if (!relative || !resolved || !path_below(root_real, *resolved))
    return fail(invalid("Asset path is outside media root."));
  auto id = relative_unix_path(*relative);
  if (!id) return fail(std::move(id).error());
  auto folder = relative_unix_path(relative->parent_path());

  MediaAssetInfo info;
  info.id = std::move(*id);
  info.file_name = std::move(name);
  info.folder_path = folder ? std::move(*folder) : std::string();
  info.url_path = "/media/" + info.id;
  info.mime_type = std::string(mime_type_for_file_name(info.file_name));
  info.size_bytes = static_cast<std::uint64_t>(st.st_size);
  info.modified_ms = millis_of(st.st_mtim);
  return info;
}

// Depth-first walk below the media folder. Links to folders are followed while they resolve inside
// the media folder. A folder is never entered twice along one path (by device and inode), so link
// loops end, and a link to a folder never hides the folder itself: each is walked under its own name.
class Walk {
 public:
  explicit Walk(fs::path root_real) : root_real_(std::move(root_real)) {}

  template <class OnFolder, class OnFile>
  void run(const fs::path& folder, OnFolder&& on_folder, OnFile&& on_file) {
    struct stat st;
    if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return;
    auto resolved = real_path(folder);
    if (!resolved || !path_within(root_real_, *resolved)) return;
    on_path_.insert({st.st_dev, st.st_ino});
    visit(folder, on_folder, on_file);
  }

 private:
  template <class OnFolder, class OnFile>
  void visit(const fs::path& folder, OnFolder& on_folder, OnFile& on_file) {
    // Names are read first so that only one folder is open at a time, however deep the tree.
    std::vector<std::string> names;
    if (DIR* dir = ::opendir(folder.c_str())) {
      while (dirent* entry = ::readdir(dir)) {
        std::string_view name = entry->d_name;
        if (name != "." && name != "..") names.emplace_back(name);
      }
      ::closedir(dir);
    }
    for (const auto& name : names) {
      fs::path path = folder / name;
      struct stat st;
      if (::stat(path.c_str(), &st) != 0) continue;
      if (S_ISDIR(st.st_mode)) {
        auto resolved = real_path(path);
        if (!resolved || !path_within(root_real_, *resolved)) continue;
        const FolderId id{st.st_dev, st.st_ino};
        if (!on_path_.insert(id).second) continue;  // a link back to a folder above: a loop
        on_folder(path);
        visit(path, on_folder, on_file);
        on_path_.erase(id);
      } else if (S_ISREG(st.st_mode)) {
        on_file(path);
      }
    }
  }

  using FolderId = std::pair<dev_t, ino_t>;
  fs::path root_real_;
  std::set<FolderId> on_path_;  // the folders from the start of the walk down to the current one
};

std::optional<std::uint64_t> decoded_base64_size(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  std::size_t padding = 0;
  while (padding < text.size() && padding < 3 && text[text.size() - 1 - padding] == '=') ++padding;
  if (padding > 2) return std::nullopt;
  return text.size() / 4 * 3 - padding;
}

// Strict base64 (standard alphabet, padding required and canonical, no white space). Decodes into
// `out` when given; otherwise only checks, without holding the bytes.
bool decode_base64_strict(std::string_view text, std::string* out) {
  auto size = decoded_base64_size(text);
  if (!size) return false;
  if (out) out->resize(*size);
  std::array<unsigned char, kBase64Block / 4 * 3> scratch;
  std::size_t written = 0;
  for (std::size_t offset = 0; offset < text.size(); offset += kBase64Block) {
    std::string_view block = text.substr(offset, kBase64Block);
    bool last = offset + block.size() == text.size();
    std::size_t capacity = block.size() / 4 * 3;
    auto* dst = out ? reinterpret_cast<unsigned char*>(out->data()) + written : scratch.data();
    std::size_t length = 0;
    const char* end = nullptr;
    if (sodium_base642bin(dst, capacity, block.data(), block.size(), nullptr, &length, &end,
                          sodium_base64_VARIANT_ORIGINAL) != 0)
      return false;
    // Stopping early means a character outside the alphabet, or data after the padding.
    if (end != block.data() + block.size()) return false;
    // Padding may only end the whole text.
    if (!last && length != capacity) return false;
    written += length;
  }
  return written == *size;
}

unsigned random_suffix() {
  thread_local std::mt19937 generator{std::random_device{}()};
  return std::uniform_int_distribution<unsigned>(1000, 9999)(generator);
}

// The extension an upload is stored with: the client's when it is plain, else the media type's.
FileResult<std::string> upload_extension(std::string_view last_part, std::string_view media_type) {
  if (auto raw = extension_of(last_part); raw && text::is_valid_utf8(*raw)) {
    std::string_view e = text::trim(*raw);
    while (!e.empty() && e.front() == '.') e.remove_prefix(1);
    std::string lower = text::ascii_lower(e);
    bool plain = !lower.empty() && lower.size() <= kMaxKeptExtensionChars &&
                 std::all_of(lower.begin(), lower.end(),
                             [](char c) { return (c >= 'a' && c <= 'z') || text::is_ascii_digit(c); });
    if (plain) return lower;
  }
  if (auto e = extension_for_mime_type(media_type)) return std::string(*e);
  return fail(invalid("Could not determine file extension for this media type."));
}

std::string upload_stem(std::string_view last_part) {
  std::string_view raw = last_part;
  if (auto e = extension_of(last_part)) raw = last_part.substr(0, last_part.size() - e->size() - 1);
  if (raw.empty() || !text::is_valid_utf8(raw)) return "asset";
  std::string stem;
  for (std::size_t i = 0; i < raw.size();) {
    char32_t c = text::decode_at(raw, i);
    if (c >= 'A' && c <= 'Z')
      stem += static_cast<char>(c - 'A' + 'a');
    else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_')
      stem += static_cast<char>(c);
    else
      stem += '-';
  }
  auto trim_dashes = [](std::string& s) {
    s.erase(0, s.find_first_not_of('-'));
    s.erase(s.find_last_not_of('-') + 1);
  };
  trim_dashes(stem);
  if (stem.size() > kMaxStemChars) stem.resize(kMaxStemChars);  // ASCII by now
  trim_dashes(stem);
  return stem.empty() ? "asset" : stem;
}

// Creates a new file with a generated name in `folder` and writes `bytes`; an existing file is
// never replaced: its name is drawn again. A failed write removes the partial file.
FileResult<fs::path> write_new_file(const fs::path& folder, const std::string& stem, const std::string& ext,
                                    std::string_view bytes) {
  std::uint64_t ms = unix_millis();
  for (int attempt = 0; attempt < kCreateAttempts; ++attempt) {
    std::string name = stem;
    name += '-';
    name += std::to_string(ms);
    name += '-';
    name += std::to_string(random_suffix());
    name += '.';
    name += ext;
    fs::path path = folder / name;
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return fail(FileError::from_errno(errno));
    }
    int err = write_all(fd, bytes);
    if (::close(fd) != 0 && err == 0) err = errno;
    if (err != 0) {
      ::unlink(path.c_str());
      return fail(FileError::from_errno(err));
    }
    return path;
  }
  return fail(FileError::from_errno(EEXIST));
}

// A folder of the library as the user names it, cleaned; empty for the library itself. "Folder path
// is invalid." when it is no folder path or leads out of the library.
FileResult<std::string> library_folder(const fs::path& root_real, const fs::path& root,
                                       std::string_view folder_path) {
  auto clean = sanitize_folder_path(folder_path);
  if (!clean) return fail(invalid("Folder path is invalid."));
  if (!clean->empty() && !resolves_inside(root_real, root, *clean))
    return fail(invalid("Folder path is invalid."));
  return std::move(*clean);
}

// A folder below the library, for creating or deleting it: `names_root` is the refusal of a path
// that names the library itself.
FileResult<fs::path> subfolder(const fs::path& media_root, std::string_view folder_path,
                               std::string names_root) {
  auto root_real = prepare_root(media_root);
  if (!root_real) return fail(std::move(root_real).error());
  auto clean = library_folder(*root_real, media_root, folder_path);
  if (!clean) return fail(std::move(clean).error());
  if (clean->empty()) return fail(invalid(std::move(names_root)));
  return media_root / *clean;
}

}  // namespace

namespace {

const json::Field<MediaAssetInfo> kAssetFields[] = {
    {"id", json::Need::Required, json::written_field<&MediaAssetInfo::id>},
    {"fileName", json::Need::Required, json::written_field<&MediaAssetInfo::file_name>},
    {"folderPath", json::Need::Required, json::written_field<&MediaAssetInfo::folder_path>},
    {"urlPath", json::Need::Required, json::written_field<&MediaAssetInfo::url_path>},
    {"mimeType", json::Need::Required, json::written_field<&MediaAssetInfo::mime_type>},
    {"sizeBytes", json::Need::Required, json::written_field<&MediaAssetInfo::size_bytes>},
    {"modifiedMs", json::Need::Required, json::written_field<&MediaAssetInfo::modified_ms>},
};

}  // namespace

nlohmann::ordered_json to_json(const MediaAssetInfo& info) {
  return json::write_struct(info, kAssetFields);
}

nlohmann::ordered_json to_json(const std::vector<MediaAssetInfo>& infos) {
  return json::write_value(infos);
}

std::string_view mime_type_for_extension(std::string_view extension) {
  if (!text::is_valid_utf8(extension)) return kOctetStream;
  std::string lower = text::ascii_lower(extension);
  for (const auto& [ext, mime] : kMimeByExtension)
    if (ext == lower) return mime;
  return kOctetStream;
}

std::string_view mime_type_for_file_name(std::string_view file_name) {
  auto ext = extension_of(file_name);
  return ext ? mime_type_for_extension(*ext) : kOctetStream;
}

std::optional<std::string_view> extension_for_mime_type(std::string_view mime_type) {
  std::string lower = text::ascii_lower(safe_trim(mime_type));
  for (const auto& [mime, ext] : kExtensionByMime)
    if (mime == lower) return ext;
  return std::nullopt;
}

std::optional<std::string> sanitize_relative_segments(std::string_view text) {
  if (!text::is_valid_utf8(text)) return std::nullopt;
  std::string out;
  std::size_t start = 0;
  for (;;) {
    std::size_t slash = text.find('/', start);
    std::string_view part = text::trim(
        text.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start));
    if (part.empty() || part == "." || part == "..") return std::nullopt;
    for (char c : part) {
      bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || text::is_ascii_digit(c) || c == '.' ||
                c == '_' || c == '-';
      if (!ok) return std::nullopt;
    }
    if (!out.empty()) out += '/';
    out += part;
    if (slash == std::string_view::npos) return out;
    start = slash + 1;
  }
}

std::optional<std::string> sanitize_folder_path(std::string_view text) {
  std::string_view t = safe_trim(text);
  if (t.empty()) return std::string();
  std::string slashed(t);
  std::replace(slashed.begin(), slashed.end(), '\\', '/');
  return sanitize_relative_segments(slashed);
}

FileResult<std::string> relative_unix_path(const fs::path& relative) {
  std::string out;
  for (const auto& part : relative) {
    const std::string& s = part.native();
    if (s.empty() || s == ".") continue;
    if (!text::is_valid_utf8(s)) return fail(invalid("Asset path contains invalid unicode."));
    if (!out.empty()) out += '/';
    out += s;
  }
  return out;
}

FileResult<MediaAssetInfo> media_asset_info_from_path(const fs::path& media_root, const fs::path& file) {
  struct stat st;
  if (::stat(file.c_str(), &st) != 0) return fail(FileError::from_errno(errno));
  auto root_real = real_path(media_root);
  if (!root_real) return fail(invalid("Asset path is outside media root."));
  return describe(media_root, *root_real, file);
}

void collect_asset_infos(const fs::path& media_root, const fs::path& folder,
                         std::vector<MediaAssetInfo>& out) {
  auto root_real = real_path(media_root);
  if (!root_real) return;
  Walk walk(*root_real);
  walk.run(
      folder, [](const fs::path&) {},
      [&](const fs::path& file) {
        if (auto info = describe(media_root, *root_real, file)) out.push_back(std::move(*info));
      });
}

void collect_folders(const fs::path& media_root, const fs::path& folder, std::vector<std::string>& out) {
  auto root_real = real_path(media_root);
  if (!root_real) return;
  Walk walk(*root_real);
  walk.run(
      folder,
      [&](const fs::path& path) {
        auto relative = relative_below(media_root, path);
        if (!relative) return;
        if (auto text = relative_unix_path(*relative)) out.push_back(std::move(*text));
      },
      [](const fs::path&) {});
}

FileResult<std::vector<MediaAssetInfo>> list_assets(const fs::path& media_root) {
  if (auto root = prepare_root(media_root); !root) return fail(std::move(root).error());
  std::vector<MediaAssetInfo> infos;
  collect_asset_infos(media_root, media_root, infos);
  std::stable_sort(infos.begin(), infos.end(), [](const MediaAssetInfo& a, const MediaAssetInfo& b) {
    if (a.modified_ms != b.modified_ms) return a.modified_ms > b.modified_ms;
    if (a.folder_path != b.folder_path) return a.folder_path < b.folder_path;
    return a.file_name < b.file_name;
  });
  return infos;
}

FileResult<std::vector<std::string>> list_folders(const fs::path& media_root) {
  if (auto root = prepare_root(media_root); !root) return fail(std::move(root).error());
  std::vector<std::string> folders;
  collect_folders(media_root, media_root, folders);
  std::sort(folders.begin(), folders.end());
  folders.erase(std::unique(folders.begin(), folders.end()), folders.end());
  return folders;
}

Result<void, FileError> create_folder(const fs::path& media_root, std::string_view folder_path) {
  auto folder = subfolder(media_root, folder_path, "Folder path cannot be empty.");
  if (!folder) return fail(std::move(folder).error());
  return create_dirs(*folder);
}

Result<void, FileError> delete_folder(const fs::path& media_root, std::string_view folder_path) {
  auto folder = subfolder(media_root, folder_path, "Root folder cannot be deleted.");
  if (!folder) return fail(std::move(folder).error());
  const fs::path& target = *folder;
  struct stat st;
  if (::stat(target.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return fail(invalid("Folder not found."));

  DIR* dir = ::opendir(target.c_str());
  if (!dir) return fail(FileError::from_errno(errno));
  bool empty = true;
  errno = 0;
  while (dirent* entry = ::readdir(dir)) {
    std::string_view name = entry->d_name;
    if (name != "." && name != "..") {
      empty = false;
      break;
    }
  }
  int err = errno;
  ::closedir(dir);
  if (empty && err != 0) return fail(FileError::from_errno(err));
  if (!empty) return fail(invalid("Folder is not empty. Delete or move assets first."));
  if (::rmdir(target.c_str()) != 0) return fail(FileError::from_errno(errno));
  return {};
}

Result<void, FileError> delete_asset(const fs::path& media_root, std::string_view asset_id) {
  auto root_real = prepare_root(media_root);
  if (!root_real) return fail(std::move(root_real).error());
  std::string id(safe_trim(asset_id));
  std::replace(id.begin(), id.end(), '\\', '/');
  auto clean = id.empty() ? std::nullopt : sanitize_relative_segments(id);
  if (!clean) return fail(invalid("Invalid asset id."));
  if (!resolves_inside(*root_real, media_root, *clean)) return fail(invalid("Invalid asset id."));
  fs::path target = media_root / *clean;
  struct stat st;
  if (::stat(target.c_str(), &st) != 0) return fail(invalid("Asset not found."));
  // unlink, not remove: an id that names a folder must fail, whatever the folder holds.
  if (::unlink(target.c_str()) != 0) return fail(FileError::from_errno(errno));
  return {};
}

FileResult<MediaAssetInfo> save_asset_from_data_url(const fs::path& media_root, std::string_view file_name,
                                                    std::string_view data_url,
                                                    std::optional<std::string_view> folder_path) {
  auto root_real = prepare_root(media_root);
  if (!root_real) return fail(std::move(root_real).error());

  constexpr std::string_view kScheme = "data:";
  if (!data_url.starts_with(kScheme)) return fail(invalid("Invalid data URL payload."));
  std::string_view rest = data_url.substr(kScheme.size());
  std::size_t comma = rest.find(',');
  if (comma == std::string_view::npos) return fail(invalid("Data URL payload is malformed."));
  std::string_view header = rest.substr(0, comma);
  std::string_view payload = safe_trim(rest.substr(comma + 1));
  if (header.find(";base64") == std::string_view::npos)
    return fail(invalid("Only base64 data URLs are supported."));
  std::string media_type = text::ascii_lower(safe_trim(header.substr(0, header.find(';'))));

  auto is_media = [&] { return media_type.starts_with("image/") || media_type.starts_with("video/"); };
  auto too_large = [] {
    return invalid("Asset exceeds max size of " +
                   std::to_string(kMaxAssetBytes / (std::uint64_t{1024} * 1024)) + " MB.");
  };
  // The size follows from the text's length: an oversized upload is only checked, never decoded whole.
  auto size = decoded_base64_size(payload);
  if (size && *size > kMaxAssetBytes) {
    if (!decode_base64_strict(payload, nullptr)) return fail(invalid("Data URL is not valid base64."));
    if (!is_media()) return fail(invalid("Only image/* and video/* assets are supported."));
    return fail(too_large());
  }
  std::string bytes;
  if (!decode_base64_strict(payload, &bytes)) return fail(invalid("Data URL is not valid base64."));
  if (!is_media()) return fail(invalid("Only image/* and video/* assets are supported."));
  if (bytes.empty()) return fail(invalid("Asset payload is empty."));

  std::size_t slash = file_name.rfind('/');
  std::string_view last_part = slash == std::string_view::npos ? file_name : file_name.substr(slash + 1);
  auto ext = upload_extension(last_part, media_type);
  if (!ext) return fail(std::move(ext).error());
  std::string stem = upload_stem(last_part);

  fs::path folder = media_root;
  if (folder_path) {
    auto clean = library_folder(*root_real, media_root, *folder_path);
    if (!clean) return fail(std::move(clean).error());
    if (!clean->empty()) folder /= *clean;
  }
  if (auto made = create_dirs(folder); !made) return fail(std::move(made).error());

  auto path = write_new_file(folder, stem, *ext, bytes);
  if (!path) return fail(std::move(path).error());
  return describe(media_root, *root_real, *path);
}

}  // namespace tolvex::assets
