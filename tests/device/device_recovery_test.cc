/*
 * Tests the device engine against a fake device. Each test queues lockdown values, a folder upload
 * and a closing process message on the fake, connects, then builds a CDeviceRecovery over the
 * connection, a scratch working root and a work folder. Open backs the phone up into
 * workingRoot/UDID and copies its databases into the working root, so the category reads that
 * follow work on those copies. Sample backups come with a report of what the phone holds, and the
 * assertions compare the engine's results with that report. Tests that loop make a new fake per
 * case and disconnect at the end of each case.
 */
#include "device/device_recovery.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <map>

#include <gtest/gtest.h>

#include "backup/fixed_file_ids.h"
#include "core/category_id.h"
#include "core/result_codes.h"
#include "core/text.h"
#include "device/device_test_support.h"
#include "media/file_classifier.h"
#include "scan/scan_session.h"
#include "support/sample_backup.h"

namespace salvora::testing {
namespace {

namespace fs = std::filesystem;

// Backup file ids used only as file names in the hand-made backups below; the older ids let a case
// hold both an older and a newer file of the same kind.
constexpr const char* kCallHistoryOlderId = "2b2b0084a1bc3a5ac8c27afdf14afb42c61a19ca";
constexpr const char* kChatStorageId = "7c7fba66680ef796b916b067077cc246adacf01d";
constexpr const char* kChatStorageOlderId = "1b6b187a1b60b9ae8b720c79e2c67f472bab09c0";

// Builds the lockdown dictionary the fake answers with; the cases below show that ProductVersion
// decides the layout the engine expects: 9.3.5 flat, 10.0 and later two-level.
plist_t Values(const char* version) {
  plist_t values = plist_new_dict();
  plist_dict_set_item(values, "ProductVersion", plist_new_string(version));
  plist_dict_set_item(values, "DeviceName", plist_new_string("Ann's iPhone"));
  plist_dict_set_item(values, "DeviceClass", plist_new_string("iPhone"));
  return values;
}

// Fixture adding two folders under the base fixture's temp folder: the working root, which
// receives the backup folder and the database copies, and the work folder. SetUp creates only the
// working root.
class DeviceRecoveryTest : public DeviceTest {
 protected:
  void SetUp() override {
    DeviceTest::SetUp();
    workingRoot = temp / "scratch";
    workFolder = temp / "work";
    fs::create_directories(workingRoot);
  }
  // Connects a device of `version` whose backup holds the files of `folder`.
  void ConnectDeviceWith(const char* version, const fs::path& folder) {
    // The lockdown values, the folder's upload and a process message with status 0 are queued
    // before connecting, in this order, so the fake has them ready for the engine's requests.
    device->SetLockdownValues(Values(version));
    QueueFolderUpload(*device, folder);
    device->Queue(ProcessMessage(0));
    // An ASSERT failing inside this helper returns only from the helper; the calling test goes on.
    ASSERT_EQ(ConnectFake(), 0);
  }

  fs::path workingRoot;
  fs::path workFolder;
};

TEST_F(DeviceRecoveryTest, OpenBacksUpAndCopiesTheDatabasesOfTheLayout) {
  // twoLevel: whether the backup stores each file under a folder named by the first two characters
  // of its id.
  struct Case {
    const char* version;
    bool twoLevel;
    const char* historyId;  // the call-history file the backup has
    const char* chatId;     // the WhatsApp store the backup has
    const char* manifest;   // a manifest of the other layout, which must not be read
  };
  const Case cases[] = {
      {"9.3.5", false, kCallHistoryOlderId, kChatStorageOlderId, "Manifest.db"},
      {"10.0", true, kCallHistoryOlderId, kChatStorageId, "Manifest.mbdb"},
      {"12.1", true, "5a4935c78a5255723f707230a451d79c540d2741", kChatStorageId, "Manifest.mbdb"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    // A new fake per case, so no queued message or state of the previous case reaches this one;
    // `device` is kept pointing at it.
    fake = std::make_unique<FakeDevice>();
    device = fake.get();
    fs::path source = temp / (std::string("source-") + c.version);
    // Writes a file where the layout keeps it: with twoLevel an id beginning "xy" goes to
    // source/xy/<id>, otherwise straight to source/<id>.
    auto place = [&](const std::string& id, const std::string& bytes) {
      WriteFileBytes(c.twoLevel ? source / id.substr(0, 2) / id : source / id, bytes);
    };
    place(FixedFileId(FixedFile::kAddressBook), "address book");
    place(FixedFileId(FixedFile::kMessages), "messages");
    place(c.historyId, std::string("calls of ") + c.historyId);
    if (std::string(c.historyId) != kCallHistoryOlderId) place(kCallHistoryOlderId, "older");
    place(c.chatId, "chats");
    WriteFileBytes(source / c.manifest, "not read");
    ConnectDeviceWith(c.version, source);

    // The progress callback captures nothing, so it records percentages in a static vector that is
    // cleared for each case; its context argument is unused (nullptr).
    static std::vector<int> seen;
    seen.clear();
    {
      // Scoped so the engine is destroyed before the checks after the block, which look at what
      // destruction leaves behind.
      CDeviceRecovery engine(connection, workingRoot, workFolder);
      engine.SetProgressCallback(
          [](void*, int percent) {
            seen.push_back(percent);
            return 0;
          },
          nullptr);
      // An empty password, since this fake has no backup password set.
      ASSERT_EQ(engine.Open(u""), kOk);
      EXPECT_EQ(engine.two_level(), c.twoLevel);
      EXPECT_EQ(engine.backup_folder(), workingRoot / device->Udid());
      EXPECT_EQ(ReadFileBytes(engine.CopyPath("AddressBook")), "address book");
      EXPECT_EQ(ReadFileBytes(engine.CopyPath("sms")), "messages");
      EXPECT_EQ(ReadFileBytes(engine.CopyPath("history")), std::string("calls of ") + c.historyId);
      EXPECT_EQ(ReadFileBytes(engine.CopyPath("ChatStorage")), "chats");
      EXPECT_FALSE(fs::exists(engine.CopyPath("notes")));  // not in the backup: no copy
      // Open's own progress starts at 1, ends at 20 and never goes beyond 20.
      ASSERT_FALSE(seen.empty());
      EXPECT_EQ(seen.front(), 1);
      EXPECT_EQ(seen.back(), 20);
      for (int percent : seen) EXPECT_LE(percent, 20);

      FileList roll;
      FileList stream;
      // ReadPhotos fails with kInvalidParameter because this hand-made backup has no photo
      // manifest.
      EXPECT_EQ(engine.ReadPhotos(roll, stream), kInvalidParameter);  // its manifest is missing
      // Starts with one record so that the empty result shows the list is replaced, not appended
      // to.
      FileList whatsApp = {FileRecord{}};
      EXPECT_EQ(engine.ReadWhatsAppAttachments(whatsApp), kOk);
      EXPECT_TRUE(whatsApp.empty());

      fs::path exported = temp / "export" / "sms.csv";
      // The export path's folder is not created by the test; the copy must still hold the sms
      // bytes.
      EXPECT_EQ(engine.CopyMessageDatabase(exported), kOk);
      EXPECT_EQ(ReadFileBytes(exported), "messages");
    }
    // Destroyed: the copies are gone and the backup folder is empty but still there.
    EXPECT_FALSE(fs::exists(workingRoot / "sms"));
    EXPECT_TRUE(fs::is_directory(workingRoot / device->Udid()));
    EXPECT_TRUE(fs::is_empty(workingRoot / device->Udid()));
    // Disconnecting before the next case replaces the fake device.
    connection.Disconnect();
  }
}

// Constructing the engine clears an earlier scan: loose files of the working root and the file
// inside TarnwickBackupPath go, the work folder's files go, and other backup folders keep their
// contents.
TEST_F(DeviceRecoveryTest, CreationClearsThePreviousScansWorkArea) {
  WriteFileBytes(workingRoot / "sms", "previous scan");
  WriteFileBytes(workingRoot / "TarnwickBackupPath" / "decrypted", "previous");
  WriteFileBytes(workingRoot / "00008030-old" / "Manifest.db", "an older backup folder");
  WriteFileBytes(workFolder / "tmp.jpg", "preview");
  CDeviceRecovery engine(connection, workingRoot, workFolder);
  EXPECT_FALSE(fs::exists(workingRoot / "sms"));
  EXPECT_FALSE(fs::exists(workingRoot / "TarnwickBackupPath" / "decrypted"));
  EXPECT_TRUE(fs::exists(workingRoot / "00008030-old" / "Manifest.db"));  // folders stay
  EXPECT_FALSE(fs::exists(workFolder / "tmp.jpg"));
  EXPECT_FALSE(engine.IsLocalBackup(0));
}

TEST_F(DeviceRecoveryTest, OpenFailuresEndBeforeAnyCopy) {
  // A wrong password: the device's code, no backup request, no copies.
  device->SetBackupPassword("secret");
  ASSERT_EQ(ConnectFake(), 0);
  {
    CDeviceRecovery engine(connection, workingRoot, workFolder);
    // The engine returns the fake's wrong-password code negated, and no copy of sms is made.
    EXPECT_EQ(engine.Open(u"wrong"), -static_cast<int>(FakeDevice::kWrongPasswordCode));
    EXPECT_FALSE(fs::exists(engine.CopyPath("sms")));
  }
  // A stop at the first report: nothing is asked of the device.
  size_t sent = device->messages.size();
  // A second engine, made after the first is destroyed, on the same connection.
  CDeviceRecovery engine(connection, workingRoot, workFolder);
  // A callback that returns nonzero (2 here) asks for a stop; Open stops at its first report with
  // kStopped and sends the device nothing, so the message count is unchanged.
  engine.SetProgressCallback([](void*, int) { return 2; }, nullptr);
  EXPECT_EQ(engine.Open(u"secret"), kStopped);
  EXPECT_EQ(device->messages.size(), sent);
}

// The whole path of a device scan: the fake device backs a synthetic phone up, the scan
// session drives the device engine over it, and every category holds what the phone had.
TEST_F(DeviceRecoveryTest, ScanOfTheBackupTheDeviceWrote) {
  struct Case {
    int generation;
    const char* version;
  };
  // Two sample generations, each paired with a ProductVersion for the backup the fake uploads.
  for (const Case& c : {Case{9, "9.3.5"}, Case{15, "15.3.1"}}) {
    SCOPED_TRACE(c.generation);
    fake = std::make_unique<FakeDevice>();
    device = fake.get();
    // The "tiny" preset keeps the phone small; `report` receives the counts the checks compare
    // against.
    sample::SampleOptions options;
    ASSERT_TRUE(sample::PresetOptions("tiny", options));
    options.generation = c.generation;
    sample::SampleReport report;
    fs::path phone = temp / ("phone" + std::to_string(c.generation));
    ASSERT_EQ(sample::WriteSampleBackup(phone, options, report), 0) << report.error;
    ConnectDeviceWith(c.version, phone);

    ScanSessionSetup setup;
    // The factory captures the connection's address and copies of the paths, so it does not depend
    // on this scope's locals.
    DeviceConnection* link = &connection;
    fs::path root = workingRoot;
    fs::path work = workFolder;
    setup.engines.device = [link, root, work]() -> std::unique_ptr<IPhoneRecoveryParse> {
      return std::make_unique<CDeviceRecovery>(*link, root, work);
    };
    setup.splitAppFiles = SplitAppFiles;
    CScanSession session(std::move(setup), nullptr);
    // The scan is waited for before its results are read.
    ASSERT_EQ(session.Start(ScanSourceDevice), kOk);
    session.Wait();
    ASSERT_EQ(session.Result(), kOk);
    ASSERT_EQ(session.StepResult(ScanStep::kOpen), kOk);

    const ScanResults& r = session.Results();
    // Each category must hold exactly as many items as the sample report says the phone had.
    EXPECT_EQ(r.Count(CategoryId::CameraRoll), static_cast<uint32_t>(report.camera_roll));
    EXPECT_EQ(r.Count(CategoryId::PhotoStream), static_cast<uint32_t>(report.photo_stream));
    EXPECT_EQ(r.Count(CategoryId::AppPhotos), static_cast<uint32_t>(report.app_photos));
    EXPECT_EQ(r.Count(CategoryId::AppVideos), static_cast<uint32_t>(report.app_videos));
    EXPECT_EQ(r.Count(CategoryId::Messages), static_cast<uint32_t>(report.message_conversations));
    EXPECT_EQ(r.Count(CategoryId::MessageAttachments),
              static_cast<uint32_t>(report.message_attachments));
    EXPECT_EQ(r.Count(CategoryId::Contacts), static_cast<uint32_t>(report.contacts));
    EXPECT_EQ(r.Count(CategoryId::CallHistory), static_cast<uint32_t>(report.calls));
    EXPECT_EQ(r.Count(CategoryId::Notes), static_cast<uint32_t>(report.notes));
    EXPECT_EQ(r.Count(CategoryId::WhatsApp), static_cast<uint32_t>(report.whatsapp_chats));
    EXPECT_EQ(r.Count(CategoryId::WhatsAppAttachments),
              static_cast<uint32_t>(report.whatsapp_attachments));
    // Guards against the category and the report both being zero.
    EXPECT_GT(r.Count(CategoryId::Messages), 0u);

    // Every listed file lies in the fresh backup and is the phone's own file.
    const std::string fresh = (workingRoot / device->Udid()).string();
    // rfind(prefix, 0) == 0 is a starts-with test: each camera-roll file lies in the backup the
    // fake just wrote.
    for (const FileRecord& file : r.cameraRoll) {
      EXPECT_EQ(file.path.parent_path().string().rfind(fresh, 0), 0u);
    }
    // So do the files of the conversations' attachments; a file the phone lacks has no path.
    std::map<std::u16string, fs::path> attachmentPaths;
    // Keyed by attachment name; a repeated name keeps the path seen last.
    for (const auto& [key, list] : r.messages) {
      for (const MessageRecord& m : list) {
        for (const MessageAttachment& a : m.attachments) attachmentPaths[a.name] = a.path;
      }
    }
    EXPECT_EQ(attachmentPaths[u"alone.jpeg"].string().rfind(fresh, 0), 0u);
    EXPECT_TRUE(fs::is_regular_file(attachmentPaths[u"alone.jpeg"]));
    // The count is checked first because operator[] would otherwise insert an empty path and make
    // the next check pass by itself.
    ASSERT_EQ(attachmentPaths.count(u"lost.jpeg"), 1u);
    EXPECT_TRUE(attachmentPaths[u"lost.jpeg"].empty());
    // Only attachments that have a file are counted and checked; at least one must exist.
    int whatsAppFiles = 0;
    for (const auto& [chat, list] : r.whatsApp) {
      for (const ChatRecord& m : list) {
        for (const MessageAttachment& a : m.attachments) {
          if (a.path.empty()) continue;
          ++whatsAppFiles;
          EXPECT_EQ(a.path.string().rfind(fresh, 0), 0u);
        }
      }
    }
    EXPECT_GT(whatsAppFiles, 0);
    session.Reset();
    connection.Disconnect();
  }
}

// The device engine says why a category is empty as the local engine does: the phone's
// backup lacks its messages database, and its address book is no database.
TEST_F(DeviceRecoveryTest, EmptyCategoriesSayWhy) {
  sample::SampleOptions options;
  ASSERT_TRUE(sample::PresetOptions("tiny", options));
  sample::SampleReport report;
  const fs::path phone = temp / "phone";
  ASSERT_EQ(sample::WriteSampleBackup(phone, options, report), 0) << report.error;
  // Finds a fixed file in the sample backup under the layout the sample used.
  auto pathOf = [&](FixedFile file) {
    return sample::HashedPath(phone, FixedFileId(file), report.two_level);
  };
  // Without the messages database, the Messages status must equal AbsentStatus, as for the local
  // engine.
  ASSERT_TRUE(fs::remove(pathOf(FixedFile::kMessages)));
  // Overwrites the address book with 8192 'x' bytes: a file with content but no database header,
  // reported as unreadable.
  std::ofstream(pathOf(FixedFile::kAddressBook), std::ios::trunc) << std::string(8192, 'x');
  ConnectDeviceWith("15.3.1", phone);

  CDeviceRecovery engine(connection, workingRoot, workFolder);
  ASSERT_EQ(engine.Open(u""), kOk);
  MessageMap messages;
  ContactList contacts;
  NoteList notes;
  (void)engine.ReadMessages(messages);
  (void)engine.ReadContacts(contacts);
  (void)engine.ReadNotes(notes);
  EXPECT_EQ(engine.Status(CategoryId::Messages), AbsentStatus(CategoryId::Messages));
  // State and reason; the deletion report is the recovery's own (see below).
  EXPECT_EQ(engine.Status(CategoryId::Contacts).state, CategoryState::kUnreadable);
  EXPECT_EQ(engine.Status(CategoryId::Contacts).detail, "file is not a database");
  // Notes are left intact as a control: read, with state kOk and no detail.
  EXPECT_FALSE(notes.empty());
  EXPECT_EQ(engine.Status(CategoryId::Notes).state, CategoryState::kOk);
  EXPECT_EQ(engine.Status(CategoryId::Notes).detail, "");
  connection.Disconnect();
}

// The chat stores of the backup the device wrote are read in place through its manifest.
TEST_F(DeviceRecoveryTest, ChatStoresOfTheBackupTheDeviceWrote) {
  sample::SampleOptions options;
  ASSERT_TRUE(sample::PresetOptions("tiny", options));
  // One QQ account and two WeChat users, so both chat stores hold data.
  options.qq_accounts = 1;
  options.wechat_users = 2;
  sample::SampleReport report;
  const fs::path phone = temp / "phone";
  ASSERT_EQ(sample::WriteSampleBackup(phone, options, report), 0) << report.error;
  ConnectDeviceWith("15.3.1", phone);

  CDeviceRecovery engine(connection, workingRoot, workFolder);
  ASSERT_EQ(engine.Open(u""), kOk);
  ChatStoreAccounts qq;
  ChatStoreAccounts wechat;
  ASSERT_EQ(engine.ReadQQ(qq), kOk);
  ASSERT_EQ(engine.ReadWeChat(wechat), kOk);
  // For each conversation the report lists, the records not marked deleted must match its live
  // texts in number.
  for (const sample::ChatConversationReport& c : report.chat_conversations) {
    SCOPED_TRACE(c.account + " " + c.conversation);
    const ChatStoreAccounts& accounts = c.app == "QQ" ? qq : wechat;
    // The count is checked before at(), so a missing account or conversation fails the test rather
    // than throwing.
    ASSERT_EQ(accounts.count(Utf8ToUtf16(c.account)), 1u);
    const ChatStoreMap& conversations = accounts.at(Utf8ToUtf16(c.account));
    ASSERT_EQ(conversations.count(Utf8ToUtf16(c.conversation)), 1u);
    size_t live = 0;
    for (const ChatStoreRecord& r : conversations.at(Utf8ToUtf16(c.conversation))) {
      live += r.isDeleted == 0 ? 1 : 0;
    }
    EXPECT_EQ(live, c.live_texts.size());
  }
  EXPECT_EQ(wechat.size(), 2u);
  const fs::path out = temp / "bo.txt";
  EXPECT_EQ(engine.WriteWeChatChat(u"User1", u"wxid_bo0", out, nullptr, nullptr), kOk);
  EXPECT_GT(fs::file_size(out), 0u);
  // A conversation that does not exist is refused with kInvalidParameter.
  EXPECT_EQ(engine.WriteQQChat(u"2851001000", u"nobody", temp / "x.txt", nullptr, nullptr),
            kInvalidParameter);
  connection.Disconnect();
}

// A phone whose newest messages sit in "sms.db-wal": the engine's copy of sms.db has the log
// folded in, so every message is read, and no log is left beside the copy.
TEST_F(DeviceRecoveryTest, MessagesOnlyTheLogHoldsAreReadFromTheCopy) {
  sample::SampleOptions options;
  ASSERT_TRUE(sample::PresetOptions("tiny", options));
  // Six messages exist only in the write-ahead log of the sample's messages database.
  options.messages_in_wal = 6;
  sample::SampleReport report;
  const fs::path phone = temp / "phone";
  ASSERT_EQ(sample::WriteSampleBackup(phone, options, report), 0) << report.error;
  ConnectDeviceWith("15.3.1", phone);

  CDeviceRecovery engine(connection, workingRoot, workFolder);
  ASSERT_EQ(engine.Open(u""), kOk);
  MessageMap conversations;
  ASSERT_EQ(engine.ReadMessages(conversations), kOk);
  std::vector<std::u16string> texts;
  for (const auto& [key, list] : conversations) {
    for (const MessageRecord& m : list) texts.push_back(m.text);
  }
  // The total must equal the report's message count, which includes the messages held only in the
  // log.
  EXPECT_EQ(texts.size(), static_cast<size_t>(report.messages));
  for (const std::string& text : report.wal_message_texts) {
    EXPECT_TRUE(std::find(texts.begin(), texts.end(), Utf8ToUtf16(text)) != texts.end()) << text;
  }
  // No log or shared-memory file is left beside the copy.
  EXPECT_FALSE(fs::exists(engine.CopyPath("sms-wal")));
  EXPECT_FALSE(fs::exists(engine.CopyPath("sms-shm")));
  connection.Disconnect();
}

// Deleted records come from the databases of the backup the device wrote, in every database
// category, with the recovery's report, and a WhatsApp chat written afterwards holds them as
// the reading listed them. An engine switched off lists none and reports no recovery.
TEST_F(DeviceRecoveryTest, DeletedRecordsOfTheBackupTheDeviceWrote) {
  sample::SampleOptions options;
  ASSERT_TRUE(sample::PresetOptions("tiny", options));
  // The sample keeps deleted rows in its databases, so there are deleted records to find.
  options.deleted_rows = true;
  sample::SampleReport report;
  const fs::path phone = temp / "phone";
  ASSERT_EQ(sample::WriteSampleBackup(phone, options, report), 0) << report.error;

  // Counts the records of any list whose isDeleted is nonzero.
  auto deletedIn = [](const auto& list) {
    return static_cast<int64_t>(
        std::count_if(list.begin(), list.end(), [](const auto& r) { return r.isDeleted != 0; }));
  };
  // Set only in the recovery-on pass, which runs first, and reused in the off pass; swapping the
  // order of {true, false} would leave them empty.
  int32_t chat = 0;     // a WhatsApp chat with a deleted message that has a text
  std::u16string gone;  // that text
  for (bool recover : {true, false}) {
    SCOPED_TRACE(recover ? "recovery on" : "recovery off");
    fake = std::make_unique<FakeDevice>();
    device = fake.get();
    ConnectDeviceWith("15.3.1", phone);
    CDeviceRecovery engine(connection, workingRoot, workFolder);
    engine.SetRecoverDeleted(recover);
    ASSERT_EQ(engine.Open(u""), kOk);
    MessageMap messages;
    ContactList contacts;
    CallList calls;
    NoteList notes;
    ChatMap chats;
    (void)engine.ReadMessages(messages);
    (void)engine.ReadContacts(contacts);
    (void)engine.ReadCallHistory(calls);
    (void)engine.ReadNotes(notes);
    (void)engine.ReadWhatsApp(chats);
    int64_t deletedMessages = 0;
    for (const auto& [key, list] : messages) deletedMessages += deletedIn(list);
    int64_t deletedChatMessages = 0;
    for (const auto& [key, list] : chats) {
      deletedChatMessages += deletedIn(list);
      for (const ChatRecord& m : list) {
        // gone.empty() keeps the first deleted text found, so later chats do not replace it.
        if (recover && m.isDeleted != 0 && !m.text.empty() && gone.empty()) {
          chat = key;
          gone = m.text;
        }
      }
    }
    // For each category, examined must equal the switch, and recovered must equal the number of
    // deleted records the reads listed: above 0 with recovery on, 0 with it off.
    const struct {
      CategoryId category;
      int64_t deleted;
    } cases[] = {{CategoryId::Messages, deletedMessages},
                 {CategoryId::Contacts, deletedIn(contacts)},
                 {CategoryId::CallHistory, deletedIn(calls)},
                 {CategoryId::Notes, deletedIn(notes)},
                 {CategoryId::WhatsApp, deletedChatMessages}};
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(CategoryName(c.category)));
      EXPECT_EQ(engine.Status(c.category).deletion.examined, recover);
      EXPECT_EQ(engine.Status(c.category).deletion.recovered, c.deleted);
      if (recover) {
        EXPECT_GT(c.deleted, 0);
      } else {
        EXPECT_EQ(c.deleted, 0);
      }
    }
    ASSERT_FALSE(gone.empty());
    const fs::path written = temp / (recover ? "on.txt" : "off.txt");
    // The same chat is written in both passes; its text holds the deleted message only when
    // recovery is on.
    ASSERT_EQ(engine.WriteWhatsAppChat(chat, written, nullptr, nullptr), kOk);
    std::ifstream in(written, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text.find(Utf16ToUtf8(gone)) != std::string::npos, recover);
    connection.Disconnect();
  }
}

}  // namespace
}  // namespace salvora::testing
