/*
 * Decrypts an encrypted backup into an output folder of files named by their file ids. Run checks
 * the folder and Manifest.plist, unlocks the keybag with the password, and builds a FileJob list
 * from Manifest.db (RunModern, which first decrypts it when a ManifestKey exists) or else from
 * Manifest.mbdb (RunLegacy). ProcessJobs then decrypts, copies or creates each job's output on a
 * pool of threads. Count lines and the wrong-password answer go to out_; every other diagnostic
 * goes to err_ through Note, or through NoteFile for per-file lines, which are capped at
 * maxNamedFiles. Run resets decrypted_, failed_, file_notes_ and key_failures_, and any key
 * failure turns the exit code into kExitDamaged.
 */
#include "decryptor/backup_decryptor.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <fstream>
#include <iterator>
#include <thread>

#include <sqlite3.h>

#include "backup/file_id_hasher.h"
#include "backup/mbdb_parser.h"
#include "core/text.h"
#include "decryptor/archived_file.h"
#include "decryptor/cbc_file_decryptor.h"
#include "decryptor/manifest_plist.h"
#include "platform/regular_file.h"
#include "records/sqlite_db.h"

namespace salvora::decryptor {
namespace {

namespace fs = std::filesystem;

constexpr const char* kManifestDb = "Manifest.db";
constexpr const char* kDecryptedManifest = "Manifest.db-decypted";
constexpr const char* kManifestMbdb = "Manifest.mbdb";
constexpr const char* kManifestPlist = "Manifest.plist";
// The 16 bytes a plain SQLite database starts with, terminating NUL included; they tell a plain
// Manifest.db from an encrypted one.
constexpr std::string_view kSqliteHeader("SQLite format 3\0", 16);
constexpr int kRegularFileFlag = 1;  // Files.flags: 1 file, 2 folder, 4 symbolic link
// Manifest.mbdb is read whole into memory, so a file over 1 GiB (1 << 30 bytes) is refused.
constexpr std::uintmax_t kMaxMbdbSize = 1u << 30;

// Any error while checking counts as absent.
bool Exists(const fs::path& p) {
  std::error_code ec;
  return fs::exists(p, ec);
}

// Returns false for a non-regular file and for a file shorter than 16 bytes, since the read then
// fails.
bool StartsWithSqliteHeader(const fs::path& p) {
  if (!platform::IsRegularFile(p)) return false;  // a FIFO would block the stream's open
  std::ifstream in(p, std::ios::binary);
  char head[16] = {};
  return in.read(head, sizeof head) && std::string_view(head, sizeof head) == kSqliteHeader;
}

// Copies exactly column_bytes bytes, so embedded NULs survive; a NULL column gives an empty
// string.
std::string ColumnText(sqlite3_stmt* stmt, int column) {
  const unsigned char* text = sqlite3_column_text(stmt, column);
  return text != nullptr ? std::string(reinterpret_cast<const char*>(text),
                                       static_cast<size_t>(sqlite3_column_bytes(stmt, column)))
                         : std::string();
}

// The file id as it is, then the escaped domain-path name, for per-file notes.
std::string Describe(const BackupDecryptor::FileJob& job) {
  return job.fileId + " (" + EscapeForDiagnostics(job.name) + ")";
}

}  // namespace

// Bytes below 0x20, DEL and the backslash become \xNN in lower-case hex, so a newline becomes \x0a
// and a backslash \x5c; all other bytes, those above 0x7F included, pass unchanged. The two
// replacements then break up the exact markers printed to out_, so escaped text never carries
// them.
std::string EscapeForDiagnostics(std::string_view text) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(text.size());
  for (unsigned char ch : text) {
    if (ch < 0x20 || ch == 0x7F || ch == '\\') {
      out += "\\x";
      out += kDigits[ch >> 4];
      out += kDigits[ch & 15];
    } else {
      out += static_cast<char>(ch);
    }
  }
  ReplaceAll(out, "Count:", "Count\\x3a");
  ReplaceAll(out, "Wrong password", "Wrong\\x20password");
  return out;
}

// True only for exactly 40 characters, each a hexadecimal digit in either case; 39 digits, or a
// single 'g', fail.
bool IsFileId(std::string_view text) {
  return text.size() == 40 && std::all_of(text.begin(), text.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
         });
}

// out receives the count lines and the wrong-password answer; err receives every other note.
BackupDecryptor::BackupDecryptor(std::FILE* out, std::FILE* err, Options options)
    : out_(out), err_(err), options_(options) {}

void BackupDecryptor::Note(const std::string& line) {
  // Worker threads call NoteFile concurrently, so both writers take err_mutex_, and each line is
  // flushed at once.
  std::lock_guard lock(err_mutex_);
  std::fputs(line.c_str(), err_);
  std::fputc('\n', err_);
  std::fflush(err_);
}

void BackupDecryptor::NoteFile(const std::string& line) {
  std::lock_guard lock(err_mutex_);
  // Every call is counted, but only the first maxNamedFiles are printed: with a limit of 10 and 14
  // calls, 10 lines appear and Run later reports the other 4.
  if (file_notes_++ >= options_.maxNamedFiles) return;
  std::fputs(line.c_str(), err_);
  std::fputc('\n', err_);
  std::fflush(err_);
}

int BackupDecryptor::Run(const fs::path& backup_folder, const fs::path& output_folder,
                         const std::string& password) {
  // Reset, so a second Run on the same object starts from zero.
  decrypted_ = 0;
  failed_ = 0;
  file_notes_ = 0;
  key_failures_ = 0;
  std::error_code ec;
  if (!fs::is_directory(backup_folder, ec)) {
    Note("The backup folder does not exist: " + EscapeForDiagnostics(backup_folder.string()));
    return kExitCannotRun;
  }
  std::optional<ManifestPlist> plist = ReadManifestPlist(backup_folder / kManifestPlist);
  if (!plist) {
    Note("The backup has no readable Manifest.plist.");
    return kExitCannotRun;
  }
  if (!plist->isEncrypted) {
    Note("The backup is not encrypted; there is nothing to decrypt.");
    return kExitCannotRun;
  }
  std::optional<Keybag> keybag = Keybag::Parse(plist->backupKeyBag);
  if (!keybag) {
    Note("The keybag in Manifest.plist is damaged.");
    return kExitDamaged;
  }
  // Only kOk goes on. A wrong password is answered on out_, not err_, and the other outcomes
  // report a damaged keybag.
  switch (keybag->Unlock(ToBytes(password))) {
    case Keybag::UnlockResult::kOk:
      break;
    case Keybag::UnlockResult::kWrongPassword:
      std::fputs("Wrong password\n", out_);
      std::fflush(out_);
      return kExitWrongPassword;
    case Keybag::UnlockResult::kDamaged:
      Note("The keybag in Manifest.plist is damaged: some of its class keys do not unwrap.");
      return kExitDamaged;
    case Keybag::UnlockResult::kUnusable:
      Note("The keybag in Manifest.plist is damaged: it holds no key that a password opens.");
      return kExitDamaged;
  }
  // The first count line appears only after the password has been accepted.
  std::fputs("Count: 0\n", out_);
  std::fflush(out_);

  fs::create_directories(output_folder, ec);
  if (!fs::is_directory(output_folder, ec)) {
    Note("The output folder cannot be created: " + EscapeForDiagnostics(output_folder.string()));
    return kExitCannotRun;
  }

  std::vector<FileJob> jobs;
  int rc = kExitCannotRun;
  // Manifest.db wins when both manifests exist; when neither exists, rc stays kExitCannotRun.
  if (Exists(backup_folder / kManifestDb)) {
    // The decrypted copy of Manifest.db goes to manifestFolder when one is given, and beside the
    // backup otherwise.
    const fs::path manifest_folder =
        options_.manifestFolder.empty() ? backup_folder : options_.manifestFolder;
    rc = RunModern(backup_folder, manifest_folder, *keybag, plist->manifestKey, jobs);
  } else if (Exists(backup_folder / kManifestMbdb)) {
    rc = RunLegacy(backup_folder, jobs);
  } else {
    Note("The backup has neither Manifest.db nor Manifest.mbdb.");
  }
  if (rc != kExitDone) return rc;
  // Jobs run only when building the list returned kExitDone; per-file failures then show in the
  // counters, and only key failures change the return code.
  ProcessJobs(*keybag, jobs, output_folder);
  // file_notes_ counts every NoteFile call, printed or not, so the difference is the number of
  // files left unnamed.
  if (file_notes_ > options_.maxNamedFiles) {
    Note(std::to_string(file_notes_ - options_.maxNamedFiles) +
         " more files were skipped or kept with another size; they are not named.");
  }
  // Any key that does not unwrap turns the exit into kExitDamaged, even though the other files
  // were written.
  if (key_failures_ != 0) {
    Note(std::to_string(key_failures_) +
         " files have a damaged key that does not unwrap with its class key.");
    return kExitDamaged;
  }
  return kExitDone;
}

int BackupDecryptor::RunModern(const fs::path& backup_folder, const fs::path& manifest_folder,
                               const Keybag& keybag, const std::optional<Bytes>& manifest_key,
                               std::vector<FileJob>& jobs) {
  const fs::path manifest = backup_folder / kManifestDb;
  fs::path readable = manifest;
  // With a ManifestKey, the database is decrypted into a separate file and read from there;
  // without one, it must already start with the SQLite header.
  if (manifest_key) {
    // ManifestKey: protection class, then the wrapped key of Manifest.db.
    std::optional<ClassWrappedKey> split = SplitClassWrappedKey(*manifest_key);
    std::optional<Bytes> key =
        split ? keybag.UnwrapKey(split->protectionClass, split->wrappedKey) : std::nullopt;
    if (!key) {
      Note("The ManifestKey of Manifest.plist is damaged: it does not unwrap.");
      return kExitDamaged;
    }
    readable = manifest_folder / kDecryptedManifest;
    CbcFileDecryptor decryptor;
    // Padding is optional here, unlike the kRequired used for each backed-up file.
    CbcFileDecryptor::Result r =
        decryptor.DecryptFile(manifest, readable, *key, CbcFileDecryptor::Padding::kOptional);
    if (r.status != CbcFileDecryptor::Status::kOk) {
      Note(std::string("Manifest.db cannot be decrypted: ") +
           CbcFileDecryptor::StatusText(r.status));
      return kExitCannotRun;
    }
  } else if (!StartsWithSqliteHeader(manifest)) {
    Note("Manifest.db is encrypted, but Manifest.plist has no ManifestKey.");
    return kExitCannotRun;
  }

  SqliteDb db;
  if (db.OpenReadOnly(readable.string()) != SQLITE_OK) {
    Note("The decrypted Manifest.db cannot be opened.");
    return kExitCannotRun;
  }
  sqlite3_stmt* raw = nullptr;
  if (sqlite3_prepare_v2(db.get(), "SELECT fileID, domain, relativePath, flags, file FROM Files",
                         -1, &raw, nullptr) != SQLITE_OK) {
    Note(std::string("The decrypted Manifest.db cannot be read: ") + sqlite3_errmsg(db.get()));
    return kExitCannotRun;
  }
  std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> stmt(raw, sqlite3_finalize);
  int step = SQLITE_ROW;
  // Each Files row becomes a job or a skip counted in failed_; rows whose flags are not exactly
  // kRegularFileFlag are passed over without being counted.
  while ((step = sqlite3_step(stmt.get())) == SQLITE_ROW) {
    if (sqlite3_column_int(stmt.get(), 3) != kRegularFileFlag) continue;
    FileJob job;
    job.fileId = ColumnText(stmt.get(), 0);
    job.name = ColumnText(stmt.get(), 1) + "-" + ColumnText(stmt.get(), 2);
    if (!IsFileId(job.fileId)) {
      // Only 40 hexadecimal digits ever become a path: a hostile id cannot leave a folder.
      NoteFile("Skipped a row with an invalid file id: " + EscapeForDiagnostics(job.fileId) + " (" +
               EscapeForDiagnostics(job.name) + ")");
      ++failed_;
      continue;
    }
    // A NULL blob, or one that does not parse, skips the row.
    const void* blob = sqlite3_column_blob(stmt.get(), 4);
    std::optional<ArchivedFile> archived =
        blob != nullptr ? ParseArchivedFile(std::string_view(
                              static_cast<const char*>(blob),
                              static_cast<size_t>(sqlite3_column_bytes(stmt.get(), 4))))
                        : std::nullopt;
    if (!archived) {
      NoteFile("Skipped " + Describe(job) + ": its file description cannot be read");
      ++failed_;
      continue;
    }
    job.expectedSize = archived->size;
    // Without an EncryptionKey the job keeps an empty wrappedKey and is copied rather than
    // decrypted; a key too short to split also counts as a key failure.
    if (archived->encryptionKey) {
      std::optional<ClassWrappedKey> split = SplitClassWrappedKey(*archived->encryptionKey);
      if (!split) {
        NoteFile("Skipped " + Describe(job) + ": its EncryptionKey is too short");
        ++failed_;
        ++key_failures_;
        continue;
      }
      job.protectionClass = split->protectionClass;
      job.wrappedKey = std::move(split->wrappedKey);
    }
    // Two-level layout: the first two digits of the id name the sub-folder.
    job.input = backup_folder / job.fileId.substr(0, 2) / job.fileId;
    // Falls back to the flat layout only when the two-level file is missing and a flat one exists;
    // otherwise the two-level path stays.
    if (!Exists(job.input) && Exists(backup_folder / job.fileId)) {
      job.input = backup_folder / job.fileId;
    }
    jobs.push_back(std::move(job));
  }
  // A read error in the middle of the table is only noted; the rows read before it are still
  // processed and the run goes on.
  if (step != SQLITE_DONE) {
    Note(std::string("Manifest.db could not be read to its end: ") + sqlite3_errmsg(db.get()));
  }
  return kExitDone;
}

int BackupDecryptor::RunLegacy(const fs::path& backup_folder, std::vector<FileJob>& jobs) {
  const fs::path manifest = backup_folder / kManifestMbdb;
  std::error_code ec;
  std::uintmax_t size = fs::file_size(manifest, ec);
  std::ifstream in;
  // The stream is opened only for a regular file whose size could be read, so a FIFO or a size
  // error never opens it.
  if (!ec && platform::IsRegularFile(manifest)) in.open(manifest, std::ios::binary);
  if (ec || size > kMaxMbdbSize || !in.is_open()) {
    Note("Manifest.mbdb cannot be read.");
    return kExitCannotRun;
  }
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  MbdbParser parser(bytes);
  if (!parser.header_ok()) {
    Note("Manifest.mbdb is not a backup manifest.");
    return kExitCannotRun;
  }
  FileIdHasher hasher;
  MbdbRecord record;
  MbdbParser::Step step;
  // The parser yields records until it reports anything other than kRecord; a truncated end is
  // noted below.
  while ((step = parser.Next(record)) == MbdbParser::Step::kRecord) {
    // Only regular files have content; folders and links are left to the manifest.
    if (!record.IsRegularFile() || !record.domain || !record.path || record.domain->empty() ||
        record.path->empty()) {
      continue;
    }
    FileJob job;
    // The file id is derived by the hasher from domain and path; it is not read from the manifest.
    job.fileId = hasher.IdOf(*record.domain, *record.path);
    job.name = std::string(*record.domain) + "-" + std::string(*record.path);
    job.input = backup_folder / job.fileId;  // this layout is flat
    // A record with an encryption key becomes an encrypted job. Otherwise expectedSize stays unset
    // and no size is compared, except for a size 0 record without a data file, which gets an empty
    // output.
    if (record.encryptionKey && !record.encryptionKey->empty()) {
      std::optional<ClassWrappedKey> split =
          SplitClassWrappedKey(Bytes(record.encryptionKey->begin(), record.encryptionKey->end()));
      if (!split) {
        NoteFile("Skipped " + Describe(job) + ": its encryption key is too short");
        ++failed_;
        ++key_failures_;
        continue;
      }
      job.protectionClass = split->protectionClass;
      job.wrappedKey = std::move(split->wrappedKey);
    } else if (record.size == 0 && !Exists(job.input)) {
      job.expectedSize = 0;  // an empty file the backup did not store
    }
    // The recorded size can be stale; the decrypted length less its padding is trusted.
    jobs.push_back(std::move(job));
  }
  if (step == MbdbParser::Step::kTruncated) {
    Note("Manifest.mbdb ends inside a record; the files before it are decrypted.");
  }
  return kExitDone;
}

void BackupDecryptor::ProcessJobs(const Keybag& keybag, const std::vector<FileJob>& jobs,
                                  const fs::path& output_folder) {
  // Zero threads means the hardware count with a floor of 2. The result is then capped at the
  // number of jobs but kept at least 1, so 8 threads over 3 jobs become 3, and an empty job list
  // still starts one thread that finds nothing.
  unsigned threads =
      options_.threads != 0 ? options_.threads : std::max(2u, std::thread::hardware_concurrency());
  threads = static_cast<unsigned>(std::min<size_t>(threads, std::max<size_t>(1, jobs.size())));

  // next hands out job indexes; these counters are added to the members only after every thread
  // has joined.
  std::atomic<size_t> next{0};
  std::atomic<uint64_t> handled{0};
  std::atomic<uint64_t> decrypted{0};
  std::atomic<uint64_t> failed{0};
  std::atomic<uint64_t> key_failures{0};
  std::mutex done_mutex;
  std::condition_variable done_cv;
  unsigned running = threads;

  auto worker = [&]() {
    CbcFileDecryptor decryptor;  // one cipher context and buffer set per thread
    // fetch_add gives each index to exactly one thread, so every job is handled once and each
    // thread stops at its first index past the end.
    for (size_t i; (i = next.fetch_add(1)) < jobs.size();) {
      const FileJob& job = jobs[i];
      const fs::path output = output_folder / job.fileId;
      bool ok = false;
      // Only a job whose expectedSize is 0 and whose data file is missing gets an empty output;
      // the temporary stream creates the file and closes at once.
      if (job.expectedSize == 0 && !Exists(job.input)) {
        // An empty file that the backup keeps no data file for.
        std::ofstream(output, std::ios::binary | std::ios::trunc);
        ok = Exists(output);
        if (!ok) NoteFile("Skipped " + Describe(job) + ": the output file cannot be created");
      } else if (job.wrappedKey.empty()) {
        // A job with no wrapped key is unencrypted and goes through CopyFile instead of
        // DecryptFile.
        CbcFileDecryptor::Result r = decryptor.CopyFile(job.input, output);
        ok = r.status == CbcFileDecryptor::Status::kOk;
        if (!ok)
          NoteFile("Skipped " + Describe(job) + ": " + CbcFileDecryptor::StatusText(r.status));
      } else if (std::optional<Bytes> key = keybag.UnwrapKey(job.protectionClass, job.wrappedKey);
                 !key) {
        // A key that does not unwrap is counted here and, because ok stays false, in failed as
        // well.
        key_failures.fetch_add(1);
        NoteFile("Skipped " + Describe(job) + ": its key does not unwrap with class " +
                 std::to_string(job.protectionClass));
      } else {
        CbcFileDecryptor::Result r =
            decryptor.DecryptFile(job.input, output, *key, CbcFileDecryptor::Padding::kRequired);
        ok = r.status == CbcFileDecryptor::Status::kOk;
        if (!ok) {
          NoteFile("Skipped " + Describe(job) + ": " + CbcFileDecryptor::StatusText(r.status));
        } else if (job.expectedSize && *job.expectedSize != r.plainSize) {
          // Kept: the content decrypted with valid padding, only the recorded size differs.
          NoteFile("Kept " + Describe(job) + ": " + std::to_string(r.plainSize) +
                   " bytes decrypted, the manifest records " + std::to_string(*job.expectedSize));
        }
      }
      (ok ? decrypted : failed).fetch_add(1);
      // The release store pairs with the acquire load in the progress loop below.
      handled.fetch_add(1, std::memory_order_release);
    }
    std::lock_guard lock(done_mutex);
    // The last thread to finish wakes the waiting loop; running changes only under done_mutex.
    if (--running == 0) done_cv.notify_all();
  };

  std::vector<std::thread> pool;
  pool.reserve(threads);
  for (unsigned t = 0; t < threads; ++t) pool.emplace_back(worker);

  // The running total, at most once per interval, and once more at the end.
  uint64_t printed = 0;
  auto print = [&](uint64_t value) {
    std::fprintf(out_, "Count: %llu\n", static_cast<unsigned long long>(value));
    std::fflush(out_);
    printed = value;
  };
  {
    std::unique_lock lock(done_mutex);
    // wait_for returns true once running is 0, which ends the loop. On each timeout, the handled
    // count is printed if it changed since the last print, with the lock released so threads can
    // finish meanwhile.
    while (!done_cv.wait_for(lock, options_.countInterval, [&] { return running == 0; })) {
      uint64_t now = handled.load(std::memory_order_acquire);
      if (now != printed) {
        lock.unlock();
        print(now);
        lock.lock();
      }
    }
  }
  for (std::thread& t : pool) t.join();
  // The final count is printed even when it equals the last one.
  print(handled.load());
  // Added rather than assigned, so the skips counted while building the job list remain.
  decrypted_ += decrypted.load();
  failed_ += failed.load();
  key_failures_ += key_failures.load();
}

}  // namespace salvora::decryptor
