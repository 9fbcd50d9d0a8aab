// The file "grid-layout.json" and the shared layout store that lives in memory.
#pragma once

#include <filesystem>

#include "grid/model.hpp"
#include "util/file.hpp"
#include "util/store_cell.hpp"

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

namespace tolvex::grid {

// The in-memory layout store. Every writer goes through `update`, which holds the writer lock
// from the copy through the save to the replacement.
using LayoutStoreCell = StoreCell<GridLayoutStore>;

namespace storage {

// Saves `next` and puts it in place of the cell's value, under the cell's writer lock.
inline FileResult<GridLayoutStore> commit_layout_store(LayoutStoreCell& cell,
                                                       const std::filesystem::path& path,
                                                       const GridLayoutStore& next) {
  return cell.update([&](const GridLayoutStore&) { return save_layout_store(path, next); });
}

// Saves the result of `change(GridLayoutStore& copy)` applied to a copy of the current value, and
// puts it in place, all under the writer lock, so no concurrent change is lost.
template <class F>
FileResult<GridLayoutStore> modify_layout_store(LayoutStoreCell& cell, const std::filesystem::path& path,
                                                F&& change) {
  return cell.update([&](const GridLayoutStore& current) {
    GridLayoutStore next = current;
    change(next);
    return save_layout_store(path, next);
  });
}

}  // namespace storage

}  // namespace tolvex::grid
