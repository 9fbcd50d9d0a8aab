// The LAN token's home: "lan-token.txt", the token in force and the logins made with it. A
// connection is checked and, when its token is right, logged in, in one step under the logins'
// lock; a new token revokes every login at once (so the person who knew the old one runs nothing
// more), and a token set again as it is revokes nobody.
#pragma once

#include <atomic>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.hpp"
#include "util/store.hpp"

namespace tolvex::server {

class TokenHome {
 public:
  // A connection authenticated with the token in force, until a new token revokes it: the
  // connection is one (it derives from this). It logs out before it goes, at the latest first thing
  // in its own destructor, since the home may tell it at any moment until then; the home must
  // outlive it.
  class Login {
   public:
    virtual ~Login() { log_out(); }
    Login(const Login&) = delete;
    Login& operator=(const Login&) = delete;

    // Set at the moment the token changed, before anyone is told: a message taken after it is
    // not for this login.
    bool revoked() const { return revoked_.load(std::memory_order_acquire); }
    // From here on the home tells this login nothing (again: nothing happens).
    void log_out();

   protected:
    Login() = default;
    // Told once when a new token revokes the login, on the thread that changed it and under the
    // logins' lock: it must only hand the news to the connection's own thread.
    virtual void on_revoked() = 0;

   private:
    friend class TokenHome;
    TokenHome* home_ = nullptr;  // while logged in
    std::size_t slot_ = 0;       // its place among the logins
    std::atomic<bool> revoked_{false};
  };

  // `store` is the token's store, changed from now on only through this home.
  explicit TokenHome(std::shared_ptr<Store<std::string>> store)
      : store_(std::move(store)), checked_against_(store_->get()) {}
  TokenHome(const TokenHome&) = delete;
  TokenHome& operator=(const TokenHome&) = delete;

  const std::filesystem::path& path() const { return store_->path(); }
  std::string current() const { return store_->get(); }

  // Saves the token (trimmed and checked by the store's save) and puts it in force; when it differs
  // from the one before, every login is revoked and told. The token as saved, or the save's error
  // (nothing changed then).
  Result<std::string> replace(std::string text);

  // Under the logins' lock, so no new token falls between the check and the login:
  // `accepts(token in force)` decides, and an accepted connection is logged in (once only).
  template <class Accepts>
  bool admit(Login& login, Accepts&& accepts) {
    std::lock_guard lock(mutex_);
    if (login.home_ || !accepts(std::string_view(checked_against_))) return false;
    login.home_ = this;
    login.slot_ = logins_.size();
    logins_.push_back(&login);
    return true;
  }

 private:
  void revoke_all(const std::string& in_force);
  void leave(Login& login);

  std::shared_ptr<Store<std::string>> store_;
  std::mutex mutex_;
  // The token checks compare with, under the logins' lock: it changes only together with the
  // revocation, so every login in the list was made with the token before a change, and one made
  // with the new token is never revoked by the change that brought it.
  std::string checked_against_;
  std::vector<Login*> logins_;
};

}  // namespace tolvex::server
