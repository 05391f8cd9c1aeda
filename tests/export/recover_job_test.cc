/*
 * Exercises RecoverJob end to end and the helpers it uses for its index page, template loading and
 * error texts. Each job test fills the fixture's CStatisticsObj with category rows and builds a
 * RecoverSource that points at the fixture's copying engine and its message and chat maps. It then
 * installs small templates, runs the job and inspects the files under root_, the counts, the
 * detail rows and what the Screen observer was told. The messages_ and chats_ maps hold whole
 * conversations, while the statistics hold only the rows chosen for export.
 */
#include "export/recover_job.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "copying_engine.h"
#include "core/result_codes.h"
#include "core/text.h"
#include "export/output_layout.h"
#include "export_test_util.h"

namespace salvora {
namespace {

using testing::ReadFile;
using testing::TempFolder;
using testing::WriteFile;

using FakeEngine = testing::CopyingEngine;

// Keeps what the window would show.
class Screen : public IRecoverObserver {
 public:
  // Every percent is kept in order, while the path and counts are overwritten. Tests can therefore
  // check the sequence of bar moves and the last totals reported.
  void OnRecoverProgress(int percent, const std::filesystem::path& current,
                         const RecoverCounts& counts) override {
    percents.push_back(percent);
    last_path = current;
    last = counts;
  }
  void OnRecoverItem(const RecoverDetailRow& row) override {
    if (row.failed) {
      // Putting failures in front lets a test compare this order with job.DetailRows() row by row.
      rows.insert(rows.begin(), row);  // failures go on top
    } else {
      rows.push_back(row);
    }
  }
  void OnRecoverFinished(const RecoverCounts& counts, bool was_cancelled) override {
    finished = counts;
    cancelled = was_cancelled;
    // Counted, so a test can require the finish report to arrive exactly once.
    ++finish_calls;
  }
  std::vector<int> percents;
  std::filesystem::path last_path;
  RecoverCounts last;
  std::vector<RecoverDetailRow> rows;
  RecoverCounts finished;
  bool cancelled = false;
  int finish_calls = 0;
};

// The backup and output folders are siblings under one temporary folder. The hostile-name test
// relies on this when it expects to find exactly these two entries.
class RecoverJobTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = tmp_.path() / "out";
    source_dir_ = tmp_.path() / "backup";
  }

  // Writes the bytes as a backup file and returns its path, to be used as a record's source.
  std::filesystem::path Source(const std::string& name, const std::string& bytes) {
    WriteFile(source_dir_ / name, bytes);
    return source_dir_ / name;
  }

  // The source keeps pointers to fixture members, so the job sees whatever the test put into
  // stats_, messages_ and chats_ before Run.
  RecoverSource MakeSource() {
    RecoverSource s;
    s.statistics = &stats_;
    s.engine = &engine_;
    s.messages = &messages_;
    s.whatsApp = &chats_;
    s.sourceName = u"Ann's iPhone";
    return s;
  }

  // A job with small templates that show the contract clearly.
  void UseTemplates(RecoverJob& job) {
    // Every template index gets the same template with title, person and content placeholders, so
    // pages can be searched for a known heading. An ASSERT inside this void helper only leaves the
    // helper, not the test.
    for (int i = 0; i < HtmlExport::kTemplateCount; ++i) {
      ASSERT_TRUE(job.html().SetTemplate(static_cast<HtmlExport::TemplateIndex>(i),
                                         "<h1>{|title|}</h1>{|person|}{|content|}</html>",
                                         u"Ann's iPhone"));
    }
  }

  TempFolder tmp_;
  std::filesystem::path root_;
  std::filesystem::path source_dir_;
  FakeEngine engine_;
  CStatisticsObj stats_;
  MessageMap messages_;
  ChatMap chats_;
};

// The second photo's source does not exist, so its copy fails with kInvalidParameter. The third
// shares the first's name, so it is written as IMG_0001(1).JPG. A failed item still counts as
// done: 3 done, 1 failed.
TEST_F(RecoverJobTest, ThreePhotosWithOneUnreadable) {
  FileList photos(3);
  photos[0] = {3, u"IMG_0001.JPG", Source("a", "one")};
  photos[1] = {3, u"IMG_0002.JPG", source_dir_ / "missing"};
  photos[2] = {3, u"IMG_0001.JPG", Source("c", "three")};  // same name: numbered
  ASSERT_EQ(stats_.AddCategory(CategoryId::CameraRoll, photos), kOk);

  Screen screen;
  RecoverJob job(root_, MakeSource(), &screen);
  UseTemplates(job);
  job.Run();

  const RecoverCounts c = job.Counts();
  EXPECT_EQ(c.done, 3);
  EXPECT_EQ(c.failed, 1);
  EXPECT_EQ(c.total, 3);
  EXPECT_TRUE(job.IsFinished());
  EXPECT_EQ(screen.finish_calls, 1);
  EXPECT_FALSE(screen.cancelled);
  const auto folder = root_ / "Camera Roll";
  EXPECT_EQ(ReadFile(folder / "IMG_0001.JPG"), "one");
  EXPECT_EQ(ReadFile(folder / "IMG_0001(1).JPG"), "three");

  // The failed row comes first even though it was the second item, because failures go on top.
  std::vector<RecoverDetailRow> rows = job.DetailRows();
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_TRUE(rows[0].failed);
  EXPECT_EQ(rows[0].code, kInvalidParameter);
  EXPECT_EQ(rows[0].path, folder / "IMG_0002.JPG");
  EXPECT_EQ(rows[1].status, u"Success");
  EXPECT_EQ(rows[1].path, folder / "IMG_0001.JPG");
  EXPECT_EQ(rows[2].path, folder / "IMG_0001(1).JPG");
  ASSERT_EQ(screen.rows.size(), 3u);
  EXPECT_EQ(screen.rows[0].path, rows[0].path);  // the window sees the same order
  EXPECT_EQ(screen.last.done, 3);
  // Three done with one failed leaves 2 recovered, so the four %d read 3, 3, 2 and 1.
  EXPECT_EQ(FormatRecoveredText(u"%d/%d done, %d recovered, %d failed", c),
            u"3/3 done, 2 recovered, 1 failed");
  EXPECT_EQ(FormatPercentText(u"Current progress:", 42), u"Current progress: 42%");
}

TEST_F(RecoverJobTest, EmptyFilesAndAppFilesAreCounted) {
  AppFileMap apps;
  // The map key is the app's name, and the copies land under App Photos/<key>/.
  apps[u"whatsapp"] = {{0, u"whatsapp", u"empty.JPG", Source("e", "")},
                       {4, u"whatsapp", u"b.JPG", Source("b", "bbbb")}};
  ASSERT_EQ(stats_.AddCategory(CategoryId::AppPhotos, apps), kOk);
  RecoverJob job(root_, MakeSource(), nullptr);
  UseTemplates(job);
  job.Run();
  // The copy of an empty file reports nothing; the job still counts it.
  EXPECT_EQ(job.Counts().done, 2);
  EXPECT_EQ(job.Counts().failed, 0);
  EXPECT_TRUE(std::filesystem::exists(root_ / "App Photos" / "whatsapp" / "empty.JPG"));
  EXPECT_EQ(ReadFile(root_ / "App Photos" / "whatsapp" / "b.JPG"), "bbbb");
}

// Total 6 is one conversation, two contacts, one call, one note and one chat. A conversation
// counts as one item however many messages it holds.
TEST_F(RecoverJobTest, DatabaseCategoriesWritePagesAndTablesAtTheEnd) {
  ContactList contacts(2);
  contacts[0].name = u"Ann";
  contacts[0].phone = u"1\n2";
  contacts[1].name = u"<b>Bob</b>";
  contacts[1].phone = u"3";
  CallList calls(1);
  calls[0].address = u"555";
  NoteList notes(1);
  notes[0].content = u"note";
  messages_[1] = {MessageRecord{0, 0, 1, 1, u"2015-01-01 00:00:00", u"555", u"", u"a"},
                  MessageRecord{0, 1, 2, 1, u"2015-01-01 00:01:00", u"555", u"", u"b"},
                  MessageRecord{0, 0, 3, 1, u"2015-01-01 00:02:00", u"555", u"", u"c"}};
  // Only the conversation's last message is selected, yet all three messages in messages_[1] are
  // exported.
  MessageList message_rows = {messages_[1].back()};
  ChatRecord chat;
  chat.chatId = 4;
  chat.memberNames = u"Ann,Bob";
  chat.chatName = u"Family";
  chat.text = u"x";
  chats_[4] = {chat};
  ChatList chat_rows = {chat};
  ASSERT_EQ(stats_.AddCategory(CategoryId::Messages, message_rows), kOk);
  ASSERT_EQ(stats_.AddCategory(CategoryId::Contacts, contacts), kOk);
  ASSERT_EQ(stats_.AddCategory(CategoryId::CallHistory, calls), kOk);
  ASSERT_EQ(stats_.AddCategory(CategoryId::Notes, notes), kOk);
  ASSERT_EQ(stats_.AddCategory(CategoryId::WhatsApp, chat_rows), kOk);

  Screen screen;
  RecoverJob job(root_, MakeSource(), &screen);
  UseTemplates(job);
  job.Run();
  EXPECT_EQ(job.Counts().done, 6);
  EXPECT_EQ(job.Counts().failed, 0);
  EXPECT_EQ(job.Counts().total, 6);
  // A conversation of three messages moves the bar 33, 66, 100 and counts once.
  ASSERT_GE(screen.percents.size(), 3u);
  EXPECT_EQ(std::vector<int>(screen.percents.begin(), screen.percents.begin() + 3),
            (std::vector<int>{33, 66, 100}));

  const std::string stamp = Utf16ToUtf8(job.stamp());
  // The contact name is empty, so the conversation folder is "Unknown-" plus the run stamp, and
  // its files are named Unknown(555).
  const auto conversation = root_ / "Message" / ("Unknown-" + stamp);
  EXPECT_TRUE(std::filesystem::exists(conversation / "Unknown(555).txt"));
  EXPECT_NE(ReadFile(conversation / "Unknown(555).html").find("Name: Unknown, Phone: 555"),
            std::string::npos);
  EXPECT_NE(ReadFile(root_ / "Message" / "sms.csv").find(",555,2015-01-01 00:01:00,Sent,b,No\r\n"),
            std::string::npos);
  EXPECT_TRUE(std::filesystem::exists(root_ / "Message" / "sms.db"));
  const auto chat_folder = root_ / "WhatsApp Message" / ("Family-" + stamp);
  for (const char* file : {"Family.txt", "Family.csv", "Family.html"}) {
    EXPECT_TRUE(std::filesystem::exists(chat_folder / file)) << file;
  }

  // Each contact row is a success row that shows the contacts page.
  const auto contacts_page = root_ / "Contacts" / stamp / "Contacts.html";
  int contact_rows = 0;
  for (const RecoverDetailRow& row : job.DetailRows()) contact_rows += row.path == contacts_page;
  EXPECT_EQ(contact_rows, 2);
  std::string page = ReadFile(contacts_page);
  // The title joins "iPhone's Contacts of " with the source name, and the apostrophes are escaped
  // to &#39;. Bob's markup is escaped as text, not kept as tags.
  EXPECT_NE(page.find("<h1>iPhone&#39;s Contacts of Ann&#39;s iPhone</h1>"), std::string::npos);
  EXPECT_NE(page.find("<td>&lt;b&gt;Bob&lt;/b&gt;</td>"), std::string::npos);
  // The phone "1\n2" is split across two columns, which gives "Ann,1,2,".
  EXPECT_NE(ReadFile(root_ / "Contacts" / stamp / "Contacts.csv").find("Ann,1,2,"),
            std::string::npos);
  EXPECT_TRUE(std::filesystem::exists(root_ / "Contacts" / stamp / "AddressBook.sqlitedb"));
  EXPECT_TRUE(std::filesystem::exists(root_ / "CallHistory" / ("CallHistory_" + stamp + ".html")));
  EXPECT_TRUE(std::filesystem::exists(root_ / "Notes" / ("Notes_" + stamp + ".html")));
}

TEST_F(RecoverJobTest, AGroupChatIsOnePageNamedAfterTheGroupWithItsSenders) {
  // As the messages extractor gives a group: the conversation's name and members on every
  // message, the sender on each received one.
  auto message = [](int32_t row, int32_t fromMe, const char16_t* senderName,
                    const char16_t* senderAddress, const char16_t* text) {
    MessageRecord m;
    m.isFromMe = fromMe;
    m.rowId = row;
    m.handleId = -7;
    // The seconds digit is the row number, so row 1 is "2015-01-01 00:00:01".
    m.date = u"2015-01-01 00:00:0" + std::u16string(1, static_cast<char16_t>(u'0' + row));
    // The name holds '/', ':', '<' and '>'. In the folder and file names each of these becomes
    // '_', while dots and spaces stay, so "../Team: A/B <x>" becomes ".._Team_ A_B _x_".
    m.contactName = u"../Team: A/B <x>";
    m.address = u"+15550100001, +15550100003";
    m.text = text;
    m.senderName = senderName;
    m.senderAddress = senderAddress;
    return m;
  };
  // The three cases are a received message with a sender name, a sent message, and a received
  // message from a sender known only by address.
  messages_[-7] = {message(1, 0, u"Ann Lee", u"+15550100001", u"from Ann"),
                   message(2, 1, u"", u"", u"mine"),
                   message(3, 0, u"", u"+15550100003", u"from a stranger")};
  MessageList rows = {messages_[-7].back()};
  ASSERT_EQ(stats_.AddCategory(CategoryId::Messages, rows), kOk);
  RecoverJob job(root_, MakeSource(), nullptr);
  UseTemplates(job);
  job.Run();
  EXPECT_EQ(job.Counts().done, 1);
  EXPECT_EQ(job.Counts().failed, 0);

  // Named after the group alone (its address lists every member), made safe.
  const std::string stamp = Utf16ToUtf8(job.stamp());
  // A group folder takes the conversation name alone, while a single contact's takes
  // name(address), as with Unknown(555) above.
  const auto folder = root_ / "Message" / (".._Team_ A_B _x_-" + stamp);
  const std::string page = ReadFile(folder / ".._Team_ A_B _x_.html");
  EXPECT_NE(page.find("Name: ../Team: A/B &lt;x&gt;, Phone: +15550100001, +15550100003"),
            std::string::npos);
  // Each message is labelled by its time and sender: the name when given, "Me" for a sent message,
  // otherwise the address.
  for (const char* sender : {"00:00:01 Ann Lee:", "00:00:02 Me:", "00:00:03 +15550100003:"}) {
    EXPECT_NE(page.find(sender), std::string::npos) << sender;
  }
  const std::string transcript = ReadFile(folder / ".._Team_ A_B _x_.txt");
  for (const char* party : {"      From: Ann Lee(+15550100001)\r\n", "      From: +15550100003\r\n",
                            "        To: ../Team: A/B <x>(+15550100001, +15550100003)\r\n"}) {
    EXPECT_NE(transcript.find(party), std::string::npos) << party;
  }
  const std::string table = ReadFile(root_ / "Message" / "sms.csv");
  EXPECT_NE(table.find("Ann Lee,+15550100001,2015-01-01 00:00:01,Received,from Ann,No\r\n"),
            std::string::npos);
  // The stranger has no name, so the table row starts with an empty contact column.
  EXPECT_NE(table.find(",+15550100003,2015-01-01 00:00:03,Received,from a stranger,No\r\n"),
            std::string::npos);
}

// Contact 0 is deleted and selected, contact 1 is live and hidden, and contact 2 is hidden and
// unchecked. The total counts the two selected rows, but only the visible one is exported.
TEST_F(RecoverJobTest, HiddenAndUncheckedRowsStayOut) {
  ContactList contacts(3);
  for (auto& c : contacts) c.phone = u"1";
  contacts[0].name = u"Deleted";
  contacts[0].isDeleted = 1;
  contacts[1].name = u"Live";
  contacts[2].name = u"Unchecked";
  ASSERT_EQ(stats_.AddCategory(CategoryId::Contacts, contacts), kOk);
  // The deleted-only filter hides the live rows; one of them is also unchecked.
  ASSERT_TRUE(stats_.Deselect(stats_.KeyOf(&contacts[2])));
  ASSERT_TRUE(stats_.Hide(stats_.KeyOf(&contacts[1])));
  ASSERT_TRUE(stats_.Hide(stats_.KeyOf(&contacts[2])));

  RecoverJob job(root_, MakeSource(), nullptr);
  UseTemplates(job);
  job.Run();
  EXPECT_EQ(job.Counts().total, 2);  // the hidden selected row still counts in the total
  EXPECT_EQ(job.Counts().done, 1);
  std::string page = ReadFile(root_ / "Contacts" / Utf16ToUtf8(job.stamp()) / "Contacts.html");
  EXPECT_NE(page.find("Deleted"), std::string::npos);
  EXPECT_EQ(page.find("Live"), std::string::npos);
  EXPECT_EQ(page.find("Unchecked"), std::string::npos);
}

TEST_F(RecoverJobTest, HostileNamesStayInsideTheOutputRoot) {
  FileList files(1);
  files[0] = {1, u"../../escaped.jpg", Source("x", "x")};
  // The fields are address "/etc/passwd", contact name "../../../escaped" and text "<script>".
  // Both the attachment name and the contact name try to climb out of the output folder.
  messages_[1] = {MessageRecord{0, 0, 1, 1, u"2015-01-01 00:00:00", u"/etc/passwd",
                                u"../../../escaped", u"<script>alert(1)</script>"}};
  MessageList rows = {messages_[1].back()};
  ASSERT_EQ(stats_.AddCategory(CategoryId::MessageAttachments, files), kOk);
  ASSERT_EQ(stats_.AddCategory(CategoryId::Messages, rows), kOk);
  RecoverJob job(root_, MakeSource(), nullptr);
  UseTemplates(job);
  job.Run();
  EXPECT_EQ(job.Counts().done, 2);
  EXPECT_EQ(job.Counts().failed, 0);
  // Only the backup and the output root lie beside each other.
  std::vector<std::string> beside;
  // If any "../" had escaped root_, an extra entry would appear beside backup and out.
  for (const auto& e : std::filesystem::directory_iterator(tmp_.path())) {
    beside.push_back(e.path().filename().string());
  }
  std::sort(beside.begin(), beside.end());
  EXPECT_EQ(beside, (std::vector<std::string>{"backup", "out"}));
  for (const auto& e : std::filesystem::recursive_directory_iterator(root_)) {
    if (e.path().extension() == ".html") {
      std::string html = ReadFile(e.path());
      EXPECT_EQ(html.find("<script>"), std::string::npos);
      // The index pages at the root show names, not message texts.
      if (e.path().parent_path() != root_) {
        EXPECT_NE(html.find("&lt;script&gt;alert(1)&lt;/script&gt;"), std::string::npos);
      }
    }
  }
}

TEST_F(RecoverJobTest, ConfirmedCancelEndsTheWalkAndRemovesThePartialCopy) {
  FileList photos(3);
  photos[0] = {3, u"small.JPG", Source("s", "abc")};
  photos[1] = {300000, u"big.MOV", Source("b", std::string(300000, 'v'))};
  photos[2] = {3, u"after.JPG", Source("a", "xyz")};
  ASSERT_EQ(stats_.AddCategory(CategoryId::CameraRoll, photos), kOk);
  ContactList contacts(1);
  contacts[0].name = u"Ann";
  contacts[0].phone = u"1";
  ASSERT_EQ(stats_.AddCategory(CategoryId::Contacts, contacts), kOk);

  Screen screen;
  RecoverJob job(root_, MakeSource(), &screen);
  UseTemplates(job);
  // The big copy stands still after its first chunk until the window has cancelled.
  engine_.HoldCopyUntilCancelled("big.MOV", job);
  job.Start();
  engine_.WaitUntilHeld();
  // The window's cancel: hold the reports, ask, confirm.
  job.Pause();
  EXPECT_FALSE(job.IsFinished());
  job.CancelWhilePaused();
  job.Wait();

  EXPECT_TRUE(job.IsFinished());
  EXPECT_TRUE(job.IsCancelled());
  EXPECT_TRUE(screen.cancelled);
  // Only small.JPG finished. The copies were small.JPG and big.MOV. after.JPG and the contacts
  // never started, and the partial big.MOV is removed.
  EXPECT_EQ(job.Counts().done, 1);
  EXPECT_EQ(job.Counts().failed, 0);
  EXPECT_EQ(engine_.copies, 2);  // nothing after the cancelled copy is started
  EXPECT_TRUE(std::filesystem::exists(root_ / "Camera Roll" / "small.JPG"));
  EXPECT_FALSE(std::filesystem::exists(root_ / "Camera Roll" / "big.MOV"));
  EXPECT_FALSE(std::filesystem::exists(root_ / "Camera Roll" / "after.JPG"));
  EXPECT_FALSE(std::filesystem::exists(root_ / "Contacts"));
  ASSERT_EQ(job.DetailRows().size(), 1u);
  // A cancelled run leaves no index that would pass it off as complete.
  EXPECT_TRUE(job.index_path().empty());
  EXPECT_FALSE(std::filesystem::exists(root_ / "index.html"));
  EXPECT_FALSE(std::filesystem::exists(root_ / ("index-" + Utf16ToUtf8(job.stamp()) + ".html")));
}

// How often `piece` occurs in `text`.
size_t Count(const std::string& text, const std::string& piece) {
  size_t n = 0;
  for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++n;
  return n;
}

// The hrefs of a page, percent-decoded.
std::vector<std::string> Links(const std::string& page) {
  std::vector<std::string> links;
  const std::string open = "href=\"";
  // Each pass moves past the "href=\"" just found and takes the text up to the next quote as the
  // URL.
  for (size_t at = page.find(open); at != std::string::npos; at = page.find(open, at)) {
    at += open.size();
    const std::string url = page.substr(at, page.find('"', at) - at);
    std::string path;
    for (size_t i = 0; i < url.size(); ++i) {
      // A '%' with two characters after it is read as a hex byte; a '%' nearer the end is kept as
      // it is.
      if (url[i] == '%' && i + 2 < url.size()) {
        path += static_cast<char>(std::stoi(url.substr(i + 1, 2), nullptr, 16));
        i += 2;
      } else {
        path += url[i];
      }
    }
    links.push_back(path);
  }
  return links;
}

TEST_F(RecoverJobTest, IndexIsWrittenLastAndLinksEverythingTheRunWrote) {
  FileList photos(2);
  photos[0] = {3, u"IMG_0001.JPG", Source("a", "one")};
  photos[1] = {3, u"IMG_0002.JPG", source_dir_ / "missing"};
  ASSERT_EQ(stats_.AddCategory(CategoryId::CameraRoll, photos), kOk);
  AppFileMap apps;
  apps[u"whatsapp"] = {{1, u"whatsapp", u"b.JPG", Source("b", "b")}};
  ASSERT_EQ(stats_.AddCategory(CategoryId::AppPhotos, apps), kOk);
  MessageRecord message{0, 0, 1, 1, u"2015-01-01 00:00:00", u"555", u"Ann", u"hi"};
  message.attachments = {MessageAttachment{u"pic.png", u"image/png", "", Source("p", "png")}};
  messages_[1] = {message};
  MessageList message_rows = {message};
  ASSERT_EQ(stats_.AddCategory(CategoryId::Messages, message_rows), kOk);
  ContactList contacts(2);
  contacts[0].name = u"Ann";
  contacts[1].name = u"Gone";
  contacts[1].isDeleted = 1;
  ASSERT_EQ(stats_.AddCategory(CategoryId::Contacts, contacts), kOk);
  CallList calls(1);
  calls[0].address = u"555";
  ASSERT_EQ(stats_.AddCategory(CategoryId::CallHistory, calls), kOk);
  NoteList notes(1);
  notes[0].content = u"n";
  ASSERT_EQ(stats_.AddCategory(CategoryId::Notes, notes), kOk);
  ChatRecord chat;
  chat.chatId = 4;
  chat.memberNames = u"Bob";
  chat.memberJids = u"1@s";
  chat.text = u"x";
  chats_[4] = {chat};
  ChatList chat_rows = {chat};
  ASSERT_EQ(stats_.AddCategory(CategoryId::WhatsApp, chat_rows), kOk);
  // An earlier run's index stays; a link planted at "index.html" is replaced, not followed.
  WriteFile(root_ / "index-20000101000000.html", "earlier run");
  WriteFile(tmp_.path() / "outside.html", "outside");
  std::filesystem::create_symlink(tmp_.path() / "outside.html", root_ / "index.html");

  RecoverJob job(root_, MakeSource(), nullptr);
  UseTemplates(job);
  job.Run();
  ASSERT_EQ(job.index_path(), root_ / "index.html");
  EXPECT_EQ(job.index_result(), 0);
  EXPECT_EQ(ReadFile(root_ / "index-20000101000000.html"), "earlier run");
  EXPECT_EQ(ReadFile(tmp_.path() / "outside.html"), "outside");
  EXPECT_FALSE(std::filesystem::is_symlink(root_ / "index.html"));
  const std::string stamp = Utf16ToUtf8(job.stamp());
  const std::string page = ReadFile(root_ / "index.html");
  // index.html and the stamped index-<stamp>.html have identical content.
  EXPECT_EQ(ReadFile(root_ / ("index-" + stamp + ".html")), page);

  // Written last: no file of the run is newer.
  const auto index_time = std::filesystem::last_write_time(root_ / "index.html");
  for (const auto& e : std::filesystem::recursive_directory_iterator(root_)) {
    if (e.is_regular_file()) {
      EXPECT_LE(e.last_write_time(), index_time) << e.path();
    }
  }

  EXPECT_NE(page.find("<h1>Export of Ann&#39;s iPhone</h1>"), std::string::npos);
  EXPECT_NE(page.find("Run " + stamp + " ("), std::string::npos);
  // Category, written, deleted, failed.
  for (const char* row :
       {"<td>Camera Roll</td><td class=\"n\">1</td><td class=\"n\">0</td>"
        "<td class=\"n\">1</td>",
        "<td>Contacts</td><td class=\"n\">2</td><td class=\"n\">1</td>"
        "<td class=\"n\">0</td>",
        "<td>Messages</td><td class=\"n\">1</td>", "<td>WhatsApp</td><td class=\"n\">1</td>"}) {
    EXPECT_NE(page.find(row), std::string::npos) << row;
  }
  // The failure list gives the relative path followed by RecoverErrorText(kInvalidParameter).
  EXPECT_NE(page.find("<li>Camera Roll/IMG_0002.JPG: The file cannot be opened"),
            std::string::npos);

  std::vector<std::string> links = Links(page);
  std::sort(links.begin(), links.end());
  // The conversation takes its contact name and address, Ann(555). The chat has no name, so it
  // takes its member name and jid, Bob(1@s).
  const std::string conversation = "Message/Ann-" + stamp + "/Ann(555)";
  const std::string chat_base = "WhatsApp Message/Bob(1@s)-" + stamp + "/Bob(1@s)";
  // Folder links end in '/'. Examples are Camera Roll, App Photos/whatsapp and the conversation's
  // _files folder. The loop below checks this against what is on disk.
  std::vector<std::string> expected = {
      "App Photos/whatsapp/",
      "CallHistory/CallHistory_" + stamp + ".html",
      "Camera Roll/",
      "Contacts/" + stamp + "/AddressBook.sqlitedb",
      "Contacts/" + stamp + "/Contacts.csv",
      "Contacts/" + stamp + "/Contacts.html",
      conversation + ".html",
      conversation + ".txt",
      conversation + "_files/",
      "Message/sms.csv",
      "Message/sms.db",
      "Notes/Notes_" + stamp + ".html",
      chat_base + ".csv",
      chat_base + ".html",
      chat_base + ".txt",
  };
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(links, expected);
  for (const std::string& link : links) {
    EXPECT_TRUE(std::filesystem::exists(root_ / link)) << link;
    EXPECT_EQ(std::filesystem::is_directory(root_ / link), link.back() == '/') << link;
  }
}

// Asked for, the records list is written before the index, which links it above its table;
// it lists every exported record with its deleted mark, a file by the copy written (by its own
// name when the copy failed). The index counts the deleted contacts, calls and notes.
TEST_F(RecoverJobTest, RecordsListComesBeforeTheIndexAndIsLinked) {
  FileList photos(2);
  photos[0] = {3, u"IMG_0001.JPG", Source("a", "one")};
  photos[1] = {3, u"IMG_0002.JPG", source_dir_ / "missing"};
  ASSERT_EQ(stats_.AddCategory(CategoryId::CameraRoll, photos), kOk);
  ContactList contacts(2);
  contacts[0].isDeleted = 1;
  contacts[0].name = u"Gone";
  contacts[1].name = u"Ann";
  ASSERT_EQ(stats_.AddCategory(CategoryId::Contacts, contacts), kOk);
  CallList calls(2);
  calls[0].isDeleted = 1;
  calls[0].address = u"555";
  calls[1].address = u"556";
  ASSERT_EQ(stats_.AddCategory(CategoryId::CallHistory, calls), kOk);
  NoteList notes(1);
  notes[0].isDeleted = 1;
  notes[0].content = u"n";
  ASSERT_EQ(stats_.AddCategory(CategoryId::Notes, notes), kOk);

  for (bool asked : {true, false}) {
    SCOPED_TRACE(asked ? "asked for" : "not asked for");
    // Clearing the root between runs keeps the unasked run from finding the asked run's list.
    std::filesystem::remove_all(root_);
    RecoverJob job(root_, MakeSource(), nullptr);
    UseTemplates(job);
    job.SetRecordsList(asked);
    job.Run();
    const std::filesystem::path list = root_ / "records.jsonl";
    const std::string page = ReadFile(root_ / "index.html");
    for (const char* row : {"<td>Contacts</td><td class=\"n\">2</td><td class=\"n\">1</td>",
                            "<td>Call History</td><td class=\"n\">2</td><td class=\"n\">1</td>",
                            "<td>Notes</td><td class=\"n\">1</td><td class=\"n\">1</td>"}) {
      EXPECT_NE(page.find(row), std::string::npos) << row;
    }
    const bool linked = page.find(
                            "<p class=\"files\">Files of the whole run: <a href=\"records.jsonl\">"
                            "records.jsonl</a></p>") != std::string::npos;
    EXPECT_EQ(linked, asked);
    EXPECT_EQ(std::filesystem::exists(list), asked);
    if (!asked) {
      EXPECT_TRUE(job.records_path().empty());
      continue;
    }
    ASSERT_EQ(job.records_path(), list);
    EXPECT_EQ(job.records_result(), 0);
    EXPECT_LE(std::filesystem::last_write_time(list),
              std::filesystem::last_write_time(root_ / "index.html"));
    const std::string lines = ReadFile(list);
    // Seven lines are 2 photos, 2 contacts, 2 calls and 1 note. The three deleted marks are one
    // contact, one call and one note.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 7);
    EXPECT_EQ(Count(lines, "\"isDeleted\": 1"), 3u);
    EXPECT_NE(lines.find("\"written\": \"Camera Roll/IMG_0001.JPG\""), std::string::npos);
    // The failed copy has no written path, so it is listed by its own name.
    EXPECT_NE(lines.find("\"written\": \"IMG_0002.JPG\""), std::string::npos);
  }
}

// Each case gives a name, the page text with <, >, quotes and & escaped, and the href. In the href
// even ':', '?', '#', '&' and '%' are percent-encoded, and non-ASCII is encoded as its UTF-8
// bytes.
TEST(ExportIndexTest, NamesAreEscapedAndLinksPercentEncoded) {
  struct Case {
    const char16_t* name;
    const char* text;  // as the page shows it
    const char* href;
  };
  constexpr Case kCases[] = {
      {u"<img src=x onerror=alert(1)>", "&lt;img src=x onerror=alert(1)&gt;",
       "%3Cimg%20src%3Dx%20onerror%3Dalert%281%29%3E"},
      {u"a\"b' onmouseover=x", "a&quot;b&#39; onmouseover=x", "a%22b%27%20onmouseover%3Dx"},
      {u"javascript:x?y#z&w%", "javascript:x?y#z&amp;w%", "javascript%3Ax%3Fy%23z%26w%25"},
      {u"Ünïcode", "Ünïcode", "%C3%9Cn%C3%AFcode"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    ExportIndex index;
    index.sourceName = c.name;
    index.stamp = u"20150307090502";
    // Category returns a pointer to the index's Notes entry, which the test fills by hand.
    IndexCategory& notes = *index.Category(CategoryId::Notes);
    notes.written = 1;
    notes.items.push_back(
        IndexItem{c.name, {IndexLink{PathOf(c.name), u"page"}, IndexLink{PathOf(c.name), c.name}}});
    index.failures.push_back(IndexFailure{PathOf(c.name), c.name});
    const std::string page = BuildIndexPage(index);
    // When escaping changes the name, the raw name must appear nowhere on the page. For "Ünïcode"
    // the text equals the name, so this check is skipped.
    if (Utf16ToUtf8(c.name) != c.text) {
      EXPECT_EQ(page.find(Utf16ToUtf8(c.name)), std::string::npos);
    }
    EXPECT_NE(page.find(std::string("<title>Export of ") + c.text + ", run 20150307090502"),
              std::string::npos);
    // The stamp 20150307090502 is shown as 2015-03-07 09:05:02.
    EXPECT_NE(page.find(std::string("(2015-03-07 09:05:02)")), std::string::npos);
    EXPECT_NE(page.find(std::string("<a href=\"") + c.href + "\">" + c.text + "</a>"),
              std::string::npos);
    EXPECT_NE(page.find(std::string("<li>") + c.text + ": " + c.text + "</li>"), std::string::npos);
  }
}

TEST(RecoverJobTemplatesTest, MissingTemplateStopsBeforeAnything) {
  TempFolder tmp;
  RecoverJob job(tmp.path() / "out", RecoverSource{}, nullptr);
  // The temporary folder holds no templates, so loading fails with ENOENT and reports
  // CallHistory.html as the template that failed.
  EXPECT_EQ(job.LoadTemplates(tmp.path()), ENOENT);
  EXPECT_EQ(job.failed_template().filename(), "CallHistory.html");
  // The shipped templates load and keep their contract.
  RecoverJob shipped(tmp.path() / "out", RecoverSource{}, nullptr);
  ASSERT_EQ(shipped.LoadTemplates(std::filesystem::path(SALVORA_SOURCE_DIR) / "resources"), 0);
  // Both conversation templates must define the message classes the pages use and keep {|person|}
  // in their head part.
  for (auto index : {HtmlExport::kMessages, HtmlExport::kWhatsApp}) {
    const std::string& text = shipped.html().Template(index).text();
    for (const char* cls : {".date", ".send_msg", ".recv_msg", ".del_send_msg", ".del_recv_msg"}) {
      EXPECT_NE(text.find(cls), std::string::npos) << cls;
    }
    EXPECT_NE(shipped.html().Template(index).head().find("{|person|}"), std::string::npos);
  }
}

TEST(RecoverErrorTextTest, ProjectCodesAndSystemTexts) {
  EXPECT_EQ(RecoverErrorText(0), u"Success");
  EXPECT_EQ(RecoverErrorText(kInvalidParameter),
            u"The file cannot be opened or the path is invalid.");
  // Project codes get fixed texts, while a system code such as ENOSPC gets its system message
  // followed by "(error N)".
  EXPECT_EQ(RecoverErrorText(ENOSPC), u"No space left on device (error 28)");
}

}  // namespace
}  // namespace salvora
