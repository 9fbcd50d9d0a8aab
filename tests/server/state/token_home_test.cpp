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

struct Fixture {
  tolvex::testing::TempDir dir;
  std::filesystem::path path = dir / "lan-token.txt";
  TokenHome home{std::make_shared<Store<std::string>>(path, "ABC123", token::save_token)};

  // A login for `token`, counting how often it is told of its revocation.
  std::unique_ptr<TokenHome::Login> login(std::string_view token, std::atomic<int>& told) {
    return home.admit([token](std::string_view in_force) { return token::tokens_equal(token, in_force); },
                      [&told] { ++told; });
  }
};

TEST(TokenHome, ANewTokenRevokesEveryLoginOnceAndTheSameTokenNobody) {
  Fixture f;
  std::atomic<int> told_a{0};
  std::atomic<int> told_b{0};
  std::atomic<int> told_c{0};
  std::atomic<int> told_wrong{0};
  auto a = f.login("ABC123", told_a);
  auto b = f.login("ABC123", told_b);
  auto c = f.login("ABC123", told_c);
  ASSERT_TRUE(a && b && c);
  EXPECT_EQ(f.login("ABC124", told_wrong), nullptr);
  b.reset();  // a login that ended is told nothing

  // Set again as it is, or refused: nobody is revoked.
  ASSERT_TRUE(f.home.replace("ABC123"));
  EXPECT_FALSE(f.home.replace("abc123"));
  EXPECT_FALSE(a->revoked() || c->revoked());
  EXPECT_EQ(told_a + told_c, 0);

  auto replaced = f.home.replace("  NEW456\n");
  ASSERT_TRUE(replaced);
  EXPECT_EQ(*replaced, "NEW456");
  EXPECT_EQ(f.home.current(), "NEW456");
  EXPECT_EQ(read_file(f.path), "NEW456");
  EXPECT_TRUE(a->revoked() && c->revoked());
  EXPECT_EQ(told_a, 1);
  EXPECT_EQ(told_b, 0);
  EXPECT_EQ(told_c, 1);
  EXPECT_EQ(told_wrong, 0);

  // The old token logs in no more; a login with the new one stays through the next change of
  // nothing, and is revoked by the next real change only.
  std::atomic<int> told_old{0};
  std::atomic<int> told_new{0};
  EXPECT_EQ(f.login("ABC123", told_old), nullptr);
  auto fresh = f.login("NEW456", told_new);
  ASSERT_TRUE(fresh);
  ASSERT_TRUE(f.home.replace("NEW456"));
  EXPECT_FALSE(fresh->revoked());
  ASSERT_TRUE(f.home.replace("ABC123"));
  EXPECT_TRUE(fresh->revoked());
  EXPECT_EQ(told_new, 1);
  EXPECT_EQ(told_a, 1) << "a revoked login is told once";
}

// The token changes while a connection's check runs (it saw the old token): the login that check
// makes is revoked by that change, so no connection slips through with the old token.
TEST(TokenHome, AChangeDuringACheckRevokesTheLoginItMakes) {
  Fixture f;
  std::atomic<int> told{0};
  std::atomic<bool> changed{false};
  std::thread changer;
  auto login = f.home.admit(
      [&](std::string_view in_force) {
        changer = std::thread([&] {
          EXPECT_TRUE(f.home.replace("NEW456"));
          changed = true;
        });
        // The new token is in force before this check returns, and the change is given every
        // chance to finish first (it cannot: it waits for the check's login).
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
        while (!changed && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
        EXPECT_EQ(f.home.current(), "NEW456");
        return in_force == "ABC123";
      },
      [&] { ++told; });
  changer.join();
  ASSERT_TRUE(login);
  EXPECT_EQ(f.home.current(), "NEW456");
  EXPECT_TRUE(login->revoked());
  EXPECT_EQ(told, 1);
}

}  // namespace
}  // namespace tolvex::server
