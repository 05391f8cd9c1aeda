// salvora-cli export SOURCE OUTDIR [--password PW | --password-file FILE]
//                    [--only CATEGORY,...] [--deleted-only] [--no-deleted] [--since DATE]
//                    [--until DATE] [--format html|jsonl] [--json]
//
// Scans SOURCE, selects every item (or those of the named categories; with --deleted-only
// only records with the deleted mark, as the scan page's filter shows them, a conversation
// with its deleted messages only), and writes them into OUTDIR with the recover job. Ctrl-C
// cancels the export; what is finished stays. The scan recovers deleted records unless
// --no-deleted (then --deleted-only finds none).
//
// --since/--until keep the dated records (messages, call history, notes, WhatsApp messages)
// whose local date lies in the range, both days included; a conversation goes out with its
// messages of the range only, and not at all when it has none. Contacts have no date and
// files carry none of their own, so the range leaves them as the other options select them.
// With --format jsonl, "records.jsonl" at the output root lists every exported record as one
// JSON object per line, beside the pages.
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "cli/commands.h"
#include "cli/json_writer.h"
#include "cli/scan_runner.h"
#include "core/app_services.h"
#include "core/category_id.h"
#include "core/language_settings.h"
#include "core/result_codes.h"
#include "core/statistics_obj.h"
#include "core/text.h"
#include "export/output_layout.h"
#include "export/recover_job.h"

namespace salvora::cli {
namespace {

constexpr const char* kUsage =
    "Usage: salvora-cli export SOURCE OUTDIR [--password PW | --password-file FILE]\n"
    "                          [--only CATEGORY,...] [--deleted-only] [--no-deleted]\n"
    "                          [--since DATE] [--until DATE] [--format html|jsonl] [--json]\n"
    "SOURCE is a backup folder, or \"device\" for the connected device. CATEGORY is one of\n"
    "CameraRoll, PhotoStream, AppPhotos, AppVideos, Messages, MessageAttachments, Contacts,\n"
    "CallHistory, Notes, WhatsApp, WhatsAppAttachments.\n"
    "DATE is YYYY-MM-DD in local time; --since and --until include their days. They keep the\n"
    "messages, calls, notes and WhatsApp messages of the range (records without a date are\n"
    "left out); contacts and files have no date and are not limited by them.\n"
    "Deleted messages, contacts, calls, notes and WhatsApp messages are recovered and exported\n"
    "with their mark unless --no-deleted.\n"
    "--format jsonl also writes records.jsonl in OUTDIR: one JSON object per exported record.\n";

std::atomic<bool> g_cancel{false};
extern "C" void OnExportInterrupt(int) { g_cancel.store(true); }

// Parses "Messages,Contacts" (letter case ignored). False with `bad` set for an unknown name.
bool ParseCategories(const std::string& list, std::set<CategoryId>& out, std::string& bad) {
  size_t start = 0;
  while (start <= list.size()) {
    size_t end = list.find(',', start);
    if (end == std::string::npos) end = list.size();
    std::string name = list.substr(start, end - start);
    bool found = false;
    for (CategoryId id : kAllCategories) {
      if (CompareNoCase(name, CategoryName(id)) == 0) {
        out.insert(id);
        found = true;
      }
    }
    if (!found) {
      bad = name;
      return false;
    }
    start = end + 1;
  }
  return true;
}

// A day of the range: "YYYY-MM-DD" naming a day the calendar has.
bool IsValidDay(const std::string& text) {
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return false;
  for (size_t i : {0, 1, 2, 3, 5, 6, 8, 9}) {
    if (text[i] < '0' || text[i] > '9') return false;
  }
  const int year = std::stoi(text.substr(0, 4));
  const int month = std::stoi(text.substr(5, 2));
  const int day = std::stoi(text.substr(8, 2));
  if (month < 1 || month > 12 || day < 1) return false;
  static constexpr int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return day <= (month == 2 && !leap ? 28 : kDays[month - 1]);
}

// The local days of --since/--until; an open end is the text that every date passes.
struct DayRange {
  bool active = false;
  std::u16string since = u"0000-00-00";
  std::u16string until = u"9999-99-99";
  // Dates are "YYYY-MM-DD HH:MM:SS" texts, so their first ten characters order like days.
  // A record without a (full) date is not in any range.
  [[nodiscard]] bool Holds(std::u16string_view date) const {
    if (date.size() < 10) return false;
    std::u16string_view day = date.substr(0, 10);
    return day >= since && day <= until;
  }
};

// The conversations with only their messages of the range, and with --deleted-only only their
// deleted ones; conversations left without a message are dropped. The lists stay in date
// order.
template <typename Map>
Map KeptMessagesOnly(const Map& all, const DayRange& range, bool deletedOnly) {
  Map kept;
  for (const auto& [key, list] : all) {
    typename Map::mapped_type in_range;
    for (const auto& message : list) {
      if (range.active && !range.Holds(message.date)) continue;
      if (deletedOnly && message.isDeleted == 0) continue;
      in_range.push_back(message);
    }
    if (!in_range.empty()) kept.emplace(key, std::move(in_range));
  }
  return kept;
}

// The progress line on a terminal: the items done, the failures and the file being written.
class ProgressLine : public IRecoverObserver {
 public:
  explicit ProgressLine(bool enabled) : enabled_(enabled) {}
  void OnRecoverProgress(int percent, const std::filesystem::path& current,
                         const RecoverCounts& counts) override {
    if (!enabled_) return;
    auto now = std::chrono::steady_clock::now();
    if (counts.done == last_done_ && now - last_draw_ < std::chrono::milliseconds(100)) return;
    last_done_ = counts.done;
    last_draw_ = now;
    std::string name = current.filename().string();
    if (name.size() > 40) name = name.substr(0, 37) + "...";
    std::fprintf(stderr, "\rExporting %d/%d item(s), %d failed, %3d%% %-40s", counts.done,
                 counts.total, counts.failed, percent, name.c_str());
    std::fflush(stderr);
    drawn_ = true;
  }
  // Every finished item in the order of the job's walk (one per exported record entry).
  void OnRecoverItem(const RecoverDetailRow& row) override { items_.push_back(row); }
  [[nodiscard]] const std::vector<RecoverDetailRow>& items() const { return items_; }
  void Finish() {
    if (drawn_) std::fputs("\n", stderr);
    drawn_ = false;
  }

 private:
  bool enabled_;
  bool drawn_ = false;
  int last_done_ = -1;
  std::chrono::steady_clock::time_point last_draw_{};
  std::vector<RecoverDetailRow> items_;
};

// Leaves selected only what the options ask for.
// The conversations are the ones handed to the job: with a range, the kept ones only.
void Select(CStatisticsObj& statistics, const std::set<CategoryId>& only, bool deleted_only,
            const DayRange& range, const MessageMap& messages, const ChatMap& chats) {
  if (!only.empty()) {
    for (CategoryId id : kAllCategories) {
      StatKey key = statistics.ContainerKey(id);
      if (key != kNoStatKey && only.count(id) == 0) statistics.Deselect(key);
    }
  }
  if (deleted_only) {
    // The filter of the scan page: rows without the deleted mark are hidden, and hidden rows
    // are not exported (files carry no mark, so they are all hidden).
    for (StatKey key = 0; key < statistics.EntryCount(); ++key) {
      StatEntry entry = statistics.Entry(key);
      if (!entry.group && !entry.deleted) statistics.Hide(key);
    }
  }
  if (range.active) {
    // Out of range is not selected (rather than hidden), so the run's total counts only the
    // records it can write.
    for (StatKey key = 0; key < statistics.EntryCount(); ++key) {
      bool keep = true;
      if (const MessageRecord* row = statistics.MessageRowAt(key)) {
        keep = messages.count(row->handleId) != 0;
      } else if (const ChatRecord* chat = statistics.ChatRowAt(key)) {
        keep = chats.count(chat->chatId) != 0;
      } else if (const CallRecord* call = statistics.CallAt(key)) {
        keep = range.Holds(call->date);
      } else if (const NoteRecord* note = statistics.NoteAt(key)) {
        keep = range.Holds(note->date);
      }
      if (!keep) statistics.Deselect(key);
    }
  }
}

}  // namespace

int RunExportCommand(const std::vector<std::string>& args) {
  ScanRequest request;
  std::filesystem::path out_dir;
  std::set<CategoryId> only;
  bool deleted_only = false;
  bool json = false;
  bool jsonl = false;
  DayRange range;
  int positional = 0;
  for (size_t i = 0; i < args.size(); ++i) {
    std::string error;
    if (ParsePasswordOption(args, i, request.password, error)) {
      if (!error.empty()) {
        std::fprintf(stderr, "%s\n%s", error.c_str(), kUsage);
        return kExitUsage;
      }
    } else if (args[i] == "--only") {
      std::string bad;
      if (i + 1 >= args.size() || !ParseCategories(args[++i], only, bad)) {
        std::fprintf(stderr, "--only needs category names; \"%s\" is none.\n%s", bad.c_str(),
                     kUsage);
        return kExitUsage;
      }
    } else if (args[i] == "--deleted-only") {
      deleted_only = true;
    } else if (args[i] == "--no-deleted") {
      request.recoverDeleted = false;
    } else if (args[i] == "--since" || args[i] == "--until") {
      const std::string option = args[i];
      if (i + 1 >= args.size() || !IsValidDay(args[i + 1])) {
        std::fprintf(stderr, "%s needs a day written YYYY-MM-DD; \"%s\" is none.\n%s",
                     option.c_str(), i + 1 < args.size() ? args[i + 1].c_str() : "", kUsage);
        return kExitUsage;
      }
      (option == "--since" ? range.since : range.until) = Utf8ToUtf16(args[++i]);
      range.active = true;
    } else if (args[i] == "--format") {
      if (i + 1 >= args.size() || (args[i + 1] != "html" && args[i + 1] != "jsonl")) {
        std::fprintf(stderr, "--format is html or jsonl; \"%s\" is neither.\n%s",
                     i + 1 < args.size() ? args[i + 1].c_str() : "", kUsage);
        return kExitUsage;
      }
      jsonl = args[++i] == "jsonl";
    } else if (args[i] == "--json") {
      json = true;
    } else if (!args[i].empty() && args[i][0] == '-') {
      std::fprintf(stderr, "Unknown option \"%s\".\n%s", args[i].c_str(), kUsage);
      return kExitUsage;
    } else if (positional == 0) {
      request.source = args[i];
      ++positional;
    } else if (positional == 1) {
      out_dir = args[i];
      ++positional;
    } else {
      std::fprintf(stderr, "Too many arguments.\n%s", kUsage);
      return kExitUsage;
    }
  }
  if (positional != 2) {
    std::fputs(kUsage, stderr);
    return kExitUsage;
  }
  if (range.since > range.until) {
    std::fprintf(stderr, "The day of --since (%s) is after the day of --until (%s).\n%s",
                 Utf16ToUtf8(range.since).c_str(), Utf16ToUtf8(range.until).c_str(), kUsage);
    return kExitUsage;
  }
  request.device = request.source == "device";
  request.quiet = json;

  std::error_code ec;
  std::filesystem::path root = std::filesystem::absolute(out_dir, ec).lexically_normal();
  if (ec || (std::filesystem::create_directories(root, ec), ec) ||
      !std::filesystem::is_directory(root, ec)) {
    std::fprintf(stderr, "The output folder \"%s\" cannot be created.\n", out_dir.c_str());
    return kExitSourceUnopenable;
  }

  ScanRun run;
  RunScan(request, run);
  if (!run.session || run.exitStatus != kExitDone) {
    if (!run.message.empty()) std::fprintf(stderr, "%s\n", run.message.c_str());
    if (json) {
      std::printf("{\"result\": %d, \"error\": %s}\n", run.result != 0 ? run.result : 87,
                  JsonString(run.message).c_str());
    }
    return run.exitStatus != kExitDone ? run.exitStatus : kExitSourceUnopenable;
  }

  // Files of the backup that the scan passed over are said before the export starts.
  if (!run.message.empty()) std::fprintf(stderr, "%s\n", run.message.c_str());
  CScanSession& session = *run.session;
  // With a range or --deleted-only the job gets copies of the conversations that hold only the
  // messages asked for: a conversation with one deleted message is listed for it, and its
  // live messages are not deleted ones.
  const bool filtered = range.active || deleted_only;
  MessageMap messages_kept;
  ChatMap chats_kept;
  if (filtered) {
    messages_kept = KeptMessagesOnly(session.Results().messages, range, deleted_only);
    chats_kept = KeptMessagesOnly(session.Results().whatsApp, range, deleted_only);
  }
  const MessageMap& messages = filtered ? messages_kept : session.Results().messages;
  const ChatMap& chats = filtered ? chats_kept : session.Results().whatsApp;
  const CStatisticsObj* statistics = session.WithStatistics([&](CStatisticsObj& s) {
    Select(s, only, deleted_only, range, messages, chats);
    return static_cast<const CStatisticsObj*>(&s);
  });
  RecoverSource source{statistics, session.Engine(), &messages, &chats,
                       session.SelectedBackup().displayName};
  ProgressLine line(!json && ::isatty(STDERR_FILENO) == 1);
  RecoverJob job(root, source, &line);
  if (int rc = job.LoadTemplates(GetAppDir()); rc != 0) {
    std::u16string text = LanguageSettings::Get().Text("Messages", "MSG1104");
    std::fprintf(stderr, "%s\n(%s: %s)\n",
                 text.empty() ? "A template file is missing." : Utf16ToUtf8(text).c_str(),
                 job.failed_template().c_str(), Utf16ToUtf8(RecoverErrorText(rc)).c_str());
    if (json) std::printf("{\"result\": %d, \"error\": \"template\"}\n", rc);
    return kExitSourceUnopenable;
  }

  g_cancel.store(false);
  struct sigaction action {};
  action.sa_handler = OnExportInterrupt;
  sigemptyset(&action.sa_mask);
  struct sigaction previous {};
  ::sigaction(SIGINT, &action, &previous);
  // The job writes records.jsonl before its index, which then links it.
  job.SetRecordsList(jsonl);
  job.Start();
  bool cancelling = false;
  while (!job.IsFinished()) {
    if (g_cancel.load() && !cancelling) {
      cancelling = true;
      job.Cancel();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  job.Wait();
  ::sigaction(SIGINT, &previous, nullptr);
  line.Finish();

  const RecoverCounts counts = job.Counts();
  const std::vector<RecoverDetailRow> rows = job.DetailRows();
  // The result: 2 after a cancel, else the code of the first item that failed, else 0.
  int result = 0;
  for (const RecoverDetailRow& row : rows) {
    if (row.failed) result = row.code;  // rows list the newest failure first
  }
  if (job.IsCancelled()) result = kStopped;

  // The job wrote the records list before its index; a cancelled run lists nothing, since
  // the walk ended somewhere in the middle.
  const std::filesystem::path records = RecordsListPath(root);
  int records_rc = -1;  // not written
  if (jsonl && !job.IsCancelled()) {
    records_rc = job.records_result();
    if (records_rc != 0) {
      std::fprintf(stderr, "%s cannot be written: %s\n", records.c_str(),
                   Utf16ToUtf8(RecoverErrorText(records_rc)).c_str());
      if (result == 0) result = records_rc;
    }
  }

  if (json) {
    // "index" is null when no index page was written (a cancelled run).
    const std::string index =
        job.index_path().empty() ? "null" : JsonString(job.index_path().string());
    std::printf(
        "{\"result\": %d, \"done\": %d, \"failed\": %d, \"total\": %d, \"index\": %s, "
        "\"root\": %s}\n",
        result, counts.done, counts.failed, counts.total, index.c_str(),
        JsonString(root.string()).c_str());
  } else {
    for (const RecoverDetailRow& row : rows) {
      if (row.failed) {
        std::fprintf(stderr, "Failed: %s: %s\n", row.path.c_str(), Utf16ToUtf8(row.status).c_str());
      }
    }
    std::u16string format = LanguageSettings::Get().Text("Messages", "MSG1102");
    if (format.empty()) format = u"%d of %d item(s) done: %d recovered, %d failed";
    std::printf("%s\n", Utf16ToUtf8(FormatRecoveredText(format, counts)).c_str());
    if (job.IsCancelled()) std::printf("The export was cancelled.\n");
    std::printf("The export is in %s\n", root.c_str());
    if (records_rc == 0) std::printf("The records are listed in %s\n", records.c_str());
    // Last, so that the one file to open is the last thing on the screen.
    if (!job.index_path().empty()) {
      std::printf("The index of the export is %s\n", job.index_path().c_str());
    } else if (job.index_result() != 0) {
      std::fprintf(stderr, "The index page could not be written: %s\n",
                   Utf16ToUtf8(RecoverErrorText(job.index_result())).c_str());
    }
  }
  if (job.IsCancelled()) return kExitStopped;
  if (records_rc > 0) return kExitItemsFailed;
  return counts.failed == 0 ? kExitDone : kExitItemsFailed;
}

}  // namespace salvora::cli
