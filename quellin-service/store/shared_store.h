// The one Store of a service run, shared by the run loop's engine, the
// socket's request handlers and the sync loop. The Store is reachable only
// through a lock, so that no caller can use the connection without it.
#pragma once

#include <mutex>

#include "quellin-service/store/store.h"

namespace quellin {

class SharedStore {
 public:
  explicit SharedStore(Store store) : store_(std::move(store)) {}
  SharedStore(const SharedStore&) = delete;
  SharedStore& operator=(const SharedStore&) = delete;

  // Holds the store lock for as long as it lives. Keep it no longer than the
  // store calls need: never across enforcement work or a network wait.
  class Locked {
   public:
    Store& operator*() const { return *store_; }
    Store* operator->() const { return store_; }

   private:
    friend class SharedStore;
    Locked(std::mutex& mutex, Store& store) : lock_(mutex), store_(&store) {}

    std::unique_lock<std::mutex> lock_;
    Store* store_;
  };

  // Blocks until the lock is free.
  Locked lock() { return Locked(mutex_, store_); }

 private:
  std::mutex mutex_;
  Store store_;
};

}  // namespace quellin
