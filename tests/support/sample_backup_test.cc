// The builder's backups: layout per generation, manifests that describe the files on disk,
// property lists, determinism, and a report that agrees with the written databases when the
// report's rules are run as SQL.
#include "support/sample_backup.h"

#include <gtest/gtest.h>
#include <plist/plist.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>

#include "support/sample_media.h"

namespace salvora::sample {
namespace {

namespace fs = std::filesystem;

// Reads the whole file as raw bytes, with no newline translation. A path that cannot be opened
// gives an empty string, so callers comparing prefixes simply see a mismatch.
std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// A scratch folder path that is removed both when the object is built and when it is destroyed. It
// is never created here: the builder or the test must create it before writing into it.
class TempDir {
 public:
  TempDir() {
    // The process id and this per-process counter keep two TempDirs apart, whether they live in
    // one test run or in parallel runs.
    static int n = 0;
    path_ = fs::temp_directory_path() /
            ("salvora-support-test-" + std::to_string(::getpid()) + "-" + std::to_string(++n));
    // Clears anything left at the same path by an earlier process that had the same id.
    fs::remove_all(path_);
  }
  ~TempDir() { fs::remove_all(path_); }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// Runs `sql` (one integer result) on a database, read-only.
int64_t QueryInt(const fs::path& db_path, const char* sql) {
  sqlite3* db = nullptr;
  // immutable=1 makes SQLite read the file without locking it or looking for a journal beside it,
  // so opening it leaves nothing on disk.
  std::string uri = "file:" + db_path.string() + "?mode=ro&immutable=1";
  // Stays -1 when the database cannot be opened. Only the first column of the first row is ever
  // read.
  int64_t value = -1;
  if (sqlite3_open_v2(uri.c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr) ==
      SQLITE_OK) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) == SQLITE_OK &&
        sqlite3_step(st) == SQLITE_ROW) {
      value = sqlite3_column_int64(st, 0);
    } else {
      // Covers both a statement that fails to prepare and one that returns no row, so a count
      // query with a typo fails the test instead of reading as zero.
      ADD_FAILURE() << sqlite3_errmsg(db) << " in " << sql;
    }
    sqlite3_finalize(st);
  }
  sqlite3_close(db);
  return value;
}

// EXPECT rather than ASSERT lets the calling test go on and check the report even after a failed
// build. The builder's error text is printed when it fails.
SampleReport Build(const fs::path& folder, SampleOptions options) {
  SampleReport report;
  EXPECT_EQ(WriteSampleBackup(folder, options, report), 0) << report.error;
  return report;
}

// Starts from the "tiny" preset and changes only the generation, so every test using it differs
// from the others in nothing else.
SampleOptions Tiny(int generation) {
  SampleOptions o;
  EXPECT_TRUE(PresetOptions("tiny", o));
  o.generation = generation;
  return o;
}

// Where the builder put one database: its id from domain and path, placed inside the report's
// folder in the report's one- or two-level layout.
fs::path DbPath(const SampleReport& r, const char* domain, const char* path) {
  return HashedPath(r.folder, FileId(domain, path), r.two_level);
}

// A small independent reader of Manifest.mbdb: (domain, path, mode) per record.
struct MbdbRecord {
  // Only the fields the tests compare are kept. Every other field of a record is read past and
  // dropped.
  std::string domain, path;
  uint16_t mode = 0;
};
// Parses records back to back until the buffer ends. It returns false on a wrong tag or on any
// record cut short, and true only when the last record ends exactly at the end of the bytes.
bool ReadMbdb(const std::string& bytes, std::vector<MbdbRecord>& out) {
  if (bytes.compare(0, 4, "mbdb") != 0) return false;
  // Skips the four-byte tag and the two bytes after it. The first record starts at byte 6.
  size_t at = 6;
  auto need = [&](size_t n) { return at + n <= bytes.size(); };
  // Big-endian 16-bit read: the bytes 0x01 0x02 give 258. It does no bounds check of its own, so
  // every caller checks need() first.
  auto u16 = [&]() {
    uint16_t v = static_cast<uint16_t>((static_cast<unsigned char>(bytes[at]) << 8) |
                                       static_cast<unsigned char>(bytes[at + 1]));
    at += 2;
    return v;
  };
  // A string is a 16-bit length followed by that many bytes. A null `s` means the value is skipped
  // rather than kept.
  auto str = [&](std::string* s) {
    if (!need(2)) return false;
    uint16_t n = u16();
    // A length of 0xFFFF marks an absent string. It takes no bytes and leaves the target empty, so
    // an absent domain or path reads as "".
    if (n == 0xFFFF) return true;
    if (!need(n)) return false;
    if (s != nullptr) s->assign(bytes, at, n);
    at += n;
    return true;
  };
  while (at < bytes.size()) {
    MbdbRecord r;
    // Five strings open each record. Only the first two, domain and path, are kept.
    if (!str(&r.domain) || !str(&r.path) || !str(nullptr) || !str(nullptr) || !str(nullptr)) {
      return false;
    }
    // Checks the whole fixed part at once: 2 bytes of mode, 37 bytes that are skipped, and the
    // one-byte property count, 40 bytes in all.
    if (!need(2 + 8 + 4 * 5 + 8 + 2)) return false;
    r.mode = u16();
    at += 8 + 4 * 5 + 8 + 1;
    // Each property is a name string and a value string, so the loop reads twice as many strings
    // as the count says.
    int properties = static_cast<unsigned char>(bytes[at++]);
    for (int i = 0; i < properties * 2; ++i) {
      if (!str(nullptr)) return false;
    }
    out.push_back(r);
  }
  return true;
}

TEST(FileIdTest, FixedDatabaseIds) {
  constexpr struct {
    const char* domain;
    const char* path;
    const char* id;
  } kIds[] = {
      {"HomeDomain", "Library/SMS/sms.db", "3d0d7e5fb2ce288813306e4d4636395e047a3d28"},
      {"HomeDomain", "Library/AddressBook/AddressBook.sqlitedb",
       "31bb7ba8914766d4ba40d6dfb6113c8b614be442"},
      {"HomeDomain", "Library/CallHistoryDB/CallHistory.storedata",
       "5a4935c78a5255723f707230a451d79c540d2741"},
      {"WirelessDomain", "Library/CallHistory/call_history.db",
       "2b2b0084a1bc3a5ac8c27afdf14afb42c61a19ca"},
      {"HomeDomain", "Library/Notes/notes.sqlite", "ca3bc056d4da0bbf88b5fb3be254f3b7147e639c"},
      {"AppDomainGroup-group.com.apple.notes", "NoteStore.sqlite",
       "4f98687d8ab0d6d1a371110e6b7300f6e465bef2"},
  };
  // These ids must stay fixed, because the tests find each database in a backup through FileId
  // alone.
  for (const auto& c : kIds) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(FileId(c.domain, c.path), c.id);
  }
  // With the two-level layout a file sits under a sub-folder named after the first two characters
  // of its id: "3d0d7e" goes to /b/3d/3d0d7e. The flat layout puts it straight in the folder.
  EXPECT_EQ(HashedPath("/b", "3d0d7e", true), fs::path("/b/3d/3d0d7e"));
  EXPECT_EQ(HashedPath("/b", "3d0d7e", false), fs::path("/b/3d0d7e"));
}

TEST(SampleBackupTest, ManifestDescribesTheFilesOnDiskInEveryGeneration) {
  for (int generation : kGenerations) {
    SCOPED_TRACE("iOS " + std::to_string(generation));
    TempDir dir;
    SampleReport r = Build(dir.path() / "b", Tiny(generation));
    // From generation 12 on, backups use the SQLite manifest and two-level folders. Earlier ones
    // use the flat folder and Manifest.mbdb.
    const bool modern = generation >= 12;
    EXPECT_EQ(r.two_level, modern);
    EXPECT_EQ(fs::exists(r.folder / "Manifest.db"), modern);
    EXPECT_EQ(fs::exists(r.folder / "Manifest.mbdb"), !modern);

    // (domain, path, is file) of every manifest row, read back from the manifest itself.
    std::vector<MbdbRecord> rows;
    // Rows from Manifest.db are turned into MbdbRecords so that both manifest formats go through
    // the same counting below.
    if (modern) {
      sqlite3* db = nullptr;
      std::string uri = "file:" + (r.folder / "Manifest.db").string() + "?mode=ro&immutable=1";
      ASSERT_EQ(sqlite3_open_v2(uri.c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr),
                SQLITE_OK);
      sqlite3_stmt* st = nullptr;
      ASSERT_EQ(sqlite3_prepare_v2(db, "select fileID, domain, relativePath, flags from Files", -1,
                                   &st, nullptr),
                SQLITE_OK);
      while (sqlite3_step(st) == SQLITE_ROW) {
        MbdbRecord rec;
        rec.domain = reinterpret_cast<const char*>(sqlite3_column_text(st, 1));
        rec.path = reinterpret_cast<const char*>(sqlite3_column_text(st, 2));
        // Flags 1 becomes a regular-file mode. Every other flag becomes a directory mode, so only
        // flag-1 rows are counted as files and checked on disk.
        rec.mode = sqlite3_column_int(st, 3) == 1 ? 0100644 : 040755;
        // Each row's stored fileID must be the id computed from its own domain and path. Otherwise
        // a reader looking a file up by name would not find it.
        EXPECT_EQ(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)),
                  FileId(rec.domain, rec.path));
        rows.push_back(rec);
      }
      sqlite3_finalize(st);
      sqlite3_close(db);
    } else {
      ASSERT_TRUE(ReadMbdb(ReadFile(r.folder / "Manifest.mbdb"), rows));
    }
    // The row count covers every record, directories and empty entries included. manifest_entries,
    // checked below, is the narrower figure.
    ASSERT_EQ(static_cast<int>(rows.size()), r.manifest_rows);
    std::set<std::string> missing(r.missing_keys.begin(), r.missing_keys.end());
    // Every generation must include at least one file that is listed in the manifest but absent
    // from disk. Without one, the existence check below could never see the negative case.
    EXPECT_FALSE(missing.empty());
    int entries = 0, files = 0;
    for (const MbdbRecord& rec : rows) {
      // Only the top three type bits are compared. 040755 gives 0x4000 (directory), 0100644 gives
      // 0x8000 (regular file), and a link's 0xA000 counts as neither.
      const bool is_dir = (rec.mode & 0xE000) == 0x4000;
      // In Manifest.db every row is an entry. In the mbdb form, rows without a domain or path, and
      // directories, are not counted.
      if (modern || (!rec.domain.empty() && !rec.path.empty() && !is_dir)) ++entries;
      if ((rec.mode & 0xE000) != 0x8000) continue;
      ++files;
      // Keys are written as domain, a dash, then the path, which is the same form the report uses
      // in missing_keys.
      const std::string key = rec.domain + "-" + rec.path;
      EXPECT_EQ(fs::exists(HashedPath(r.folder, FileId(rec.domain, rec.path), modern)),
                missing.count(key) == 0)
          << key;
    }
    EXPECT_EQ(entries, r.manifest_entries);
    // Nothing but the manifest, the property lists and hashed files (or their sub-folders).
    int on_disk = 0;
    for (const auto& e : fs::recursive_directory_iterator(r.folder)) {
      if (e.is_regular_file()) ++on_disk;
    }
    // The 4 extra files are the manifest and the three property lists. This relies on every
    // missing key being a regular-file row. For example, 20 file rows with 1 missing means 23
    // files must be on disk.
    EXPECT_EQ(on_disk, files - static_cast<int>(missing.size()) + 4);
  }
}

// Each Files row of a generation-15 manifest holds a binary keyed archive. The test checks that
// the archive agrees with its row and with the hashed file on disk.
TEST(SampleBackupTest, ArchivedFileBlobsDescribeTheirRows) {
  TempDir dir;
  SampleReport r = Build(dir.path() / "b", Tiny(15));
  sqlite3* db = nullptr;
  std::string uri = "file:" + (r.folder / "Manifest.db").string() + "?mode=ro&immutable=1";
  ASSERT_EQ(sqlite3_open_v2(uri.c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr),
            SQLITE_OK);
  sqlite3_stmt* st = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db, "select fileID, relativePath, flags, file from Files", -1, &st,
                               nullptr),
            SQLITE_OK);
  std::set<int> kinds;
  while (sqlite3_step(st) == SQLITE_ROW) {
    const std::string id = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
    const std::string path = reinterpret_cast<const char*>(sqlite3_column_text(st, 1));
    const int flags = sqlite3_column_int(st, 2);
    kinds.insert(flags);
    SCOPED_TRACE(path);
    plist_t root = nullptr;
    // An unparsable blob leaves root null, and the ASSERT below stops the test instead of
    // dereferencing it.
    plist_from_bin(static_cast<const char*>(sqlite3_column_blob(st, 3)),
                   static_cast<uint32_t>(sqlite3_column_bytes(st, 3)), &root);
    ASSERT_NE(root, nullptr);
    char* archiver = nullptr;
    plist_get_string_val(plist_dict_get_item(root, "$archiver"), &archiver);
    EXPECT_STREQ(archiver, "NSKeyedArchiver");
    free(archiver);
    plist_t objects = plist_dict_get_item(root, "$objects");
    // In these archives, entry 1 of $objects is the file record. Its RelativePath is a UID, an
    // index back into $objects, where the path string lives.
    plist_t file = plist_array_get_item(objects, 1);
    uint64_t uid = 0, mode = 0, size = 0;
    plist_get_uid_val(plist_dict_get_item(file, "RelativePath"), &uid);
    char* rel = nullptr;
    plist_get_string_val(plist_array_get_item(objects, static_cast<uint32_t>(uid)), &rel);
    EXPECT_EQ(std::string(rel ? rel : ""), path);
    free(rel);
    plist_get_uint_val(plist_dict_get_item(file, "Mode"), &mode);
    // The type bits of the archived mode must match the row's flags: 1 for a regular file, 2 for a
    // directory, anything else for a link.
    EXPECT_EQ(mode & 0xF000, flags == 1 ? 0x8000u : flags == 2 ? 0x4000u : 0xA000u);
    plist_get_uint_val(plist_dict_get_item(file, "Size"), &size);
    const fs::path on_disk = HashedPath(r.folder, id, true);
    // Files that are listed but deliberately left off disk are skipped. Every present file's
    // archived size must equal its size on disk.
    if (flags == 1 && fs::exists(on_disk)) {
      EXPECT_EQ(size, fs::file_size(on_disk));
    }
    // Only link rows, flag 4, carry a Target.
    EXPECT_EQ(flags == 4, plist_dict_get_item(file, "Target") != nullptr);
    plist_free(root);
  }
  sqlite3_finalize(st);
  sqlite3_close(db);
  // The tiny preset must produce at least one file, one directory and one link, or the checks
  // above would miss one of the three kinds.
  EXPECT_EQ(kinds, (std::set<int>{1, 2, 4}));
}

TEST(SampleBackupTest, PropertyLists) {
  TempDir dir;
  SampleOptions o = Tiny(9);
  SampleReport xml = Build(dir.path() / "xml", o);
  // The second build changes two options at once, so `bin` checks binary property lists and
  // encryption while `xml` covers the plain case.
  o.binary_plists = true;
  o.encrypted = true;
  SampleReport bin = Build(dir.path() / "bin", o);

  // The XML form puts each value on the line after its key, as the sync software does.
  std::istringstream lines(ReadFile(xml.folder / "Info.plist"));
  std::map<std::string, std::string> next_line;
  std::string previous;
  // Maps each line to the line that follows it. A line that appears more than once keeps only the
  // line after its last occurrence, which is enough for the unique key lines checked here.
  for (std::string line; std::getline(lines, line); previous = line) next_line[previous] = line;
  EXPECT_EQ(next_line["\t<key>Display Name</key>"], "\t<string>Zoë’s iPhone</string>");
  EXPECT_EQ(next_line["\t<key>Product Version</key>"], "\t<string>9.3.6</string>");
  EXPECT_EQ(next_line["\t<key>Last Backup Date</key>"], "\t<date>2023-11-14T22:13:20Z</date>");

  for (const char* name : {"Info.plist", "Manifest.plist", "Status.plist"}) {
    EXPECT_EQ(ReadFile(bin.folder / name).substr(0, 8), "bplist00") << name;
  }
  // Parses either XML or binary property lists. The 2 stays in place when the file does not parse,
  // so a broken plist matches neither the 0 nor the 1 expected below.
  auto encrypted = [](const fs::path& folder) {
    std::string bytes = ReadFile(folder / "Manifest.plist");
    plist_t root = nullptr;
    plist_from_memory(bytes.data(), static_cast<uint32_t>(bytes.size()), &root);
    uint8_t value = 2;
    if (root != nullptr) plist_get_bool_val(plist_dict_get_item(root, "IsEncrypted"), &value);
    plist_free(root);
    return value;
  };
  EXPECT_EQ(encrypted(xml.folder), 0);
  EXPECT_EQ(encrypted(bin.folder), 1);
  // The content is really encrypted: the address book no longer shows the SQLite signature
  // (the decryptor tests open such backups end to end).
  EXPECT_NE(
      ReadFile(DbPath(bin, "HomeDomain", "Library/AddressBook/AddressBook.sqlitedb")).substr(0, 6),
      "SQLite");
  EXPECT_EQ(
      ReadFile(DbPath(xml, "HomeDomain", "Library/AddressBook/AddressBook.sqlitedb")).substr(0, 6),
      "SQLite");
}

// Every file of the folder, by relative path, with its bytes.
std::map<std::string, std::string> Snapshot(const fs::path& folder) {
  // Keys are paths relative to the folder, so snapshots of two different folders can be compared
  // as whole maps.
  std::map<std::string, std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(folder)) {
    if (e.is_regular_file()) out[fs::relative(e.path(), folder).string()] = ReadFile(e.path());
  }
  return out;
}

// For an old and a new layout: the same options must give byte-identical folders, and another seed
// must change the content.
TEST(SampleBackupTest, SameSeedSameBytes) {
  for (int generation : {9, 15}) {
    SCOPED_TRACE(generation);
    TempDir dir;
    SampleOptions o;
    ASSERT_TRUE(PresetOptions("small", o));
    o.generation = generation;
    Build(dir.path() / "a", o);
    Build(dir.path() / "b", o);
    o.seed = 2;
    // Only the seed differs between the builds, so the message database has the same relative path
    // in all three folders and can be looked up in snapshot `a`.
    SampleReport other = Build(dir.path() / "c", o);
    auto a = Snapshot(dir.path() / "a");
    EXPECT_TRUE(a == Snapshot(dir.path() / "b"));
    const std::string sms =
        fs::relative(DbPath(other, "HomeDomain", "Library/SMS/sms.db"), other.folder).string();
    EXPECT_NE(a.at(sms), Snapshot(dir.path() / "c").at(sms));
  }
}

// The report's database rules, run as SQL over what was written.
TEST(SampleBackupTest, ReportAgreesWithTheDatabases) {
  for (int generation : kGenerations) {
    SCOPED_TRACE("iOS " + std::to_string(generation));
    TempDir dir;
    SampleOptions o;
    ASSERT_TRUE(PresetOptions("small", o));
    o.generation = generation;
    SampleReport r = Build(dir.path() / "b", o);
    // Each listed message with its conversation: a group chat's negative ROWID, else a handle.
    const std::string listed =
        "WITH first_chat AS (SELECT message_id, MIN(chat_id) AS chat_id FROM chat_message_join "
        "GROUP BY message_id), members AS (SELECT chat_id, count(DISTINCT handle.rowid) AS n, "
        "MIN(handle.rowid) AS only FROM chat_handle_join INNER JOIN handle ON handle.rowid = "
        "chat_handle_join.handle_id GROUP BY chat_id), listed AS (SELECT CASE "
        "WHEN members.n > 1 THEN CASE WHEN message.is_from_me OR handle.rowid IS NOT NULL "
        "THEN -first_chat.chat_id END "
        "WHEN handle.rowid IS NOT NULL THEN message.handle_id "
        "WHEN message.handle_id = 0 AND message.is_from_me AND members.n = 1 THEN members.only "
        "END AS conversation FROM first_chat INNER JOIN message ON message.rowid = "
        "first_chat.message_id LEFT JOIN handle ON handle.rowid = message.handle_id LEFT JOIN "
        "members ON members.chat_id = first_chat.chat_id WHERE message.text <> '' OR EXISTS "
        "(SELECT 1 FROM message_attachment_join j INNER JOIN attachment a ON a.rowid = "
        "j.attachment_id WHERE j.message_id = message.rowid AND (a.transfer_name <> '' OR "
        "a.filename <> ''))) ";
    // How `listed` works. Each message keeps its lowest chat id only, so a message in two chats
    // counts once. A chat with more than one handle is a group, and its messages count under the
    // negative chat id, which keeps them apart from handle ids. Other messages count under their
    // handle, or under a one-member chat's only handle when a message sent by the owner has handle
    // 0. Messages with no text and no named attachment are left out. Rows whose conversation stays
    // NULL are dropped by count().
    EXPECT_EQ(QueryInt(DbPath(r, "HomeDomain", "Library/SMS/sms.db"),
                       (listed + "SELECT count(conversation) FROM listed").c_str()),
              r.messages);
    // For example, messages in group chat 3 and from handles 2 and 5 give the conversations -3, 2
    // and 5: three distinct values.
    EXPECT_EQ(QueryInt(DbPath(r, "HomeDomain", "Library/SMS/sms.db"),
                       (listed + "SELECT count(DISTINCT conversation) FROM listed").c_str()),
              r.message_conversations);
    // The full-text phone column moved between generations: c15Phone up to 9, c16Phone after.
    const char* phone_sql =
        generation <= 9
            ? "SELECT count(*) FROM ABPersonFullTextSearch_content WHERE c15Phone <> ''"
            : "SELECT count(*) FROM ABPersonFullTextSearch_content WHERE c16Phone <> ''";
    EXPECT_EQ(
        QueryInt(DbPath(r, "HomeDomain", "Library/AddressBook/AddressBook.sqlitedb"), phone_sql),
        r.contacts);
    // Generation 7 writes no call store at all, and the report must then show zero calls rather
    // than leave the figure unset.
    if (generation == 7) {
      EXPECT_FALSE(
          fs::exists(DbPath(r, "HomeDomain", "Library/CallHistoryDB/CallHistory.storedata")));
      EXPECT_EQ(r.calls, 0);
    } else {
      EXPECT_EQ(QueryInt(DbPath(r, "HomeDomain", "Library/CallHistoryDB/CallHistory.storedata"),
                         "SELECT count(*) FROM ZCALLRECORD WHERE ZADDRESS <> ''"),
                r.calls);
    }
    // Up to generation 9, notes live in notes.sqlite with bodies in a separate joined table. Later
    // generations use the app-group NoteStore, where title and snippet sit in one row.
    if (generation <= 9) {
      EXPECT_EQ(QueryInt(DbPath(r, "HomeDomain", "Library/Notes/notes.sqlite"),
                         "SELECT count(*) FROM ZNOTE LEFT JOIN ZNOTEBODY ON ZBODY = ZNOTEBODY.Z_PK "
                         "WHERE ZTITLE <> '' OR ZCONTENT <> ''"),
                r.notes);
    } else {
      EXPECT_EQ(QueryInt(DbPath(r, "AppDomainGroup-group.com.apple.notes", "NoteStore.sqlite"),
                         "SELECT count(*) FROM ZICCLOUDSYNCINGOBJECT WHERE ZTITLE1 <> '' OR "
                         "ZSNIPPET <> ''"),
                r.notes);
    }
    const fs::path wa =
        DbPath(r, "AppDomainGroup-group.net.whatsapp.WhatsApp.shared", "ChatStorage.sqlite");
    // A message counts when it belongs to a chat session and has text, a non-empty title on its
    // first media item, or any media item with a local file. The same rule feeds both counts, so
    // chats are the distinct sessions of counted messages.
    const char* wa_rule =
        "FROM ZWAMESSAGE m WHERE m.ZCHATSESSION <> 0 AND (m.ZTEXT <> '' OR (SELECT ZTITLE FROM "
        "ZWAMEDIAITEM WHERE ZMESSAGE = m.Z_PK ORDER BY Z_PK LIMIT 1) <> '' OR EXISTS (SELECT 1 "
        "FROM ZWAMEDIAITEM WHERE ZMESSAGE = m.Z_PK AND ZMEDIALOCALPATH <> ''))";
    EXPECT_EQ(QueryInt(wa, (std::string("SELECT count(*) ") + wa_rule).c_str()),
              r.whatsapp_messages);
    EXPECT_EQ(
        QueryInt(wa, (std::string("SELECT count(DISTINCT m.ZCHATSESSION) ") + wa_rule).c_str()),
        r.whatsapp_chats);
    // These keep the agreement checks from passing when both sides are zero.
    EXPECT_GT(r.messages, 0);
    EXPECT_GT(r.contacts, 0);
    EXPECT_GT(r.notes, 0);
    EXPECT_GT(r.whatsapp_messages, 0);
  }
}

// The chat stores hold exactly the reported live rows, and the deleted ones are gone from the
// tables but not from the file: secure_delete was off, and long runs left free-list pages.
TEST(SampleBackupTest, ChatStoresHoldTheLiveRowsAndTheDeletedBytes) {
  // One QQ account and two WeChat users give 3 conversations for the account and 4 for each user,
  // 11 in all.
  TempDir dir;
  SampleOptions o = Tiny(15);
  o.qq_accounts = 1;
  o.wechat_users = 2;
  SampleReport r = Build(dir.path() / "b", o);
  ASSERT_EQ(r.chat_conversations.size(), 3u + 2u * 4u);
  std::set<std::string> users;
  for (const ChatConversationReport& c : r.chat_conversations) {
    SCOPED_TRACE(c.account + " " + c.conversation);
    users.insert(c.app + " " + c.account);
    // Each app keeps each conversation in its own table. The table, text and time column names
    // depend on which app the report row belongs to.
    const std::string table =
        c.app == "QQ" ? "tb_c2cMsg_" + c.conversation : WeChatTableName(c.conversation);
    const std::string text = c.app == "QQ" ? "content" : "Message";
    const std::string time = c.app == "QQ" ? "time" : "CreateTime";
    sqlite3* db = nullptr;
    const std::string uri = "file:" + c.database_file.string() + "?mode=ro&immutable=1";
    ASSERT_EQ(sqlite3_open_v2(uri.c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr),
              SQLITE_OK);
    sqlite3_stmt* st = nullptr;
    // The table name is quoted because generated names need not be plain identifiers. Rows come
    // back in time order, which is the order live_texts is compared in.
    const std::string sql = "SELECT " + text + " FROM \"" + table + "\" ORDER BY " + time;
    ASSERT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr), SQLITE_OK)
        << sqlite3_errmsg(db);
    std::vector<std::string> live;
    while (sqlite3_step(st) == SQLITE_ROW) {
      live.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
    EXPECT_EQ(live, c.live_texts);
    const std::string bytes = ReadFile(c.database_file);
    size_t kept = 0;
    // Searches the raw file bytes, so text that survives only in freed space still counts. A
    // conversation passes if at least one of its deleted texts is found.
    for (const std::string& t : c.deleted_texts) kept += bytes.find(t) != std::string::npos;
    if (!c.deleted_texts.empty()) {
      EXPECT_GT(kept, 0u);
    }
  }
  // Each account or user must appear with at least one conversation, and no others may appear.
  EXPECT_EQ(users, (std::set<std::string>{"QQ 2851001000", "WeChat User1", "WeChat User2"}));
  for (const ChatConversationReport& c : r.chat_conversations) {
    // Only the conversation "10001" and the ones whose id starts with the given prefix are
    // required to leave free-list pages.
    if (c.conversation != "10001" && c.conversation.rfind("wxid_anna", 0) != 0) continue;
    EXPECT_GT(QueryInt(c.database_file, "PRAGMA freelist_count"), 0) << c.conversation;
  }
}

// Every row of every table of a database, one line per row, with rowid <= `max_rowid[t]`
// when the table is in the map (the rows a build without deleted rows also has).
std::map<std::string, std::vector<std::string>> DumpRows(
    const fs::path& path, const std::map<std::string, std::vector<std::string>>* limit) {
  // Rows are returned per table name in rowid order, so two dumps compare with a plain map
  // equality.
  std::map<std::string, std::vector<std::string>> out;
  sqlite3* db = nullptr;
  const std::string uri = "file:" + path.string() + "?mode=ro&immutable=1";
  if (sqlite3_open_v2(uri.c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr) !=
      SQLITE_OK) {
    ADD_FAILURE() << "cannot open " << path;
    return out;
  }
  std::vector<std::string> tables;
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(db,
                     "SELECT name FROM sqlite_master WHERE type='table' AND name NOT LIKE "
                     "'sqlite_%' ORDER BY name",
                     -1, &st, nullptr);
  while (sqlite3_step(st) == SQLITE_ROW) {
    tables.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
  }
  sqlite3_finalize(st);
  for (const std::string& t : tables) {
    // With a limit, only tables that the limit map lists are dumped. A table present in the limit
    // but absent from this file leaves no key, so the comparison fails.
    if (limit != nullptr && limit->count(t) == 0) continue;
    std::string sql = "SELECT rowid, * FROM \"" + t + "\"";
    if (limit != nullptr) {
      const std::vector<std::string>& rows = limit->at(t);
      // The cut-off is the first field of the limit's last row, which is its rowid: "12|..." gives
      // rowid <= 12. An empty table in the limit gives 0, which selects no rows.
      const std::string last = rows.empty() ? "0" : rows.back().substr(0, rows.back().find('|'));
      sql += " WHERE rowid <= " + last;
    }
    sql += " ORDER BY rowid";
    std::vector<std::string>& rows = out[t];
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) {
      ADD_FAILURE() << sqlite3_errmsg(db) << " in " << sql;
      continue;
    }
    while (sqlite3_step(st) == SQLITE_ROW) {
      std::string line;
      // "rowid, *" writes the rowid first, then every column. Each value is followed by "|" and
      // NULL is written as "NULL". For a row with rowid 3, "hi" and NULL this gives "3|hi|NULL|".
      for (int i = 0; i < sqlite3_column_count(st); ++i) {
        const unsigned char* text = sqlite3_column_text(st, i);
        line += text != nullptr ? reinterpret_cast<const char*>(text) : "NULL";
        line += '|';
      }
      rows.push_back(std::move(line));
    }
    sqlite3_finalize(st);
  }
  sqlite3_close(db);
  return out;
}

// With deleted rows, the live rows and the report's figures are those of the same backup
// without them; every category loses rows whose bytes stay in the file (in free space: no
// live row holds them) and has pages on the free list.
TEST(SampleBackupTest, DeletedRowsKeepTheLiveRowsAndLeaveTheirBytes) {
  // Three generations, so the old layout, the two-level layout and the newest databases each get a
  // build with and without deleted rows.
  for (int generation : {9, 15, 17}) {
    SCOPED_TRACE(generation);
    TempDir dir;
    SampleOptions o = Tiny(generation);
    const SampleReport plain = Build(dir.path() / "plain", o);
    o.deleted_rows = true;
    const SampleReport r = Build(dir.path() / "deleted", o);
    // Deleted rows must not change any figure the report gives, so the ground truth for a reader
    // that ignores deleted rows is the same with or without them.
    EXPECT_EQ(r.messages, plain.messages);
    EXPECT_EQ(r.message_conversations, plain.message_conversations);
    EXPECT_EQ(r.contacts, plain.contacts);
    EXPECT_EQ(r.calls, plain.calls);
    EXPECT_EQ(r.notes, plain.notes);
    EXPECT_EQ(r.whatsapp_messages, plain.whatsapp_messages);
    EXPECT_EQ(r.whatsapp_chats, plain.whatsapp_chats);
    EXPECT_TRUE(plain.deleted_rows.empty());

    std::map<std::string, int> intact;  // per category, main rows only
    std::set<fs::path> files;
    for (const DeletedRowTruth& t : r.deleted_rows) {
      files.insert(t.database_file);
      // Recently-deleted rows are still live, and rows the report marks as not intact have no
      // bytes to find, so both are left out of the byte and absence checks.
      if (t.fate == DeletionFate::kRecentlyDeleted || !t.intact) continue;
      const std::string bytes = ReadFile(t.database_file);
      for (const CellValue& v : t.values) {
        if (v.kind == CellValue::Kind::kText) {
          EXPECT_NE(bytes.find(v.bytes), std::string::npos) << t.label << ": " << v.bytes;
        }
      }
      // The row's rowid must be gone from its table, even though its text is still in the file.
      EXPECT_EQ(QueryInt(t.database_file, ("SELECT count(*) FROM \"" + t.table +
                                           "\" WHERE rowid = " + std::to_string(t.rowid))
                                              .c_str()),
                0)
          << t.label;
      // Only the main table of each category counts toward `intact`, so a category cannot pass on
      // side tables alone.
      if (t.table == "message" || t.table == "ABPerson" || t.table == "ZCALLRECORD" ||
          t.table == "ZNOTE" || t.table == "ZICCLOUDSYNCINGOBJECT" || t.table == "ZWAMESSAGE") {
        ++intact[t.category];
      }
    }
    for (const char* category : {"messages", "contacts", "calls", "notes", "whatsapp"}) {
      EXPECT_GT(intact[category], 0) << category;
    }
    // Deleted rows must touch exactly five database files across the categories.
    ASSERT_EQ(files.size(), 5u);
    for (const fs::path& file : files) {
      SCOPED_TRACE(file.string());
      EXPECT_GT(QueryInt(file, "PRAGMA freelist_count"), 0);
      // Both builds share one layout, so the same relative path in the plain folder holds the same
      // database without deleted rows.
      const fs::path before = plain.folder / fs::relative(file, r.folder);
      const auto expected = DumpRows(before, nullptr);
      // Every table of the plain database, up to its highest rowid, must be identical in the other
      // build. Deleted rows may only take rowids above these and must leave the existing rows
      // unchanged.
      EXPECT_EQ(DumpRows(file, &expected), expected);
    }
  }
}

// The phone's own "Recently Deleted" rows are live rows of the databases of generation 17.
TEST(SampleBackupTest, RecentlyDeletedRowsOfTheNewestGeneration) {
  // Generation 17 with deleted rows, where some rows stay live in the phone's own recently-deleted
  // structures rather than being removed.
  TempDir dir;
  SampleOptions o = Tiny(17);
  o.deleted_rows = true;
  const SampleReport r = Build(dir.path() / "b", o);
  std::map<std::string, fs::path> file;
  // Keeps one database per category. Later truths of the same category overwrite earlier ones.
  for (const DeletedRowTruth& t : r.deleted_rows) file[t.category] = t.database_file;
  const struct {
    const char* category;
    const char* sql;
    int64_t expected;
  } cases[] = {
      {"messages", "SELECT count(*) FROM chat_recoverable_message_join", 2},
      {"messages",
       "SELECT count(*) FROM chat_recoverable_message_join j JOIN message m ON m.ROWID = "
       "j.message_id WHERE NOT EXISTS (SELECT 1 FROM chat_message_join c WHERE c.message_id = "
       "m.ROWID)",
       2},
      {"messages",
       "SELECT count(*) FROM recoverable_message_part p JOIN message m ON m.ROWID = p.message_id "
       "WHERE m.text IS NULL AND CAST(p.part_text AS TEXT) = 'Recently deleted message 2'",
       1},
      {"notes",
       "SELECT count(*) FROM ZICCLOUDSYNCINGOBJECT n JOIN ZICCLOUDSYNCINGOBJECT f ON f.Z_PK = "
       "n.ZFOLDER WHERE f.ZFOLDERTYPE = 1 AND n.ZTITLE1 LIKE 'Recently deleted note %'",
       2},
      {"notes", "SELECT count(*) FROM ZICCLOUDSYNCINGOBJECT WHERE ZMARKEDFORDELETION = 1", 1},
      {"whatsapp", "SELECT count(*) FROM ZWAMESSAGE WHERE ZMESSAGETYPE = 14 AND ZTEXT IS NULL",
       1},
  };
  // ASSERT stops the test if a category has no deleted-row truth, since the map lookup below would
  // otherwise add an empty path.
  for (const auto& c : cases) {
    ASSERT_EQ(file.count(c.category), 1u) << c.category;
    EXPECT_EQ(QueryInt(file[c.category], c.sql), c.expected) << c.sql;
  }
}

// The record bytes the ground truth looks for are those SQLite writes: each value, stored in
// a column of each affinity, is found in the file where the live row lies.
TEST(DeletedRowsTest, RecordTailIsWhatSqliteWrites) {
  TempDir dir;
  // TempDir does not create its folder, and sqlite3_open needs the folder to exist.
  fs::create_directories(dir.path());
  const fs::path path = dir.path() / "t.db";
  {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db,
                           "CREATE TABLE t (id INTEGER PRIMARY KEY, i INTEGER, r REAL, "
                           "n TIMESTAMP, x, s VARCHAR, b BLOB);",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
  }
  // The declared types give each affinity: INTEGER, REAL, TIMESTAMP (numeric), none, VARCHAR
  // (text) and BLOB. Each value is therefore stored the way SQLite converts it for that column.
  const std::vector<std::string> columns = {"i", "r", "n", "x", "s", "b"};
  // The integers sit at the byte-width boundaries of SQLite's record encoding. -129 needs two
  // bytes, 32768 three, 8388608 four, 2147483648 and 1<<40 six, INT64_MIN eight. 0 and 1 have
  // their own serial types, and empty texts and blobs have zero-length bodies.
  const std::vector<std::vector<CellValue>> rows = {
      {CellValue::Int(0), CellValue::Real(1.0), CellValue::Real(2.0), CellValue::Real(3.0),
       CellValue::Text("a"), CellValue::Blob(std::string("\0\1", 2))},
      {CellValue::Int(1), CellValue::Real(2.5), CellValue::Real(-7.25), CellValue::Int(1),
       CellValue::Text(std::string(300, 'q')), CellValue::Null()},
      {CellValue::Int(-129), CellValue::Int(5), CellValue::Int(1LL << 40), CellValue::Text("7"),
       CellValue::Text("Zoë"), CellValue::Blob("")},
      {CellValue::Int(INT64_MIN), CellValue::Real(1e300), CellValue::Real(721000000.0),
       CellValue::Int(-1), CellValue::Null(), CellValue::Text("t")},
      {CellValue::Int(32768), CellValue::Real(-0.5), CellValue::Int(8388608),
       CellValue::Int(2147483648LL), CellValue::Text(""), CellValue::Int(3)},
  };
  std::vector<DeletedRowTruth> truth;
  RowDeleter d;
  d.Open(path);
  std::vector<int64_t> ids;
  // Insert returns the rowid of the new row. Remember then records each row under fate kAlone,
  // building the expected record tail that MarkIntact will search for.
  for (const auto& values : rows) ids.push_back(d.Insert("t", columns, values));
  for (int64_t id : ids) d.Remember("test", "t", id, DeletionFate::kAlone, "", truth);
  ASSERT_EQ(d.Close(), 0);
  ASSERT_EQ(truth.size(), rows.size());
  const std::string bytes = ReadFile(path);
  // MarkIntact sets `intact` on each truth whose record tail occurs in one of the given byte
  // strings.
  MarkIntact(truth, {bytes});
  for (const DeletedRowTruth& t : truth) EXPECT_TRUE(t.intact) << "row " << t.rowid;
  // A byte changed anywhere in a record tail is not found.
  std::string changed = bytes;
  for (const DeletedRowTruth& t : truth) {
    const size_t at = changed.find(t.record_tail);
    ASSERT_NE(at, std::string::npos);
    // Flipping one bit in the last byte of each tail must make every row fail the search. This
    // shows the match covers the whole tail, up to its last byte.
    changed[at + t.record_tail.size() - 1] ^= 0x40;
  }
  MarkIntact(truth, {changed});
  for (const DeletedRowTruth& t : truth) EXPECT_FALSE(t.intact) << "row " << t.rowid;
}

// The files the report counts are on disk with a picture, video or sound signature; the
// edge-case files that must not count (0 bytes, missing) are not among them.
TEST(SampleBackupTest, ReportedFilesArePresentAndTyped) {
  TempDir dir;
  SampleReport r = Build(dir.path() / "b", Tiny(17));
  // The same leading signatures that SampleMediaTest checks: JPEG, PNG and GIF at byte 0, an ftyp
  // box at byte 4, ID3 and RIFF at byte 0.
  auto typed = [](const std::string& b) {
    auto at = [&b](size_t i, const char* s) { return b.compare(i, std::strlen(s), s) == 0; };
    return at(0, "\xFF\xD8\xFF") || at(0, "\x89PNG") || at(0, "GIF8") || at(4, "ftyp") ||
           at(0, "ID3") || at(0, "RIFF");
  };
  for (const auto* keys : {&r.camera_roll_keys, &r.photo_stream_keys, &r.message_attachment_keys,
                           &r.whatsapp_attachment_keys, &r.app_file_keys}) {
    for (const std::string& key : *keys) {
      SCOPED_TRACE(key);
      // A key is a domain, a dash, then a path. For the two domain kinds that contain a dash, the
      // search starts after their prefix, at 10 or 15 characters.
      // "AppDomain-com.example.photoeditor-Documents/x.png" splits at the dash after the bundle
      // id.
      size_t dash = key.find('-');
      // Domains with a dash in them are AppDomain-<bundle> and AppDomainGroup-<group>.
      if (key.rfind("AppDomain-", 0) == 0) dash = key.find('-', 10);
      if (key.rfind("AppDomainGroup-", 0) == 0) dash = key.find('-', 15);
      const fs::path path =
          HashedPath(r.folder, FileId(key.substr(0, dash), key.substr(dash + 1)), true);
      ASSERT_TRUE(fs::exists(path));
      EXPECT_TRUE(typed(ReadFile(path)));
    }
  }
  // Every camera-roll file the report counts must be one of its listed keys, and app files are
  // exactly the app photos plus app videos.
  EXPECT_EQ(r.camera_roll, static_cast<int>(r.camera_roll_keys.size()));
  EXPECT_EQ(r.app_files, r.app_photos + r.app_videos);
  auto has = [](const std::vector<std::string>& keys, const std::string& key) {
    return std::find(keys.begin(), keys.end(), key) != keys.end();
  };
  // Edge cases by name: a PNG under the camera roll is counted. Two JPEG entries are not counted:
  // the second is listed as missing. The empty app document is never counted.
  EXPECT_TRUE(has(r.camera_roll_keys, "CameraRollDomain-Media/DCIM/999APPLE/IMG_9001.PNG"));
  EXPECT_FALSE(has(r.camera_roll_keys, "CameraRollDomain-Media/DCIM/999APPLE/IMG_9006.JPG"));
  EXPECT_TRUE(has(r.missing_keys, "CameraRollDomain-Media/DCIM/999APPLE/IMG_9007.JPG"));
  EXPECT_FALSE(has(r.camera_roll_keys, "CameraRollDomain-Media/DCIM/999APPLE/IMG_9007.JPG"));
  EXPECT_FALSE(has(r.app_file_keys, "AppDomain-com.example.photoeditor-Documents/empty.png"));
}

// WhatsApp media lie where phones file them: "Message/" + ZMEDIALOCALPATH in the shared
// app-group container, one file where older versions kept it ("Library/" + the path in the
// app's own domain), and one of WhatsApp Business in its own container.
TEST(SampleBackupTest, WhatsAppMediaWhereTheChatStoreSays) {
  // Opens the shared-container chat store directly and resolves each media path the way a phone
  // would, in both possible domains.
  TempDir dir;
  SampleReport r = Build(dir.path() / "b", Tiny(15));
  const std::string shared = "AppDomainGroup-group.net.whatsapp.WhatsApp.shared";
  const std::string older = "AppDomain-net.whatsapp.WhatsApp";
  sqlite3* db = nullptr;
  const std::string uri =
      "file:" + HashedPath(r.folder, FileId(shared, "ChatStorage.sqlite"), true).string() +
      "?mode=ro&immutable=1";
  ASSERT_EQ(sqlite3_open_v2(uri.c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr),
            SQLITE_OK);
  sqlite3_stmt* st = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db,
                               "SELECT ZMEDIALOCALPATH FROM ZWAMEDIAITEM WHERE "
                               "ZMEDIALOCALPATH <> '' ORDER BY Z_PK",
                               -1, &st, nullptr),
            SQLITE_OK);
  int in_shared = 0, in_older = 0;
  while (sqlite3_step(st) == SQLITE_ROW) {
    const std::string local = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
    SCOPED_TRACE(local);
    // Every local path must start with "Media/", because both lookups below prefix it.
    EXPECT_EQ(local.rfind("Media/", 0), 0u);
    // Each media path is checked in both places at once. One file in the older domain and two in
    // the shared one are expected, with none counted twice.
    in_shared += fs::exists(HashedPath(r.folder, FileId(shared, "Message/" + local), true));
    in_older += fs::exists(HashedPath(r.folder, FileId(older, "Library/" + local), true));
  }
  sqlite3_finalize(st);
  sqlite3_close(db);
  // tiny: one generated item and the 0-byte edge case in the shared container, one older.
  EXPECT_EQ(in_shared, 2);
  EXPECT_EQ(in_older, 1);
  // The shared container holds two files, but its 0-byte edge case is not listed, so only one
  // shared key appears. For the older domain, index 15 falls inside a bundle id that has no dash,
  // so the split still lands after the domain.
  std::map<std::string, int> listed;
  // The domain of each listed key: up to the first "-" after "AppDomain-" / "AppDomainGroup-".
  for (const std::string& key : r.whatsapp_attachment_keys)
    ++listed[key.substr(0, key.find('-', 15))];
  EXPECT_EQ(
      listed,
      (std::map<std::string, int>{
          {older, 1}, {shared, 1}, {"AppDomainGroup-group.net.whatsapp.WhatsAppSMB.shared", 1}}));
  // Three listed keys, one per container, match the report's attachment figure.
  EXPECT_EQ(r.whatsapp_attachments, 3);
}

// Each bad input returns the same status 87, and a folder that already holds files is left
// untouched.
TEST(SampleBackupTest, RefusesBadOptionsAndUsedFolders) {
  TempDir dir;
  SampleReport r;
  SampleOptions o = Tiny(15);
  // Generation 10 is rejected while 15 is accepted, so the builder checks the generation against
  // the ones it supports.
  o.generation = 10;
  EXPECT_EQ(WriteSampleBackup(dir.path() / "a", o, r), 87);
  o = Tiny(15);
  o.messages = -1;
  EXPECT_EQ(WriteSampleBackup(dir.path() / "a", o, r), 87);
  // A folder that already contains a file counts as used. The build must refuse it and must not
  // delete or rewrite the existing file.
  fs::create_directories(dir.path() / "used");
  std::ofstream(dir.path() / "used" / "keep.txt") << "the user's file";
  EXPECT_EQ(WriteSampleBackup(dir.path() / "used", Tiny(15), r), 87);
  EXPECT_FALSE(r.error.empty());
  EXPECT_EQ(ReadFile(dir.path() / "used" / "keep.txt"), "the user's file");
  // Unknown preset names make PresetOptions return false.
  EXPECT_FALSE(PresetOptions("huge", o));
}

TEST(SampleDatabasesTest, NullAndEmptyTextsAndDateUnits) {
  TempDir dir;
  fs::create_directories(dir.path());
  MessagesData data;
  data.handles = {{1, "+15550100001", "SMS"}};
  data.chats = {{1, "+15550100001", std::nullopt, false, {1}}};
  SmsMessage m;
  m.handle_id = 1;
  m.chat_rowids = {1};
  // Message 1 has NULL text and message 2 has empty text. The two date units differ because
  // SmsDate is called with generations 7 and 12.
  m.rowid = 1, m.text = std::nullopt, m.date = SmsDate(7, 1700000000);
  data.messages.push_back(m);
  m.rowid = 2, m.text = "", m.date = SmsDate(12, 1700000000);
  data.messages.push_back(m);
  // The same data is written as a generation-7 and a generation-12 database. NULL and empty text
  // must stay distinct in both, and the dates must be stored exactly as given.
  for (int generation : {7, 12}) {
    SCOPED_TRACE(generation);
    const fs::path path = dir.path() / ("sms" + std::to_string(generation) + ".db");
    ASSERT_EQ(WriteMessagesDb(path, generation, data), 0);
    EXPECT_EQ(QueryInt(path, "SELECT count(*) FROM message WHERE rowid = 1 AND text IS NULL"), 1);
    EXPECT_EQ(QueryInt(path, "SELECT count(*) FROM message WHERE rowid = 2 AND text = ''"), 1);
    // SmsDate for generation 7 subtracts 978307200 seconds: 1700000000 gives 721692800. For
    // generation 12 the same offset is multiplied by 1e9.
    EXPECT_EQ(QueryInt(path, "SELECT date FROM message WHERE rowid = 1"), 1700000000 - 978307200);
    EXPECT_EQ(QueryInt(path, "SELECT date FROM message WHERE rowid = 2"),
              (1700000000LL - 978307200) * 1000000000);
    // Each message lists chat 1 once, so there are two join rows.
    EXPECT_EQ(QueryInt(path, "SELECT count(*) FROM chat_message_join"), 2);
    // Written with the rollback journal and nothing left beside the file.
    EXPECT_EQ(ReadFile(path).substr(18, 2), std::string("\x01\x01", 2));
    // Bytes 18 and 19 of the SQLite header are the write and read format versions, and 1 means the
    // rollback journal rather than WAL. No journal file may be left next to the database.
    EXPECT_FALSE(fs::exists(path.string() + "-journal"));
  }
}

TEST(SampleDatabasesTest, PhoneSpellings) {
  constexpr struct {
    const char* number;
    const char* text;
  } kCases[] = {
      {"+15550100001", "+15550100001 +1 (555) 010-0001 15550100001 5550100001"},
      {"+441632960001", "+441632960001 441632960001"},
      {"12345", "12345 +12345"},
  };
  // The spellings are joined by single spaces. A +1 number gains a formatted form and forms
  // without the plus and country code. Other numbers get the forms with and without the plus, and
  // a short number gains a plus form.
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.number);
    EXPECT_EQ(PhoneSpellings(c.number), c.text);
  }
}

TEST(SampleMediaTest, SignaturesAndSizes) {
  constexpr struct {
    MediaKind kind;
    const char* start;
    size_t offset;
    bool short_file;
  } kCases[] = {
      {MediaKind::kJpeg, "\xFF\xD8\xFF\xE0", 0, false},
      {MediaKind::kJpegExif, "\xFF\xD8\xFF\xE1", 0, false},
      {MediaKind::kJpegDqt, "\xFF\xD8\xFF\xDB", 0, false},
      {MediaKind::kJpegTiny, "\xFF\xD8\xFF\xDB", 0, true},
      {MediaKind::kPng, "\x89PNG\r\n\x1A\n", 0, false},
      {MediaKind::kPngTiny, "\x89PNG\r\n\x1A\n", 0, true},
      {MediaKind::kGif, "GIF89a", 0, false},
      {MediaKind::kHeic, "ftypheic", 4, false},
      {MediaKind::kMov, "ftypqt  ", 4, false},
      {MediaKind::kMp4, "ftypisom", 4, false},
      {MediaKind::kMp3, "ID3", 0, false},
      {MediaKind::kWav, "RIFF", 0, false},
  };
  // Each kind's bytes must start with its signature at the given offset. Only the Tiny kinds are
  // under 512 bytes, so size checks can tell the two groups apart.
  for (const auto& c : kCases) {
    const MediaFile& m = Media(c.kind);
    SCOPED_TRACE(m.extension);
    EXPECT_EQ(m.bytes.substr(c.offset, std::strlen(c.start)), c.start);
    EXPECT_EQ(m.bytes.size() < 512, c.short_file) << m.bytes.size();
  }
}

}  // namespace
}  // namespace salvora::sample
