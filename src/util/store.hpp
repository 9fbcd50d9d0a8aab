// The home of one store (layout store, user variables, scripts, smart-layout configuration, the
// LAN token): its file, its value in memory and its writer lock. Readers get an immutable snapshot
// that a copy merely shares. Every change goes through `change`, which holds the writer lock from
// the copy through the save to the replacement, so no change is lost and the file and memory agree.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <utility>

#include "util/file.hpp"
#include "util/result.hpp"

namespace tolvex {

// The value an edit works on: the one in force until the edit first asks for a copy to change.
// An edit that never asks for one changes nothing, and nothing is saved.
template <class T>
class Draft {
 public:
  explicit Draft(const T& in_force) : in_force_(&in_force) {}

  // The edited copy once there is one, else the value in force.
  const T& current() const { return copy_ ? *copy_ : *in_force_; }
  // A copy of the value in force, made on first use, to change in place.
  T& edit() {
    if (!copy_) copy_.emplace(*in_force_);
    return *copy_;
  }
  // A whole new value in place of the copy.
  void replace(T value) { copy_.emplace(std::move(value)); }

  bool changed() const { return copy_.has_value(); }
  T take() && { return std::move(*copy_); }

 private:
  const T* in_force_;
  std::optional<T> copy_;
};

template <class T>
class Store {
 public:
  // Validates and writes the whole file atomically, returning the value as written (the store's
  // own save: a refusal is an error whose text is the validation message, and nothing is written).
  using Save = std::function<FileResult<T>(const std::filesystem::path&, const T&)>;

  Store(std::filesystem::path path, T value, Save save)
      : path_(std::move(path)), save_(std::move(save)), value_(std::make_shared<const T>(std::move(value))) {}
  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;

  const std::filesystem::path& path() const { return path_; }

  // The value in force, shared and immutable.
  std::shared_ptr<const T> snapshot() const {
    std::shared_lock lock(read_mutex_);
    return value_;
  }
  T get() const { return *snapshot(); }

  // Under the writer lock: `edit(Draft<T>&)` changes a copy of the value in force (a Status: an
  // error text refuses, and nothing changes); the copy is saved, and only then put in force. Then
  // `in_force(const T&)` runs with the new value, still under the lock. The value now in force;
  // none when the edit changed nothing (nothing saved); or the refusal's or the save's text.
  template <class Edit, class InForce>
  Result<std::shared_ptr<const T>> change(Edit&& edit, InForce&& in_force) {
    std::lock_guard writer(writer_mutex_);
    std::shared_ptr<const T> current = snapshot();
    Draft<T> draft(*current);
    if (Status edited = edit(draft); !edited) return fail(std::move(edited).error());
    if (!draft.changed()) return std::shared_ptr<const T>();
    auto saved = save_(path_, draft.current());
    if (!saved) return fail(std::move(saved).error().text);
    auto next = std::make_shared<const T>(std::move(saved).value());
    {
      std::unique_lock lock(read_mutex_);
      value_ = next;
    }
    in_force(*next);
    return next;
  }
  template <class Edit>
  Result<std::shared_ptr<const T>> change(Edit&& edit) {
    return change(std::forward<Edit>(edit), [](const T&) {});
  }

  // `change` with a whole new value, saved even when it equals the one in force.
  Result<std::shared_ptr<const T>> replace(T value) {
    return change([&](Draft<T>& draft) {
      draft.replace(std::move(value));
      return Status{};
    });
  }

  // Runs `read(const T& current)` under the writer lock, so no change lands until it returns (a
  // check that must still hold when another store's change that relies on it is saved).
  template <class F>
  decltype(auto) hold(F&& read) {
    std::lock_guard writer(writer_mutex_);
    return read(*snapshot());
  }

 private:
  std::filesystem::path path_;
  Save save_;
  mutable std::shared_mutex read_mutex_;
  std::mutex writer_mutex_;
  std::shared_ptr<const T> value_;
};

// A store's home made from its loader's result: the value loaded from `path`, or the loader's
// error.
template <class T>
FileResult<std::shared_ptr<Store<T>>> open_store(const std::filesystem::path& path, FileResult<T> loaded,
                                                 typename Store<T>::Save save) {
  if (!loaded) return fail(std::move(loaded).error());
  return std::make_shared<Store<T>>(path, std::move(loaded).value(), std::move(save));
}

}  // namespace tolvex
