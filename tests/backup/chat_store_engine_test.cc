// The local-backup engine's QQ and WeChat chat stores over builder backups: the stores found
// through the manifest, their conversations against what the builder wrote and deleted, the
// progress plan, a stop, and the conversation text files.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>

#include "backup/backup_reader.h"
#include "backup/local_buckup_recovery.h"
#include "backup/scan_test_util.h"
#include "core/date_text.h"
#include "core/result_codes.h"
#include "core/text.h"
#include "support/sample_backup.h"

namespace salvora {
namespace {

namespace fs = std::filesystem;
using salvora::testing::ReadBytes;
using salvora::testing::Recorder;
using salvora::testing::Snapshot;

struct CopyReports {
  std::vector<int> percents;
  std::vector<int> codes;
  static int Callback(void* self, int percent, int code, const fs::path&) {
    auto* r = static_cast<CopyReports*>(self);
    r->percents.push_back(percent);
    r->codes.push_back(code);
    return 0;
  }
};

class ChatStoreEngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = testing::FreshTestFolder("chat_engine_");
    folders_ = testing::ReaderFoldersIn(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // A tiny backup with one QQ account and two WeChat users.
  fs::path Build(int generation, sample::SampleReport& report) {
    sample::SampleOptions options;
    EXPECT_TRUE(sample::PresetOptions("tiny", options));
    options.generation = generation;
    options.qq_accounts = 1;
    options.wechat_users = 2;
    fs::path folder = dir_ / ("gen" + std::to_string(generation));
    EXPECT_EQ(sample::WriteSampleBackup(folder, options, report), 0) << report.error;
    return folder;
  }

  // An engine over `folder`, opened.
  void Open(const fs::path& folder, BackupReader& reader, CLocalBuckupRecovery& engine,
            Recorder& recorder) {
    BackupInfo info;
    info.folderPath = folder;
    reader.SetCurrentBackup(info);
    engine.Attach(&reader);
    engine.SetProgressCallback(Recorder::Callback, &recorder);
    ASSERT_EQ(engine.Open(u""), kOk);
  }

  fs::path dir_;
  BackupReaderFolders folders_;
};

// The part of a builder text that names its message ("[QQ 2851001000 10001 003]"), which
// survives when SQLite overwrites a few bytes of a deleted row.
std::string TagOf(const std::string& text) { return text.substr(0, text.find("] ") + 1); }

// A record is a live message, listed live; or a deleted message, listed deleted, possibly
// damaged where SQLite overwrote some of its bytes (its tag still names it).
void ExpectWritten(const ChatStoreRecord& r, const std::vector<std::string>& live,
                   const std::vector<std::string>& deleted) {
  const std::string text = Utf16ToUtf8(r.text);
  if (std::find(live.begin(), live.end(), text) != live.end()) {
    EXPECT_EQ(r.isDeleted, 0) << "a live message marked deleted: " << text;
    return;
  }
  EXPECT_EQ(r.isDeleted, 1) << "not a live message, but listed live: " << text;
  EXPECT_TRUE(std::any_of(deleted.begin(), deleted.end(),
                          [&](const std::string& d) { return TagOf(d) == TagOf(text); }))
      << "not a message that was written: " << text;
}

TEST_F(ChatStoreEngineTest, EveryStoreOfTheManifestWithItsLiveAndDeletedMessages) {
  for (int generation : {9, 15}) {
    SCOPED_TRACE(generation);
    sample::SampleReport report;
    const fs::path folder = Build(generation, report);
    const auto before = Snapshot(folder);
    BackupReader reader(folders_);
    CLocalBuckupRecovery engine;
    Recorder recorder;
    Open(folder, reader, engine, recorder);

    ChatStoreAccounts qq;
    ChatStoreAccounts wechat;
    ASSERT_EQ(engine.ReadQQ(qq), kOk);
    ASSERT_EQ(engine.ReadWeChat(wechat), kOk);
    ASSERT_EQ(qq.size(), 1u);
    EXPECT_EQ(qq.begin()->first, u"2851001000");  // the account folder of the manifest key
    ASSERT_EQ(wechat.size(), 2u);

    // Per user, the deleted texts of all its friends: free pages mix them under "Unknown".
    std::map<std::string, std::vector<std::string>> deletedOfAccount;
    for (const sample::ChatConversationReport& c : report.chat_conversations) {
      auto& all = deletedOfAccount[c.account];
      all.insert(all.end(), c.deleted_texts.begin(), c.deleted_texts.end());
    }
    for (const sample::ChatConversationReport& c : report.chat_conversations) {
      SCOPED_TRACE(c.app + " " + c.account + " " + c.conversation);
      const ChatStoreAccounts& accounts = c.app == "QQ" ? qq : wechat;
      auto account = accounts.find(Utf8ToUtf16(c.account));
      ASSERT_NE(account, accounts.end());
      auto conversation = account->second.find(Utf8ToUtf16(c.conversation));
      ASSERT_NE(conversation, account->second.end());
      // The live messages, in time order; the rest are the deleted ones, and marked so.
      std::vector<std::string> live;
      for (const ChatStoreRecord& r : conversation->second) {
        ExpectWritten(r, c.live_texts, c.deleted_texts);
        if (r.isDeleted == 0) live.push_back(Utf16ToUtf8(r.text));
      }
      EXPECT_EQ(live, c.live_texts);
      if (c.live_texts.empty()) {
        EXPECT_FALSE(conversation->second.empty());
      }
    }
    // The users' numbers follow the manifest: every text names its user.
    for (const auto& [user, conversations] : wechat) {
      for (const auto& [name, records] : conversations) {
        for (const ChatStoreRecord& r : records) {
          const std::string text = Utf16ToUtf8(r.text);
          EXPECT_NE(text.find("WeChat " + Utf16ToUtf8(user) + " "), std::string::npos) << text;
          if (name == u"Unknown") ExpectWritten(r, {}, deletedOfAccount[Utf16ToUtf8(user)]);
        }
      }
    }
    EXPECT_EQ(Snapshot(folder), before);
  }
}

// After Open (base 12): one report per database, then the advanced base.
TEST_F(ChatStoreEngineTest, ProgressAndStop) {
  sample::SampleReport report;
  const fs::path folder = Build(15, report);
  {
    BackupReader reader(folders_);
    CLocalBuckupRecovery engine;
    Recorder recorder;
    Open(folder, reader, engine, recorder);
    ChatStoreAccounts qq;
    ChatStoreAccounts wechat;
    recorder.reports.clear();
    ASSERT_EQ(engine.ReadQQ(qq), kOk);
    EXPECT_EQ(recorder.reports, (std::vector<int>{13, 23}));
    recorder.reports.clear();
    ASSERT_EQ(engine.ReadWeChat(wechat), kOk);
    EXPECT_EQ(recorder.reports, (std::vector<int>{24, 25, 34}));
    EXPECT_EQ(reader.progress().progressBase, 34);
  }
  {
    BackupReader reader(folders_);
    CLocalBuckupRecovery engine;
    Recorder recorder;
    Open(folder, reader, engine, recorder);
    recorder.stopAbove = 23;  // after the first WeChat database
    ChatStoreAccounts qq;
    ChatStoreAccounts wechat;
    ASSERT_EQ(engine.ReadQQ(qq), kOk);
    EXPECT_EQ(engine.ReadWeChat(wechat), kStopped);
    EXPECT_EQ(recorder.reports.back(), 24);
    // What was read before the stop is handed over; the base did not advance.
    ASSERT_EQ(wechat.size(), 1u);
    EXPECT_EQ(wechat.begin()->first, u"User1");
    EXPECT_FALSE(wechat.begin()->second.empty());
    EXPECT_EQ(reader.progress().progressBase, 23);
  }
}

TEST_F(ChatStoreEngineTest, ConversationsAsText) {
  sample::SampleReport report;
  const fs::path folder = Build(15, report);
  BackupReader reader(folders_);
  CLocalBuckupRecovery engine;
  Recorder recorder;
  Open(folder, reader, engine, recorder);
  // No ReadQQ before: the writer reads the account's database itself.
  const fs::path out = dir_ / "out" / "sub" / "10003.txt";
  CopyReports reports;
  ASSERT_EQ(engine.WriteQQChat(u"2851001000", u"10003", out, CopyReports::Callback, &reports), kOk);
  // The builder's conversation 10003: four live messages 97 s apart, the second from the owner.
  const int64_t start = sample::kSampleBaseTime - 30LL * 86400 + 7200;
  auto date = [&](int i) { return Utf16ToUtf8(LocalDateText(start + i * 97)); };
  EXPECT_EQ(ReadBytes(out), date(0) + " 10003: [QQ 2851001000 10003 000] On my way!\n" + date(1) +
                                " Me: [QQ 2851001000 10003 001] Running 10 min late 🚗\n" + date(2) +
                                " 10003: [QQ 2851001000 10003 002] Can you call me?\n" + date(3) +
                                " 10003: [QQ 2851001000 10003 003] Happy birthday 🎉🎂\n");
  EXPECT_EQ(reports.percents, (std::vector<int>{25, 50, 75, 100}));
  EXPECT_EQ(reports.codes, (std::vector<int>(4, kOk)));

  // A friend whose every message was deleted: every line says so.
  ChatStoreAccounts wechat;
  ASSERT_EQ(engine.ReadWeChat(wechat), kOk);
  const fs::path gone = dir_ / "gone.txt";
  ASSERT_EQ(engine.WriteWeChatChat(u"User2", u"wxid_gone1", gone, nullptr, nullptr), kOk);
  std::ifstream in(gone);
  int lines = 0;
  for (std::string line; std::getline(in, line); ++lines) {
    EXPECT_NE(line.find("] "), std::string::npos) << line;
    EXPECT_TRUE(line.ends_with(" [deleted]")) << line;
  }
  EXPECT_EQ(static_cast<size_t>(lines), wechat[u"User2"][u"wxid_gone1"].size());
  EXPECT_GT(lines, 0);
  // A text with a line break keeps it, indented.
  const fs::path long_chat = dir_ / "10001.txt";
  ASSERT_EQ(engine.WriteQQChat(u"2851001000", u"10001", long_chat, nullptr, nullptr), kOk);
  EXPECT_NE(ReadBytes(long_chat).find("[QQ 2851001000 10001 010] Line one\n  Line two\n"),
            std::string::npos);

  // Unknown keys write nothing; a destination that cannot be created is reported once.
  std::ofstream(dir_ / "a-file") << "x";
  struct Case {
    bool qq;
    const char16_t* account;
    const char16_t* chat;
    fs::path destination;
    bool reported;
  } cases[] = {
      {true, u"999", u"10003", dir_ / "c1.txt", false},
      {true, u"2851001000", u"424242", dir_ / "c2.txt", false},
      {false, u"User3", u"wxid_bo1", dir_ / "c3.txt", false},
      {false, u"User1", u"wxid_bo1", dir_ / "c4.txt", false},  // wxid_bo1 is User2's
      {true, u"2851001000", u"10003", dir_ / "a-file" / "c5.txt", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.destination.string());
    CopyReports failed;
    const int rc =
        c.qq ? engine.WriteQQChat(c.account, c.chat, c.destination, CopyReports::Callback, &failed)
             : engine.WriteWeChatChat(c.account, c.chat, c.destination, CopyReports::Callback,
                                      &failed);
    EXPECT_EQ(rc, kInvalidParameter);
    EXPECT_FALSE(fs::exists(c.destination));
    EXPECT_EQ(failed.codes, c.reported ? std::vector<int>{kInvalidParameter} : std::vector<int>{});
  }
}

}  // namespace
}  // namespace salvora
