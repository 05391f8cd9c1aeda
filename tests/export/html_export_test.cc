/*
 * Checks the HTML export piece by piece: the escaping helpers and call texts, the table-row
 * fragments, the splitting of a template at its first {|content|} marker, the loading of templates
 * from a folder, and the pages built from them. Conversation pages are written in one call from a
 * row that picks the conversation by its id, with a progress report after each message; the
 * Recorder captures those reports and can answer one of them with kStopped. Category pages take
 * two steps: Add...Row calls collect rows and report 100 for each, and Write...Page writes the
 * rows between the template's head and tail, or writes nothing when no row was added.
 */
#include "export/html_export.h"

#include <cerrno>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/result_codes.h"
#include "core/text.h"
#include "export/html_fragments.h"
#include "export_test_util.h"

namespace salvora {
namespace {

using testing::ReadFile;
using testing::TempFolder;
using testing::WriteFile;

// One call of the progress callback, as received.
struct Report {
  int percent;
  int code;
  std::filesystem::path path;
};

// Records every report; answers `stop_at` (1-based) with 2.
struct Recorder {
  std::vector<Report> reports;
  size_t stop_at = 0;
  static int Callback(void* self, int percent, int code, const std::filesystem::path& path) {
    auto* r = static_cast<Recorder*>(self);
    r->reports.push_back({percent, code, path});
    // A stop_at of 0 never matches, since the count is at least 1 after the push.
    return r->reports.size() == r->stop_at ? kStopped : 0;
  }
  std::vector<int> Percents() const {
    std::vector<int> p;
    for (const Report& r : reports) p.push_back(r.percent);
    return p;
  }
};

// Every message made here shares handle 7 and one address, so a list of them forms one
// conversation.
MessageRecord Message(int from_me, int deleted, std::u16string date, std::u16string text) {
  MessageRecord m;
  m.isFromMe = from_me;
  m.isDeleted = deleted;
  m.handleId = 7;
  m.date = std::move(date);
  m.address = u"555-12-12";
  m.contactName = u"Unknown";
  m.text = std::move(text);
  return m;
}

TEST(HtmlFragmentsTest, EscapesEveryInsertedValue) {
  EXPECT_EQ(EscapeHtml(u"<script>alert('x') & \"y\"</script>"),
            "&lt;script&gt;alert(&#39;x&#39;) &amp; &quot;y&quot;&lt;/script&gt;");
  // EscapeHtml keeps line breaks; EscapeHtmlLines escapes and then turns each \n, \r\n and \r into
  // one <br />.
  EXPECT_EQ(EscapeHtml(u"a\nb"), "a\nb");
  EXPECT_EQ(EscapeHtmlLines(u"a\nb\r\nc\rd<"), "a<br />b<br />c<br />d&lt;");
}

TEST(HtmlFragmentsTest, CallTypeAndDurationTexts) {
  // answered 1 reads Incoming and 0 reads Outgoing; duration 0 reads Missed or Canceled by the
  // same flag; under 60 s only seconds show, under an hour minutes and seconds, and from an hour
  // on hours and minutes with seconds dropped (3661 gives 1 Hour 1 Min); a negative duration
  // prints as seconds.
  struct Case {
    int answered, duration;
    const char* type;
    const char* duration_text;
  } cases[] = {
      {1, 0, "Incoming", "Missed"},          {0, 0, "Outgoing", "Canceled"},
      {1, 59, "Incoming", "59 Sec"},         {0, 60, "Outgoing", "1 Min 0 Sec"},
      {1, 75, "Incoming", "1 Min 15 Sec"},   {1, 3599, "Incoming", "59 Min 59 Sec"},
      {1, 3600, "Incoming", "1 Hour 0 Min"}, {1, 3661, "Incoming", "1 Hour 1 Min"},
      {0, -5, "Outgoing", "-5 Sec"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.duration);
    CallRecord call;
    call.answered = c.answered;
    call.duration = c.duration;
    EXPECT_EQ(Utf16ToUtf8(CallTypeText(call)), c.type);
    EXPECT_EQ(Utf16ToUtf8(CallDurationText(call)), c.duration_text);
  }
}

TEST(HtmlFragmentsTest, TableRows) {
  ContactRecord contact;
  contact.name = u"Ann <A&B>";
  contact.phone = u"555-1\n555-2";
  contact.email = u"ann@example.com";
  contact.url = u"https://example.com/?a=1&b=2";
  contact.organization = u"Org\nDept";
  // Cells are name, phone, email, an empty cell, url, an empty cell, organization, then the
  // deleted flag; each row starts with a tab and ends with CRLF, and multi-line fields get <br />.
  EXPECT_EQ(ContactRow(contact),
            "\t<tr><td>Ann &lt;A&amp;B&gt;</td><td>555-1<br />555-2</td><td>ann@example.com</td>"
            "<td></td><td>https://example.com/?a=1&amp;b=2</td><td></td><td>Org<br />Dept</td>"
            "<td>No</td></tr>\r\n");

  CallRecord call;
  call.contactName = u"Bob";
  call.address = u"+49 30 1";
  call.date = u"2015-03-07 09:05:02";
  call.answered = 1;
  // An answered call whose duration was left at 0 reads Missed.
  EXPECT_EQ(CallRow(call),
            "\t<tr><td>Bob</td><td>+49 30 1</td><td>2015-03-07 09:05:02</td><td>Incoming</td>"
            "<td>Missed</td><td>No</td></tr>\r\n");

  NoteRecord note;
  note.title = u"List";
  note.date = u"2015-03-07 09:05:02";
  note.content = u"eggs\n<b>milk</b>";
  EXPECT_EQ(NoteRow(note),
            "\t<tr><td>List</td><td>2015-03-07 09:05:02</td>"
            "<td>eggs<br />&lt;b&gt;milk&lt;/b&gt;</td><td>No</td></tr>\r\n");
}

// A deleted contact, call or note: its row carries the class the templates tint, and its last
// cell, under "Deleted", says so.
TEST(HtmlFragmentsTest, DeletedRowsAreMarked) {
  ContactRecord contact;
  contact.name = u"Ann";
  contact.isDeleted = 1;
  CallRecord call;
  call.address = u"555";
  call.isDeleted = 1;
  NoteRecord note;
  note.title = u"List";
  note.isDeleted = 1;
  struct Case {
    std::string row;
    std::string expected;
  };
  // The call sets neither answered nor duration, so it reads Outgoing and Canceled.
  const Case cases[] = {
      {ContactRow(contact),
       "\t<tr class=\"deleted\"><td>Ann</td><td></td><td></td><td></td><td></td><td></td>"
       "<td></td><td>Yes</td></tr>\r\n"},
      {CallRow(call),
       "\t<tr class=\"deleted\"><td></td><td>555</td><td></td><td>Outgoing</td>"
       "<td>Canceled</td><td>Yes</td></tr>\r\n"},
      {NoteRow(note),
       "\t<tr class=\"deleted\"><td>List</td><td></td><td></td><td>Yes</td></tr>\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(c.row, c.expected);
  }
}

TEST(HtmlTemplateTest, SplitsAtTheFirstContentMarker) {
  HtmlTemplate t;
  // The BOM stays at the start of the head; the title is put in before the split and lands only in
  // the head.
  ASSERT_TRUE(
      t.SetText("\xEF\xBB\xBF<h1>{|title|}</h1><p>{|person|}</p>{|content|}<i>{|title|}</i>"
                "{|content|}",
                "T &amp; {|title|}"));
  // The title's own placeholder is not expanded again; markers after the content stay.
  EXPECT_EQ(t.head(), "\xEF\xBB\xBF<h1>T &amp; {|title|}</h1><p>{|person|}</p>");
  EXPECT_EQ(t.tail(), "<i>{|title|}</i>{|content|}");
  // HeadWithPerson fills {|person|}, which head() leaves untouched.
  EXPECT_EQ(t.HeadWithPerson("Name: Ann"),
            "\xEF\xBB\xBF<h1>T &amp; {|title|}</h1><p>Name: Ann</p>");
  // A text without {|content|} is refused.
  EXPECT_FALSE(t.SetText("<html>no marker</html>", "x"));
}

TEST(HtmlTemplateTest, LoadReportsTheFirstMissingOrBrokenTemplate) {
  TempFolder tmp;
  HtmlExport html;
  // An empty folder fails with ENOENT at CallHistory.html, the first template loaded.
  EXPECT_EQ(html.LoadTemplates(tmp.path(), u"Ann's iPhone"), ENOENT);
  EXPECT_EQ(html.failed_template(), tmp.path() / "template" / "CallHistory.html");

  for (const char* name : {"CallHistory.html", "Notes.html", "contacts.html", "Sms.html"}) {
    WriteFile(tmp.path() / "template" / name, "<title>{|title|}</title>{|content|}end");
  }
  WriteFile(tmp.path() / "template" / "WhatsApp.html", "no marker");
  HtmlExport broken;
  // With the other four present, a WhatsApp.html without the content marker fails the load with
  // kInvalidParameter and is named as the failed template.
  EXPECT_EQ(broken.LoadTemplates(tmp.path(), u""), kInvalidParameter);
  EXPECT_EQ(broken.failed_template().filename(), "WhatsApp.html");

  WriteFile(tmp.path() / "template" / "WhatsApp.html", "{|title|}{|content|}");
  HtmlExport good;
  ASSERT_EQ(good.LoadTemplates(tmp.path(), u"Ann's <Phone>"), 0);
  // The title reads "iPhone's <category> of <device name>" and is escaped as a whole, apostrophes
  // included.
  EXPECT_EQ(good.Template(HtmlExport::kNotes).head(),
            "<title>iPhone&#39;s Notes of Ann&#39;s &lt;Phone&gt;</title>");
  // This template has no <title>, so its head is the escaped title alone.
  EXPECT_EQ(good.Template(HtmlExport::kWhatsApp).head(),
            "iPhone&#39;s WhatsApp Messages of Ann&#39;s &lt;Phone&gt;");
}

class ConversationPageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Both templates put the person line first, the bubbles at {|content|} and </end> last, so the
    // tests below can compare whole page texts.
    ASSERT_TRUE(
        html_.SetTemplate(HtmlExport::kMessages, "<p>{|person|}</p>{|content|}</end>", u""));
    ASSERT_TRUE(
        html_.SetTemplate(HtmlExport::kWhatsApp, "<p>{|person|}</p>{|content|}</end>", u""));
    messages_[7] = {Message(1, 0, u"2015-01-01 10:00:00", u"Hi <b>"),
                    Message(0, 0, u"2015-01-01 10:01:00", u"Hello & bye"),
                    Message(0, 1, u"2015-01-01 10:02:00", u"gone")};
    // A name on a received message takes the place of the address in its date line.
    messages_[7][2].contactName = u"Ann";
    // row_ selects conversation 7 through its handle; its own contact name is cleared.
    row_ = messages_[7].back();
    row_.contactName = u"";
  }

  TempFolder tmp_;
  HtmlExport html_;
  MessageMap messages_;
  MessageRecord row_;
};

TEST_F(ConversationPageTest, MessagePageHoldsBubblesAndReportsEachMessage) {
  Recorder rec;
  auto page = tmp_.path() / "Message" / "Unknown-1" / "Unknown(555-12-12).html";
  ASSERT_EQ(html_.WriteMessagePage(row_, messages_, page, &Recorder::Callback, &rec), 0);
  // A report follows each message at i*100/3, rounded down: 33, 66, 100, each carrying the page
  // path.
  EXPECT_EQ(rec.Percents(), (std::vector<int>{33, 66, 100}));
  EXPECT_EQ(rec.reports.back().path, page);
  // Sent messages are labelled Me with class send_msg; received ones are labelled by name, or else
  // by address, with recv_msg; a deleted message gets the del_ prefix.
  EXPECT_EQ(ReadFile(page),
            "<p>Name: Unknown, Phone: 555-12-12</p>"
            "<div class=\"date\">Date: 2015-01-01 10:00:00 Me:</div>\r\n"
            "<div class=\"send_msg\">Hi &lt;b&gt;</div>\r\n"
            "<div class=\"date\">Date: 2015-01-01 10:01:00 555-12-12:</div>\r\n"
            "<div class=\"recv_msg\">Hello &amp; bye</div>\r\n"
            "<div class=\"date\">Date: 2015-01-01 10:02:00 Ann:</div>\r\n"
            "<div class=\"del_recv_msg\">gone</div>\r\n"
            "</end>");

  MessageRecord missing = row_;
  missing.handleId = 99;  // no conversation: head and tail, no report
  Recorder none;
  ASSERT_EQ(html_.WriteMessagePage(missing, messages_, tmp_.path() / "e.html", &Recorder::Callback,
                                   &none),
            0);
  EXPECT_TRUE(none.reports.empty());
  EXPECT_EQ(ReadFile(tmp_.path() / "e.html"), "<p>Name: Unknown, Phone: 555-12-12</p></end>");
}

TEST_F(ConversationPageTest, ChatPageNamesSendersByPushNameWhenUnknown) {
  ChatMap chats;
  ChatRecord sent;
  sent.chatId = 3;
  sent.isFromMe = 1;
  sent.isDeleted = 1;
  sent.senderName = u"Me";
  sent.date = u"2015-01-01 10:00:00";
  sent.text = u"x";
  ChatRecord got = sent;
  got.isFromMe = 0;
  got.isDeleted = 0;
  got.senderName = u"Unknown";
  got.pushName = u"Ann";
  chats[3] = {sent, got};
  // The person line takes its name from memberNames, here empty, and its phone from memberJids.
  ChatRecord row = got;
  row.memberNames = u"";
  row.memberJids = u"49@s.whatsapp.net";
  auto page = tmp_.path() / "c.html";
  // A null callback and null data are accepted, and the page is written without reports.
  ASSERT_EQ(html_.WriteChatPage(row, chats, page, nullptr, nullptr), 0);
  // The deleted sent message gets del_send_msg, and the sender named Unknown is shown by its push
  // name.
  EXPECT_EQ(ReadFile(page),
            "<p>Name: , Phone: 49@s.whatsapp.net</p>"
            "<div class=\"date\">Date: 2015-01-01 10:00:00 Me:</div>\r\n"
            "<div class=\"del_send_msg\">x</div>\r\n"
            "<div class=\"date\">Date: 2015-01-01 10:00:00 Ann:</div>\r\n"
            "<div class=\"recv_msg\">x</div>\r\n"
            "</end>");
}

TEST_F(ConversationPageTest, StopAndOpenFailureAreReported) {
  Recorder stop;
  // Answering the first report with kStopped ends the page: the file is removed and one more
  // report, at 100 with kStopped, closes it.
  stop.stop_at = 1;
  auto page = tmp_.path() / "s.html";
  EXPECT_EQ(html_.WriteMessagePage(row_, messages_, page, &Recorder::Callback, &stop), kStopped);
  EXPECT_FALSE(std::filesystem::exists(page));  // no incomplete page is left
  ASSERT_EQ(stop.reports.size(), 2u);
  EXPECT_EQ(stop.reports[1].percent, 100);
  EXPECT_EQ(stop.reports[1].code, kStopped);

  WriteFile(tmp_.path() / "file", "x");
  Recorder fail;
  auto bad = tmp_.path() / "file" / "p.html";  // a file stands where the folder should be
  int rc = html_.WriteMessagePage(row_, messages_, bad, &Recorder::Callback, &fail);
  EXPECT_NE(rc, 0);
  // An open failure makes exactly one report, at 100 with the same code that is returned.
  ASSERT_EQ(fail.reports.size(), 1u);
  EXPECT_EQ(fail.reports[0].percent, 100);
  EXPECT_EQ(fail.reports[0].code, rc);
}

TEST(HtmlExportTest, CategoryPagesCollectRowsAndAreSkippedWhenEmpty) {
  TempFolder tmp;
  HtmlExport html;
  ASSERT_TRUE(html.SetTemplate(HtmlExport::kContacts, "<table>{|content|}</table>", u""));
  auto page = tmp.path() / "Contacts" / "1" / "Contacts.html";
  // No rows were added, so nothing is written and 0 is returned.
  EXPECT_EQ(html.WriteContactsPage(page), 0);
  EXPECT_FALSE(std::filesystem::exists(page));

  Recorder rec;
  ContactRecord a;
  a.name = u"A";
  a.phone = u"1";
  ContactRecord b = a;
  b.name = u"B";
  // Each added row is reported at once at 100 with the page path; the rows are held until
  // WriteContactsPage.
  EXPECT_EQ(html.AddContactRow(a, page, &Recorder::Callback, &rec), 0);
  EXPECT_EQ(html.AddContactRow(b, page, &Recorder::Callback, &rec), 0);
  ASSERT_EQ(rec.reports.size(), 2u);
  EXPECT_EQ(rec.reports[0].percent, 100);
  EXPECT_EQ(rec.reports[0].path, page);
  ASSERT_EQ(html.WriteContactsPage(page), 0);
  // Rows appear in the order they were added, between the template's head and tail.
  EXPECT_EQ(ReadFile(page), "<table>" + ContactRow(a) + ContactRow(b) + "</table>");
  // ClearRows drops the collected rows, after which has_contacts reads false.
  html.ClearRows();
  EXPECT_FALSE(html.has_contacts());
}

}  // namespace
}  // namespace salvora
