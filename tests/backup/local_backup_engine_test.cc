// The local-backup engine end to end: scans of builder backups in both layouts through the
// scan session, the progress plan, stops, the file operations and the scratch root.
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "backup/backup_reader.h"
#include "backup/file_copy.h"
#include "backup/fixed_file_ids.h"
#include "backup/local_buckup_recovery.h"
#include "backup/scan_test_util.h"
#include "backup/scratch_root.h"
#include "core/result_codes.h"
#include "core/text.h"
#include "media/file_classifier.h"
#include "scan/scan_session.h"
#include "support/hang_guard.h"
#include "support/sample_backup.h"
#include "support/sample_databases.h"

namespace salvora {
namespace {

namespace fs = std::filesystem;
using salvora::testing::ReadBytes;
using salvora::testing::Recorder;
using salvora::testing::WriteBytes;
using salvora::testing::SessionScan;
using salvora::testing::Snapshot;

class LocalBackupEngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = testing::FreshTestFolder("local_engine_");
    folders_ = testing::ReaderFoldersIn(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  fs::path Build(const std::string& name, int generation, sample::SampleReport& report,
                 const char* preset = "tiny") {
    sample::SampleOptions options;
    EXPECT_TRUE(sample::PresetOptions(preset, options));
    options.generation = generation;
    fs::path folder = dir_ / name;
    EXPECT_EQ(sample::WriteSampleBackup(folder, options, report), 0) << report.error;
    return folder;
  }

  BackupInfo InfoOf(const fs::path& folder) {
    BackupInfo info;
    info.folderPath = folder;
    return info;
  }

  fs::path dir_;
  BackupReaderFolders folders_;
};

TEST_F(LocalBackupEngineTest, ScansBothLayoutsEndToEnd) {
  for (int generation : {9, 15}) {
    SCOPED_TRACE(generation);
    sample::SampleReport report;
    fs::path folder = Build("gen" + std::to_string(generation), generation, report);
    ASSERT_EQ(report.two_level, generation >= 10);
    const auto before = Snapshot(folder);

    BackupReader reader(folders_);
    SessionScan scan(reader);
    ASSERT_EQ(scan.Run(InfoOf(folder)), kOk);
    ASSERT_EQ(scan.session->Result(), kOk);
    EXPECT_EQ(scan.session->StepResult(ScanStep::kOpen), kOk);
    EXPECT_EQ(reader.manifest().size(), static_cast<size_t>(report.manifest_entries));

    const ScanResults& r = scan.session->Results();
    EXPECT_EQ(r.Count(CategoryId::CameraRoll), static_cast<uint32_t>(report.camera_roll));
    EXPECT_EQ(r.Count(CategoryId::PhotoStream), static_cast<uint32_t>(report.photo_stream));
    EXPECT_EQ(r.Count(CategoryId::AppPhotos), static_cast<uint32_t>(report.app_photos));
    EXPECT_EQ(r.Count(CategoryId::AppVideos), static_cast<uint32_t>(report.app_videos));
    EXPECT_EQ(r.Count(CategoryId::Messages), static_cast<uint32_t>(report.message_conversations));
    size_t messages = 0;
    for (const auto& [handle, list] : r.messages) messages += list.size();
    EXPECT_EQ(messages, static_cast<size_t>(report.messages));
    // The builder's edge group chat is one conversation named after the group, and it holds
    // the owner's message, which carries no handle.
    auto group = r.messages.end();
    for (auto it = r.messages.begin(); it != r.messages.end(); ++it) {
      if (it->first < 0 && it->second.front().contactName == u"Edge group \U0001F46A") group = it;
    }
    ASSERT_NE(group, r.messages.end());
    EXPECT_EQ(group->second.front().address, u"+15550109001, zo\u00EB.edge@example.com");
    EXPECT_EQ(group->second.front().text, u"Group message from the owner: no handle");
    EXPECT_EQ(group->second.front().isFromMe, 1);
    EXPECT_EQ(r.Count(CategoryId::MessageAttachments),
              static_cast<uint32_t>(report.message_attachments));
    EXPECT_EQ(r.Count(CategoryId::Contacts), static_cast<uint32_t>(report.contacts));
    EXPECT_EQ(r.Count(CategoryId::CallHistory), static_cast<uint32_t>(report.calls));
    EXPECT_EQ(r.Count(CategoryId::Notes), static_cast<uint32_t>(report.notes));
    EXPECT_EQ(r.Count(CategoryId::WhatsApp), static_cast<uint32_t>(report.whatsapp_chats));
    size_t chats = 0;
    for (const auto& [chat, list] : r.whatsApp) chats += list.size();
    EXPECT_EQ(chats, static_cast<size_t>(report.whatsapp_messages));
    EXPECT_EQ(r.Count(CategoryId::WhatsAppAttachments),
              static_cast<uint32_t>(report.whatsapp_attachments));

    // Sorted by name, as the lists show them.
    for (size_t i = 1; i < r.cameraRoll.size(); ++i) {
      EXPECT_LE(CompareNoCase(r.cameraRoll[i - 1].name, r.cameraRoll[i].name), 0);
    }
    // Reading never changes the user's backup: no journal, no WAL, no touched time.
    EXPECT_EQ(Snapshot(folder), before);
  }
}

// A backup in the current WhatsApp layout: the media of the chats lie in the shared
// app-group containers of WhatsApp and WhatsApp Business ("Message/Media/<jid>/..."), one
// file still in the app's own domain. The WhatsApp Attachments list holds exactly those
// files, and no app of the app-file lists is named after a WhatsApp container.
TEST_F(LocalBackupEngineTest, WhatsAppAttachmentsOfTheSharedContainers) {
  sample::SampleReport report;
  fs::path folder = Build("modern", 15, report);
  BackupReader reader(folders_);
  SessionScan scan(reader);
  ASSERT_EQ(scan.Run(InfoOf(folder)), kOk);
  const ScanResults& r = scan.session->Results();

  std::map<fs::path, std::string> keyOfFile;
  for (const std::string& key : report.whatsapp_attachment_keys) {
    const size_t dash = key.find('-', key.rfind("AppDomainGroup-", 0) == 0 ? 15 : 10);
    keyOfFile[sample::HashedPath(folder, sample::FileId(key.substr(0, dash), key.substr(dash + 1)),
                                 true)] = key;
  }
  std::map<std::string, std::u16string> listed;
  for (const FileRecord& file : r.whatsAppAttachments) {
    ASSERT_TRUE(keyOfFile.count(file.path)) << file.path;
    listed[keyOfFile[file.path]] = file.name;
  }
  EXPECT_EQ(listed.size(), keyOfFile.size());
  EXPECT_EQ(r.whatsAppAttachments.size(), static_cast<size_t>(report.whatsapp_attachments));
  int shared = 0, business = 0, older = 0;
  for (const auto& [key, name] : listed) {
    shared += key.rfind("AppDomainGroup-group.net.whatsapp.WhatsApp.shared-Message/Media/", 0) == 0;
    business +=
        key.rfind("AppDomainGroup-group.net.whatsapp.WhatsAppSMB.shared-Message/Media/", 0) == 0;
    older += key.rfind("AppDomain-net.whatsapp.WhatsApp-Library/Media/", 0) == 0;
    // Named like every attachment: the file's stem and the detected type.
    const std::string last = key.substr(key.rfind('/') + 1);
    EXPECT_EQ(Utf16ToUtf8(name).substr(0, last.rfind('.') + 1),
              last.substr(0, last.rfind('.') + 1));
  }
  EXPECT_GE(shared, 1);
  EXPECT_EQ(business, 1);
  EXPECT_EQ(older, 1);
  for (const AppFileMap* apps : {&r.appPhotos, &r.appVideos}) {
    for (const auto& [app, files] : *apps) {
      EXPECT_EQ(app.find(u"whatsapp"), std::u16string::npos) << Utf16ToUtf8(app);
    }
  }
}

TEST_F(LocalBackupEngineTest, ProgressFollowsThePlanAndEndsAt98) {
  sample::SampleReport report;
  fs::path folder = Build("b", 15, report);
  BackupReader reader(folders_);
  reader.SetCurrentBackup(InfoOf(folder));
  CLocalBuckupRecovery engine;
  engine.Attach(&reader);
  Recorder recorder;
  engine.SetProgressCallback(Recorder::Callback, &recorder);

  ScanResults r;
  // The value each operation ends with: the advanced progressBase (span 11).
  struct Step {
    const char* name;
    std::function<int()> run;
    int base;
  } steps[] = {
      {"Open", [&] { return engine.Open(u""); }, 12},
      {"Photos", [&] { return engine.ReadPhotos(r.cameraRoll, r.photoStream); }, 34},
      {"Messages", [&] { return engine.ReadMessages(r.messages); }, 39},
      {"Attachments", [&] { return engine.ReadMessageAttachments(r.messageAttachments); }, 50},
      {"Contacts", [&] { return engine.ReadContacts(r.contacts); }, 55},
      {"Calls", [&] { return engine.ReadCallHistory(r.calls); }, 60},
      {"Notes", [&] { return engine.ReadNotes(r.notes); }, 65},
      {"AppFiles", [&] { return engine.ReadAppFiles(r.appFiles); }, 76},
      {"WhatsApp", [&] { return engine.ReadWhatsApp(r.whatsApp); }, 87},
      {"WhatsAppAttachments", [&] { return engine.ReadWhatsAppAttachments(r.whatsAppAttachments); },
       98},
  };
  int previous_base = 0;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    recorder.reports.clear();
    EXPECT_EQ(step.run(), kOk);
    ASSERT_FALSE(recorder.reports.empty());
    EXPECT_EQ(recorder.reports.back(), step.base);
    EXPECT_EQ(reader.progress().progressBase, step.base);
    for (int value : recorder.reports) EXPECT_LE(value, step.base > 34 ? 98 : step.base);
    if (std::string(step.name) == "Open") {
      EXPECT_EQ(recorder.reports, (std::vector<int>{0, 1, 12}));
    }
    if (std::string(step.name) == "Photos") {
      // Per item: base + 22 * k / n, rising from the last base to the new one.
      EXPECT_GE(recorder.reports.front(), previous_base);
      EXPECT_TRUE(std::is_sorted(recorder.reports.begin(), recorder.reports.end()));
    }
    previous_base = step.base;
  }
  EXPECT_EQ(r.whatsAppAttachments.size(), static_cast<size_t>(report.whatsapp_attachments));
}

// The attachments of conversations point at their files in the backup: a Messages attachment
// under "MediaDomain-" + its path without "~/", a WhatsApp one in the shared container or the
// app's older domain; a file the backup lacks leaves the path empty.
TEST_F(LocalBackupEngineTest, AttachmentsOfConversationsFindTheirFiles) {
  for (int generation : {9, 15}) {
    SCOPED_TRACE(generation);
    sample::SampleReport report;
    fs::path folder = Build("att" + std::to_string(generation), generation, report);
    auto read = [&](MessageMap& messages, ChatMap& chats) {
      BackupReader reader(folders_);
      reader.SetCurrentBackup(InfoOf(folder));
      ASSERT_EQ(reader.Open(u""), kOk);
      // The older generation's address book and media query may fail; the records stand.
      (void)reader.ReadMessages(messages);
      (void)reader.ReadWhatsApp(chats);
    };
    MessageMap messages;
    ChatMap chats;
    read(messages, chats);

    std::map<std::u16string, std::pair<const MessageRecord*, const MessageAttachment*>> byName;
    for (const auto& [key, list] : messages) {
      for (const MessageRecord& m : list) {
        for (const MessageAttachment& a : m.attachments) byName[a.name] = {&m, &a};
      }
    }
    ASSERT_EQ(byName.count(u"alone.jpeg"), 1u);
    ASSERT_EQ(byName.count(u"inline.png"), 1u);
    ASSERT_EQ(byName.count(u"lost.jpeg"), 1u);
    const auto [alone, aloneFile] = byName[u"alone.jpeg"];
    // Sent without text: named by its files (the builder may hang another one on it).
    std::u16string names;
    for (const MessageAttachment& a : alone->attachments) {
      names += (names.empty() ? u"" : u", ") + a.name;
    }
    EXPECT_EQ(alone->text, names);
    EXPECT_NE(names.find(u"alone.jpeg"), std::u16string::npos);
    ASSERT_EQ(aloneFile->storedPath.substr(0, 2), "~/");
    EXPECT_EQ(
        aloneFile->path,
        sample::HashedPath(folder, sample::FileId("MediaDomain", aloneFile->storedPath.substr(2)),
                           report.two_level));
    EXPECT_EQ(byName[u"inline.png"].first->text, u"Look ");  // the place holder is gone
    EXPECT_FALSE(byName[u"inline.png"].second->path.empty());
    EXPECT_TRUE(byName[u"lost.jpeg"].second->path.empty());  // a row without its file
    for (const auto& [name, found] : byName) {
      if (!found.second->path.empty()) {
        EXPECT_TRUE(fs::is_regular_file(found.second->path));
      }
    }

    // WhatsApp: the media of the shared container and the one of the older app domain.
    const std::string shared = "AppDomainGroup-group.net.whatsapp.WhatsApp.shared";
    const MessageAttachment* inShared = nullptr;
    int withPath = 0;
    for (const auto& [chat, list] : chats) {
      for (const ChatRecord& m : list) {
        for (const MessageAttachment& a : m.attachments) {
          if (a.path.empty()) continue;
          ++withPath;
          EXPECT_TRUE(fs::is_regular_file(a.path));
          if (a.path == sample::HashedPath(folder,
                                           sample::FileId(shared, "Message/" + a.storedPath),
                                           report.two_level)) {
            inShared = &a;
          }
        }
      }
    }
    EXPECT_GE(withPath, 2);
    ASSERT_NE(inShared, nullptr);

    // The same scan without that file: its attachment is still listed, without a path.
    const std::string stored = inShared->storedPath;
    fs::remove(inShared->path);
    MessageMap messages2;
    ChatMap chats2;
    read(messages2, chats2);
    int seen = 0;
    for (const auto& [chat, list] : chats2) {
      for (const ChatRecord& m : list) {
        for (const MessageAttachment& a : m.attachments) {
          if (a.storedPath != stored) continue;
          ++seen;
          EXPECT_TRUE(a.path.empty());
        }
      }
    }
    EXPECT_EQ(seen, 1);
  }
}

TEST_F(LocalBackupEngineTest, StopInTheMiddleEndsTheScan) {
  sample::SampleReport report;
  fs::path folder = Build("b", 15, report);
  BackupReader reader(folders_);
  reader.SetCurrentBackup(InfoOf(folder));
  CLocalBuckupRecovery engine;
  engine.Attach(&reader);
  Recorder recorder;
  recorder.stopAbove = 20;  // inside the photo walk (12 to 34)
  engine.SetProgressCallback(Recorder::Callback, &recorder);
  ASSERT_EQ(engine.Open(u""), kOk);
  FileList roll, stream;
  EXPECT_EQ(engine.ReadPhotos(roll, stream), kStopped);
  EXPECT_EQ(recorder.reports.back(), 21);  // the walk ended at the first answer of 2

  // Through the session: a stop answer ends the scan; later operations are not called.
  BackupReader reader2(folders_);
  ScanSessionSetup setup;
  setup.engines.localBackup = CreateLocalBackupEngine;
  setup.reader = &reader2;
  CScanSession session(std::move(setup), nullptr);
  session.SetSelectedBackup(InfoOf(folder));
  ASSERT_EQ(session.Start(ScanSourceBackup), kOk);
  // Paused, the worker is held at its next report; the stop lands there.
  const bool paused = session.Pause();
  session.Stop();
  session.Wait();
  EXPECT_TRUE(session.IsFinished());
  if (paused) {
    EXPECT_EQ(session.Result(), kStopped);
    EXPECT_EQ(session.StepResult(ScanStep::kWhatsAppAttachments), CScanSession::kNotRun);
  }
}

// Replaces the database at `path` with one holding `sql`, where a table the scan reads is a
// view that produces no row for as long as anyone would wait (a count to four billion).
void WriteEndlessDatabase(const fs::path& path, const std::string& sql) {
  fs::remove(path);
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  char* error = nullptr;
  int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error);
  std::string message = error != nullptr ? error : "";
  sqlite3_free(error);
  sqlite3_close(db);
  ASSERT_EQ(rc, SQLITE_OK) << message;
}

constexpr const char* kEndlessCount =
    " AS WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < 4000000000) ";

TEST_F(LocalBackupEngineTest, AStopEndsAQueryThatProducesNoRowsAndKeepsTheCategoriesBefore) {
  // The worker's side: tells when the moment of the stop request has come.
  struct Moment : IScanObserver {
    bool atGuidance = false;    // right after the first report, before the manifest read
    int32_t afterCategory = 0;  // or after this category's tree update
    std::atomic<bool> reached{false};
    void OnScanMessage(ScanMessage message, int32_t param) override {
      if (!atGuidance && message == ScanMessage::kTreeUpdate && param == afterCategory) {
        reached = true;
      }
    }
    void OnShowGuidance() override {
      if (atGuidance) reached = true;
    }
  };
  struct Case {
    const char* what;
    bool manifest;  // the endless table is the manifest's Files, else sms.db's message
    ScanStep stopped;
  } cases[] = {
      {"the manifest read in Open", true, ScanStep::kOpen},
      {"the messages query", false, ScanStep::kMessages},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    sample::SampleReport report;
    fs::path folder = Build(c.manifest ? "manifest" : "messages", 15, report);
    if (c.manifest) {
      WriteEndlessDatabase(folder / "Manifest.db", std::string("CREATE VIEW Files") +
                                                       kEndlessCount +
                                                       "SELECT 'id' AS fileID, 'HomeDomain' AS "
                                                       "domain, 'p' AS relativePath FROM n WHERE "
                                                       "x < 0;");
    } else {
      WriteEndlessDatabase(
          sample::HashedPath(folder, FixedFileId(FixedFile::kMessages), report.two_level),
          std::string("CREATE TABLE handle(ROWID INTEGER PRIMARY KEY, id TEXT);"
                      "CREATE TABLE chat_message_join(chat_id INTEGER, message_id INTEGER);"
                      "INSERT INTO handle VALUES(1, '+15550100');"
                      "INSERT INTO chat_message_join VALUES(1, 1);"
                      "CREATE VIEW message") +
              kEndlessCount +
              "SELECT x AS rowid, 'text' AS text, 0 AS is_from_me, 0 AS date, 1 AS handle_id "
              "FROM n WHERE x < 0;");
    }

    Moment moment;
    moment.atGuidance = c.manifest;
    moment.afterCategory = static_cast<int32_t>(CategoryId::PhotoStream);
    BackupReader reader(folders_);
    ScanSessionSetup setup;
    setup.engines.localBackup = CreateLocalBackupEngine;
    setup.reader = &reader;
    setup.splitAppFiles = SplitAppFiles;
    CScanSession session(std::move(setup), &moment);
    session.SetSelectedBackup(InfoOf(folder));
    testing::HangGuard guard(std::string("a scan stopped in ") + c.what);
    ASSERT_EQ(session.Start(ScanSourceBackup), kOk);
    while (!moment.reached.load() && session.IsRunning()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(moment.reached.load()) << "the scan ended before the moment of the stop";
    session.Stop();

    EXPECT_TRUE(session.IsFinished());
    EXPECT_EQ(session.Result(), kStopped);
    EXPECT_EQ(session.StepResult(c.stopped), kStopped);
    const ScanResults& r = session.Results();
    if (c.manifest) {
      EXPECT_EQ(session.StepResult(ScanStep::kPhotos), CScanSession::kNotRun);
      continue;
    }
    // What was read before the stop is kept and counted; nothing after it ran.
    EXPECT_TRUE(session.CategoryDone(CategoryId::CameraRoll));
    EXPECT_EQ(r.Count(CategoryId::CameraRoll), static_cast<uint32_t>(report.camera_roll));
    EXPECT_EQ(r.Count(CategoryId::PhotoStream), static_cast<uint32_t>(report.photo_stream));
    EXPECT_EQ(session.CategoryCount(CategoryId::CameraRoll),
              static_cast<uint32_t>(report.camera_roll));
    EXPECT_TRUE(session.CategoryDone(CategoryId::Messages));
    EXPECT_EQ(r.Count(CategoryId::Messages), 0u);
    EXPECT_EQ(session.StepResult(ScanStep::kMessageAttachments), CScanSession::kNotRun);
  }
}

TEST_F(LocalBackupEngineTest, ManifestChoiceAndDatabaseFallbacks) {
  sample::SampleReport report;
  fs::path folder = Build("b", 15, report);
  const auto& older_calls = FixedFileId(FixedFile::kCallHistoryOlder);
  const auto& current_calls = FixedFileId(FixedFile::kCallHistory);

  // Without the current call store the older one is read from its two-level path.
  fs::remove(sample::HashedPath(folder, current_calls, true));
  sample::CallHistoryData calls;
  calls.calls = {{1, std::string("+15550100001"), sample::kSampleBaseTime, 30, true, false},
                 {2, std::string("+15550100002"), sample::kSampleBaseTime + 60, 0, false, true}};
  ASSERT_EQ(sample::WriteCallHistoryDb(sample::HashedPath(folder, older_calls, true), 15,
                                       sample::CallStore::kCurrent, calls),
            0);
  // A decrypted manifest beside Manifest.db wins: here one that lists a single file.
  fs::copy_file(folder / "Manifest.db", dir_ / "full-manifest.db");

  BackupReader reader(folders_);
  SessionScan scan(reader);
  ASSERT_EQ(scan.Run(InfoOf(folder)), kOk);
  EXPECT_EQ(scan.session->Results().calls.size(), 2u);

  // "Manifest.db-decypted" is preferred over "Manifest.db".
  WriteBytes(folder / "Manifest.db-decypted", ReadBytes(dir_ / "full-manifest.db"));
  {
    BackupReader r2(folders_);
    r2.SetCurrentBackup(InfoOf(folder));
    ASSERT_EQ(r2.Open(u""), kOk);
    EXPECT_EQ(r2.manifest().size(), static_cast<size_t>(report.manifest_entries));
  }
  WriteBytes(folder / "Manifest.db-decypted", "not a database");
  {
    BackupReader r3(folders_);
    r3.SetCurrentBackup(InfoOf(folder));
    EXPECT_NE(r3.Open(u""), kOk);
    EXPECT_TRUE(r3.manifest().empty());
  }
}

TEST_F(LocalBackupEngineTest, NotesFallBackToTheNewerStoreOnlyWhenTheOlderHasNone) {
  // Generation 9 holds both stores with the notes in the older one; 15 only the newer one.
  for (int generation : {9, 15}) {
    SCOPED_TRACE(generation);
    sample::SampleReport report;
    fs::path folder = Build("n" + std::to_string(generation), generation, report);
    BackupReader reader(folders_);
    reader.SetCurrentBackup(InfoOf(folder));
    ASSERT_EQ(reader.Open(u""), kOk);
    NoteList notes;
    EXPECT_EQ(reader.ReadNotes(notes), kOk);
    EXPECT_EQ(notes.size(), static_cast<size_t>(report.notes));
    EXPECT_GT(notes.size(), 0u);
  }
}

TEST_F(LocalBackupEngineTest, OpenWithoutManifestOrEncryptedWithoutDecryptor) {
  fs::create_directories(dir_ / "empty");
  BackupReader reader(folders_);
  reader.SetCurrentBackup(InfoOf(dir_ / "empty"));
  EXPECT_EQ(reader.Open(u""), kInvalidParameter);

  sample::SampleReport report;
  fs::path folder = Build("enc", 15, report);
  BackupInfo info = InfoOf(folder);
  info.isEncrypted = 1;
  reader.SetCurrentBackup(info);
  // The program folder holds no decryptor: it cannot start.
  EXPECT_EQ(reader.Open(u"secret"), kInvalidParameter);
}

// Named pipes planted under a backup's file names: a blocking open of one would never come
// back (nothing writes into it), so the scan must pass over it as an unreadable file. The
// alarm ends the test program instead of letting a regression hang it.
TEST_F(LocalBackupEngineTest, NamedPipesInTheBackupNeitherHangNorEndTheScan) {
  const std::string sms_id = sample::FileId("HomeDomain", "Library/SMS/sms.db");
  struct Case {
    int generation;
    const char* replaced;  // a file of the folder, or "sms.db" for the messages database
    int open;              // the Open step's result
  } cases[] = {
      {15, "sms.db", kOk},
      {9, "sms.db", kOk},
      {15, "Manifest.db", SQLITE_CANTOPEN},
      {9, "Manifest.mbdb", kMbdbUnopenable},
  };
  ::alarm(120);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.generation) + " " + c.replaced);
    sample::SampleReport report;
    fs::path folder =
        Build(std::string("gen") + std::to_string(c.generation) + c.replaced, c.generation, report);
    const bool messages_db = std::string(c.replaced) == "sms.db";
    const fs::path pipe =
        messages_db ? sample::HashedPath(folder, sms_id, report.two_level) : folder / c.replaced;
    ASSERT_TRUE(fs::remove(pipe));
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);

    BackupReader reader(folders_);
    SessionScan scan(reader);
    ASSERT_EQ(scan.Run(InfoOf(folder)), kOk);
    EXPECT_TRUE(scan.session->IsFinished());
    EXPECT_EQ(scan.session->StepResult(ScanStep::kOpen), c.open);
    if (!messages_db) continue;

    // The messages are missing; every other category is read in full.
    EXPECT_EQ(scan.session->StepResult(ScanStep::kMessages), SQLITE_CANTOPEN);
    const ScanResults& r = scan.session->Results();
    EXPECT_EQ(r.Count(CategoryId::Messages), 0u);
    EXPECT_EQ(r.Count(CategoryId::CameraRoll), static_cast<uint32_t>(report.camera_roll));
    EXPECT_EQ(r.Count(CategoryId::Contacts), static_cast<uint32_t>(report.contacts));
    EXPECT_EQ(r.Count(CategoryId::CallHistory), static_cast<uint32_t>(report.calls));
    EXPECT_EQ(r.Count(CategoryId::Notes), static_cast<uint32_t>(report.notes));
    EXPECT_EQ(r.Count(CategoryId::WhatsApp), static_cast<uint32_t>(report.whatsapp_chats));

    // The file operations refuse the pipe too: no copy, no preview, no hang.
    EXPECT_EQ(reader.CopyMessageDatabase(dir_ / "sms-copy.db"), kOk);
    EXPECT_FALSE(fs::exists(dir_ / "sms-copy.db"));
    EXPECT_EQ(reader.CopyOut(pipe, dir_ / "out" / "sms.db", nullptr, nullptr), kInvalidParameter);
    fs::path preview;
    EXPECT_EQ(reader.MakePreviewCopy(pipe, preview, nullptr, nullptr), kInvalidParameter);
  }

  // The summary's property lists and the encryption probe's address book.
  fs::create_directories(dir_ / "pipes");
  for (const char* name : {"Info.plist", "Manifest.plist", "Manifest.db"}) {
    ASSERT_EQ(::mkfifo((dir_ / "pipes" / name).c_str(), 0600), 0);
  }
  const std::string book = FixedFileId(FixedFile::kAddressBook);
  fs::create_directories(dir_ / "pipes" / book.substr(0, 2));
  ASSERT_EQ(::mkfifo((dir_ / "pipes" / book.substr(0, 2) / book).c_str(), 0600), 0);
  BackupInfo info;
  EXPECT_FALSE(BackupReader::ReadSummary(dir_ / "pipes", info));
  EXPECT_EQ(BackupReader::ProbeEncryption(dir_ / "pipes"), 0);
  ::alarm(0);
}

// --- File operations ---

struct CopyReport {
  int percent, code;
  std::string path;
};
struct CopyRecorder {
  std::vector<CopyReport> reports;
  int stopAt = -1;  // answer 2 to this report (0-based)
  static int Callback(void* self, int percent, int code, const fs::path& destination) {
    auto* r = static_cast<CopyRecorder*>(self);
    r->reports.push_back({percent, code, destination.string()});
    return static_cast<int>(r->reports.size()) - 1 == r->stopAt ? kStopped : 0;
  }
};

TEST_F(LocalBackupEngineTest, CopyOutCases) {
  const fs::path src = dir_ / "src.bin";
  const fs::path dst = dir_ / "out" / "deeper" / "copy.bin";
  std::string content(150000, '\0');
  for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 7);
  WriteBytes(src, content);

  {  // 64 KiB chunks: 65536, 131072, 150000 bytes -> 43, 87, 100; nothing after the last.
    CopyRecorder rec;
    EXPECT_EQ(CopyFileOut(src, dst, CopyRecorder::Callback, &rec), kOk);
    ASSERT_EQ(rec.reports.size(), 3u);
    EXPECT_EQ(rec.reports[0].percent, 43);
    EXPECT_EQ(rec.reports[1].percent, 87);
    EXPECT_EQ(rec.reports[2].percent, 100);
    for (const auto& r : rec.reports) EXPECT_EQ(r.code, 0);
    EXPECT_EQ(rec.reports[2].path, dst.string());
    EXPECT_EQ(ReadBytes(dst), content);
  }
  {  // An empty source: an empty destination, 0, no report.
    WriteBytes(dir_ / "empty.bin", "");
    WriteBytes(dir_ / "out" / "empty-copy.bin", "old content is replaced");
    CopyRecorder rec;
    EXPECT_EQ(CopyFileOut(dir_ / "empty.bin", dir_ / "out" / "empty-copy.bin",
                          CopyRecorder::Callback, &rec),
              kOk);
    EXPECT_TRUE(rec.reports.empty());
    EXPECT_EQ(fs::file_size(dir_ / "out" / "empty-copy.bin"), 0u);
  }
  {  // A missing source: one report (100, 87), result 87, nothing created.
    CopyRecorder rec;
    EXPECT_EQ(CopyFileOut(dir_ / "missing", dir_ / "out" / "m.bin", CopyRecorder::Callback, &rec),
              kInvalidParameter);
    ASSERT_EQ(rec.reports.size(), 1u);
    EXPECT_EQ(rec.reports[0].percent, 100);
    EXPECT_EQ(rec.reports[0].code, kInvalidParameter);
    EXPECT_FALSE(fs::exists(dir_ / "out" / "m.bin"));
  }
  {  // A stop after the first chunk: a final (100, 2) and no truncated copy left behind.
    CopyRecorder rec;
    rec.stopAt = 0;
    const fs::path stopped = dir_ / "out" / "stopped.bin";
    EXPECT_EQ(CopyFileOut(src, stopped, CopyRecorder::Callback, &rec), kStopped);
    ASSERT_EQ(rec.reports.size(), 2u);
    EXPECT_EQ(rec.reports[1].percent, 100);
    EXPECT_EQ(rec.reports[1].code, kStopped);
    EXPECT_FALSE(fs::exists(stopped));
  }
}

TEST_F(LocalBackupEngineTest, PreviewCopyKindsByContent) {
  std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + std::string(600, 'p');
  std::string mp4 = std::string(
                        "\0\0\0\x18"
                        "ftypisom",
                        12) +
                    std::string(600, 'v');
  std::string midi = std::string("MThd\0\0\0\x06\0\0\0\x01\0\x60MTrk", 18) + std::string(600, 'm');
  struct Case {
    const char* name;  // the name says nothing: the content decides
    std::string bytes;
    const char* copy;
    int result;
  } cases[] = {
      {"attachment.dat", png, "tmp.jpg", kOk},
      {"clip", mp4, "tmp.avi", kOk},
      {"song.txt", midi, "tmp.wav", kOk},
      {"notes.txt", std::string(600, 'x'), "", kInvalidParameter},
      {"missing", "", "", kInvalidParameter},
  };
  BackupReader reader(folders_);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::path src = dir_ / "preview" / c.name;
    if (std::string(c.name) != "missing") WriteBytes(src, c.bytes);
    fs::path copy;
    Recorder rec;
    EXPECT_EQ(reader.MakePreviewCopy(src, copy, Recorder::Callback, &rec), c.result);
    ASSERT_FALSE(rec.reports.empty());
    EXPECT_EQ(rec.reports.back(), 100);
    if (c.copy[0] != '\0') {
      EXPECT_EQ(copy, *folders_.workFolder / c.copy);
      EXPECT_EQ(ReadBytes(copy), c.bytes);
    } else {
      EXPECT_TRUE(copy.empty());
    }
  }
  // The clean-up of the reader deletes the scratch files.
  reader.CleanUp();
  EXPECT_FALSE(fs::exists(*folders_.workFolder / "tmp.jpg"));
}

TEST_F(LocalBackupEngineTest, CleanUpDeletesOnlyDecryptedFiles) {
  BackupReader reader(folders_);
  WriteBytes(reader.DecryptedFolder() / "3d0d7e5fb2ce288813306e4d4636395e047a3d28", "x");
  fs::create_directories(reader.DecryptedFolder() / "sub");
  WriteBytes(reader.DecryptedFolder() / "sub" / "kept", "y");
  reader.CleanUp();
  EXPECT_FALSE(fs::exists(reader.DecryptedFolder() / "3d0d7e5fb2ce288813306e4d4636395e047a3d28"));
  EXPECT_TRUE(fs::exists(reader.DecryptedFolder() / "sub" / "kept"));
}

}  // namespace
}  // namespace salvora
