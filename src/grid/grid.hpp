// The button grid: the records of the layout store, its layouts, buttons and actions
// (grid/model.hpp) and their JSON form (grid/json.hpp), every limit with its message
// (grid/validation.hpp), the file "grid-layout.json" (grid/storage.hpp; the store's home in memory
// is the server state's LayoutHome), and the active layout and reference clean-up
// (grid/references.hpp).
#pragma once

#include "grid/json.hpp"
#include "grid/model.hpp"
#include "grid/references.hpp"
#include "grid/storage.hpp"
#include "grid/validation.hpp"
