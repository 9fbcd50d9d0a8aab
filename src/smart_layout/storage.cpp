// Loading and saving "smart-layout.json", and pruning the saved rules.
#include "smart_layout/storage.hpp"

#include "smart_layout/normalize.hpp"

namespace tolvex::smart_layout {

// Keeps the configuration file in step with its normalised form. Saving normalises first and
// writes only what passed; loading falls back to saving the default when reading, parsing or
// normalising fails. Pruning goes through the home's change.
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
      // Returned without saving, so the file may still hold the text as it was before normalising.
      if (auto normal = normalize_config(*parsed)) return std::move(normal).value();
    }
  }
  // Whatever was there (unreadable, not JSON, refused) is kept aside before the default replaces it.
  keep_broken_copy(path);
  return save_config(path, default_config());
}

Status prune_smart_layout_rules_for_store(SmartLayoutHome& home, const grid::GridLayoutStore& layouts) {
  auto pruned = home.change([&](Draft<SmartLayoutConfig>& draft) {
    SmartLayoutConfig kept = prune_rules_for_store(draft.current(), layouts);
    // Replacing the draft only on a real difference spares a file write when no rule went.
    if (!(kept == draft.current())) draft.replace(std::move(kept));
    return Status{};
  });
  if (!pruned) return fail(std::move(pruned).error());
  return {};
}

}  // namespace tolvex::smart_layout
