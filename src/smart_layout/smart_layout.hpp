// Smart layout, everything in one include: the configuration of rules that pick the active layout
// from the desktop context and its JSON form (config.hpp), normalisation and the relation to the
// saved layouts (normalize.hpp), the file "smart-layout.json" with its home and the pruning of the
// saved rules (storage.hpp), rule evaluation (evaluate.hpp) and the user patterns behind it
// (pattern.hpp).
#pragma once

#include "smart_layout/config.hpp"
#include "smart_layout/evaluate.hpp"
#include "smart_layout/normalize.hpp"
#include "smart_layout/pattern.hpp"
#include "smart_layout/storage.hpp"
