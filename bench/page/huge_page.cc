// Writes one conversation page of many messages through the export's own page writer, for
// measuring how long a browser takes to show it (scripts/page_paint.sh). A conversation of
// years of daily chatting reaches 100,000 messages; the page must stay usable at that size.
//
//   huge-page OUT.html [--messages N] [--whatsapp]
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "core/records.h"
#include "core/text.h"
#include "export/html_export.h"
#include "core/app_services.h"

namespace fs = std::filesystem;

namespace {

// A date text of the i-th message: one message every 7 minutes from 2019 on.
std::u16string DateOf(long i) {
  const long minutes = i * 7;
  const long day = minutes / (24 * 60);
  char text[32];
  std::snprintf(text, sizeof text, "%04ld-%02ld-%02ld %02ld:%02ld:00", 2019 + day / 360,
                1 + (day / 30) % 12, 1 + day % 30, (minutes / 60) % 24, minutes % 60);
  return salvora::Utf8ToUtf16(text);
}

// Texts of the lengths real chats have: mostly short, now and then a paragraph.
std::u16string TextOf(long i) {
  static const char* const kTexts[] = {
      "ok",
      "On my way, 10 minutes",
      "Did you see the photos from Saturday? The one at the lake came out really well.",
      "Haha yes",
      "Can you pick up bread and milk on the way home? And maybe something for dinner, "
      "I won't be back before eight and the kids will be hungry.",
      "Thanks!",
      "Call me when you land",
  };
  std::string text = kTexts[i % 7];
  if (i % 97 == 0) text += " <b>not bold</b> & \"quoted\"";
  return salvora::Utf8ToUtf16(text);
}

int Usage() {
  std::fprintf(stderr, "usage: huge-page OUT.html [--messages N] [--whatsapp]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return Usage();
  const fs::path out = argv[1];
  long count = 100000;
  bool whatsapp = false;
  for (int i = 2; i < argc; ++i) {
    if (std::strcmp(argv[i], "--messages") == 0 && i + 1 < argc) {
      count = std::strtol(argv[++i], nullptr, 10);
    } else if (std::strcmp(argv[i], "--whatsapp") == 0) {
      whatsapp = true;
    } else {
      return Usage();
    }
  }
  if (count <= 0) return Usage();

  // Benchmarks live in bin/bench/, the templates in bin/template/.
  fs::path app_dir = salvora::GetAppDir();
  if (!fs::exists(app_dir / "template")) app_dir = app_dir.parent_path().parent_path();
  salvora::HtmlExport html;
  if (int rc = html.LoadTemplates(app_dir, u"Sample phone"); rc != 0) {
    std::fprintf(stderr, "huge-page: template %s: %d\n", html.failed_template().c_str(), rc);
    return 1;
  }

  int rc = 0;
  if (whatsapp) {
    salvora::ChatMap chats;
    salvora::ChatList& list = chats[7];
    list.reserve(static_cast<size_t>(count));
    for (long i = 0; i < count; ++i) {
      salvora::ChatRecord c;
      c.isFromMe = i % 3 == 0 ? 1 : 0;
      c.messageId = static_cast<int32_t>(i + 1);
      c.chatId = 7;
      c.date = DateOf(i);
      c.senderName = c.isFromMe != 0 ? u"Me" : u"Anna";
      c.pushName = c.isFromMe != 0 ? u"" : u"Anna";
      c.text = TextOf(i);
      c.memberNames = u"Anna";
      c.memberJids = u"4915100000001@s.whatsapp.net";
      c.chatName = u"Anna";
      c.isDeleted = i % 500 == 0 ? 1 : 0;
      list.push_back(std::move(c));
    }
    rc = html.WriteChatPage(list.front(), chats, out, nullptr, nullptr);
  } else {
    salvora::MessageMap messages;
    salvora::MessageList& list = messages[3];
    list.reserve(static_cast<size_t>(count));
    for (long i = 0; i < count; ++i) {
      salvora::MessageRecord m;
      m.isFromMe = i % 3 == 0 ? 1 : 0;
      m.rowId = static_cast<int32_t>(i + 1);
      m.handleId = 3;
      m.date = DateOf(i);
      m.address = u"+49 151 0000001";
      m.contactName = u"Anna Example";
      m.text = TextOf(i);
      m.isDeleted = i % 500 == 0 ? 1 : 0;
      list.push_back(std::move(m));
    }
    rc = html.WriteMessagePage(list.front(), messages, out, nullptr, nullptr);
  }
  if (rc != 0) {
    std::fprintf(stderr, "huge-page: writing %s failed: %d\n", out.c_str(), rc);
    return 1;
  }
  std::error_code ec;
  std::printf("%s: %ld messages, %ju bytes\n", out.c_str(), count,
              static_cast<uintmax_t>(fs::file_size(out, ec)));
  return 0;
}
