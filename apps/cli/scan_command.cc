// salvora-cli scan SOURCE [--password PW | --password-file FILE] [--no-deleted] [--json]
//
// Beside each category's count, size and status, every database category (messages, contacts,
// calls, notes, WhatsApp) gives its records, how many of them are deleted ones, and what the
// recovery of deleted records found in its database: in JSON as "live", "deleted" and
// "deletion" {examined, recovered, freeListPages, freeSpaceZeroed, contentGone} after the
// category's other keys; in the text as one line per category ("Messages: 120 (12 deleted)")
// followed by what could not be recovered ("at least 31 deleted messages; their content was
// overwritten") or could not be there at all (a zeroed free space).
#include <cstdio>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/json_writer.h"
#include "cli/scan_runner.h"
#include "core/category_id.h"
#include "core/category_status.h"
#include "core/format.h"
#include "core/language_settings.h"
#include "core/text.h"
#include "scan/scan_results.h"

namespace salvora::cli {
namespace {

constexpr const char* kUsage =
    "Usage: salvora-cli scan SOURCE [--password PW | --password-file FILE] [--no-deleted]\n"
    "                           [--json]\n"
    "SOURCE is a backup folder, or \"device\" for the connected device. Deleted messages,\n"
    "contacts, calls, notes and WhatsApp messages are recovered unless --no-deleted.\n";

// What the records of a database category are called in a sentence.
const char* RecordNoun(CategoryId id) {
  switch (id) {
    case CategoryId::Messages:
      return "messages";
    case CategoryId::Contacts:
      return "contacts";
    case CategoryId::CallHistory:
      return "calls";
    case CategoryId::Notes:
      return "notes";
    case CategoryId::WhatsApp:
      return "WhatsApp messages";
    default:
      return "records";
  }
}

std::string DeletionJson(const ScanResults::RecordCounts& records, const DeletionReport& report) {
  auto flag = [](bool on) { return std::string(on ? "true" : "false"); };
  return ", \"live\": " + std::to_string(records.records - records.deleted) +
         ", \"deleted\": " + std::to_string(records.deleted) +
         ", \"deletion\": {\"examined\": " + flag(report.examined) +
         ", \"recovered\": " + std::to_string(report.recovered) +
         ", \"freeListPages\": " + std::to_string(report.freeListPages) +
         ", \"freeSpaceZeroed\": " + flag(report.freeSpaceZeroed) +
         ", \"contentGone\": " + std::to_string(report.contentGone) + "}";
}

// "  Messages: 120 (12 deleted)" and, below it, what the recovery could not bring back.
void PrintDeletionLines(CategoryId id, const ScanResults::RecordCounts& records,
                        const DeletionReport& report, bool recovering) {
  std::string line =
      "  " + std::string(CategoryTreeLabel(id)) + ": " + std::to_string(records.records);
  if (recovering) line += " (" + std::to_string(records.deleted) + " deleted)";
  std::printf("%s\n", line.c_str());
  if (report.contentGone > 0) {
    std::printf("      at least %lld deleted %s; their content was overwritten\n",
                static_cast<long long>(report.contentGone), RecordNoun(id));
  }
  if (report.examined && report.freeSpaceZeroed) {
    std::fputs("      the database's free space is zeroed: nothing deleted survives in it\n",
               stdout);
  }
}

}  // namespace

int RunScanCommand(const std::vector<std::string>& args) {
  ScanRequest request;
  bool json = false;
  bool have_source = false;
  for (size_t i = 0; i < args.size(); ++i) {
    std::string error;
    if (ParsePasswordOption(args, i, request.password, error)) {
      if (!error.empty()) {
        std::fprintf(stderr, "%s\n%s", error.c_str(), kUsage);
        return kExitUsage;
      }
    } else if (args[i] == "--json") {
      json = true;
    } else if (args[i] == "--no-deleted") {
      request.recoverDeleted = false;
    } else if (!args[i].empty() && args[i][0] == '-') {
      std::fprintf(stderr, "Unknown option \"%s\".\n%s", args[i].c_str(), kUsage);
      return kExitUsage;
    } else if (!have_source) {
      request.source = args[i];
      have_source = true;
    } else {
      std::fprintf(stderr, "Only one source can be scanned at a time.\n%s", kUsage);
      return kExitUsage;
    }
  }
  if (!have_source) {
    std::fputs(kUsage, stderr);
    return kExitUsage;
  }
  // The word "device" names the connected phone; a folder of that name is "./device".
  request.device = request.source == "device";

  ScanRun run;
  RunScan(request, run);
  if (!run.session) {
    std::fprintf(stderr, "%s\n", run.message.c_str());
    if (json) std::printf("{\"result\": %d, \"error\": %s}\n", 87, JsonString(run.message).c_str());
    return run.exitStatus;
  }

  std::vector<CategoryFigures> totals = CategoryTotals(*run.session);
  if (json) {
    std::string out = "{\"result\": " + std::to_string(run.result) + ", \"categories\": {";
    for (size_t i = 0; i < kAllCategories.size(); ++i) {
      if (i != 0) out += ", ";
      const CategoryStatus status = run.session->Status(kAllCategories[i]);
      out += JsonString(CategoryName(kAllCategories[i])) +
             ": {\"count\": " + std::to_string(totals[i].count) +
             ", \"bytes\": " + std::to_string(totals[i].bytes) +
             ", \"status\": " + JsonString(CategoryStateName(status.state));
      if (!status.ok()) out += ", \"detail\": " + JsonString(status.detail);
      if (!IsFileCategory(kAllCategories[i])) {
        out += DeletionJson(run.session->Results().Records(kAllCategories[i]), status.deletion);
      }
      out += "}";
    }
    out += "}}\n";
    std::fputs(out.c_str(), stdout);
  } else if (run.exitStatus == kExitSourceUnopenable || run.exitStatus == kExitWrongPassword) {
    std::fprintf(stderr, "%s\n", run.message.c_str());
    return run.exitStatus;
  } else {
    std::printf("Scanned %s\n",
                request.device ? "the connected device" : request.source.string().c_str());
    for (size_t i = 0; i < kAllCategories.size(); ++i) {
      // Beside the figures of a category that is not ok, why: "absent: no messages database in
      // this backup", "unsupported: no such table: handle".
      const CategoryStatus status = run.session->Status(kAllCategories[i]);
      std::string why;
      if (!status.ok()) {
        why = "  (" + std::string(CategoryStateName(status.state)) + ": " + status.detail + ")";
      }
      std::printf("  %-22s %8u   %s%s\n", std::string(CategoryTreeLabel(kAllCategories[i])).c_str(),
                  totals[i].count,
                  Utf16ToUtf8(FormatSize(static_cast<int64_t>(totals[i].bytes))).c_str(),
                  why.c_str());
    }
    std::fputs(request.recoverDeleted ? "Records, deleted ones included:\n"
                                      : "Records (deleted ones not recovered):\n",
               stdout);
    for (CategoryId id : kAllCategories) {
      if (IsFileCategory(id)) continue;
      PrintDeletionLines(id, run.session->Results().Records(id), run.session->Status(id).deletion,
                         request.recoverDeleted);
    }
    std::u16string format = LanguageSettings::Get().Text("Messages", "MSG0514");
    if (format.empty()) format = u"Selected %s in %d item(s) of %s in %d item(s)";
    std::printf("%s\n", Utf16ToUtf8(run.session->StatisticsLabel(format)).c_str());
  }
  if (!run.message.empty()) std::fprintf(stderr, "%s\n", run.message.c_str());
  if (run.exitStatus == kExitDone && !json) std::printf("Scan finished.\n");
  return run.exitStatus;
}

}  // namespace salvora::cli
