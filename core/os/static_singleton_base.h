#pragma once

// One instance of a class per process, built on first use by whichever thread asks first.

#include <windows.h>

#include <atomic>

// Base of a process-wide singleton T (T befriends this base and keeps its constructor private).
template <typename T>
class static_singleton_base {
 public:
  // The process's instance: built once by the first caller, destroyed at exit; any thread.
  static T& Instance() {
    static std::atomic<int> guard{0};
    static T* instance = nullptr;
    int expected = 0;
    if (guard.compare_exchange_strong(expected, 1, std::memory_order_acq_rel)) {
      static T object;
      instance = &object;
      guard.store(2, std::memory_order_release);
    } else {
      // The builder is rarely held up for long; a short sleep keeps latecomers off the processor.
      while (guard.load(std::memory_order_acquire) != 2) Sleep(1);
    }
    return *instance;
  }

  static_singleton_base(const static_singleton_base&) = delete;
  static_singleton_base& operator=(const static_singleton_base&) = delete;

 protected:
  static_singleton_base() = default;
  virtual ~static_singleton_base() = default;
};
