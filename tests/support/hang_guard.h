// A limit for tests of work that must end by itself (a stop request, a killed child): when the
// guarded scope has not been left within the limit, the test program prints what hung and ends
// with a failure, instead of blocking the whole run. The limit is generous; it is no figure of
// how fast anything should be.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

namespace salvora::testing {

inline constexpr std::chrono::seconds kHangLimit{60};

class HangGuard {
 public:
  explicit HangGuard(std::string what, std::chrono::seconds limit = kHangLimit)
      : what_(std::move(what)), watcher_([this, limit] {
          std::unique_lock<std::mutex> lock(mutex_);
          if (!cv_.wait_for(lock, limit, [this] { return left_; })) {
            std::fprintf(stderr, "HANG: %s did not end within %lld s\n", what_.c_str(),
                         static_cast<long long>(limit.count()));
            std::fflush(stderr);
            std::_Exit(1);
          }
        }) {}
  ~HangGuard() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      left_ = true;
    }
    cv_.notify_all();
    watcher_.join();
  }
  HangGuard(const HangGuard&) = delete;
  HangGuard& operator=(const HangGuard&) = delete;

 private:
  std::string what_;
  std::mutex mutex_;
  std::condition_variable cv_;
  bool left_ = false;
  std::thread watcher_;
};

}  // namespace salvora::testing
