// Loading and saving "smart-layout.json".
#include "smart_layout/storage.hpp"

#include "smart_layout/normalize.hpp"

namespace tolvex::smart_layout {

FileResult<SmartLayoutConfig> save_config(const std::filesystem::path& path,
                                          const SmartLayoutConfig& config) {
  auto normal = normalize_config(config);
  if (!normal) return fail(FileError::invalid_input(std::move(normal).error()));
  if (auto written = write_file_atomic(path, to_pretty_text(*normal)); !written)
    return fail(std::move(written).error());
  return std::move(normal).value();
}

FileResult<SmartLayoutConfig> load_or_create_config(const std::filesystem::path& path) {
  remove_leftover_temp_files(path);
  if (auto text = read_text_file(path)) {
    if (auto parsed = config_from_text(*text)) {
      if (auto normal = normalize_config(*parsed)) return std::move(normal).value();
    }
  }
  // Whatever was there (unreadable, not JSON, refused) is kept aside before the default replaces it.
  keep_broken_copy(path);
  return save_config(path, default_config());
}

}  // namespace tolvex::smart_layout
