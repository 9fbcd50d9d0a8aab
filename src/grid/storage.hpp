// The file "grid-layout.json".
#pragma once

#include <filesystem>

#include "grid/model.hpp"
#include "util/file.hpp"

namespace tolvex::grid::storage {

inline constexpr std::string_view kLayoutFileName = "grid-layout.json";

// Removes the file's leftover temporary files first. Keeps a valid store untouched; else migrates a
// bare layout into a store and saves it; else keeps the old file as a broken copy and writes the
// default store.
FileResult<GridLayoutStore> load_or_create_layout_store(const std::filesystem::path& path);

// Validates, then writes atomically. An invalid store is an InvalidInput error whose text is the
// validation message; nothing is written.
FileResult<GridLayoutStore> save_layout_store(const std::filesystem::path& path,
                                              const GridLayoutStore& store);

}  // namespace tolvex::grid::storage
