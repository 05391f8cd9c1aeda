// Attachments in exported conversations: copies beside the page, the markup that shows them,
// HEIC turned into JPEG, hostile names kept inside the output root, and the names in the
// transcript and tables.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "copying_engine.h"
#include "core/result_codes.h"
#include "core/statistics_obj.h"
#include "core/text.h"
#include "export/html_fragments.h"
#include "export/recover_job.h"
#include "export/text_export.h"
#include "export_test_util.h"
#include "media/heic_to_jpeg.h"

namespace salvora {
namespace {

namespace fs = std::filesystem;
using testing::ReadFile;
using testing::TempFolder;
using testing::WriteFile;

// Test data folder, found through the SALVORA_SOURCE_DIR definition.
const fs::path kData = fs::path(SALVORA_SOURCE_DIR) / "tests" / "data";

// Turns each "%XX" into its byte, for example "a%20b" into "a b"; a '%' with fewer than two
// characters after it is kept as it is.
std::string PercentDecode(std::string_view url) {
  std::string out;
  for (size_t i = 0; i < url.size(); ++i) {
    if (url[i] == '%' && i + 2 < url.size()) {
      out += static_cast<char>(std::stoi(std::string(url.substr(i + 1, 2)), nullptr, 16));
      i += 2;
    } else {
      out += url[i];
    }
  }
  return out;
}

// The value of attribute `name` in the first element of `html` at or after `from`.
std::string Attribute(const std::string& html, size_t from, std::string_view name) {
  // Finds name="…" from `from` without checking element bounds; for `<img src="a.jpg">` and "src"
  // it returns "a.jpg", and a missing attribute gives an empty string.
  const std::string key = std::string(name) + "=\"";
  size_t at = html.find(key, from);
  if (at == std::string::npos) return {};
  at += key.size();
  return html.substr(at, html.find('"', at) - at);
}

// A specific mime type decides the kind (song.jpg with audio/mpeg is audio); an empty or generic
// one falls back to the name's extension, any case, and an empty name falls back to the stored
// path. "dir.jpg/inner" is other because its last component has no extension.
TEST(AttachmentMarkupTest, KindFromMimeTypeElseExtension) {
  struct Case {
    const char16_t* name;
    const char16_t* mime;
    const char* stored;
    AttachmentKind kind;
    bool heic;
  } cases[] = {
      {u"a.JPG", u"", "", AttachmentKind::kPicture, false},
      {u"a.png", u"application/octet-stream", "", AttachmentKind::kPicture, false},
      {u"IMG_1.HEIC", u"", "", AttachmentKind::kPicture, true},
      {u"x", u"image/heic", "", AttachmentKind::kPicture, true},
      {u"", u"", "~/Library/SMS/Attachments/ab/IMG_2.heic", AttachmentKind::kPicture, true},
      {u"clip.MOV", u"", "", AttachmentKind::kVideo, false},
      {u"clip", u"video/mp4", "", AttachmentKind::kVideo, false},
      {u"Audio.caf", u"", "", AttachmentKind::kAudio, false},
      {u"v.amr", u"", "", AttachmentKind::kAudio, false},
      {u"song.jpg", u"audio/mpeg", "", AttachmentKind::kAudio, false},
      {u"doc.pdf", u"application/pdf", "", AttachmentKind::kOther, false},
      {u"card.vcf", u"", "", AttachmentKind::kOther, false},
      {u"noext", u"", "", AttachmentKind::kOther, false},
      {u"dir.jpg/inner", u"", "", AttachmentKind::kOther, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Utf16ToUtf8(c.name) + " " + Utf16ToUtf8(c.mime));
    MessageAttachment a{c.name, c.mime, c.stored, {}};
    EXPECT_EQ(AttachmentKindOf(a), c.kind);
    EXPECT_EQ(IsHeicAttachment(a), c.heic);
  }
}

// Only unreserved bytes and '/' stay as they are; every other byte, including each byte of UTF-8,
// becomes %XX, so quotes, brackets, '#', '?' and ':' cannot end the attribute or change the URL.
TEST(AttachmentMarkupTest, RelativeUrlEncodesEverythingButUnreservedBytes) {
  struct Case {
    const char* path;
    const char* url;
  } cases[] = {
      {"page_files/IMG_0001.jpg", "page_files/IMG_0001.jpg"},
      {"Ann (1)_files/a b#c?d.jpg", "Ann%20%281%29_files/a%20b%23c%3Fd.jpg"},
      {"x_files/\"><script>.gif", "x_files/%22%3E%3Cscript%3E.gif"},
      {"x_files/javascript:alert(1)", "x_files/javascript%3Aalert%281%29"},
      {"x_files/Zo\xC3\xAB.png", "x_files/Zo%C3%AB.png"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(RelativeUrl(fs::path(c.path)), c.url);
  }
}

// Links are keyed by attachment address, so the attachments vector must not change after they are
// taken. Attachments 0–3 have links; 4 has no path ("not in the backup"); 5 has a path but no link
// ("not copied"). Link URLs arrive already encoded; names are HTML-escaped.
TEST(AttachmentMarkupTest, ElementsPerKindAndNamesWithoutCopies) {
  MessageRecord m;
  m.text = u"look";
  m.attachments = {{u"p<1>.jpg", u"", "", "/b/1"}, {u"v.mov", u"", "", "/b/2"},
                   {u"s.m4a", u"", "", "/b/3"},    {u"d\".pdf", u"", "", "/b/4"},
                   {u"gone.jpg", u"", "", {}},     {u"failed.jpg", u"", "", "/b/6"}};
  AttachmentLinks links;
  links[&m.attachments[0]] = {"f/p%3C1%3E.jpg", AttachmentKind::kPicture};
  links[&m.attachments[1]] = {"f/v.mov", AttachmentKind::kVideo};
  links[&m.attachments[2]] = {"f/s.m4a", AttachmentKind::kAudio};
  links[&m.attachments[3]] = {"f/d%22.pdf", AttachmentKind::kOther};
  std::string out;
  AppendMessageBlock(out, m, &links);
  EXPECT_NE(out.find(">look<div class=\"attachment\"><img src=\"f/p%3C1%3E.jpg\" "
                     "loading=\"lazy\" alt=\"p&lt;1&gt;.jpg\"></div>"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("<video controls preload=\"none\" src=\"f/v.mov\""), std::string::npos);
  EXPECT_NE(out.find("<audio controls preload=\"none\" src=\"f/s.m4a\""), std::string::npos);
  EXPECT_NE(out.find("<a href=\"f/d%22.pdf\">d&quot;.pdf</a>"), std::string::npos);
  EXPECT_NE(out.find(">gone.jpg (not in the backup)</div>"), std::string::npos);
  EXPECT_NE(out.find(">failed.jpg (not copied)</div>"), std::string::npos);
  // Without links (a page of a caller that copies nothing) every attachment is named.
  EXPECT_NE(MessageBlock(m).find(">p&lt;1&gt;.jpg (not copied)</div>"), std::string::npos);
}

// An empty name shows as "attachment"; a text equal to the names joined by ", " is dropped and
// only the names are written.
TEST(AttachmentTextTest, NamesFollowTheText) {
  struct Case {
    const char16_t* text;
    std::vector<const char16_t*> names;
    const char16_t* out;
  } cases[] = {
      {u"hi", {}, u"hi"},
      {u"hi", {u"a.jpg"}, u"hi [attachment: a.jpg]"},
      {u"", {u"a.jpg", u"b.mov"}, u"[attachment: a.jpg] [attachment: b.mov]"},
      {u"", {u""}, u"[attachment: attachment]"},
      // A message sent without text: the extractor's names are not repeated.
      {u"a.jpg, b.mov", {u"a.jpg", u"b.mov"}, u"[attachment: a.jpg] [attachment: b.mov]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Utf16ToUtf8(c.out));
    std::vector<MessageAttachment> list;
    for (const char16_t* n : c.names) list.push_back({n, u"", "", {}});
    EXPECT_EQ(TextWithAttachments(c.text, list), c.out);
  }
}

// Output must start with the JPEG marker bytes FF D8 FF; an existing target gives EEXIST.
TEST(HeicToJpegTest, ConvertsThePhotoAndRefusesWhatIsNoHeic) {
  TempFolder tmp;
  ASSERT_EQ(ConvertHeicToJpeg(kData / "photo.heic", tmp.path() / "photo.jpg"), 0);
  EXPECT_EQ(ReadFile(tmp.path() / "photo.jpg").substr(0, 3), "\xFF\xD8\xFF");
  // The target is never written through or replaced.
  EXPECT_EQ(ConvertHeicToJpeg(kData / "photo.heic", tmp.path() / "photo.jpg"), EEXIST);

  // A file that starts like a HEIC header followed by garbage, a truncated real HEIC, a missing
  // file and an empty name must each fail with kInvalidParameter and leave no output.
  WriteFile(tmp.path() / "bad.heic", std::string("\0\0\0\x18"
                                                 "ftypheic",
                                                 12) +
                                         "garbage");
  const std::string heic = ReadFile(kData / "photo.heic");
  WriteFile(tmp.path() / "cut.heic", heic.substr(0, heic.size() / 2));
  for (const char* name : {"bad.heic", "cut.heic", "missing.heic", ""}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(ConvertHeicToJpeg(tmp.path() / name, tmp.path() / "out.jpg"), kInvalidParameter);
    EXPECT_FALSE(fs::exists(tmp.path() / "out.jpg"));
  }
}

// Export fixture: MakeSource points a RecoverSource at the fixture's members, so the fixture must
// outlive each job; UseTemplates sets every HTML template to a minimal page.
class AttachmentExportTest : public ::testing::Test {
 protected:
  RecoverSource MakeSource() {
    RecoverSource s;
    s.statistics = &stats_;
    s.engine = &engine_;
    s.messages = &messages_;
    s.whatsApp = &chats_;
    return s;
  }
  void UseTemplates(RecoverJob& job) {
    for (int i = 0; i < HtmlExport::kTemplateCount; ++i) {
      ASSERT_TRUE(job.html().SetTemplate(static_cast<HtmlExport::TemplateIndex>(i),
                                         "<h1>{|title|}</h1>{|person|}{|content|}</html>", u""));
    }
  }
  // The only file of `suffix` under the root.
  fs::path Find(const std::string& suffix) {
    // Skips entries directly under the root and returns the first match in iteration order, or an
    // empty path.
    for (const auto& e : fs::recursive_directory_iterator(root_)) {
      if (e.path().parent_path() == root_) continue;  // the run's index pages and folders
      const std::string name = e.path().filename().string();
      if (name.size() >= suffix.size() &&
          name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0) {
        return e.path();
      }
    }
    return {};
  }

  TempFolder tmp_;
  // Must stay declared after tmp_, since it is initialised from tmp_'s path.
  fs::path root_ = tmp_.path() / "out";
  testing::CopyingEngine engine_;
  CStatisticsObj stats_;
  MessageMap messages_;
  ChatMap chats_;
};

// Two tiny.jpg cases check that the second copy gets its own file; broken.heic fails to convert
// and is linked as it is; "../../x" and "a/b" must stay inside the root; lost.jpg names a file
// that does not exist, so it is "not copied".
TEST_F(AttachmentExportTest, EachAttachmentShowsAtItsMessageWithACopyBesideThePage) {
  WriteFile(tmp_.path() / "backup" / "broken.heic", "not a picture");
  struct Case {
    const char16_t* name;
    const char16_t* mime;
    fs::path source;          // empty: not in the backup
    const char* element;      // how the page shows it; nullptr: named as text
    const char* copy_starts;  // the copy's first bytes, when checked
  } cases[] = {
      {u"tiny.jpg", u"image/jpeg", kData / "tiny.jpg", "<img ", "\xFF\xD8"},
      {u"tiny.png", u"", kData / "tiny.png", "<img ", "\x89PNG"},
      {u"IMG_0001.HEIC", u"image/heic", kData / "photo.heic", "<img ", "\xFF\xD8\xFF"},
      {u"clip.mp4", u"video/mp4", kData / "clip.mp4", "<video ", nullptr},
      {u"tone.mp3", u"", kData / "tone.mp3", "<audio ", nullptr},
      {u"tiny.jpg", u"image/jpeg", kData / "tiny.jpg", "<img ", nullptr},  // numbered
      {u"broken.heic", u"", tmp_.path() / "backup" / "broken.heic", "<a ", "not a"},
      {u"../../x", u"", kData / "tone.wav", "<a ", nullptr},
      {u"a/b", u"", kData / "tone.wav", "<a ", nullptr},
      {u"<script>.gif", u"image/gif", kData / "tiny.gif", "<img ", "GIF"},
      {u"gone.jpg", u"image/jpeg", {}, nullptr, nullptr},
      {u"lost.jpg", u"image/jpeg", tmp_.path() / "backup" / "lost.jpg", nullptr, nullptr},
  };
  // All cases go in conversation 4; each message's text "case i;" is how its block is found later.
  std::vector<MessageRecord>& list = messages_[4];
  for (size_t i = 0; i < std::size(cases); ++i) {
    MessageRecord m;
    m.handleId = 4;
    m.rowId = static_cast<int32_t>(i);
    m.address = u"+15550100004";
    m.contactName = u"Bo";
    m.text = u"case " + Utf8ToUtf16(std::to_string(i)) + u";";
    m.attachments = {{cases[i].name, cases[i].mime, "", cases[i].source}};
    list.push_back(m);
  }
  // The statistics list one row, so the conversation counts as one item.
  MessageList rows = {list.back()};
  ASSERT_EQ(stats_.AddCategory(CategoryId::Messages, rows), kOk);
  RecoverJob job(root_, MakeSource(), nullptr);
  UseTemplates(job);
  job.Run();
  // The conversation is the one item; an attachment that fails does not fail it.
  EXPECT_EQ(job.Counts().done, 1);
  EXPECT_EQ(job.Counts().failed, 0);

  const fs::path page = Find(".html");
  ASSERT_FALSE(page.empty());
  const std::string html = ReadFile(page);
  EXPECT_EQ(html.find("<script>"), std::string::npos);
  const fs::path canonical_root = fs::canonical(root_);
  std::vector<std::string> urls;
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(Utf16ToUtf8(c.name));
    const size_t at = html.find("case " + std::to_string(i) + ";");
    ASSERT_NE(at, std::string::npos);
    const size_t block = html.find("<div class=\"attachment\">", at);
    ASSERT_NE(block, std::string::npos);
    // 24 is the length of `<div class="attachment">`; the piece is what lies between it and the
    // next "</div>".
    const std::string piece = html.substr(block + 24, html.find("</div>", block) - block - 24);
    if (c.element == nullptr) {
      EXPECT_EQ(piece,
                EscapeHtml(c.name) + (c.source.empty() ? " (not in the backup)" : " (not copied)"));
      continue;
    }
    EXPECT_EQ(piece.rfind(c.element, 0), 0u) << piece;
    EXPECT_NE(piece.find(EscapeHtml(c.name)), std::string::npos) << piece;
    // Links carry the URL in href, media elements in src.
    const std::string url = Attribute(piece, 0, std::string(c.element) == "<a " ? "href" : "src");
    urls.push_back(url);
    const fs::path copy = page.parent_path() / PercentDecode(url);
    ASSERT_TRUE(fs::is_regular_file(copy)) << url;
    const std::string inside = fs::canonical(copy).string();
    // Canonical paths resolve any ".." so the test sees that every copy lies inside the output
    // root.
    EXPECT_EQ(inside.rfind(canonical_root.string() + "/", 0), 0u) << inside;
    // Copies go in a folder named after the page's stem plus "_files", beside the page.
    EXPECT_EQ(copy.parent_path().filename(), page.stem().string() + "_files");
    if (c.copy_starts != nullptr) {
      EXPECT_EQ(ReadFile(copy).rfind(c.copy_starts, 0), 0u) << url;
    }
    if (c.element == std::string("<img ")) {
      EXPECT_NE(piece.find("loading=\"lazy\""), std::string::npos);
    }
  }
  // Every copy has its own file, the HEIC went as a JPEG and the HEIC copy is gone.
  std::sort(urls.begin(), urls.end());
  // After sorting, no two URLs are equal, so no copy overwrote another.
  EXPECT_EQ(std::adjacent_find(urls.begin(), urls.end()), urls.end());
  EXPECT_TRUE(Find("IMG_0001.HEIC").empty());
  EXPECT_FALSE(Find("IMG_0001.jpg").empty());
  EXPECT_FALSE(Find("broken.heic").empty());

  const std::string transcript = ReadFile(Find(".txt"));
  // The message table is written at Message/sms.csv under the root.
  const std::string table = ReadFile(root_ / "Message" / "sms.csv");
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(i);
    const std::string entry =
        "case " + std::to_string(i) + "; [attachment: " + Utf16ToUtf8(cases[i].name) + "]";
    // Each transcript line has the form "   Content: <text> [attachment: <name>]" ending in CRLF.
    EXPECT_NE(transcript.find("   Content: " + entry + "\r\n"), std::string::npos);
    EXPECT_NE(table.find(entry), std::string::npos);
  }
}

TEST_F(AttachmentExportTest, WhatsAppChatShowsItsMediaItems) {
  ChatRecord m;
  m.chatId = 9;
  m.memberNames = u"Cy";
  m.memberJids = u"15550100009@s.whatsapp.net";
  m.senderName = u"Cy";
  m.text = u"";
  m.attachments = {{u"IMG-1.jpg", u"image/jpeg", "Media/x/IMG-1.jpg", kData / "photo.jpg"},
                   {u"PTT-1.opus", u"", "Media/x/PTT-1.opus", {}}};
  chats_[9] = {m};
  ChatList rows = {m};
  ASSERT_EQ(stats_.AddCategory(CategoryId::WhatsApp, rows), kOk);
  RecoverJob job(root_, MakeSource(), nullptr);
  UseTemplates(job);
  job.Run();
  EXPECT_EQ(job.Counts().done, 1);
  const fs::path page = Find(".html");
  const std::string html = ReadFile(page);
  const size_t img = html.find("<img ");
  ASSERT_NE(img, std::string::npos) << html;
  // The picture's src, decoded, names a real file beside the page.
  EXPECT_TRUE(fs::is_regular_file(page.parent_path() / PercentDecode(Attribute(html, img, "src"))));
  EXPECT_NE(html.find("PTT-1.opus (not in the backup)"), std::string::npos);
  EXPECT_NE(ReadFile(Find(".txt"))
                .find("   Content: [attachment: IMG-1.jpg] [attachment: PTT-1.opus]\r\n"),
            std::string::npos);
  EXPECT_NE(ReadFile(Find(".csv")).find("[attachment: IMG-1.jpg] [attachment: PTT-1.opus]"),
            std::string::npos);
}

// The copy of big.mov is held until the job is cancelled, and WaitUntilHeld makes the cancel
// arrive during that copy; first.jpg's finished copy, the _files folder and the page must then all
// be gone.
TEST_F(AttachmentExportTest, CancelDuringAnAttachmentRemovesItsCopiesAndWritesNoPage) {
  const fs::path big = tmp_.path() / "backup" / "big.mov";
  WriteFile(big, std::string(300000, 'v'));
  MessageRecord m;
  m.handleId = 5;
  m.address = u"5";
  m.text = u"two";
  m.attachments = {{u"first.jpg", u"", "", kData / "tiny.jpg"}, {u"big.mov", u"", "", big}};
  messages_[5] = {m};
  MessageList rows = {m};
  ASSERT_EQ(stats_.AddCategory(CategoryId::Messages, rows), kOk);
  RecoverJob job(root_, MakeSource(), nullptr);
  UseTemplates(job);
  engine_.HoldCopyUntilCancelled("big.mov", job);
  job.Start();
  engine_.WaitUntilHeld();
  job.Cancel();
  job.Wait();
  EXPECT_EQ(job.Counts().done, 0);
  EXPECT_TRUE(Find(".html").empty());
  EXPECT_TRUE(Find("first.jpg").empty());
  EXPECT_TRUE(Find("big.mov").empty());
  EXPECT_TRUE(Find("_files").empty());
}

}  // namespace
}  // namespace salvora
