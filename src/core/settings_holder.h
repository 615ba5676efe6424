// The one in-memory AppSettings record of a running program, shared by the
// job manager, the preview and the commands.
//
// Holders keep a std::shared_ptr<SettingsHolder>; every copy of the pointer
// sees the same record. The record sits behind one mutex: take a `Lock` for
// as long as you read or change it (the job manager holds it across adding
// a job), or `snapshot()` to copy it and let go at once. Lock order across
// the services: the settings before any lock of the job manager.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "core/settings.h"

namespace vorlux {

class SettingsHolder {
 public:
  // Exclusive access to the record while the object lives.
  class Lock {
   public:
    AppSettings& operator*() const { return *settings_; }
    AppSettings* operator->() const { return settings_; }

   private:
    friend class SettingsHolder;
    Lock(std::unique_lock<std::mutex> lock, AppSettings* s) : lock_(std::move(lock)), settings_(s) {}
    std::unique_lock<std::mutex> lock_;
    AppSettings* settings_;
  };

  explicit SettingsHolder(AppSettings settings) : settings_(std::move(settings)) {}
  SettingsHolder(const SettingsHolder&) = delete;
  SettingsHolder& operator=(const SettingsHolder&) = delete;

  // Waits for the record.
  Lock lock() { return Lock(std::unique_lock(mu_), &settings_); }
  // The record if nobody holds it at this moment; never waits.
  std::optional<Lock> try_lock() {
    std::unique_lock l(mu_, std::try_to_lock);
    if (!l.owns_lock()) return std::nullopt;
    return Lock(std::move(l), &settings_);
  }
  // A copy taken under the lock.
  AppSettings snapshot() {
    std::lock_guard l(mu_);
    return settings_;
  }
  // Replaces the whole record under the lock.
  void replace(AppSettings settings) {
    std::lock_guard l(mu_);
    settings_ = std::move(settings);
  }

 private:
  std::mutex mu_;
  AppSettings settings_;
};

using SharedSettings = std::shared_ptr<SettingsHolder>;

inline SharedSettings make_shared_settings(AppSettings settings) {
  return std::make_shared<SettingsHolder>(std::move(settings));
}

}  // namespace vorlux
