// The registry of strand signals per io_context.
#include "server/ws/strand_signal.hpp"

#include <algorithm>

namespace tolvex::server::ws {

void SignalRegistry::add(StrandSignal* signal) {
  std::lock_guard lock(mutex_);
  signals_.push_back(signal);
}

void SignalRegistry::remove(StrandSignal* signal) {
  std::lock_guard lock(mutex_);
  std::erase(signals_, signal);
}

void SignalRegistry::shutdown() {
  std::vector<std::unique_ptr<SignalWaiter>> parked;
  {
    std::lock_guard lock(mutex_);
    for (StrandSignal* signal : signals_) parked.push_back(signal->release());
  }
  // Destroying a parked coroutine may destroy its session and so unregister signals.
  parked.clear();
}

}  // namespace tolvex::server::ws
