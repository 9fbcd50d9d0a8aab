// The foundation every folder builds on: Result (failure as a value), Box (recursive records),
// file errors and atomic writes with the broken copies of loaders and the locked files whose
// leftovers are removed, Store (a store's home: its file, snapshot and writer lock, and the one
// change that copies, saves and replaces), LockedValue (a value without a file under its own lock),
// content types by file extension, the one launcher of child processes with the open-file limit, and
// saturating sums.
#pragma once

#include "util/box.hpp"
#include "util/file.hpp"
#include "util/locked_value.hpp"
#include "util/process.hpp"
#include "util/result.hpp"
#include "util/saturating.hpp"
#include "util/store.hpp"
