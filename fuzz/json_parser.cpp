// Feeds arbitrary bytes to the strict JSON parser and the record-reading layer; the parser faces
// LAN input, so it must never crash, hang or read out of bounds.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include <nlohmann/json.hpp>

#include "json/parser.hpp"
#include "json/tree.hpp"
#include "json/write.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto node = tolvex::json::parse_text(text);
  if (node) {
    nlohmann::json tree = tolvex::json::to_tree(*node);
    (void)tolvex::json::compact(tree);
    (void)tolvex::json::from_tree(tree);
  } else {
    (void)node.error().text();
  }
  return 0;
}
