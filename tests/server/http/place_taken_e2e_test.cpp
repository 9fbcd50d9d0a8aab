// An address at its share of HTTP places under a small open-file limit: a browser's six
// connections to one host all keep theirs, and a connection whose place a newcomer takes still
// answers the request that had come whole before it closes.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "support/kept_connection.hpp"
#include "support/lan_fixture.hpp"

namespace tolvex::testing {
namespace {

constexpr const char* kBrowser = "127.0.3.1";
constexpr std::size_t kBrowserConnections = 6;

// The soft open-file limit set to `soft` for the scope, so a server started in it draws its small
// shares from that.
class SoftOpenFileLimit {
 public:
  explicit SoftOpenFileLimit(rlim_t soft) {
    ::getrlimit(RLIMIT_NOFILE, &before_);
    rlimit lowered = before_;
    lowered.rlim_cur = soft;
    set_ = ::setrlimit(RLIMIT_NOFILE, &lowered) == 0;
  }
  ~SoftOpenFileLimit() {
    if (set_) ::setrlimit(RLIMIT_NOFILE, &before_);
  }
  SoftOpenFileLimit(const SoftOpenFileLimit&) = delete;
  SoftOpenFileLimit& operator=(const SoftOpenFileLimit&) = delete;
  bool set() const { return set_; }

 private:
  rlimit before_{};
  bool set_ = false;
};

bool answered_ok(const std::string& head) {
  return head.rfind("HTTP/1.1 200 OK\r\n", 0) == 0;
}

// Answered, and the connection stays for the next request: it still holds its place.
bool kept(const std::string& head) {
  return answered_ok(head) && head.find("\r\nConnection: close\r\n") == std::string::npos;
}

class PlaceTakenE2e : public LanServerTest {};

TEST_F(PlaceTakenE2e, ARequestThatCameWholeIsAnsweredWhenANewcomerTakesItsPlace) {
  // 256 descriptors give the smallest share per address.
  SoftOpenFileLimit limit(256);
  ASSERT_TRUE(limit.set());
  TempDir web;
  write_file(web / "index.html", "panel");
  // One worker: a press that blocks in the brightness call holds every connection's reading, and
  // what came meanwhile is taken up in the order it came.
  threads_ = 1;
  start(store_with({}), web.path());
  auto phone = WsClient::connect_from("127.0.4.1", port());
  ASSERT_TRUE(phone);
  ASSERT_TRUE(phone->authenticate(kToken, true));

  // A browser's connections to one host, each kept after its first request: all six keep their
  // places.
  std::vector<std::unique_ptr<KeptConnection>> browser;
  for (std::size_t i = 0; i < kBrowserConnections; ++i) {
    browser.push_back(std::make_unique<KeptConnection>(kBrowser, port()));
    ASSERT_TRUE(kept(browser.back()->get("/"))) << "connection " << i;
  }
  for (std::size_t i = 0; i < kBrowserConnections; ++i)
    EXPECT_TRUE(kept(browser[i]->get("/"))) << "connection " << i << " lost its place";

  // Held up in the brightness call, the server has not yet read the request that the oldest
  // connection sends after a newcomer from the same address came in.
  std::promise<void> entered, released;
  std::shared_future<void> release = released.get_future().share();
  brightness().on_set([&entered, release] {
    entered.set_value();
    release.wait();
  });
  ASSERT_TRUE(phone->send_text(R"({"type":"brightness/set","payload":{"value":30}})"));
  ASSERT_EQ(entered.get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready);
  KeptConnection newcomer(kBrowser, port());
  const bool sent = browser.front()->send_get("/");
  released.set_value();
  ASSERT_TRUE(sent);

  const std::string last = browser.front()->answer();
  EXPECT_TRUE(answered_ok(last)) << last;
  EXPECT_NE(last.find("\r\nConnection: close\r\n"), std::string::npos) << last;
  EXPECT_TRUE(browser.front()->ends());
  EXPECT_TRUE(kept(newcomer.get("/")));
  for (std::size_t i = 1; i < kBrowserConnections; ++i)
    EXPECT_TRUE(kept(browser[i]->get("/"))) << "connection " << i;
}

}  // namespace
}  // namespace tolvex::testing
