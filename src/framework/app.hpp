// The application handle that the setup step and the commands receive: the per-user directories,
// the state registry, the shared runtime and the way back onto the main thread. No GTK here: the
// window framework implements it, and a headless host can implement it without a window.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <typeindex>
#include <unordered_map>

#include "util/result.hpp"

namespace boost::asio {
class io_context;
}

namespace tolvex::framework {

// One shared value per type, registered once and read from any thread.
class StateRegistry {
 public:
  // False (and nothing changes) when a value of this type is registered already.
  template <class T>
  bool manage(std::shared_ptr<T> value) {
    std::lock_guard lock(mutex_);
    return values_.try_emplace(std::type_index(typeid(T)), std::move(value)).second;
  }
  // The registered value, or null.
  template <class T>
  std::shared_ptr<T> state() const {
    std::lock_guard lock(mutex_);
    auto it = values_.find(std::type_index(typeid(T)));
    return it == values_.end() ? nullptr : std::static_pointer_cast<T>(it->second);
  }

 private:
  mutable std::mutex mutex_;
  std::unordered_map<std::type_index, std::shared_ptr<void>> values_;
};

class App {
 public:
  virtual ~App() = default;

  // $XDG_CONFIG_HOME/{identifier}, $XDG_DATA_HOME/{identifier} and $XDG_CACHE_HOME/{identifier},
  // each falling back to $HOME/.config, $HOME/.local/share and $HOME/.cache when the variable is
  // unset or not absolute. Nothing is created.
  virtual Result<std::filesystem::path> config_dir() const = 0;
  virtual Result<std::filesystem::path> data_dir() const = 0;
  virtual Result<std::filesystem::path> cache_dir() const = 0;
  // <folder of the executable>/../share/tolvex, normalised.
  virtual Result<std::filesystem::path> resource_dir() const = 0;

  virtual StateRegistry& registry() = 0;
  template <class T>
  bool manage(std::shared_ptr<T> value) {
    return registry().manage(std::move(value));
  }
  template <class T>
  std::shared_ptr<T> state() {
    return registry().state<T>();
  }

  // The multi-threaded runtime for servers, timers and waiting work. It runs before setup and is
  // never stopped or joined: the process ends without waiting for it.
  virtual boost::asio::io_context& runtime() = 0;

  // Runs `fn` on the main thread soon; callable from any thread. The only way to touch the window
  // from elsewhere.
  virtual void run_on_main(std::function<void()> fn) = 0;
};

}  // namespace tolvex::framework
