// An engine for the export tests, the sample pages and the export benchmark: it reads
// nothing, and copies files out the way the engines do (64 KiB chunks with a report after
// each; (100, 87) once when a file cannot be opened; no report for an empty source). The
// database copies write a small marker file.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "core/iphone_recovery_parse.h"
#include "core/result_codes.h"

namespace salvora::testing {

// The read and chat-writing overrides succeed without touching their arguments, so a job driven by
// this engine gets no records from it; only CopyOut and the two database copies put anything on
// disk.
class CopyingEngine : public IPhoneRecoveryParse {
 public:
  int Attach(BackupReader*) override { return 0; }
  int SetProgressCallback(ProgressCallback, void*) override { return 0; }
  bool IsLocalBackup(int) override { return true; }
  int Open(const std::u16string&) override { return 0; }
  int ReadMessages(MessageMap&) override { return 0; }
  int ReadMessageAttachments(FileList&) override { return 0; }
  int ReadContacts(ContactList&) override { return 0; }
  int ReadNotes(NoteList&) override { return 0; }
  int ReadCallHistory(CallList&) override { return 0; }
  int ReadPhotos(FileList&, FileList&) override { return 0; }
  int ReadWhatsAppAttachments(FileList&) override { return 0; }
  int ReadAppFiles(AppFileList&) override { return 0; }
  int ReadWhatsApp(ChatMap&) override { return 0; }
  int ReadQQ(ChatStoreAccounts&) override { return 0; }
  int ReadWeChat(ChatStoreAccounts&) override { return 0; }
  int MakePreviewCopy(const std::filesystem::path&, std::filesystem::path&, ProgressCallback,
                      void*) override {
    return 0;
  }
  int WriteWhatsAppChat(int32_t, const std::filesystem::path&, CopyProgressCallback,
                        void*) override {
    return 0;
  }
  int WriteQQChat(const std::u16string&, const std::u16string&, const std::filesystem::path&,
                  CopyProgressCallback, void*) override {
    return 0;
  }
  int WriteWeChatChat(const std::u16string&, const std::u16string&, const std::filesystem::path&,
                      CopyProgressCallback, void*) override {
    return 0;
  }
  int CopyMessageDatabase(const std::filesystem::path& destination) override {
    // The marker begins with the 15-byte SQLite header text, so a check of an exported database's
    // first bytes passes; the temporary stream is flushed and closed at the end of the statement.
    std::ofstream(destination, std::ios::binary) << "SQLite format 3 (messages)";
    return 0;
  }
  int CopyAddressBookDatabase(const std::filesystem::path& destination) override {
    std::ofstream(destination, std::ios::binary) << "SQLite format 3 (address book)";
    return 0;
  }

  int CopyOut(const std::filesystem::path& source, const std::filesystem::path& destination,
              CopyProgressCallback callback, void* user_data) override {
    // Counted before anything can fail, so copies also includes sources that could not be opened.
    ++copies;
    std::error_code ec;
    // A failure here is ignored; if the folder is still missing, the destination open below fails
    // and the copy takes the reporting path.
    std::filesystem::create_directories(destination.parent_path(), ec);
    int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
    // The destination is opened only once the source is open, so an unopenable source leaves no
    // empty file behind.
    int out =
        in < 0 ? -1 : ::open(destination.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (in < 0 || out < 0) {
      if (in >= 0) ::close(in);
      // The one report for an unopenable file is percent 100 with kInvalidParameter; the
      // callback's answer is not consulted.
      callback(user_data, 100, kInvalidParameter, destination);
      return kInvalidParameter;
    }
    struct stat st {};
    ::fstat(in, &st);
    // The size from fstat bounds the loop; for an empty source it is 0, the loop never runs, no
    // report is made and 0 is returned.
    const uint64_t size = static_cast<uint64_t>(st.st_size);
    int code = 0;
    uint64_t copied = 0;
    while (code == 0 && copied < size) {
      ssize_t n = ::read(in, buffer_.data(), buffer_.size());
      if (n <= 0) {
        // A read that ends or fails before size bytes have arrived, such as on a file truncated
        // mid-copy, stops the copy with kShortRead.
        code = kShortRead;
        break;
      }
      if (::write(out, buffer_.data(), static_cast<size_t>(n)) != n) {
        // A short or failed write returns errno, or EIO when errno is 0.
        code = errno != 0 ? errno : EIO;
        break;
      }
      copied += static_cast<uint64_t>(n);
      // Percent is bytes so far over size, rounded down: a 150 KiB file gives 42 after 64 KiB, 85
      // after 128 KiB and 100 after the last 22 KiB. A nonzero answer ends the loop and becomes
      // the return value.
      code = callback(user_data, static_cast<int>(copied * 100 / size), 0, destination);
      // The hook runs only after a report the callback accepted, the last chunk's included.
      if (code == 0 && after_report) after_report(destination);
    }
    ::close(in);
    ::close(out);
    // Positive failures other than kStopped get a closing report at 100 with their code; a stop
    // the callback itself asked for is not reported back to it.
    if (code > 0 && code != kStopped) callback(user_data, 100, code, destination);
    return code;
  }

  // Makes the copy of the file called `name` stand still after its first chunk until
  // `job` is cancelled (5 s at most); WaitUntilHeld waits until that copy has begun.
  template <typename Job>
  void HoldCopyUntilCancelled(const std::string& name, Job& job) {
    // Cleared so that WaitUntilHeld waits for this hold and not an earlier one.
    started_ = false;
    // job is captured by reference and must outlive every copy made while the hook is set; only
    // the file name is compared, so a file of that name in any folder is held.
    after_report = [this, name, &job](const std::filesystem::path& destination) {
      if (destination.filename() != name) return;
      started_ = true;
      // 5000 sleeps of 1 ms cap the hold near 5 s, after which the copy goes on to its next chunk.
      for (int i = 0; i < 5000 && !job.IsCancelled(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    };
  }
  // Has no time limit: unless a copy of the held name reaches its first report, this never
  // returns.
  void WaitUntilHeld() const {
    while (!started_) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }

  int copies = 0;
  std::function<void(const std::filesystem::path&)> after_report;  // between two chunks

 private:
  // One buffer serves every call, so CopyOut calls on one engine must not overlap; its 64 KiB size
  // sets the chunk size and with it how often reports come.
  std::vector<char> buffer_ = std::vector<char>(64 * 1024);
  // Atomic because the copying thread sets it while the test thread polls it in WaitUntilHeld.
  std::atomic<bool> started_{false};
};

}  // namespace salvora::testing
