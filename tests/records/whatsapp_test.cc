// The WhatsApp category.
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/date_text.h"
#include "core/result_codes.h"
#include "records/whatsapp_extractor.h"
#include "records_test_env.h"
#include "support/sample_databases.h"

namespace salvora {
namespace {

using testing::TempDir;

// Base message date in seconds since 2001; each sample message sits a few seconds after it, so the
// expected order within a chat is known in advance.
constexpr double kT = 700000000;  // seconds since 2001

// Builds the expected date text the way the extractor is expected to: the cast truncates toward
// zero, so kT + 0.9 gives the same text as kT, and kAppleEpochOffset is then added before
// formatting.
std::u16string Local(double appleSeconds) {
  return LocalDateText(static_cast<int64_t>(appleSeconds) + kAppleEpochOffset);
}

// Four chats, one without the group flag and three with it, plus members, messages and media rows.
// Together they cover each way a message's sender, text and chat details are resolved.
sample::WhatsAppData Store() {
  sample::WhatsAppData data;
  data.chats = {
      {1, "15550100001@s.whatsapp.net", "Ann", false},
      {2, "120363000000000002@g.us", "Friends", true},
      {3, "120363000000000003@g.us", "Others", true},
      {4, "120363000000000004@g.us", "Solo", true},
  };
  // Rows are (pk, chat, jid, name). Chat 2 gets three members, one of them nameless, and Bob's jid
  // is a member of both chat 2 and chat 3.
  data.members = {
      {1, 2, "15550100002@s.whatsapp.net", "Bob"},
      {2, 3, "15550100005@s.whatsapp.net", std::nullopt},  // nameless first member
      {3, 2, "15550100003@s.whatsapp.net", std::nullopt},
      {4, 2, "15550100004@s.whatsapp.net", "Dee"},
      {5, 3, "15550100002@s.whatsapp.net", "Bobby"},
      {6, 4, "15550100006@s.whatsapp.net", "Fay"},  // one member: not a group
  };
  // Builds one message row; an empty optional push name or text stands for a NULL column.
  auto msg = [](int64_t pk, int64_t chat, bool mine, double date, sample::OptText push,
                sample::OptText text) {
    sample::WaMessage m;
    m.pk = pk;
    m.chat = chat;
    m.is_from_me = mine;
    m.date = date;
    m.push_name = std::move(push);
    m.text = std::move(text);
    return m;
  };
  // Dates are not in pk order: message 6 is the oldest in chat 1 although written after 4 and 5.
  // Message 13 has chat 0 and must not appear in any chat.
  data.messages = {
      // A group's messages interleaved with another chat's: every one keeps its text.
      msg(1, 2, false, kT + 1, "+15550100002", "first"),
      msg(2, 2, false, kT + 2, "~Zed", "second"),
      msg(3, 2, false, kT + 3, "X", "third"),
      msg(4, 1, false, kT + 4, "+15550100001", "hello"),
      msg(5, 2, true, kT + 5, "+15550100009", "fourth"),
      msg(6, 1, true, kT + 0.9, std::nullopt, "earliest"),   // fraction dropped
      msg(7, 1, false, kT + 6, std::nullopt, std::nullopt),  // media with a title
      msg(8, 1, false, kT + 7, std::nullopt, ""),            // media without a title
      msg(9, 1, false, kT + 8, std::nullopt, std::nullopt),  // no media: dropped
      msg(10, 3, false, kT + 9, "+15550100002", "other group"),
      msg(11, 4, false, kT + 10, "+15550100006", "solo"),
      msg(12, 9, true, kT + 11, "+1", "unknown chat"),
      msg(13, 0, false, kT + 12, std::nullopt, "no chat"),
  };
  // Rows are (pk, message, title). Message 7 has two items and takes the first one's title.
  // Message 8's only item has an empty title, so it has no text and is dropped.
  data.media = {{1, 7, "photo.jpg"}, {2, 7, "second title"}, {3, 8, ""}};
  return data;
}

// One expected row; the char16_t pointers are compared against the record's u16string fields.
struct Expected {
  int32_t messageId;
  const char16_t* text;
  const char16_t* sender;
  const char16_t* pushName;
  const char16_t* memberNames;
  const char16_t* memberJids;
  const char16_t* chatName;
};

// Compares in list order, so it also checks the date ordering. The size ASSERT ends only this
// helper, not the calling test.
void ExpectChat(const ChatList& list, const std::vector<Expected>& expected) {
  ASSERT_EQ(list.size(), expected.size());
  for (size_t i = 0; i < list.size(); ++i) {
    const ChatRecord& m = list[i];
    const Expected& e = expected[i];
    SCOPED_TRACE(e.messageId);
    EXPECT_EQ(m.messageId, e.messageId);
    EXPECT_EQ(m.text, e.text);
    EXPECT_EQ(m.senderName, e.sender);
    EXPECT_EQ(m.pushName, e.pushName);
    EXPECT_EQ(m.memberNames, e.memberNames);
    EXPECT_EQ(m.memberJids, e.memberJids);
    EXPECT_EQ(m.chatName, e.chatName);
    EXPECT_EQ(m.isDeleted, 0);
  }
}

TEST(WhatsAppExtractorTest, JoinsChatsMembersSendersAndMedia) {
  TempDir dir;
  // WriteWhatsAppDb answers 0 when the sample store was written.
  ASSERT_EQ(sample::WriteWhatsAppDb(dir.File("ChatStorage.sqlite"), Store()), 0);
  ChatMap chats;
  ASSERT_EQ(WhatsAppExtractor().Run(dir.File("ChatStorage.sqlite"), chats), kOk);
  // Chats 1, 2, 3, 4 and 9 make five; message 13 (chat 0) starts none.
  ASSERT_EQ(chats.size(), 5u);

  const char16_t* kAnnJid = u"15550100001@s.whatsapp.net";
  // Order by date: 6 (kT + 0.9), 4 (kT + 4), 7 (kT + 6). The one-to-one chat has no member rows,
  // so its member fields hold the chat's own name and jid. Its incoming sender is the chat name,
  // and a message from me shows "Me" with an empty push name.
  ExpectChat(chats[1], {
                           {6, u"earliest", u"Me", u"", u"Ann", kAnnJid, u"Ann"},
                           {4, u"hello", u"Ann", u"+15550100001", u"Ann", kAnnJid, u"Ann"},
                           {7, u"photo.jpg", u"Ann", u"", u"Ann", kAnnJid, u"Ann"},
                       });
  // The 0.9 s fraction of message 6 is gone, so its date matches a whole-second kT.
  EXPECT_EQ(chats[1][0].date, Local(kT));
  EXPECT_EQ(chats[1][0].isFromMe, 1);
  // Message 4 keeps its whole-second date unchanged.
  EXPECT_EQ(chats[1][1].date, Local(kT + 4));

  // The jids list all three members of chat 2 in member row order, while the names list only Bob
  // and Dee.
  const char16_t* kFriendsJids =
      u"15550100002@s.whatsapp.net,15550100003@s.whatsapp.net,15550100004@s.whatsapp.net";
  // Message 1's push name "+15550100002" matches Bob's jid, so Bob is the sender. "~Zed" matches
  // no member and falls back to the chat name. Message 5 is from me, so its stored push name is
  // replaced by an empty one.
  ExpectChat(chats[2],
             {
                 {1, u"first", u"Bob", u"+15550100002", u"Bob,Dee", kFriendsJids, u"Friends"},
                 {2, u"second", u"Friends", u"~Zed", u"Bob,Dee", kFriendsJids, u"Friends"},
                 // A one-character push name leaves nothing to look for.
                 {3, u"third", u"Friends", u"X", u"Bob,Dee", kFriendsJids, u"Friends"},
                 {5, u"fourth", u"Me", u"", u"Bob,Dee", kFriendsJids, u"Friends"},
             });
  // The sender is searched in every chat's members, in member row order.
  ExpectChat(chats[3], {{10, u"other group", u"Bob", u"+15550100002", u",Bobby",
                         u"15550100005@s.whatsapp.net,15550100002@s.whatsapp.net", u"Others"}});
  // Chat 4 has a single member, so its sender is the chat name even though the push name matches
  // Fay's jid.
  ExpectChat(chats[4], {{11, u"solo", u"Solo", u"+15550100006", u"Fay",
                         u"15550100006@s.whatsapp.net", u"Solo"}});
  // A message whose chat is unknown stays as read.
  ExpectChat(chats[9], {{12, u"unknown chat", u"", u"+1", u"", u"", u""}});
}

// Raw tables without chats or members, with the media table missing or present, show which
// failures change the result code.
TEST(WhatsAppExtractorTest, ResultIsTheMediaQuerysAndMissingTablesAreSilent) {
  TempDir dir;
  const char* kMessages =
      "CREATE TABLE ZWAMESSAGE (Z_PK INTEGER PRIMARY KEY, ZISFROMME, ZCHATSESSION, "
      "ZMESSAGEDATE, ZPUSHNAME, ZTEXT);"
      "INSERT INTO ZWAMESSAGE VALUES (1, 0, 5, 700000000, '+1555', 'b'),"
      " (2, 1, 5, 600000000, NULL, 'a'), (3, 0, 6, NULL, NULL, 'c'), (4, 0, 5, 1, NULL, '');";
  // Without chats and members: grouped by chat with empty chat details, no "Me".
  testing::WriteRawDb(
      dir.File("no_chats.db"),
      (std::string(kMessages) + "CREATE TABLE ZWAMEDIAITEM (Z_PK, ZMESSAGE, ZTITLE);"
                                "INSERT INTO ZWAMEDIAITEM VALUES (1, 4, 'clip.mp4');")
          .c_str());
  // Chat 5 holds messages 1, 2 and 4 and chat 6 holds message 3.
  ChatMap chats;
  EXPECT_EQ(WhatsAppExtractor().Run(dir.File("no_chats.db"), chats), kOk);
  // Only chats 5 and 6 exist, with no chat names since the chat table is absent.
  ASSERT_EQ(chats.size(), 2u);
  ASSERT_EQ(chats[5].size(), 3u);
  // Message 4 has empty text, so the media title supplies it.
  EXPECT_EQ(chats[5][0].text, u"clip.mp4");  // date 1 s: the oldest
  EXPECT_EQ(chats[5][1].text, u"a");
  EXPECT_EQ(chats[5][1].senderName, u"");
  EXPECT_EQ(chats[5][2].pushName, u"+1555");
  // A NULL message date becomes an empty date text rather than dropping the message.
  EXPECT_EQ(chats[6][0].date, u"");

  // Without the media table: the messages are still listed, the code is 1006.
  testing::WriteRawDb(dir.File("no_media.db"), kMessages);
  ChatMap again;
  // The messages query succeeds, but the absent media table makes the media query fail, and its
  // code becomes the result.
  EXPECT_EQ(WhatsAppExtractor().Run(dir.File("no_media.db"), again), kSqlFailed);
  // Without the media title, message 4 has empty text and is left out, leaving 1 and 2.
  EXPECT_EQ(again[5].size(), 2u);

  // Without the messages table nothing is added, whatever the media query gives.
  testing::WriteRawDb(dir.File("media_only.db"),
                      "CREATE TABLE ZWAMEDIAITEM (Z_PK, ZMESSAGE, ZTITLE);");
  ChatMap none;
  // Only the messages query decides what is listed; a media query that succeeds adds nothing and
  // still gives kOk.
  EXPECT_EQ(WhatsAppExtractor().Run(dir.File("media_only.db"), none), kOk);
  EXPECT_TRUE(none.empty());

  // Appends to what the map holds.
  EXPECT_EQ(WhatsAppExtractor().Run(dir.File("no_chats.db"), chats), kOk);
  // The second run over no_chats.db appends its three rows to the three already in chat 5 instead
  // of replacing them.
  EXPECT_EQ(chats[5].size(), 6u);
}

// Items carrying a local path become attachments named by the path's last component.
TEST(WhatsAppExtractorTest, MediaFilesBecomeAttachments) {
  TempDir dir;
  testing::WriteRawDb(
      dir.File("media.db"),
      "CREATE TABLE ZWAMESSAGE (Z_PK INTEGER PRIMARY KEY, ZISFROMME, ZCHATSESSION, "
      "ZMESSAGEDATE, ZPUSHNAME, ZTEXT);"
      "INSERT INTO ZWAMESSAGE VALUES (1, 1, 5, 10, NULL, 'caption'), (2, 0, 5, 20, NULL, NULL),"
      " (3, 0, 5, 30, NULL, NULL), (4, 0, 5, 40, NULL, NULL), (5, 0, 5, 50, NULL, NULL);"
      "CREATE TABLE ZWAMEDIAITEM (Z_PK INTEGER PRIMARY KEY, ZMESSAGE, ZTITLE, ZMEDIALOCALPATH);"
      // Z_PK order, not row order: message 1's second item was written first.
      "INSERT INTO ZWAMEDIAITEM VALUES (11, 1, NULL, 'Media/1@s.whatsapp.net/b/2.mp4'),"
      " (10, 1, NULL, 'Media/1@s.whatsapp.net/a/1.jpg'),"
      " (12, 2, NULL, 'Media/1@s.whatsapp.net/c/3.opus'),"
      " (13, 3, 'Trip.pdf', 'Media/1@s.whatsapp.net/d/4.pdf'),"
      " (14, 4, NULL, ''), (15, 5, NULL, 'Media/x/');");
  // All five messages are in chat 5.
  ChatMap chats;
  ASSERT_EQ(WhatsAppExtractor().Run(dir.File("media.db"), chats), kOk);
  // One expected message with its attachment names and stored paths, in attachment order.
  struct Case {
    int32_t messageId;
    std::u16string text;
    std::vector<std::u16string> names;
    std::vector<std::string> storedPaths;
  };
  // Message 1 keeps its caption and lists pk 10 before pk 11. Message 2 has no text and takes its
  // file name. Message 3 takes its title as text, while the attachment is still named by the file.
  const Case kCases[] = {
      {1,
       u"caption",
       {u"1.jpg", u"2.mp4"},
       {"Media/1@s.whatsapp.net/a/1.jpg", "Media/1@s.whatsapp.net/b/2.mp4"}},
      {2, u"3.opus", {u"3.opus"}, {"Media/1@s.whatsapp.net/c/3.opus"}},  // named by its file
      {3, u"Trip.pdf", {u"4.pdf"}, {"Media/1@s.whatsapp.net/d/4.pdf"}},  // the title first
  };
  // Message 4 (no file) and 5 (a folder) stay without text and are not listed.
  ASSERT_EQ(chats[5].size(), std::size(kCases));
  for (size_t i = 0; i < std::size(kCases); ++i) {
    const Case& c = kCases[i];
    SCOPED_TRACE(c.messageId);
    const ChatRecord& m = chats[5][i];
    EXPECT_EQ(m.messageId, c.messageId);
    EXPECT_EQ(m.text, c.text);
    std::vector<std::u16string> names;
    std::vector<std::string> stored;
    // Only the name and the stored relative path are filled here; the MIME type and resolved path
    // stay empty.
    for (const MessageAttachment& a : m.attachments) {
      names.push_back(a.name);
      stored.push_back(a.storedPath);
      EXPECT_TRUE(a.mimeType.empty());
      EXPECT_TRUE(a.path.empty());
    }
    EXPECT_EQ(names, c.names);
    EXPECT_EQ(stored, c.storedPaths);
  }
}

// Checks a real iOS store fixture against known counts, names and dates.
TEST(WhatsAppExtractorTest, RealStore) {
  REQUIRE_FIXTURE(path, "ios15-josh/ChatStorage.sqlite");
  ChatMap chats;
  ASSERT_EQ(WhatsAppExtractor().Run(path, chats), kOk);
  // The four group chats hold only event messages without text; the one-to-one chat has 15
  // messages with text and two pictures sent alone, listed under their file names.
  ASSERT_EQ(chats.size(), 1u);
  // Chat 5 is the one-to-one chat, the only one left once text-less group events are dropped.
  const ChatList& list = chats[5];
  ASSERT_EQ(list.size(), 17u);
  // Messages 21 and 23 are the two pictures sent without text.
  for (int32_t id : {21, 23}) {
    SCOPED_TRACE(id);
    auto it = std::find_if(list.begin(), list.end(),
                           [id](const ChatRecord& m) { return m.messageId == id; });
    ASSERT_NE(it, list.end());
    ASSERT_EQ(it->attachments.size(), 1u);
    EXPECT_EQ(it->text, it->attachments[0].name);
    // rfind with position 0 tests that the stored path starts with that contact's media folder.
    EXPECT_EQ(it->attachments[0].storedPath.rfind("Media/19198887386@s.whatsapp.net/", 0), 0u);
  }
  EXPECT_EQ(list.front().messageId, 12);
  EXPECT_EQ(list.front().text, u"I\u2019m here!");
  EXPECT_EQ(list.front().senderName, u"Me");
  // The first message's date, 704735807 seconds since 2001, in local time.
  EXPECT_EQ(list.front().date, Local(704735807));
  EXPECT_EQ(list[1].messageId, 13);
  EXPECT_EQ(list[1].senderName, u"This Is DFIR Two");
  EXPECT_EQ(list.back().text, u"Done. It\u2019s gone. \U0001F600");
  for (const ChatRecord& m : list) {
    EXPECT_EQ(m.chatName, u"This Is DFIR Two");
    EXPECT_EQ(m.memberJids, u"19198887386@s.whatsapp.net");
    EXPECT_EQ(m.memberNames, u"This Is DFIR Two");
  }
  // Adjacent date texts never decrease.
  for (size_t i = 1; i < list.size(); ++i) EXPECT_LE(list[i - 1].date, list[i].date);
}

}  // namespace
}  // namespace salvora
