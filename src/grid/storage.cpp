// Loading and saving "grid-layout.json".
#include "grid/storage.hpp"

#include <nlohmann/json.hpp>

#include "grid/json.hpp"
#include "grid/validation.hpp"
#include "json/tree.hpp"
#include "json/write.hpp"

namespace tolvex::grid::storage {

namespace fs = std::filesystem;

namespace {

// Loads the layout file by trying its text as a store, then as a bare layout, and falling back to
// the default store. Both fallbacks go through the save function, so they are validated and
// written before they are returned, and a failed write becomes the load's error.
GridLayoutStore store_from_bare_layout(GridLayout layout) {
  GridLayoutStore store;
  store.version = 1;
  store.active_layout_id = std::string(kDefaultLayoutId);
  store.layouts.push_back(
      {std::string(kDefaultLayoutId), std::string(kDefaultLayoutName), std::move(layout)});
  return store;
}

}  // namespace

FileResult<GridLayoutStore> load_or_create_layout_store(const fs::path& path) {
  // Runs before the read, so it also happens when the file itself is missing.
  remove_leftover_temp_files(path);
  FileResult<std::string> text = read_text_file(path);
  if (text) {
    // Parsing alone isn't enough: a store that reads well but breaks a limit is treated like
    // unreadable text.
    auto store = json::read_text(*text, read_layout_store);
    if (store && validation::validate_layout_store(*store)) return std::move(store).value();

    // An older file held one bare layout.
    auto layout = json::read_text(*text, read_layout);
    // Saved in store form, so the next load succeeds at the first attempt.
    if (layout && validation::validate_layout(*layout))
      return save_layout_store(path, store_from_bare_layout(std::move(layout).value()));
  }
  // Whatever stood there is set aside rather than lost; a missing file leaves nothing to keep.
  if (text || text.error().kind != FileErrorKind::NotFound) keep_broken_copy(path);
  return save_layout_store(path, GridLayoutStore::default_store());
}

FileResult<GridLayoutStore> save_layout_store(const fs::path& path, const GridLayoutStore& store) {
  if (Status valid = validation::validate_layout_store(store); !valid)
    return fail(FileError::invalid_input(valid.error()));
  if (auto written = write_file_atomic(path, json::pretty(to_json(store))); !written)
    return fail(std::move(written).error());
  // Returning the store lets the load function pass this result straight on.
  return store;
}

}  // namespace tolvex::grid::storage
