// JSON without surprises: the strict text parser (json/parser.hpp) into nodes that keep order,
// duplicates and positions (json/node.hpp); one error shape (json/error.hpp); the bridges to value
// trees (json/tree.hpp); the three written forms (json/write.hpp); and the field tables that read
// and write every record (json/record.hpp, for source files only: it brings in the whole library).
#pragma once

#include "json/error.hpp"
#include "json/node.hpp"
#include "json/parser.hpp"
#include "json/tree.hpp"
#include "json/write.hpp"
