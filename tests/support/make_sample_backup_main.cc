// make-sample-backup: writes a synthetic backup folder with the builder of tests/support.
//
//   make-sample-backup [--preset NAME] [--generation N] [--binary-plists]
//                      [--encrypted [--password P]] [--seed N] [--no-edge-cases]
//                      [--chat-stores] [--deleted-rows [--truth FILE]] [--COUNT N ...] OUT
//
// --chat-stores adds one QQ account and one WeChat user with deleted messages (the counts
// --qq-accounts and --wechat-users set other numbers).
// --deleted-rows adds deleted rows to the five database categories (see SampleOptions);
// --truth FILE writes every deleted row as JSON (support/deleted_rows.h: TruthJson).
//
// Prints what a correct reader finds in it, one "name value" line per figure; for an
// encrypted backup first the line "password P" (the default password unless one is given).
// With --deleted-rows also, per category, "deleted_<category> N" (rows of its main table
// deleted), "deleted_<category>_intact N" (of those, the ones whose bytes survive: the
// ceiling of a carver) and "recently_deleted_<category> N" (live rows the phone keeps in its
// own "Recently Deleted").
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <string>

#include "support/sample_backup.h"

namespace {

using salvora::sample::SampleOptions;

struct CountOption {
  const char* name;
  int SampleOptions::*field;
};

constexpr CountOption kCounts[] = {
    {"handles", &SampleOptions::handles},
    {"messages", &SampleOptions::messages},
    {"message-attachments", &SampleOptions::message_attachments},
    {"contacts", &SampleOptions::contacts},
    {"calls", &SampleOptions::calls},
    {"notes", &SampleOptions::notes},
    {"whatsapp-chats", &SampleOptions::whatsapp_chats},
    {"whatsapp-messages", &SampleOptions::whatsapp_messages},
    {"whatsapp-media", &SampleOptions::whatsapp_media},
    {"camera-roll", &SampleOptions::camera_roll},
    {"photo-stream", &SampleOptions::photo_stream},
    {"app-files", &SampleOptions::app_files},
    {"missing-files", &SampleOptions::missing_files},
    {"manifest-rows", &SampleOptions::manifest_rows},
    {"qq-accounts", &SampleOptions::qq_accounts},
    {"wechat-users", &SampleOptions::wechat_users},
    {"messages-in-wal", &SampleOptions::messages_in_wal},
};

int Usage(const char* message) {
  if (message != nullptr) std::fprintf(stderr, "make-sample-backup: %s\n", message);
  std::fprintf(
      stderr,
      "usage: make-sample-backup [--preset tiny|small|demo|large] [--generation "
      "7|9|12|15|17]\n"
      "       [--binary-plists] [--encrypted [--password P]] [--seed N] [--no-edge-cases]\n"
      "       [--c15-phone|--c16-phone] [--chat-stores] [--deleted-rows [--truth FILE]]");
  for (const CountOption& c : kCounts) std::fprintf(stderr, " [--%s N]", c.name);
  std::fprintf(stderr, " OUT\n");
  return 64;
}

bool ParseNumber(const char* text, long long& value) {
  if (text == nullptr || *text == '\0') return false;
  char* end = nullptr;
  errno = 0;
  value = std::strtoll(text, &end, 10);
  return errno == 0 && *end == '\0' && value >= 0;
}

}  // namespace

int main(int argc, char** argv) {
  SampleOptions options;
  std::string out;
  bool password_given = false;
  std::string truth_file;
  // The preset comes first wherever it stands, so that other options adjust it.
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], "--preset") == 0 &&
        !salvora::sample::PresetOptions(argv[i + 1], options)) {
      return Usage("unknown preset");
    }
  }
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    const char* next = i + 1 < argc ? argv[i + 1] : nullptr;
    long long n = 0;
    if (arg == "--preset") {
      ++i;
    } else if (arg == "--binary-plists") {
      options.binary_plists = true;
    } else if (arg == "--encrypted") {
      options.encrypted = true;
    } else if (arg == "--password") {
      if (next == nullptr) return Usage("a password must follow --password");
      options.password = next;
      password_given = true;
      ++i;
    } else if (arg == "--no-edge-cases") {
      options.edge_cases = false;
    } else if (arg == "--chat-stores") {
      options.qq_accounts = std::max(options.qq_accounts, 1);
      options.wechat_users = std::max(options.wechat_users, 1);
    } else if (arg == "--deleted-rows") {
      options.deleted_rows = true;
    } else if (arg == "--truth") {
      if (next == nullptr) return Usage("a file must follow --truth");
      truth_file = next;
      ++i;
    } else if (arg == "--c15-phone") {
      options.address_book_layout = salvora::sample::AddressBookLayout::kC15Phone;
    } else if (arg == "--c16-phone") {
      options.address_book_layout = salvora::sample::AddressBookLayout::kC16Phone;
    } else if (arg == "--generation" || arg == "--seed") {
      if (!ParseNumber(next, n)) return Usage("a number must follow the option");
      if (arg == "--seed") {
        options.seed = static_cast<uint64_t>(n);
      } else {
        options.generation = static_cast<int>(n);
      }
      ++i;
    } else if (arg == "-h" || arg == "--help") {
      return Usage(nullptr);
    } else if (arg.rfind("--", 0) == 0) {
      const CountOption* found = nullptr;
      for (const CountOption& c : kCounts) {
        if (arg.compare(2, std::string::npos, c.name) == 0) found = &c;
      }
      if (found == nullptr) return Usage(("unknown option " + arg).c_str());
      if (!ParseNumber(next, n) || n > 100000000) return Usage("a count must follow the option");
      options.*(found->field) = static_cast<int>(n);
      ++i;
    } else if (out.empty()) {
      out = arg;
    } else {
      return Usage("only one output folder");
    }
  }
  if (out.empty()) return Usage("no output folder");
  if (password_given && !options.encrypted) return Usage("--password needs --encrypted");
  if (!truth_file.empty() && !options.deleted_rows) return Usage("--truth needs --deleted-rows");
  if (!salvora::sample::IsKnownGeneration(options.generation)) {
    return Usage("the generation must be 7, 9, 12, 15 or 17");
  }

  salvora::sample::SampleReport r;
  auto start = std::chrono::steady_clock::now();
  int rc = salvora::sample::WriteSampleBackup(out, options, r);
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (rc != 0) {
    std::fprintf(stderr, "make-sample-backup: %s\n", r.error.c_str());
    return 1;
  }
  if (options.encrypted) std::printf("password %s\n", options.password.c_str());
  std::printf("folder %s\n", r.folder.c_str());
  std::printf("generation %d\nlayout %s\n", r.generation,
              r.two_level ? "Manifest.db two-level" : "Manifest.mbdb flat");
  const struct {
    const char* name;
    long long value;
  } figures[] = {
      {"manifest_rows", r.manifest_rows},
      {"manifest_entries", r.manifest_entries},
      {"missing_files", static_cast<long long>(r.missing_keys.size())},
      {"camera_roll", r.camera_roll},
      {"photo_stream", r.photo_stream},
      {"app_photos", r.app_photos},
      {"app_videos", r.app_videos},
      {"messages", r.messages},
      {"message_conversations", r.message_conversations},
      {"message_attachments", r.message_attachments},
      {"contacts", r.contacts},
      {"calls", r.calls},
      {"notes", r.notes},
      {"whatsapp_messages", r.whatsapp_messages},
      {"whatsapp_chats", r.whatsapp_chats},
      {"whatsapp_attachments", r.whatsapp_attachments},
      {"bytes", r.bytes_written},
  };
  for (const auto& f : figures) std::printf("%s %lld\n", f.name, f.value);
  if (!r.chat_conversations.empty()) {
    long long live = 0;
    long long deleted = 0;
    for (const auto& c : r.chat_conversations) {
      live += static_cast<long long>(c.live_texts.size());
      deleted += static_cast<long long>(c.deleted_texts.size());
    }
    std::printf("chat_conversations %zu\nchat_live_messages %lld\nchat_deleted_messages %lld\n",
                r.chat_conversations.size(), live, deleted);
  }
  if (options.deleted_rows) {
    // Only the rows of each category's main table count here; the others (handle,
    // ABMultiValue, ZNOTEBODY) are in the JSON.
    const std::set<std::string> main_tables = {"message",    "ABPerson",
                                               "ZCALLRECORD", "ZNOTE",
                                               "ZICCLOUDSYNCINGOBJECT", "ZWAMESSAGE"};
    std::map<std::string, long long> deleted, intact, recent;
    for (const char* category : {"messages", "contacts", "calls", "notes", "whatsapp"}) {
      deleted[category] = intact[category] = recent[category] = 0;
    }
    for (const auto& t : r.deleted_rows) {
      if (main_tables.count(t.table) == 0) continue;
      if (t.fate == salvora::sample::DeletionFate::kRecentlyDeleted) {
        ++recent[t.category];
        continue;
      }
      ++deleted[t.category];
      if (t.intact) ++intact[t.category];
    }
    for (const auto& [category, count] : deleted) {
      std::printf("deleted_%s %lld\ndeleted_%s_intact %lld\nrecently_deleted_%s %lld\n",
                  category.c_str(), count, category.c_str(), intact[category], category.c_str(),
                  recent[category]);
    }
    if (!truth_file.empty()) {
      std::ofstream json(truth_file, std::ios::binary | std::ios::trunc);
      json << salvora::sample::TruthJson(r.deleted_rows);
      if (!json.good()) {
        std::fprintf(stderr, "make-sample-backup: cannot write %s\n", truth_file.c_str());
        return 1;
      }
    }
  }
  std::fprintf(stderr, "written in %.1f s\n", seconds);
  return 0;
}
