// An engine whose MakePreviewCopy copies the source file to the scratch file of its kind in a
// folder of the test's, reporting 10, 50 and 100 percent when given a callback. A test may
// hold the copy after its first report, or make it name a scratch file it never writes.
#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/result_codes.h"
#include "scan/fake_engine.h"

namespace salvora::testing {

class FakePreviewEngine : public FakeEngine {
 public:
  struct Call {
    std::filesystem::path source;
    bool withProgress = false;
  };

  explicit FakePreviewEngine(std::filesystem::path scratch)
      : FakeEngine(std::make_shared<FakeState>()), scratch_(std::move(scratch)) {}

  // Runs on the copying thread after the first report, before the rest.
  std::function<void()> afterFirstReport;
  // Names the scratch file without writing it.
  bool skipWrite = false;
  // What the progress callback answered, in order.
  std::vector<int> answers;

  std::vector<Call> Calls() {
    std::lock_guard<std::mutex> hold(mutex_);
    return calls_;
  }

  int MakePreviewCopy(const std::filesystem::path& source, std::filesystem::path& copy,
                      ProgressCallback callback, void* userData) override {
    {
      std::lock_guard<std::mutex> hold(mutex_);
      calls_.push_back({source, callback != nullptr});
    }
    std::string ext = source.extension().string();
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (ext == ".wav" || ext == ".mp3") {
      copy = scratch_ / "tmp.wav";
    } else if (ext == ".mp4" || ext == ".mov") {
      copy = scratch_ / "tmp.avi";
    } else {
      copy = scratch_ / "tmp.jpg";
    }
    if (callback != nullptr) {
      for (int percent : {10, 50, 100}) {
        const int answer = callback(userData, percent);
        answers.push_back(answer);
        if (answer != 0) return answer;
        if (percent == 10 && afterFirstReport) afterFirstReport();
      }
    }
    if (skipWrite) return 0;
    std::error_code ec;
    std::filesystem::copy_file(source, copy, std::filesystem::copy_options::overwrite_existing, ec);
    return ec ? kInvalidParameter : 0;
  }

 private:
  std::filesystem::path scratch_;
  std::mutex mutex_;
  std::vector<Call> calls_;
};

}  // namespace salvora::testing
