// The registry of wake signals per io_context.
#include "server/press/wake_signal.hpp"

#include <vector>

namespace tolvex::server::press {

void WakeSignalRegistry::add(WakeSignal* signal) {
  std::lock_guard lock(mutex_);
  signal->next_ = first_;
  if (first_) first_->previous_ = signal;
  first_ = signal;
}

void WakeSignalRegistry::remove(WakeSignal* signal) {
  std::lock_guard lock(mutex_);
  if (signal->previous_)
    signal->previous_->next_ = signal->next_;
  else
    first_ = signal->next_;
  if (signal->next_) signal->next_->previous_ = signal->previous_;
  signal->previous_ = signal->next_ = nullptr;
}

void WakeSignalRegistry::shutdown() {
  std::vector<std::unique_ptr<SignalWaiter>> parked;
  {
    std::lock_guard lock(mutex_);
    for (WakeSignal* signal = first_; signal; signal = signal->next_) {
      if (auto waiter = signal->release()) parked.push_back(std::move(waiter));
    }
  }
  // Destroying a parked coroutine may destroy its session and so unregister signals.
  parked.clear();
}

}  // namespace tolvex::server::press
