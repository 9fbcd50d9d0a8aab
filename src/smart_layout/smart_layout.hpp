// Everything of smart layout in one include: the configuration and its JSON form, normalisation,
// the file and rule evaluation.
#pragma once

#include "smart_layout/config.hpp"
#include "smart_layout/evaluate.hpp"
#include "smart_layout/normalize.hpp"
#include "smart_layout/storage.hpp"
