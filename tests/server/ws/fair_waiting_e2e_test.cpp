// The places of connections waiting for authentication, shared among addresses: many addresses
// that keep every place with silent upgrades do not lock out a client from another one, and a
// connection whose place was taken is refused as though its time had run out.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "support/lan_fixture.hpp"

namespace tolvex::testing {
namespace {

using Kind = WsEvent::Kind;
using Clock = std::chrono::steady_clock;

constexpr const char* kMissingAuth =
    R"({"payload":{"code":"unauthorized","message":"Missing auth message"},"type":"error"})";

// Addresses 127.0.0.{first}... that each keep `per_address` silent upgrades open: one whose
// connection ends (refused, or its place taken) opens another, and each is renewed before the
// server's time-out would end it.
class SilentHolders {
 public:
  SilentHolders(std::uint16_t port, int addresses, int per_address, int first = 20) {
    for (int a = 0; a < addresses; ++a)
      threads_.emplace_back([this, port, per_address, source = "127.0.0." + std::to_string(first + a)] {
        hold(port, source, per_address);
      });
  }
  ~SilentHolders() {
    stop_ = true;
    for (auto& t : threads_) t.join();
  }
  SilentHolders(const SilentHolders&) = delete;
  SilentHolders& operator=(const SilentHolders&) = delete;

 private:
  struct Slot {
    std::unique_ptr<WsClient> client;
    Clock::time_point since;
  };

  void hold(std::uint16_t port, const std::string& source, int per_address) {
    std::vector<Slot> slots(static_cast<std::size_t>(per_address));
    while (!stop_) {
      for (Slot& slot : slots) {
        // Anything the server sends a silent connection is its end; before the 10 s time-out the
        // connection is replaced anyway.
        if (slot.client && (slot.client->next(1ms).kind != Kind::Timeout || Clock::now() - slot.since > 8s)) {
          slot.client->abort();
          slot.client.reset();
        }
        if (!slot.client) {
          slot.client = WsClient::connect_from(source, port, 2s);
          slot.since = Clock::now();
        }
      }
      std::this_thread::sleep_for(100ms);
    }
    for (Slot& slot : slots)
      if (slot.client) slot.client->abort();
  }

  std::atomic<bool> stop_{false};
  std::vector<std::thread> threads_;
};

class FairWaitingE2e : public LanServerTest {};

TEST_F(FairWaitingE2e, AddressesHoldingEveryPlaceDoNotLockOutAnotherOne) {
  start();
  for (int attackers : {8, 16, 32}) {
    SCOPED_TRACE(std::to_string(attackers) + " addresses holding places");
    SilentHolders holders(port(), attackers, 8);
    ASSERT_TRUE(wait_for([&] { return auth_counts().waiting == 64; }, 20s)) << auth_counts().waiting;
    constexpr int kTries = 20;
    int authenticated = 0;
    for (int i = 0; i < kTries; ++i) {
      auto client = WsClient::connect_from("127.0.0.200", port());
      if (client && client->authenticate(kToken)) ++authenticated;
      if (client) client->abort();
      std::this_thread::sleep_for(50ms);
    }
    // At least 95 % of the tries.
    EXPECT_GE(authenticated, 19) << "of " << kTries;
  }
}

TEST_F(FairWaitingE2e, TheConnectionWhosePlaceIsTakenIsRefusedAsThoughItsTimeRanOut) {
  start();
  // Eight addresses take the 64 places, the first of them with the oldest ones.
  std::vector<std::unique_ptr<WsClient>> waiting;
  for (int host = 2; host <= 9; ++host) {
    for (int i = 0; i < 8; ++i) {
      waiting.push_back(WsClient::connect_from("127.0.0." + std::to_string(host), port()));
      ASSERT_TRUE(waiting.back()) << host << " " << i;
    }
  }
  ASSERT_TRUE(wait_for([&] { return auth_counts().waiting == 64; }));
  auto newcomer = WsClient::connect_from("127.0.0.10", port());
  ASSERT_TRUE(newcomer);
  EXPECT_EQ(waiting.front()->next_text(), kMissingAuth);
  EXPECT_EQ(waiting.front()->next().kind, Kind::Close);
  EXPECT_EQ(waiting[1]->next(200ms).kind, Kind::Timeout) << "only the oldest place goes";
  EXPECT_EQ(auth_counts().waiting, 64u);
  EXPECT_TRUE(newcomer->authenticate(kToken));
}

}  // namespace
}  // namespace tolvex::testing
