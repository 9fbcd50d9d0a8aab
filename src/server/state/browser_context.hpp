// The browser tab that a LAN client last reported, and its home: empty until the first report,
// then always the last snapshot. Read by the system variables and the smart-layout rules.
#pragma once

#include <optional>
#include <string>

#include "util/locked_value.hpp"

namespace tolvex::server {

struct BrowserContextSnapshot {
  std::string profile_id;
  std::string profile_name;
  std::string tab_title;
  std::string tab_url;
  friend bool operator==(const BrowserContextSnapshot&, const BrowserContextSnapshot&) = default;
};

using BrowserContext = LockedValue<std::optional<BrowserContextSnapshot>>;

}  // namespace tolvex::server
