// The LAN token's home: its replacement and the logins it revokes.
#include "server/state/token_home.hpp"

namespace tolvex::server {

void TokenHome::Login::log_out() {
  // Read without the lock: only the login's own thread logs it in or out, and a revocation only
  // ends its place in the list, under the lock that leave() takes.
  if (home_) home_->leave(*this);
}

Result<std::string> TokenHome::replace(std::string text) {
  std::string before;
  auto saved = store_->change(
      [&](Draft<std::string>& draft) {
        before = draft.current();
        draft.replace(std::move(text));
        return Status{};
      },
      // Still under the store's writer lock: the next change waits until every login is revoked.
      [&](const std::string& in_force) {
        if (in_force != before) revoke_all(in_force);
      });
  if (!saved) return fail(std::move(saved).error());
  return std::string(**saved);
}

void TokenHome::revoke_all(const std::string& in_force) {
  std::lock_guard lock(mutex_);
  checked_against_ = in_force;
  // Every flag is set before anyone is told, so no revoked login runs a message it takes meanwhile.
  for (Login* login : logins_) login->revoked_.store(true, std::memory_order_release);
  for (Login* login : logins_) login->on_revoked();
  logins_.clear();
}

void TokenHome::leave(Login& login) {
  std::lock_guard lock(mutex_);
  login.home_ = nullptr;
  if (login.revoked_.load(std::memory_order_relaxed)) return;  // left the list when it was revoked
  Login* last = logins_.back();
  logins_[login.slot_] = last;
  last->slot_ = login.slot_;
  logins_.pop_back();
}

}  // namespace tolvex::server
