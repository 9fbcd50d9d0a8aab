// The foundation every folder builds on: Result (failure as a value), Box (recursive records),
// file errors and atomic writes with the broken copies of loaders and the locked files whose
// leftovers are removed, StoreCell (a store's snapshot and writer lock), the one launcher of child
// processes with the open-file limit, and saturating sums.
#pragma once

#include "util/box.hpp"
#include "util/file.hpp"
#include "util/process.hpp"
#include "util/result.hpp"
#include "util/saturating.hpp"
#include "util/store_cell.hpp"
