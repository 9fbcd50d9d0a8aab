// The file "smart-layout.json": loaded once at start (an unusable file is kept as a broken copy and
// replaced by the default configuration) and rewritten whole, normalised, on every change.
#pragma once

#include <filesystem>
#include <string_view>

#include "grid/model.hpp"
#include "smart_layout/config.hpp"
#include "util/file.hpp"
#include "util/result.hpp"
#include "util/store.hpp"

namespace tolvex::smart_layout {

inline constexpr std::string_view SMART_LAYOUT_FILE_NAME = "smart-layout.json";

// The configuration's home: "smart-layout.json", the configuration in memory (always what
// save_config or the loader returned) and its writer lock.
using SmartLayoutHome = Store<SmartLayoutConfig>;

// The normalised configuration of the file (its leftover temporary files removed first). A file
// that loads is never rewritten here, even when normalising changed it; anything unusable becomes
// the default configuration on disk. Fails only when that write fails.
FileResult<SmartLayoutConfig> load_or_create_config(const std::filesystem::path& path);

// Normalises (a refusal is an InvalidInput error carrying the message; nothing is written), then
// replaces the file atomically with the pretty form. Returns exactly what the file now holds.
FileResult<SmartLayoutConfig> save_config(const std::filesystem::path& path, const SmartLayoutConfig& config);

// Drops the rules whose layout is not in `layouts`, saving the configuration only when a rule went.
// On a failed save the error text, and the configuration stays as it was.
Status prune_smart_layout_rules_for_store(SmartLayoutHome& home, const grid::GridLayoutStore& layouts);

}  // namespace tolvex::smart_layout
