// The browser tab that a LAN client last reported, and its home: empty until the first report,
// then always the last snapshot. Read by the system variables and the smart-layout rules.
#pragma once

#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>

namespace tolvex::server {

struct BrowserContextSnapshot {
  std::string profile_id;
  std::string profile_name;
  std::string tab_title;
  std::string tab_url;
  friend bool operator==(const BrowserContextSnapshot&, const BrowserContextSnapshot&) = default;
};

class BrowserContext {
 public:
  std::optional<BrowserContextSnapshot> current() const {
    std::shared_lock lock(mutex_);
    return snapshot_;
  }
  void set(BrowserContextSnapshot snapshot) {
    std::unique_lock lock(mutex_);
    snapshot_ = std::move(snapshot);
  }

 private:
  mutable std::shared_mutex mutex_;
  std::optional<BrowserContextSnapshot> snapshot_;
};

}  // namespace tolvex::server
