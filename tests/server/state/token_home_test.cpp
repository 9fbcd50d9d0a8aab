// The LAN token's home: a new token revokes every login and tells each once, the same token or a
// refused one revokes nobody, and a change that lands while a check is under way revokes the login
// that check makes.
#include "server/state/token_home.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

#include "support/temp_dir.hpp"
#include "token/token.hpp"

namespace tolvex::server {
namespace {

using tolvex::testing::read_file;

// A login that counts how often it is told of its revocation.
struct Counted final : TokenHome::Login {
  ~Counted() override { log_out(); }
  void on_revoked() override { ++told; }
  std::atomic<int> told{0};
};

struct Fixture {
  tolvex::testing::TempDir dir;
  std::filesystem::path path = dir / "lan-token.txt";
  TokenHome home{std::make_shared<Store<std::string>>(path, "ABC123", token::save_token)};

  // Logs `login` in when `token` is the one in force.
  bool login(Counted& login, std::string_view token) {
    return home.admit(login,
                      [token](std::string_view in_force) { return token::tokens_equal(token, in_force); });
  }
};

TEST(TokenHome, ANewTokenRevokesEveryLoginOnceAndTheSameTokenNobody) {
  Fixture f;
  Counted a;
  Counted c;
  Counted wrong;
  auto b = std::make_unique<Counted>();
  ASSERT_TRUE(f.login(a, "ABC123") && f.login(*b, "ABC123") && f.login(c, "ABC123"));
  EXPECT_FALSE(f.login(a, "ABC123")) << "logged in once only";
  EXPECT_FALSE(f.login(wrong, "ABC124"));
  b.reset();  // a login that ended is told nothing

  // Set again as it is, or refused: nobody is revoked.
  ASSERT_TRUE(f.home.replace("ABC123"));
  EXPECT_FALSE(f.home.replace("abc123"));
  EXPECT_FALSE(a.revoked() || c.revoked());
  EXPECT_EQ(a.told + c.told, 0);

  auto replaced = f.home.replace("  NEW456\n");
  ASSERT_TRUE(replaced);
  EXPECT_EQ(*replaced, "NEW456");
  EXPECT_EQ(f.home.current(), "NEW456");
  EXPECT_EQ(read_file(f.path), "NEW456");
  EXPECT_TRUE(a.revoked() && c.revoked());
  EXPECT_EQ(a.told, 1);
  EXPECT_EQ(c.told, 1);
  EXPECT_FALSE(wrong.revoked());
  EXPECT_EQ(wrong.told, 0);

  // The old token logs in no more; a login with the new one stays through a change of nothing,
  // and is revoked by the next real change only.
  Counted old;
  Counted fresh;
  EXPECT_FALSE(f.login(old, "ABC123"));
  ASSERT_TRUE(f.login(fresh, "NEW456"));
  ASSERT_TRUE(f.home.replace("NEW456"));
  EXPECT_FALSE(fresh.revoked());
  c.log_out();  // revoked before: its logging out leaves the others in place
  ASSERT_TRUE(f.home.replace("ABC123"));
  EXPECT_TRUE(fresh.revoked());
  EXPECT_EQ(fresh.told, 1);
  EXPECT_EQ(a.told, 1) << "a revoked login is told once";
}

// The token changes while a connection's check runs (it saw the old token): the login that check
// makes is revoked by that change, so no connection slips through with the old token.
TEST(TokenHome, AChangeDuringACheckRevokesTheLoginItMakes) {
  Fixture f;
  Counted login;
  std::atomic<bool> changed{false};
  std::thread changer;
  const bool accepted = f.home.admit(login, [&](std::string_view in_force) {
    changer = std::thread([&] {
      EXPECT_TRUE(f.home.replace("NEW456"));
      changed = true;
    });
    // The new token is in force before this check returns, and the change is given every chance
    // to finish first (it cannot: it waits for the check's login).
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
    while (!changed && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
    EXPECT_EQ(f.home.current(), "NEW456");
    return in_force == "ABC123";
  });
  changer.join();
  ASSERT_TRUE(accepted);
  EXPECT_EQ(f.home.current(), "NEW456");
  EXPECT_TRUE(login.revoked());
  EXPECT_EQ(login.told, 1);
}

}  // namespace
}  // namespace tolvex::server
