// The media asset library: a plain folder tree below the media folder. Lists assets and folders,
// stores uploads that arrive as base64 data URLs, creates and deletes folders, deletes files.
// Every operation takes the media folder first and never reads or writes through a symbolic link
// that leads out of it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "util/file.hpp"

namespace tolvex::assets {

// The media folder's name inside the data directory.
inline constexpr std::string_view kMediaFolderName = "media-assets";

// Largest decoded upload: 80 MiB (the message calls it 80 MB).
inline constexpr std::uint64_t kMaxAssetBytes = 80ull * 1024 * 1024;

struct MediaAssetInfo {
  std::string id;           // relative path with "/" between parts
  std::string file_name;    // last part of the id
  std::string folder_path;  // relative path of the holding folder; empty for the media folder
  std::string url_path;     // "/media/" + id
  std::string mime_type;
  std::uint64_t size_bytes = 0;
  std::uint64_t modified_ms = 0;

  bool operator==(const MediaAssetInfo&) const = default;
};

// Keys id, fileName, folderPath, urlPath, mimeType, sizeBytes, modifiedMs.
nlohmann::ordered_json to_json(const MediaAssetInfo& info);
nlohmann::ordered_json to_json(const std::vector<MediaAssetInfo>& infos);

// The media type for a file extension (without the dot, any ASCII case); unknown ones, and
// extensions that are not UTF-8, give "application/octet-stream".
std::string_view mime_type_for_extension(std::string_view extension);
// The media type for a file name by its extension (text after the last "."; a name that starts
// with "." and has no other "." has none).
std::string_view mime_type_for_file_name(std::string_view file_name);
// The extension for a media type (trimmed, any ASCII case), or nothing when it is not in the table.
std::optional<std::string_view> extension_for_mime_type(std::string_view mime_type);

// Trimmed parts of "a/b/c", each non-empty, not "." or "..", only ASCII letters, digits, ".", "_"
// and "-", joined with "/"; nothing when refused.
std::optional<std::string> sanitize_relative_segments(std::string_view text);
// Empty (the media folder itself) for blank text; otherwise "\" becomes "/" and the relative rule
// applies.
std::optional<std::string> sanitize_folder_path(std::string_view text);
// The parts of a relative path joined with "/"; a part that is not UTF-8 is an error.
FileResult<std::string> relative_unix_path(const std::filesystem::path& relative);

// The six operations behind the desktop commands; each creates the media folder first.
FileResult<std::vector<MediaAssetInfo>> list_assets(const std::filesystem::path& media_root);
FileResult<std::vector<std::string>> list_folders(const std::filesystem::path& media_root);
Result<void, FileError> create_folder(const std::filesystem::path& media_root, std::string_view folder_path);
Result<void, FileError> delete_folder(const std::filesystem::path& media_root, std::string_view folder_path);
Result<void, FileError> delete_asset(const std::filesystem::path& media_root, std::string_view asset_id);
FileResult<MediaAssetInfo> save_asset_from_data_url(const std::filesystem::path& media_root,
                                                    std::string_view file_name, std::string_view data_url,
                                                    std::optional<std::string_view> folder_path);

// Describes one file below the media folder (`file` is the media folder joined with the relative
// path).
FileResult<MediaAssetInfo> media_asset_info_from_path(const std::filesystem::path& media_root,
                                                      const std::filesystem::path& file);

// The tree walks behind the two listings: they append what they find below `folder` (unsorted).
// Symbolic links to folders are followed while they stay inside the media folder. A folder is not
// entered twice along one path, so loops end, and a link never hides the folder it leads to.
void collect_asset_infos(const std::filesystem::path& media_root, const std::filesystem::path& folder,
                         std::vector<MediaAssetInfo>& out);
void collect_folders(const std::filesystem::path& media_root, const std::filesystem::path& folder,
                     std::vector<std::string>& out);

}  // namespace tolvex::assets
