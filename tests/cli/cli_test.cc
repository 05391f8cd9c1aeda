// salvora-cli as a user runs it: exit statuses, sentences and the JSON output.
#include <algorithm>
#include <chrono>
#include <cstdio>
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

#include "support/backup_encryptor.h"
#include "support/run_program.h"
#include "support/sample_backup.h"

namespace salvora {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using Outcome = sample::ProgramOutcome;

// Fixture that gives every test its own scratch folder and runs the built command-line program in
// a child process. SetUp must run before Run so that the program's data and cache homes already
// point inside that folder.
class CliTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The folder name joins the process id and the test's name, so two test processes running at
    // once, or two tests in one process, never share a folder.
    dir_ = fs::temp_directory_path() /
           ("cli_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears whatever an earlier run with the same process id and test name left behind, so each
    // test starts from an empty folder.
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "data");
    // The program's work folder and scratch data stay inside the test's folder.
    ::setenv("XDG_DATA_HOME", (dir_ / "data").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (dir_ / "cache").c_str(), 1);
  }
  // Deletes the whole folder, including any scratch the program put under the cache home. This
  // works because SetUp pointed XDG_CACHE_HOME inside it.
  void TearDown() override { fs::remove_all(dir_); }

  // Runs the program named salvora-cli from the folder given by SALVORA_BIN_DIR with `args`, and
  // hands `limit` (120 seconds unless given) to RunProgram. The status and the captured output
  // come back together in one Outcome.
  Outcome Run(const std::vector<std::string>& args,
              std::chrono::seconds limit = std::chrono::seconds(120)) {
    return sample::RunProgram(fs::path(SALVORA_BIN_DIR) / "salvora-cli", args, limit);
  }

  // Per-test root folder set in SetUp; every path the tests build lives below it.
  fs::path dir_;
};

TEST_F(CliTest, ScansTheRealPartialBackup) {
  // The real partial backup sits in the shared fixtures folder, not under dir_, so the test only
  // reads it.
  const fs::path backup = fs::path(SALVORA_FIXTURES_DIR) / "ios14-backup-partial";
  // Without the fixtures folder the test is skipped, not failed.
  if (!fs::exists(backup))
    GTEST_SKIP() << "fixtures folder " << SALVORA_FIXTURES_DIR << " is absent";
  Outcome text = Run({"scan", backup.string()});
  EXPECT_EQ(text.status, 0) << text.output;
  // The text form names categories by their labels and ends its scan with a closing sentence.
  EXPECT_NE(text.output.find("Camera Roll"), std::string::npos);
  EXPECT_NE(text.output.find("WhatsApp Attachments"), std::string::npos);
  EXPECT_NE(text.output.find("Scan finished."), std::string::npos);
  // Each zero says why: the trimmed sms.db lacks the tables the messages query joins, and the
  // address book is not in this copy.
  EXPECT_NE(text.output.find("  (unsupported: no such table: chat_message_join)\n"),
            std::string::npos)
      << text.output;
  EXPECT_NE(text.output.find("  (absent: no address book in this backup)\n"), std::string::npos);

  // The same backup scanned again, this time asking for the machine-readable form.
  Outcome json = Run({"scan", backup.string(), "--json"});
  EXPECT_EQ(json.status, 0);
  // Exactly one JSON object: the eleven categories, each empty in this partial copy; a
  // database category goes on with its live and deleted records.
  EXPECT_EQ(json.output.rfind("{\"result\": 0, \"categories\": {\"CameraRoll\": {\"count\": 0", 0),
            0u)
      << json.output;
  // The Messages and chat entries stop at "deleted": because their deleted counts are not fixed by
  // this test. The Contacts entry is matched whole, including its deletion block.
  for (const char* category :
       {"\"Messages\": {\"count\": 0, \"bytes\": 0, \"status\": \"unsupported\", \"detail\": "
        "\"no such table: chat_message_join\", \"live\": 0, \"deleted\": ",
        "\"Contacts\": {\"count\": 0, \"bytes\": 0, \"status\": \"absent\", \"detail\": \"no "
        "address book in this backup\", \"live\": 0, \"deleted\": 0, \"deletion\": {\"examined\": "
        "false, \"recovered\": 0, \"freeListPages\": 0, \"freeSpaceZeroed\": false, "
        "\"contentGone\": 0}}",
        "\"WhatsApp\": {\"count\": 0, \"bytes\": 0, \"status\": \"unsupported\", \"detail\": "
        "\"no such column: ZPUSHNAME\", \"live\": 0, \"deleted\": "}) {
    EXPECT_NE(json.output.find(category), std::string::npos) << category << "\n" << json.output;
  }
  // The attachments category comes last, so its object is followed by the closing braces of the
  // categories and of the whole object, and then one newline.
  EXPECT_NE(json.output.find("\"WhatsAppAttachments\": {\"count\": 0, \"bytes\": 0, \"status\": "
                             "\"absent\", \"detail\": \"no WhatsApp attachments in this "
                             "backup\"}}}\n"),
            std::string::npos);
  // Exactly one newline in the JSON run means the whole output is that single line, with no other
  // text printed around it.
  EXPECT_EQ(std::count(json.output.begin(), json.output.end(), '\n'), 1);
}

TEST_F(CliTest, ScansABuilderBackupAsItsReportSays) {
  // The "tiny" preset fills `options`; the builder then writes a backup whose report records how
  // many items of each category it made.
  sample::SampleOptions options;
  ASSERT_TRUE(sample::PresetOptions("tiny", options));
  sample::SampleReport report;
  ASSERT_EQ(sample::WriteSampleBackup(dir_ / "backup", options, report), 0) << report.error;
  Outcome json = Run({"scan", (dir_ / "backup").string(), "--json"});
  ASSERT_EQ(json.status, 0) << json.output;
  // Reads the count that follows a category's name, or -1 when the category is missing, so a
  // missing category fails the comparison. The offset at + name.size() + 13 lands on the blank
  // before the number. For "Notes" (5 characters) that is at + 18, and atoi skips the blank.
  auto count_of = [&](const std::string& name) {
    size_t at = json.output.find("\"" + name + "\": {\"count\": ");
    if (at == std::string::npos) return -1;
    return std::atoi(json.output.c_str() + at + name.size() + 13);
  };
  EXPECT_EQ(count_of("CameraRoll"), report.camera_roll);
  EXPECT_EQ(count_of("Messages"), report.message_conversations);
  EXPECT_EQ(count_of("Contacts"), report.contacts);
  EXPECT_EQ(count_of("CallHistory"), report.calls);
  EXPECT_EQ(count_of("Notes"), report.notes);
  EXPECT_EQ(count_of("WhatsApp"), report.whatsapp_chats);
  // Shared-container media, one file of WhatsApp Business and one in the older app domain.
  EXPECT_EQ(count_of("WhatsAppAttachments"), report.whatsapp_attachments);
  // At least three attachments, one per source the comment above lists, so every source really
  // gets counted.
  EXPECT_GE(report.whatsapp_attachments, 3);
  EXPECT_EQ(count_of("AppPhotos"), report.app_photos);
  EXPECT_EQ(count_of("AppVideos"), report.app_videos);
  // A complete backup: every category was read as it is.
  size_t ok = 0;
  // Counts every occurrence: after each hit, `at` moves one character on, so the next find starts
  // past it.
  for (size_t at = 0; (at = json.output.find("\"status\": \"ok\"", at)) != std::string::npos;
       ++at) {
    ++ok;
  }
  EXPECT_EQ(ok, 11u) << json.output;
  // When every category reads as ok, no category carries a "detail" field.
  EXPECT_EQ(json.output.find("\"detail\""), std::string::npos);
}

TEST_F(CliTest, ErrorsAreSentencesWithTheirExitStatus) {
  // A folder with nothing in it and a plain file, for the first and third cases below.
  fs::create_directories(dir_ / "no-manifest");
  std::ofstream(dir_ / "plain.txt") << "x";
  // One command line per case, with its expected exit status and a phrase its output must contain.
  // Errors in how the command is used exit 64, problems with the source exit 1, and finding no
  // backup to list is not an error.
  struct Case {
    std::vector<std::string> args;
    int status;
    const char* says;
  } cases[] = {
      {{"scan", (dir_ / "no-manifest").string()}, 1, "holds neither Manifest.db nor Manifest.mbdb"},
      {{"scan", (dir_ / "missing").string()}, 1, "does not exist or is not a folder"},
      {{"scan", (dir_ / "plain.txt").string()}, 1, "does not exist or is not a folder"},
      {{"scan"}, 64, "Usage: salvora-cli scan"},
      {{"scan", "a", "b"}, 64, "Only one source"},
      {{"scan", "a", "--password"}, 64, "--password needs the password"},
      {{"scan", "a", "--password-file", (dir_ / "nope").string()}, 64, "cannot be read"},
      {{"scan", "a", "--frobnicate"}, 64, "Unknown option"},
      {{"frobnicate"}, 64, "Unknown command"},
      {{"list", "--root", (dir_ / "missing").string()}, 0, "No backup was found"},
      {{"export", "a", "b", "--since", "2023-13-01"}, 64, "--since needs a day written YYYY-MM-DD"},
      {{"export", "a", "b", "--until", "2023-02-29"}, 64, "--until needs a day"},
      {{"export", "a", "b", "--until", "2023-5-1"}, 64, "--until needs a day"},
      {{"export", "a", "b", "--since"}, 64, "--since needs a day"},
      {{"export", "a", "b", "--since", "2023-05-02", "--until", "2023-05-01"},
       64,
       "The day of --since (2023-05-02) is after the day of --until (2023-05-01)."},
      {{"export", "a", "b", "--format", "xml"}, 64, "--format is html or jsonl"},
  };
  // Each case runs the program afresh. Its trace shows the first one or two arguments, so a
  // failure names the case.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + (c.args.size() > 1 ? " " + c.args[1] : ""));
    Outcome outcome = Run(c.args);
    EXPECT_EQ(outcome.status, c.status) << outcome.output;
    EXPECT_NE(outcome.output.find(c.says), std::string::npos) << outcome.output;
  }
}

// A named pipe where the messages database belongs: nothing ever writes into it, so a reader
// that opened it blocking would wait for ever. The scan and the export go on without the
// messages, read everything else and say which file was passed over.
TEST_F(CliTest, NamedPipeInPlaceOfTheMessagesDatabase) {
  // A complete builder backup whose messages database is then swapped for a named pipe.
  sample::SampleOptions options;
  ASSERT_TRUE(sample::PresetOptions("tiny", options));
  sample::SampleReport report;
  const fs::path backup = dir_ / "backup";
  ASSERT_EQ(sample::WriteSampleBackup(backup, options, report), 0) << report.error;
  // Where the builder put sms.db inside the backup: its hashed file id, laid out one or two folder
  // levels deep as the report says.
  const fs::path sms = sample::HashedPath(
      backup, sample::FileId("HomeDomain", "Library/SMS/sms.db"), report.two_level);
  ASSERT_TRUE(fs::remove(sms));
  // Mode 0600 lets only this user open the pipe, and nothing ever writes into it.
  ASSERT_EQ(::mkfifo(sms.c_str(), 0600), 0);
  // The message names the file by its domain and path, then by its place in the backup folder,
  // then says what kind of entry it found.
  const std::string says = "HomeDomain-Library/SMS/sms.db (" +
                           sms.lexically_relative(backup).string() +
                           ") is not a regular file (it is a named pipe)";

  // A 20-second limit, shorter than the default, bounds the run while the program meets the pipe.
  Outcome scan = Run({"scan", backup.string(), "--json"}, 20s);
  ASSERT_EQ(scan.status, 0) << scan.output;
  // The messages category is marked unreadable and its deletion block says it was never examined.
  EXPECT_NE(scan.output.find("\"Messages\": {\"count\": 0, \"bytes\": 0, \"status\": "
                             "\"unreadable\", \"detail\": \"not a regular file\", \"live\": 0, "
                             "\"deleted\": 0, \"deletion\": {\"examined\": false, "),
            std::string::npos)
      << scan.output;
  // Contacts and Notes still carry the builder's counts, so the rest of the backup was read.
  EXPECT_NE(scan.output.find("\"Contacts\": {\"count\": " + std::to_string(report.contacts)),
            std::string::npos)
      << scan.output;
  EXPECT_NE(scan.output.find("\"Notes\": {\"count\": " + std::to_string(report.notes)),
            std::string::npos)
      << scan.output;
  EXPECT_NE(scan.output.find(says), std::string::npos) << scan.output;

  // The export meets the same pipe, passes it over with the same sentence, and still finishes with
  // status 0.
  Outcome exported = Run({"export", backup.string(), (dir_ / "out").string()}, 20s);
  EXPECT_EQ(exported.status, 0) << exported.output;
  EXPECT_NE(exported.output.find(says), std::string::npos) << exported.output;
  EXPECT_NE(exported.output.find("The export is in"), std::string::npos) << exported.output;
  // The one file to open comes last, and is there.
  const std::string index = "The index of the export is " + (dir_ / "out" / "index.html").string();
  // The index sentence ends the output: from where it starts to the end there is only the sentence
  // and one newline.
  EXPECT_EQ(exported.output.size() - exported.output.rfind(index), index.size() + 1)
      << exported.output;
  EXPECT_TRUE(fs::is_regular_file(dir_ / "out" / "index.html"));
}

// A manifest that cannot be read is named with what is wrong with it.
TEST_F(CliTest, DamagedManifestSaysWhatIsWrongWithWhichFile) {
  sample::SampleOptions options;
  ASSERT_TRUE(sample::PresetOptions("tiny", options));
  sample::SampleReport legacy_report, modern_report;
  // The generation picks the backup format. The cases below take Manifest.mbdb from the
  // generation-9 copy and Manifest.db from the generation-15 copy.
  options.generation = 9;
  ASSERT_EQ(sample::WriteSampleBackup(dir_ / "legacy", options, legacy_report), 0);
  options.generation = 15;
  ASSERT_EQ(sample::WriteSampleBackup(dir_ / "modern", options, modern_report), 0);

  using Damage = void (*)(const fs::path& manifest);
  // One case per way a manifest can be wrong: which builder copy to start from, which manifest
  // file to replace, how to damage it, and the words the error must contain.
  struct Case {
    const char* name;
    const char* source;    // the builder backup the case starts from
    const char* manifest;  // replaced in a copy of it
    Damage damage;
    const char* says;
  } cases[] = {
      {"empty", "legacy", "Manifest.mbdb",
       [](const fs::path& m) { std::ofstream(m, std::ios::trunc); }, "Manifest.mbdb is empty."},
      {"wrong-header", "legacy", "Manifest.mbdb",
       [](const fs::path& m) { std::ofstream(m, std::ios::trunc) << "mbdx\x05\x00 records"; },
       "Manifest.mbdb is not a backup manifest (wrong header)."},
      {"symlink", "legacy", "Manifest.mbdb",
       [](const fs::path& m) {
         // The relative link target resolves inside the same folder, so the link points at a real
         // manifest. The program must still refuse it because the entry itself is a link.
         fs::rename(m, m.parent_path() / "elsewhere.mbdb");
         fs::create_symlink("elsewhere.mbdb", m);
       },
       "Manifest.mbdb is not a regular file (it is a symbolic link)."},
      {"dangling-symlink", "legacy", "Manifest.mbdb",
       [](const fs::path& m) {
         // This time the link points at a name that does not exist.
         fs::remove(m);
         fs::create_symlink("gone.mbdb", m);
       },
       "Manifest.mbdb is not a regular file (it is a symbolic link)."},
      {"fifo", "legacy", "Manifest.mbdb",
       [](const fs::path& m) {
         fs::remove(m);
         // ASSERT_EQ can be used here because the lambda returns void.
         ASSERT_EQ(::mkfifo(m.c_str(), 0600), 0);
       },
       "Manifest.mbdb is not a regular file (it is a named pipe)."},
      {"folder", "legacy", "Manifest.mbdb",
       [](const fs::path& m) {
         fs::remove(m);
         // A folder takes the manifest's name.
         fs::create_directory(m);
       },
       "Manifest.mbdb is not a regular file (it is a folder)."},
      {"db-fifo", "modern", "Manifest.db",
       [](const fs::path& m) {
         fs::remove(m);
         ASSERT_EQ(::mkfifo(m.c_str(), 0600), 0);
       },
       "Manifest.db is not a regular file (it is a named pipe)."},
      {"db-wrong-header", "modern", "Manifest.db",
       [](const fs::path& m) { std::ofstream(m, std::ios::trunc) << "not a database at all"; },
       "Manifest.db is not a database (wrong header)."},
  };
  // Every case copies its source afresh, so one damage never carries over into the next case.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path backup = dir_ / c.name;
    fs::copy(dir_ / c.source, backup, fs::copy_options::recursive);
    c.damage(backup / c.manifest);
    Outcome outcome = Run({"scan", backup.string()}, 20s);
    // Every damaged manifest exits with status 1, and the sentence quotes the backup's path before
    // saying what is wrong.
    EXPECT_EQ(outcome.status, 1) << outcome.output;
    EXPECT_NE(outcome.output.find("The backup in \"" + backup.string() +
                                  "\" could not be opened: " + c.says),
              std::string::npos)
        << outcome.output;
  }
}

TEST_F(CliTest, EncryptedBackupNeedsTheRightPassword) {
  // An encrypted fixture backup. The test needs it and the decryptor binary named tool, and is
  // skipped without either.
  const fs::path fixture =
      fs::path(SALVORA_FIXTURES_DIR) / "encrypted-synthetic/modern/00008030-001a2b3c4d5e6f70";
  if (!fs::exists(fixture))
    GTEST_SKIP() << "fixtures folder " << SALVORA_FIXTURES_DIR << " is absent";
  if (!fs::exists(fs::path(SALVORA_BIN_DIR) / "tool")) GTEST_SKIP() << "the decryptor is not built";
  // The fixtures are read-only and a scan must never write next to a backup: work on a copy.
  const fs::path backup = dir_ / "modern";
  // fs::copy keeps the fixtures' read-only modes. Write permission is added to every entry and to
  // the top folder so that TearDown's remove_all can delete them. The recursive iterator does not
  // visit the top folder, so it gets its own call.
  fs::copy(fixture, backup, fs::copy_options::recursive);
  for (const auto& e : fs::recursive_directory_iterator(backup)) {
    fs::permissions(e.path(), fs::perms::owner_write, fs::perm_options::add);
  }
  fs::permissions(backup, fs::perms::owner_write, fs::perm_options::add);

  // Without a password the scan is refused with 64, as a command-line problem.
  Outcome none = Run({"scan", backup.string()});
  EXPECT_EQ(none.status, 64);
  EXPECT_NE(none.output.find("is encrypted"), std::string::npos);

  // A wrong password exits 3, which is kept apart from the other failures.
  Outcome wrong = Run({"scan", backup.string(), "--password", "fixture-passwort 1"});
  EXPECT_EQ(wrong.status, 3) << wrong.output;
  EXPECT_NE(wrong.output.find("password does not open"), std::string::npos);

  // The password comes from a file whose content ends in a newline; the scan below must still
  // succeed with it.
  std::ofstream(dir_ / "pw") << "fixture-p\xC3\xA4ssw\xC3\xB6rd 1\n";
  Outcome right =
      Run({"scan", backup.string(), "--password-file", (dir_ / "pw").string(), "--json"});
  EXPECT_EQ(right.status, 0) << right.output;
  // With the right password the camera roll holds one item.
  EXPECT_NE(right.output.find("\"CameraRoll\": {\"count\": 1"), std::string::npos) << right.output;
}

// Every entry below `folder`, with the bytes of each file.
std::map<std::string, std::string> Contents(const fs::path& folder) {
  // Maps each entry's path, relative to `folder`, to its bytes. Any entry that is not a regular
  // file, such as a folder, link or pipe, gets the marker "(folder)". Comparing two such maps
  // catches files that were added, removed or changed.
  std::map<std::string, std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(folder)) {
    if (!e.is_regular_file()) {
      out[fs::relative(e.path(), folder).string()] = "(folder)";
      continue;
    }
    std::ifstream in(e.path(), std::ios::binary);
    out[fs::relative(e.path(), folder).string()] =
        std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  return out;
}

TEST_F(CliTest, EncryptedSampleScansWithoutWritingBesideItAndLeavesNoScratch) {
  if (!fs::exists(fs::path(SALVORA_BIN_DIR) / "tool")) GTEST_SKIP() << "the decryptor is not built";
  // The builder run as its own program, here making an encrypted backup. It prints the password it
  // used on a line of its own.
  Outcome made = sample::RunProgram(fs::path(SALVORA_BIN_DIR) / "make-sample-backup",
                                    {"--preset", "tiny", "--generation", "15", "--encrypted",
                                     (dir_ / "backups" / "phone").string()});
  ASSERT_EQ(made.status, 0) << made.output;
  ASSERT_NE(made.output.find("password sample-password\n"), std::string::npos) << made.output;
  // A snapshot of the backup folder, to show afterwards that scanning wrote nothing beside it.
  const auto before = Contents(dir_ / "backups");

  Outcome wrong = Run({"scan", (dir_ / "backups/phone").string(), "--password", "nope"});
  EXPECT_EQ(wrong.status, 3) << wrong.output;
  Outcome right =
      Run({"scan", (dir_ / "backups/phone").string(), "--password", "sample-password", "--json"});
  EXPECT_EQ(right.status, 0) << right.output;
  // The right password gives a Contacts count, and the second check shows that count is not 0.
  EXPECT_NE(right.output.find("\"Contacts\": {\"count\": "), std::string::npos) << right.output;
  EXPECT_EQ(right.output.find("\"Contacts\": {\"count\": 0"), std::string::npos) << right.output;

  // The backup folder is as it was, and this run's scratch folder is gone.
  EXPECT_EQ(Contents(dir_ / "backups"), before);
  // Scratch lives under the cache home SetUp chose. The folder must exist, so the program made it,
  // and must be empty, so this run removed its own scratch.
  const fs::path base = dir_ / "cache/TarnwickiOSRecovery/scratch";
  ASSERT_TRUE(fs::is_directory(base));
  EXPECT_TRUE(fs::is_empty(base));
}

TEST_F(CliTest, DamagedLegacyBackupWithTheRightPasswordIsAnError) {
  if (!fs::exists(fs::path(SALVORA_BIN_DIR) / "tool")) GTEST_SKIP() << "the decryptor is not built";
  sample::SampleOptions options;
  ASSERT_TRUE(sample::PresetOptions("tiny", options));
  options.generation = 9;
  sample::SampleReport report;
  ASSERT_EQ(sample::WriteSampleBackup(dir_ / "plain", options, report), 0) << report.error;
  // Two kinds of damage to a backup encrypted with the right password. Each is written to its own
  // folder named after the damage's integer value.
  for (auto damage : {testing::EncryptDamage::kClassKey, testing::EncryptDamage::kFileKeys}) {
    SCOPED_TRACE(static_cast<int>(damage));
    const fs::path backup = dir_ / ("damaged" + std::to_string(static_cast<int>(damage)));
    testing::EncryptOptions encrypt;
    encrypt.password = "pw";
    encrypt.damage = damage;
    ASSERT_TRUE(testing::EncryptBackup(dir_ / "plain", backup, encrypt));
    Outcome outcome = Run({"scan", backup.string(), "--password", "pw"});
    // The password is right but the backup cannot be read, so the scan exits 1 and says so.
    EXPECT_EQ(outcome.status, 1) << outcome.output;
    EXPECT_NE(outcome.output.find("is damaged: the password opens it"), std::string::npos)
        << outcome.output;
  }
}

// The QQ and WeChat stores, which only this command shows: every conversation with its live
// and deleted counts, and a conversation written out with its deleted messages marked.
TEST_F(CliTest, ChatsListsAndWritesTheChatStores) {
  sample::SampleOptions options;
  ASSERT_TRUE(sample::PresetOptions("tiny", options));
  // One account in each chat store, so the chats command has something to list.
  options.qq_accounts = 1;
  options.wechat_users = 1;
  sample::SampleReport report;
  const fs::path backup = dir_ / "backup";
  ASSERT_EQ(sample::WriteSampleBackup(backup, options, report), 0) << report.error;

  Outcome json = Run({"chats", backup.string(), "--json"});
  ASSERT_EQ(json.status, 0) << json.output;
  // The JSON opens with the result code and then the first store's account list, headed by the
  // builder's account.
  EXPECT_EQ(json.output.rfind("{\"result\": 0, \"qq\": [{\"account\": \"2851001000\", ", 0), 0u)
      << json.output;
  EXPECT_NE(json.output.find("\"wechat\": [{\"account\": \"User1\", "), std::string::npos);
  Outcome text = Run({"chats", backup.string()});
  ASSERT_EQ(text.status, 0) << text.output;
  EXPECT_NE(text.output.find("QQ account \"2851001000\": 3 conversation(s)"), std::string::npos)
      << text.output;
  // Each conversation the builder wrote must appear with exactly its live count; the deleted count
  // is read back from the output.
  for (const sample::ChatConversationReport& c : report.chat_conversations) {
    SCOPED_TRACE(c.conversation);
    // Every live message is counted live; the deleted ones SQLite left in the file apart.
    const std::string entry = "{\"name\": \"" + c.conversation +
                              "\", \"live\": " + std::to_string(c.live_texts.size()) +
                              ", \"deleted\": ";
    const size_t at = json.output.find(entry);
    ASSERT_NE(at, std::string::npos) << json.output;
    // entry ends with `"deleted": `, so at + entry.size() is the first digit of the deleted count.
    const int deleted = std::atoi(json.output.c_str() + at + entry.size());
    // A conversation with no live texts must still show deleted messages that were recovered from
    // the file.
    if (c.live_texts.empty()) {
      EXPECT_GT(deleted, 0);
    }
    // Rebuilds the text line: the name left-aligned in 32 columns and both counts right-aligned in
    // 6. This matches only if the program lays out its lines the same way.
    char line[160];
    std::snprintf(line, sizeof line, "  %-32s %6zu live %6d deleted\n", c.conversation.c_str(),
                  c.live_texts.size(), deleted);
    EXPECT_NE(text.output.find(line), std::string::npos) << text.output;
  }

  const fs::path out = dir_ / "out" / "gone.txt";
  // Writes one conversation to a file in a folder that does not exist yet; the zero status shows
  // it was written.
  Outcome written =
      Run({"chats", backup.string(), "--write", "wechat:User1", "wxid_gone0", out.string()});
  ASSERT_EQ(written.status, 0) << written.output;
  std::ifstream in(out);
  int lines = 0;
  // Every line carries the " [deleted]" mark, so this conversation holds only deleted messages.
  for (std::string l; std::getline(in, l); ++lines) {
    EXPECT_TRUE(l.ends_with(" [deleted]")) << l;
  }
  EXPECT_GT(lines, 0);
  EXPECT_NE(written.output.find("of them deleted, to"), std::string::npos) << written.output;

  sample::SampleReport plain_report;
  // The preset is applied again to the same options, and the "plain" case below expects a backup
  // with no chat store.
  ASSERT_TRUE(sample::PresetOptions("tiny", options));
  ASSERT_EQ(sample::WriteSampleBackup(dir_ / "plain", options, plain_report), 0);
  // A regular file used as a parent folder, so the write case below cannot create its output.
  std::ofstream(dir_ / "a-file") << "x";
  struct Case {
    std::vector<std::string> args;
    int status;
    const char* says;
  } cases[] = {
      {{"chats", (dir_ / "plain").string()}, 0, "holds no QQ or WeChat chat store"},
      {{"chats", (dir_ / "missing").string()}, 1, "does not exist or is not a folder"},
      {{"chats", backup.string(), "--write", "12345", "10001", (dir_ / "x").string()},
       64,
       "There is no QQ account or WeChat user \"12345\""},
      {{"chats", backup.string(), "--write", "qq:User1", "wxid_bo0", (dir_ / "x").string()},
       64,
       "There is no QQ account \"User1\""},
      {{"chats", backup.string(), "--write", "2851001000", "777", (dir_ / "x").string()},
       64,
       "has no conversation \"777\""},
      {{"chats", backup.string(), "--write", "2851001000", "10003",
        (dir_ / "a-file" / "x.txt").string()},
       1,
       "cannot be written"},
      {{"chats", backup.string(), "--write", "2851001000"}, 64, "--write needs an account"},
  };
  // The trace shows the source path and, when present, the account given to --write.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[1] + (c.args.size() > 3 ? " " + c.args[3] : ""));
    Outcome outcome = Run(c.args);
    EXPECT_EQ(outcome.status, c.status) << outcome.output;
    EXPECT_NE(outcome.output.find(c.says), std::string::npos) << outcome.output;
  }
  // None of the failing --write cases left an output file at dir_/x.
  EXPECT_FALSE(fs::exists(dir_ / "x"));
}

// A phone whose newest messages are only in "sms.db-wal", listed in the manifest beside sms.db:
// the scan counts their conversations, the export's message table holds them, and the backup
// folder is byte for byte as it was, with no scratch copy left behind.
TEST_F(CliTest, MessagesOnlyTheLogHoldsAreScannedAndExportedWithoutWritingBesideThem) {
  sample::SampleOptions options;
  ASSERT_TRUE(sample::PresetOptions("tiny", options));
  // Six messages go only into the log beside sms.db, and the report lists their texts.
  options.messages_in_wal = 6;
  sample::SampleReport report;
  const fs::path backup = dir_ / "backups" / "phone";
  ASSERT_EQ(sample::WriteSampleBackup(backup, options, report), 0) << report.error;
  ASSERT_FALSE(report.wal_message_texts.empty());
  const auto before = Contents(dir_ / "backups");

  Outcome json = Run({"scan", backup.string(), "--json"});
  ASSERT_EQ(json.status, 0) << json.output;
  EXPECT_NE(json.output.find(
                "\"Messages\": {\"count\": " + std::to_string(report.message_conversations) + ","),
            std::string::npos)
      << json.output;

  Outcome exported = Run({"export", backup.string(), (dir_ / "out").string()});
  ASSERT_EQ(exported.status, 0) << exported.output;
  std::string table;
  for (const auto& e : fs::recursive_directory_iterator(dir_ / "out")) {
    // The export may put sms.csv in any subfolder, so the whole tree is searched and the file is
    // read through Contents of its own folder.
    if (e.path().filename() == "sms.csv") table = Contents(e.path().parent_path())["sms.csv"];
  }
  ASSERT_FALSE(table.empty());
  for (const std::string& text : report.wal_message_texts) {
    // Texts with quotes or line breaks are quoted differently in the table.
    if (text.find_first_of("\"\n") != std::string::npos) continue;
    EXPECT_NE(table.find(text), std::string::npos) << text;
  }

  EXPECT_EQ(Contents(dir_ / "backups"), before);
  const fs::path base = dir_ / "cache/TarnwickiOSRecovery/scratch";
  // Unlike the encrypted case, the scratch folder may never have been made at all; if it exists,
  // it must be empty.
  EXPECT_TRUE(!fs::exists(base) || fs::is_empty(base));
}

// The category and the day (first ten characters of "date", empty without one) of each line of
// an export's records.jsonl.
std::vector<std::pair<std::string, std::string>> RecordDays(const fs::path& file) {
  std::vector<std::pair<std::string, std::string>> out;
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);) {
    // Every line must start with the category key. The category runs up to the next quote, and the
    // day is the ten characters after the date key, YYYY-MM-DD.
    const std::string cat = "{\"category\": \"", date = "\"date\": \"";
    EXPECT_EQ(line.rfind(cat, 0), 0u) << line;
    std::string category = line.substr(cat.size(), line.find('"', cat.size()) - cat.size());
    size_t at = line.find(date);
    out.emplace_back(category, at == std::string::npos ? "" : line.substr(at + date.size(), 10));
  }
  return out;
}

// --since/--until keep the dated records of the range (both days included), leave contacts
// alone, and combine with --only and --deleted-only; records.jsonl lists what went out.
TEST_F(CliTest, ExportDateRangeLimitsDatedRecords) {
  sample::SampleOptions options;
  ASSERT_TRUE(sample::PresetOptions("tiny", options));
  sample::SampleReport report;
  const fs::path backup = dir_ / "backup";
  ASSERT_EQ(sample::WriteSampleBackup(backup, options, report), 0) << report.error;
  const std::string only = "Messages,CallHistory,Contacts,CameraRoll";

  // A first export with no date limits gives the full set of records to filter by hand.
  Outcome all = Run(
      {"export", backup.string(), (dir_ / "all").string(), "--only", only, "--format", "jsonl"});
  ASSERT_EQ(all.status, 0) << all.output;
  const auto everything = RecordDays(dir_ / "all" / "records.jsonl");
  std::map<std::string, int> total;
  std::vector<std::string> days;
  for (const auto& [category, day] : everything) {
    ++total[category];
    // Only dated categories add their days to the list the range is chosen from.
    if (category != "Contacts" && category != "CameraRoll") days.push_back(day);
  }
  EXPECT_EQ(total["Messages"], report.messages);
  EXPECT_EQ(total["CallHistory"], report.calls);
  EXPECT_EQ(total["Contacts"], report.contacts);
  EXPECT_EQ(total["CameraRoll"], report.camera_roll);
  std::sort(days.begin(), days.end());
  ASSERT_GE(days.size(), 3u);
  // A range around the middle, with dated records on both sides of it.
  const std::string since = days[days.size() / 3], until = days[days.size() * 2 / 3];

  // Each case adds options to the same date range and lists the categories allowed to show up in
  // the export.
  struct Case {
    const char* name;
    std::vector<std::string> extra;
    std::vector<std::string> kept;  // categories that may appear
  } cases[] = {
      {"range", {"--only", only}, {"Messages", "CallHistory", "Contacts", "CameraRoll"}},
      {"calls", {"--only", "CallHistory"}, {"CallHistory"}},
      // The builder's phone databases hold live rows only: nothing is marked deleted.
      {"deleted", {"--only", only, "--deleted-only"}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path out = dir_ / c.name;
    std::vector<std::string> args = {"export",  backup.string(), out.string(), "--since", since,
                                     "--until", until,           "--format",   "jsonl"};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    Outcome run = Run(args);
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("The records are listed in"), std::string::npos) << run.output;
    std::map<std::string, int> expected, got;
    for (const auto& [category, day] : everything) {
      // Only Messages and CallHistory are filtered by day here. A kept Contacts or CameraRoll
      // record counts whatever its day, and both ends of the range are included.
      bool dated = category == "Messages" || category == "CallHistory";
      if (std::count(c.kept.begin(), c.kept.end(), category) != 0 &&
          (!dated || (day >= since && day <= until))) {
        ++expected[category];
      }
    }
    for (const auto& [category, day] : RecordDays(out / "records.jsonl")) ++got[category];
    // Comparing whole maps catches extra categories as well as wrong counts. In the deleted case
    // nothing is kept, so the export must list nothing.
    EXPECT_EQ(got, expected);
  }
  // Every file record names the copy the export wrote, relative to the output root.
  std::ifstream in(dir_ / "range" / "records.jsonl");
  int files = 0;
  for (std::string line; std::getline(in, line);) {
    const std::string key = "\"written\": \"";
    size_t at = line.find(key);
    if (at == std::string::npos) continue;
    ++files;
    // The written path runs from the key up to the line's last quote.
    const std::string written = line.substr(at + key.size(), line.rfind('"') - at - key.size());
    EXPECT_TRUE(fs::is_regular_file(dir_ / "range" / written)) << line;
  }
  // Only camera-roll records carry a written copy, one for each item the builder made.
  EXPECT_EQ(files, report.camera_roll);
}

// Runs `sql` on the database at `path` (created when missing). With `copyTo`, the database and
// its log are copied to "<copyTo>" and "<copyTo>-wal" while the connection is still open, so
// that the copy keeps in its log what a close would have folded in.
void Sql(const fs::path& path, const char* sql, const fs::path& copyTo = {}) {
  // ASSERT_EQ here only leaves Sql; the calling test goes on.
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
  if (!copyTo.empty()) {
    // Copies are made before sqlite3_close, because closing the last connection checkpoints the
    // log into the main file and can delete it.
    fs::copy_file(path, copyTo);
    fs::copy_file(path.string() + "-wal", copyTo.string() + "-wal");
  }
  sqlite3_close(db);
}

// The lines of a command's output that start with `prefix`.
std::vector<std::string> LinesStarting(const std::string& output, const std::string& prefix) {
  // The last line counts even without a newline. Each line is kept only if it starts with
  // `prefix`.
  std::vector<std::string> lines;
  size_t at = 0;
  while (at < output.size()) {
    size_t end = output.find('\n', at);
    if (end == std::string::npos) end = output.size();
    std::string line = output.substr(at, end - at);
    if (line.rfind(prefix, 0) == 0) lines.push_back(line);
    at = end + 1;
  }
  return lines;
}

// carve on a database made here: the live rows as they are, the deleted one back from its
// freeblock with every value but the rowid its header overwrote, and the file left untouched.
TEST_F(CliTest, CarveListsLiveAndDeletedRowsOfAnyDatabase) {
  const fs::path db = dir_ / "files" / "plain.db";
  fs::create_directories(db.parent_path());
  // secure_delete=OFF leaves the deleted row's bytes in the page, and journal_mode=DELETE keeps
  // every change in the main file. Row 2 is the one deleted, so its cell becomes a freeblock on
  // the table's page.
  Sql(db,
      "PRAGMA journal_mode=DELETE; PRAGMA secure_delete=OFF;"
      "CREATE TABLE t(id INTEGER PRIMARY KEY, name TEXT, n INTEGER, r REAL, b BLOB);"
      "CREATE TABLE other(x TEXT);"
      "INSERT INTO t VALUES (1, 'alpha', 7, 1.5, x'00ff'),"
      " (2, 'bravo was here and is gone now', 8, 2.25, x'c0ffee'),"
      " (3, 'say \"hi\"', -9, 3.75, NULL);"
      "INSERT INTO other VALUES ('o');"
      "DELETE FROM t WHERE id = 2;");
  const auto before = Contents(dir_ / "files");

  Outcome json = Run({"carve", db.string(), "--table", "t", "--json"});
  ASSERT_EQ(json.status, 0) << json.output;
  const std::vector<std::string> rows = LinesStarting(json.output, "{");
  // Three JSON rows: the two live rows and the one carved back.
  ASSERT_EQ(rows.size(), 3u) << json.output;
  // The offset differs from build to build, so each row is checked only by what comes before and
  // after it.
  struct Expected {
    const char* start;
    const char* end;
  } expected[] = {
      {"{\"table\": \"t\", \"deleted\": false, \"origin\": \"live\", \"page\": 2, \"offset\": ",
       ", \"rowid\": 1, \"values\": [1, \"alpha\", 7, 1.5, \"00ff\"]}"},
      {"{\"table\": \"t\", \"deleted\": false, \"origin\": \"live\", \"page\": 2, \"offset\": ",
       ", \"rowid\": 3, \"values\": [3, \"say \\\"hi\\\"\", -9, 3.75, null]}"},
      {"{\"table\": \"t\", \"deleted\": true, \"origin\": \"freeblock\", \"page\": 2, \"offset\": ",
       ", \"rowid\": null, \"values\": [null, \"bravo was here and is gone now\", 8, 2.25, "
       "\"c0ffee\"]}"},
  };
  for (size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(rows[i]);
    EXPECT_EQ(rows[i].rfind(expected[i].start, 0), 0u);
    EXPECT_TRUE(rows[i].ends_with(expected[i].end));
  }

  // Without a table, every table; in text, one small table per row and a sum per table.
  Outcome all = Run({"carve", db.string(), "--json"});
  ASSERT_EQ(all.status, 0) << all.output;
  EXPECT_EQ(LinesStarting(all.output, "{\"table\": \"t\"").size(), 3u);
  EXPECT_EQ(LinesStarting(all.output, "{\"table\": \"other\"").size(), 1u);
  // The table is asked for as "T" and still found, which shows the name matches
  // case-insensitively.
  Outcome text = Run({"carve", db.string(), "--table", "T"});
  ASSERT_EQ(text.status, 0) << text.output;
  for (const char* says : {"t  deleted (freeblock)  page 2  offset ", "  name  'bravo was here",
                           "  b     x'c0ffee'\n", "t: 2 live row(s), 1 carved row(s)\n"}) {
    EXPECT_NE(text.output.find(says), std::string::npos) << says << "\n" << text.output;
  }
  // carve opened the database without changing a byte of it.
  EXPECT_EQ(Contents(dir_ / "files"), before);
}

// The log beside a database, or the one named with --wal, holds rows the file itself lacks.
TEST_F(CliTest, CarveReadsTheLogBesideTheDatabaseOrTheOneNamed) {
  const fs::path files = dir_ / "files";
  fs::create_directories(files);
  // wal_autocheckpoint=0 keeps the table and its row only in the log. The database is made outside
  // `files` and copied mid-connection, so closing it does not change the copies.
  Sql(dir_ / "phone.db",
      "PRAGMA journal_mode=WAL; PRAGMA wal_autocheckpoint=0;"
      "CREATE TABLE t(id INTEGER PRIMARY KEY, name TEXT);"
      "INSERT INTO t VALUES (1, 'only in the log');",
      files / "with-log.db");
  // alone.db is the same main file with no log beside it.
  fs::copy_file(files / "with-log.db", files / "alone.db");
  // The log under a name that does not sit beside any database, so only --wal can lead to it.
  fs::copy_file(files / "with-log.db-wal", files / "elsewhere.log");
  const auto before = Contents(files);
  const std::string row = "\"origin\": \"live\", \"page\": 2, \"offset\": ";
  struct Case {
    std::vector<std::string> args;
    int status;
    const char* says;
  } cases[] = {
      {{(files / "with-log.db").string()}, 0, "\"values\": [1, \"only in the log\"]}\n"},
      {{(files / "alone.db").string(), "--wal", (files / "elsewhere.log").string()},
       0,
       "\"values\": [1, \"only in the log\"]}\n"},
      {{(files / "alone.db").string()}, 64, "has no table \"t\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.back());
    std::vector<std::string> args = {"carve"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.insert(args.end(), {"--table", "t", "--json"});
    Outcome outcome = Run(args);
    EXPECT_EQ(outcome.status, c.status) << outcome.output;
    EXPECT_NE(outcome.output.find(c.says), std::string::npos) << outcome.output;
    if (c.status == 0) {
      EXPECT_NE(outcome.output.find(row), std::string::npos) << outcome.output;
    }
  }
  // None of the three carve runs changed the files.
  EXPECT_EQ(Contents(files), before);
}

TEST_F(CliTest, CarveErrorsAreSentencesWithTheirExitStatus) {
  const fs::path db = dir_ / "one.db";
  Sql(db, "CREATE TABLE t(x);");
  // 4096 bytes of text: the size of a page, but without an SQLite header.
  std::ofstream(dir_ / "text.db") << std::string(4096, 'x');
  struct Case {
    std::vector<std::string> args;
    int status;
    const char* says;
  } cases[] = {
      {{"carve", (dir_ / "missing.db").string()}, 1, "does not exist"},
      {{"carve", (dir_ / "text.db").string()}, 1, "is not an SQLite database"},
      {{"carve", dir_.string()}, 1, "is not a regular file"},
      {{"carve", db.string(), "--wal", (dir_ / "gone-wal").string()}, 1, "does not exist"},
      {{"carve", db.string(), "--table", "nope"}, 64, "has no table \"nope\"; its tables are t"},
      {{"carve", db.string(), "--table"}, 64, "--table needs a table name"},
      {{"carve", db.string(), "--frobnicate"}, 64, "Unknown option"},
      {{"carve"}, 64, "Usage: salvora-cli carve"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.back());
    Outcome outcome = Run(c.args);
    EXPECT_EQ(outcome.status, c.status) << outcome.output;
    EXPECT_NE(outcome.output.find(c.says), std::string::npos) << outcome.output;
  }
}

// The figures make-sample-backup prints, one "name value" line each.
std::map<std::string, long long> Figures(const std::string& output) {
  // Each line splits at its first blank into a name and the number that atoll reads after it. A
  // line with no blank is skipped; a later line with the same name replaces an earlier one. For
  // example, "messages 12" gives figures["messages"] = 12.
  std::map<std::string, long long> figures;
  size_t at = 0;
  while (at < output.size()) {
    size_t end = output.find('\n', at);
    if (end == std::string::npos) end = output.size();
    const std::string line = output.substr(at, end - at);
    const size_t blank = line.find(' ');
    if (blank != std::string::npos) {
      figures[line.substr(0, blank)] = std::atoll(line.c_str() + blank + 1);
    }
    at = end + 1;
  }
  return figures;
}

// The number after `"key": ` in the JSON object of category `category` (-1 when absent).
long long JsonNumber(const std::string& json, const std::string& category, const std::string& key) {
  // The key is searched for from the start of the category's object onward. key.size() + 4 skips
  // the quote, the key, the closing quote, the colon and the blank: for "live" the number starts 8
  // characters after `at`.
  const size_t object = json.find("\"" + category + "\": {\"count\": ");
  if (object == std::string::npos) return -1;
  const size_t at = json.find("\"" + key + "\": ", object);
  return at == std::string::npos ? -1 : std::atoll(json.c_str() + at + key.size() + 4);
}

// A builder backup with deleted rows in all five database categories: the scan lists the live
// records exactly as the builder counts them and the deleted ones beside them, says so in its
// text, and export --deleted-only writes exactly the deleted ones. --no-deleted lists none.
TEST_F(CliTest, DeletedRecordsAreCountedExportedAndSwitchedOff) {
  const fs::path backup = dir_ / "backup";
  // --deleted-rows makes the builder leave deleted rows in its databases; its printed figures give
  // the live counts.
  Outcome made = sample::RunProgram(fs::path(SALVORA_BIN_DIR) / "make-sample-backup",
                                    {"--preset", "tiny", "--deleted-rows", backup.string()});
  ASSERT_EQ(made.status, 0) << made.output;
  const std::map<std::string, long long> figures = Figures(made.output);

  Outcome on = Run({"scan", backup.string(), "--json"});
  ASSERT_EQ(on.status, 0) << on.output;
  Outcome off = Run({"scan", backup.string(), "--json", "--no-deleted"});
  ASSERT_EQ(off.status, 0) << off.output;
  Outcome text = Run({"scan", backup.string()});
  ASSERT_EQ(text.status, 0) << text.output;
  Outcome exported = Run({"export", backup.string(), (dir_ / "deleted").string(), "--deleted-only",
                          "--format", "jsonl"});
  ASSERT_EQ(exported.status, 0) << exported.output;
  // --no-deleted together with --deleted-only must export nothing, which the empty records file
  // below shows.
  Outcome none = Run({"export", backup.string(), (dir_ / "none").string(), "--deleted-only",
                      "--no-deleted", "--format", "jsonl"});
  ASSERT_EQ(none.status, 0) << none.output;
  std::map<std::string, long long> written;
  for (const auto& [category, day] : RecordDays(dir_ / "deleted" / "records.jsonl")) {
    ++written[category];
  }
  EXPECT_TRUE(RecordDays(dir_ / "none" / "records.jsonl").empty());

  struct Category {
    const char* name;   // in the JSON and records.jsonl
    const char* label;  // in the text
    const char* live;   // the builder's figure of live records
  } categories[] = {
      {"Messages", "Messages", "messages"},          {"Contacts", "Contacts", "contacts"},
      {"CallHistory", "Call History", "calls"},      {"Notes", "Notes", "notes"},
      {"WhatsApp", "WhatsApp", "whatsapp_messages"},
  };
  for (const Category& c : categories) {
    SCOPED_TRACE(c.name);
    // No live record is taken for a deleted one, and none is lost.
    const long long live = figures.at(c.live);
    EXPECT_EQ(JsonNumber(on.output, c.name, "live"), live) << on.output;
    EXPECT_EQ(JsonNumber(off.output, c.name, "live"), live) << off.output;
    const long long deleted = JsonNumber(on.output, c.name, "deleted");
    EXPECT_GT(deleted, 0) << on.output;
    EXPECT_EQ(JsonNumber(off.output, c.name, "deleted"), 0);
    const std::string examined = "\"deletion\": {\"examined\": ";
    const size_t object = on.output.find("\"" + std::string(c.name) + "\": {");
    // The first "examined" after this category's start must be the "true" one, so this category
    // was examined. Switched off, no category is examined.
    EXPECT_EQ(on.output.find(examined + "true", object), on.output.find(examined, object));
    EXPECT_EQ(off.output.find(examined + "true"), std::string::npos);
    // The text shows live plus deleted, then the deleted count: live 10 and deleted 3 give "
    // Messages: 13 (3 deleted)".
    EXPECT_NE(text.output.find("  " + std::string(c.label) + ": " + std::to_string(live + deleted) +
                               " (" + std::to_string(deleted) + " deleted)\n"),
              std::string::npos)
        << text.output;
    // The deleted-only export wrote exactly as many records of this category as the scan counted
    // deleted.
    EXPECT_EQ(written[c.name], deleted);
  }
  // Messages the builder deleted whose bytes were overwritten afterwards are counted as gone,
  // and the text says so under the messages' line.
  const long long gone = JsonNumber(on.output, "Messages", "contentGone");
  EXPECT_GT(gone, 0) << on.output;
  const std::string deleted = std::to_string(JsonNumber(on.output, "Messages", "deleted"));
  // The note about overwritten content must follow the messages line directly, indented on the
  // next line.
  EXPECT_NE(text.output.find(" (" + deleted + " deleted)\n      at least " + std::to_string(gone) +
                             " deleted messages; their content was overwritten\n"),
            std::string::npos)
      << text.output;
}

}  // namespace
}  // namespace salvora
