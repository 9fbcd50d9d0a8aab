// The places of connections waiting for authentication, shared among addresses: honest bursts all
// get in, many addresses that keep every place with silent upgrades do not lock out a client from
// another one (nor one that waits a moment before it sends its token), and a connection whose place
// was taken is closed without an error, so a panel keeps its token.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "support/lan_fixture.hpp"
#include "support/silent_upgrades.hpp"

namespace tolvex::testing {
namespace {

using Kind = WsEvent::Kind;
using Clock = std::chrono::steady_clock;

class FairWaitingE2e : public LanServerTest {};

// Addresses holding silent upgrades, each renewed the moment it is refused: more of them than the
// waiting places hold at eight each keep every place and every hold taken, and a phone from another
// address still gets in.
class LockedOutE2e : public LanServerTest, public ::testing::WithParamInterface<int> {};

TEST_P(LockedOutE2e, AddressesHoldingEveryPlaceDoNotLockOutAnotherOne) {
  start();
  SilentUpgrades holders(port(), SilentUpgrades::addresses(GetParam()));
  ASSERT_TRUE(wait_for([&] { return auth_counts().waiting == 64; }, 20s)) << auth_counts().waiting;
  constexpr int kTries = 20;
  int authenticated = 0;
  for (int i = 0; i < kTries; ++i) {
    auto client = WsClient::connect_from("127.0.0.200", port(), 20s);
    if (client && client->authenticate(kToken)) ++authenticated;
    if (client) client->abort();
  }
  // At least 95 % of the tries.
  EXPECT_GE(authenticated, 19) << "of " << kTries << "; silent upgrades answered 101: " << holders.upgraded()
                               << ", refused: " << holders.refused();
}

INSTANTIATE_TEST_SUITE_P(Addresses, LockedOutE2e, ::testing::Values(8, 16, 32, 64),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return std::to_string(info.param) + "_addresses";
                         });

// A phone that connects and authenticates at once, from its own address.
bool phone_gets_in(std::uint16_t port, const std::string& source,
                   std::chrono::milliseconds before_token = {}) {
  auto client = WsClient::connect_from(source, port, 20s);
  if (!client) return false;
  if (before_token > 0ms) std::this_thread::sleep_for(before_token);
  const bool in = client->authenticate(kToken);
  client->abort();
  return in;
}

TEST_F(FairWaitingE2e, EveryPhoneOfThreeBurstsOfAHundredGetsIn) {
  start();
  int authenticated = 0;
  for (int wave = 1; wave <= 3; ++wave) {
    std::atomic<int> in{0};
    std::vector<std::thread> phones;
    for (int i = 0; i < 100; ++i) {
      phones.emplace_back([&, source = "127.0." + std::to_string(wave + 10) + "." + std::to_string(i + 2)] {
        if (phone_gets_in(port(), source)) ++in;
      });
    }
    for (auto& t : phones) t.join();
    authenticated += in.load();
  }
  EXPECT_EQ(authenticated, 300);
  EXPECT_TRUE(wait_for([&] { return auth_counts().waiting == 0 && client_count() == 0; }));
}

TEST_F(FairWaitingE2e, APhoneThatWaitsAMomentGetsInBesideSeventyAddressesRenewingSilentUpgrades) {
  start();
  // Each renewed before the server's time-out would end it.
  SilentUpgrades holders(port(), SilentUpgrades::addresses(70), {.per_address = 1, .renewal = 8s});
  ASSERT_TRUE(wait_for([&] { return auth_counts().waiting == 64; }, 20s)) << auth_counts().waiting;
  for (auto before_token : {50ms, 300ms}) {
    SCOPED_TRACE(std::to_string(before_token.count()) + " ms before the token");
    constexpr int kTries = 20;
    int authenticated = 0;
    for (int i = 0; i < kTries; ++i)
      if (phone_gets_in(port(), "127.0.0.200", before_token)) ++authenticated;
    // At least 95 % of the tries.
    EXPECT_GE(authenticated, 19) << "of " << kTries;
  }
}

TEST_F(FairWaitingE2e, ASilentConnectionIsDisplacedOnlyPastItsGraceAndWithoutAnError) {
  constexpr auto kGrace = 1500ms;
  throttle_timing_.waiting_grace = kGrace;
  start();
  // Eight addresses take the 64 places, the first of them with the oldest ones.
  const auto first_upgrade = Clock::now();
  std::vector<std::unique_ptr<WsClient>> waiting;
  for (int host = 2; host <= 9; ++host) {
    for (int i = 0; i < 8; ++i) {
      waiting.push_back(WsClient::connect_from("127.0.0." + std::to_string(host), port()));
      ASSERT_TRUE(waiting.back()) << host << " " << i;
    }
  }
  ASSERT_TRUE(wait_for([&] { return auth_counts().waiting == 64; }));
  // The newcomer is held until the oldest place's grace has passed, then takes it.
  auto newcomer = WsClient::connect_from("127.0.0.10", port(), 30s);
  ASSERT_TRUE(newcomer);
  EXPECT_GE(Clock::now() - first_upgrade, kGrace);
  // The displaced connection's token was never judged: the close handshake, no error message.
  WsEvent closed = waiting.front()->next();
  EXPECT_EQ(closed.kind, Kind::Close) << to_string(closed.kind) << " " << closed.data;
  EXPECT_EQ(closed.close_code, 0);
  EXPECT_EQ(waiting[1]->next(200ms).kind, Kind::Timeout) << "only the oldest place goes";
  EXPECT_EQ(auth_counts().waiting, 64u);
  EXPECT_TRUE(newcomer->authenticate(kToken));
}

TEST_F(FairWaitingE2e, AConnectionWhoseTokenArrivedHoldsNoWaitingPlace) {
  throttle_timing_ = {60s, 60s, 60s};  // a throttled attempt waits a minute
  start();
  // A throttled address: its attempts wait in the throttle's line, not in waiting places.
  for (int i = 0; i < 5; ++i) {
    auto client = WsClient::connect_from("127.0.0.2", port());
    ASSERT_TRUE(client);
    ASSERT_TRUE(client->send_text(R"({"type":"auth","token":"WRONG1"})"));
    ASSERT_EQ(client->next().kind, Kind::Text);
  }
  std::vector<std::unique_ptr<WsClient>> in_line;
  for (int i = 0; i < 8; ++i) {
    in_line.push_back(WsClient::connect_from("127.0.0.2", port()));
    ASSERT_TRUE(in_line.back());
    ASSERT_TRUE(in_line.back()->send_text(R"({"type":"auth","token":"ABC123"})"));
  }
  ASSERT_TRUE(wait_for([&] { return auth_counts().throttle_waiting == 8; }));
  EXPECT_EQ(auth_counts().waiting, 0u);
  // Beyond the line's eight, an attempt is closed unjudged: the close handshake, no "unauthorized".
  auto beyond = WsClient::connect_from("127.0.0.2", port());
  ASSERT_TRUE(beyond);
  ASSERT_TRUE(beyond->send_text(R"({"type":"auth","token":"ABC123"})"));
  WsEvent closed = beyond->next();
  EXPECT_EQ(closed.kind, Kind::Close) << to_string(closed.kind) << " " << closed.data;
  // Its eight silent places are still its own to take.
  std::vector<std::unique_ptr<WsClient>> silent;
  for (int i = 0; i < 8; ++i) {
    silent.push_back(WsClient::connect_from("127.0.0.2", port()));
    EXPECT_TRUE(silent.back()) << i;
  }
  EXPECT_EQ(auth_counts().waiting, 8u);
}

}  // namespace
}  // namespace tolvex::testing
