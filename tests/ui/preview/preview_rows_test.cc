// The rows of the preview list: bubble heights and headers, the contact card's rows, and a
// long conversation kept as a model.
#include <QFontMetrics>
#include <QListView>
#include <QTest>
#include <QWidget>

#include <cmath>

#include "ui/pages/bubble_metrics.h"
#include "ui/pages/preview_item_delegate.h"
#include "ui/pages/preview_list_model.h"
#include "ui/pages/preview_vrt_wnd.h"
#include "ui/pages/scripted_dialogs.h"
#include "ui/preview/preview_tests.h"

namespace salvora::ui {
namespace {

namespace bm = bubble_metrics;
using Kind = CPreviewListModel::RowKind;

// Rounds the wrapped text's height up to whole pixels so that it matches the integer heights the
// bubble_metrics functions return. Every height check below uses it as the reference for the text
// part of a row.
int TextHeight(const QString& text, const QFont& font, int width) {
  return static_cast<int>(std::ceil(bm::TextSize(text, font, width).height()));
}

// Every record gets the same fixed date, so each expected header can be built as that date string
// plus a name. The flags are stored as 1 or 0.
MessageRecord Message(bool fromMe, const std::u16string& contactName, const std::u16string& address,
                      const std::u16string& text, bool deleted = false) {
  MessageRecord record;
  record.isFromMe = fromMe ? 1 : 0;
  record.isDeleted = deleted ? 1 : 0;
  record.date = u"2023-11-14 22:13:20";
  record.contactName = contactName;
  record.address = address;
  record.text = text;
  return record;
}

// The source-tree prefix is joined at compile time, so the data files resolve the same way
// whatever the working directory is.
const QString kDataDir = QStringLiteral(SALVORA_SOURCE_DIR "/tests/data/");

// An empty file leaves path unset, and the tests use that to model an attachment that has no file
// in the backup. A non-empty stored sets storedPath on its own, with no name or path.
MessageAttachment Attachment(const std::u16string& name, const std::u16string& mime,
                             const QString& file, const std::string& stored = {}) {
  MessageAttachment attachment;
  attachment.name = name;
  attachment.mimeType = mime;
  attachment.storedPath = stored;
  if (!file.isEmpty()) attachment.path = (kDataDir + file).toStdString();
  return attachment;
}

}  // namespace

// A Qt Test case: each private slot runs as one test, and each slot ending in _data feeds rows to
// the slot of the same name, which reads them with QFETCH.
class PreviewRowsTest : public QObject {
  Q_OBJECT

 private slots:
  // blankLines is the expected count of overlapping blank-line pairs. Three newlines give 2
  // because the pairs overlap, and a CRLF blank line counts like an LF one.
  void bubbleBodyHeight_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("blankLines");
    QTest::newRow("one line") << QStringLiteral("Hello") << 0;
    QTest::newRow("two lines") << QStringLiteral("Hello\nthere") << 0;
    QTest::newRow("blank line") << QStringLiteral("Hello\n\nthere") << 1;
    QTest::newRow("overlapping blank lines") << QStringLiteral("Hello\n\n\nthere") << 2;
    QTest::newRow("windows blank line") << QStringLiteral("Hello\r\n\r\nthere") << 1;
    QTest::newRow("two blank lines apart") << QStringLiteral("a\n\nb\n\nc") << 2;
    QTest::newRow("long text wraps") << QString(QStringLiteral("word ")).repeated(80) << 0;
  }
  void bubbleBodyHeight() {
    QFETCH(QString, text);
    QFETCH(int, blankLines);
    const QFont font;
    // For a 360-pixel list this is 360 - 15 - 15 - 30 - 10 = 290, as checked in
    // textWidthAndWrapping.
    const int width = bm::BubbleTextWidth(360);
    const int body = bm::BubbleBodyHeight(text, font, width);
    // Expected body: wrapped text height + 10 + 10 + 20, plus 30 per blank line, so
    // "Hello\n\n\nthere" adds 60. The element adds 25 to the body, and the row adds 15 more than
    // the element.
    QCOMPARE(body, TextHeight(text, font, width) + 10 + 10 + 20 + 30 * blankLines);
    QCOMPARE(bm::BubbleElementHeight(text, font, 360), body + 20 + 5);
    QCOMPARE(bm::BubbleRowHeight(text, font, 360), body + 20 + 5 + 15);
  }

  // The blank line adds 30 on top of the empty line it lays out.
  void blankLineAddsThirty() {
    // Both texts are laid out at the same width, so only the extra empty line changes the text
    // height.
    const QFont font;
    const int width = bm::BubbleTextWidth(360);
    const QString with = QStringLiteral("Hello\n\nthere");
    const QString without = QStringLiteral("Hello\nthere");
    // The difference isolates the height the layout gives the empty line, so the check holds for
    // any default font.
    const int empty_line = TextHeight(with, font, width) - TextHeight(without, font, width);
    QVERIFY(empty_line > 0);
    QCOMPARE(bm::BubbleBodyHeight(with, font, width) - bm::BubbleBodyHeight(without, font, width),
             empty_line + 30);
  }

  void textWidthAndWrapping() {
    // 360 minus the fixed margins gives 290. For a width of 10 the sum would be negative, so the
    // expected result is clamped to 1.
    QCOMPARE(bm::BubbleTextWidth(360), 360 - 15 - 15 - 30 - 10);
    QCOMPARE(bm::BubbleTextWidth(10), 1);
    const QFont font;
    const QString long_text = QString(QStringLiteral("word ")).repeated(60);
    // Narrower lists wrap into more lines; a word longer than the line still fits it.
    QVERIFY(TextHeight(long_text, font, 100) > TextHeight(long_text, font, 300));
    // 200 letters with no break point must still be broken to fit 120 pixels, which makes the
    // result taller than one font line.
    const QSizeF unbroken = bm::TextSize(QString(200, QLatin1Char('x')), font, 120);
    QVERIFY(unbroken.width() <= 120);
    QVERIFY(unbroken.height() > QFontMetrics(font).height());
  }

  // Each row gives the expected number of overlapping matches. An empty needle must count 0.
  void countOverlapping_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("needle");
    QTest::addColumn<int>("count");
    QTest::newRow("none") << QStringLiteral("abc") << QStringLiteral("\n\n") << 0;
    // "\n\n" matches at offsets 0 and 1 of "\n\n\n", so overlapping matches count 2.
    QTest::newRow("three newlines") << QStringLiteral("\n\n\n") << QStringLiteral("\n\n") << 2;
    QTest::newRow("crlf pair") << QStringLiteral("a\r\n\r\n\r\nb") << QStringLiteral("\r\n\r\n")
                               << 2;
    QTest::newRow("empty needle") << QStringLiteral("abc") << QString() << 0;
  }
  void countOverlapping() {
    QFETCH(QString, text);
    QFETCH(QString, needle);
    QFETCH(int, count);
    QCOMPARE(bm::CountOverlapping(text, needle), count);
  }

  // whatsApp picks a ChatRecord or a MessageRecord. name fills contactName or senderName, and
  // fallback fills address or pushName. Sent rows expect "Me", and received rows expect the name,
  // or the fallback when the name is empty.
  void bubbleHeaders_data() {
    QTest::addColumn<bool>("whatsApp");
    QTest::addColumn<bool>("fromMe");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("fallback");
    QTest::addColumn<QString>("header");
    const QString date = QStringLiteral("2023-11-14 22:13:20");
    QTest::newRow("sent message") << false << true << "Anna"
                                  << "+4912345" << date + " Me:";
    QTest::newRow("received, known") << false << false << "Anna"
                                     << "+4912345" << date + " Anna:";
    QTest::newRow("received, unknown") << false << false << ""
                                       << "+4912345" << date + " +4912345:";
    QTest::newRow("chat sent") << true << true << "Me"
                               << "" << date + " Me:";
    QTest::newRow("chat sender") << true << false << "Ben"
                                 << "Benny" << date + " Ben:";
    QTest::newRow("chat push name") << true << false << ""
                                    << "Benny" << date + " Benny:";
  }
  void bubbleHeaders() {
    QFETCH(bool, whatsApp);
    QFETCH(bool, fromMe);
    QFETCH(QString, name);
    QFETCH(QString, fallback);
    QFETCH(QString, header);
    // One record yields exactly two rows, the conversation header and then one bubble.
    CPreviewListModel model;
    if (whatsApp) {
      ChatRecord chat;
      chat.isFromMe = fromMe ? 1 : 0;
      chat.date = u"2023-11-14 22:13:20";
      chat.senderName = name.toStdU16String();
      chat.pushName = fallback.toStdU16String();
      chat.text = u"<b>hi</b>";
      model.SetConversation(ChatList{chat});
    } else {
      // For messages, name becomes contactName and fallback becomes address.
      model.SetConversation(MessageList{
          Message(fromMe, name.toStdU16String(), fallback.toStdU16String(), u"<b>hi</b>")});
    }
    QCOMPARE(model.rowCount(), 2);
    QCOMPARE(model.RowAt(0).kind, Kind::kConversationHeader);
    QCOMPARE(model.RowAt(0).text, CPreviewListModel::ConversationHeaderText());
    // Bubbles start at index 1 because row 0 is always the header.
    QCOMPARE(model.RowAt(1).kind, Kind::kBubble);
    QCOMPARE(model.RowAt(1).header, header);
    QCOMPARE(model.RowAt(1).fromMe, fromMe);
    // Kept as it is: painted as plain text, never as markup.
    QCOMPARE(model.RowAt(1).text, QStringLiteral("<b>hi</b>"));
  }

  // Each record shares one contactName and an address list, and handleId is set to -3. The
  // expected header takes senderName, else senderAddress, else "Me" for a sent message.
  void groupBubblesNameTheirSenders() {
    // Every message of a group carries the group's name; a received one its own sender.
    auto group = [](bool fromMe, const std::u16string& senderName,
                    const std::u16string& senderAddress) {
      MessageRecord record = Message(fromMe, u"Friends", u"+4911, +4912", u"hi");
      record.handleId = -3;
      record.senderName = senderName;
      record.senderAddress = senderAddress;
      return record;
    };
    CPreviewListModel model;
    // Three records give the header plus three bubbles at rows 1 to 3, in input order.
    model.SetConversation(MessageList{group(false, u"Anna", u"+4911"), group(true, u"", u""),
                                      group(false, u"", u"+4912")});
    QCOMPARE(model.rowCount(), 4);
    const QString date = QStringLiteral("2023-11-14 22:13:20");
    QCOMPARE(model.RowAt(1).header, date + " Anna:");
    QCOMPARE(model.RowAt(2).header, date + " Me:");
    QCOMPARE(model.RowAt(3).header, date + " +4912:");
  }

  // Only the second message is marked deleted. Shifted by the header row, it sits at index 2.
  void deletedBubbleOnly() {
    CPreviewListModel model;
    model.SetConversation(MessageList{Message(false, u"Anna", u"1", u"kept"),
                                      Message(false, u"Anna", u"1", u"gone", true),
                                      Message(true, u"", u"1", u"mine")});
    QCOMPARE(model.rowCount(), 4);
    // DeletedRole must be false for rows whose record has isDeleted 0, so the flag does not leak
    // to neighbouring rows.
    QVERIFY(!model.data(model.index(1), CPreviewListModel::DeletedRole).toBool());
    QVERIFY(model.data(model.index(2), CPreviewListModel::DeletedRole).toBool());
    QVERIFY(!model.data(model.index(3), CPreviewListModel::DeletedRole).toBool());
    // Rows are read, not chosen.
    QVERIFY(!(model.flags(model.index(2)) & Qt::ItemIsSelectable));
  }

  // fields lists the fieldName of each expected row in the order phone, email, url, company. An
  // empty value yields no row, so "no phone, company" has only TxtCompany.
  void contactCardRows_data() {
    QTest::addColumn<QString>("phone");
    QTest::addColumn<QString>("email");
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("company");
    QTest::addColumn<QStringList>("fields");
    QTest::newRow("phone only") << "+49 30 1234"
                                << ""
                                << ""
                                << "" << QStringList{"TxtPhone"};
    QTest::newRow("all four") << "+49 30 1234"
                              << "a@b.example"
                              << "https://b.example"
                              << "Example Ltd"
                              << QStringList{"TxtPhone", "TxtEmail", "TxtUrl", "TxtCompany"};
    QTest::newRow("no phone, company") << ""
                                       << ""
                                       << ""
                                       << "Example Ltd" << QStringList{"TxtCompany"};
  }
  void contactCardRows() {
    QFETCH(QString, phone);
    QFETCH(QString, email);
    QFETCH(QString, url);
    QFETCH(QString, company);
    QFETCH(QStringList, fields);
    ContactRecord contact;
    contact.name = u"Anna Example";
    contact.phone = phone.toStdU16String();
    contact.email = email.toStdU16String();
    contact.url = url.toStdU16String();
    contact.organization = company.toStdU16String();
    CPreviewListModel model;
    model.SetContact(contact);
    // Two fixed rows, the title and the name, plus one per non-empty field, so "all four" gives 6
    // rows.
    QCOMPARE(model.rowCount(), 2 + fields.size());
    QCOMPARE(model.RowAt(0).kind, Kind::kContactTitle);
    QCOMPARE(model.RowAt(0).text, CPreviewListModel::ContactTitleText());
    QCOMPARE(model.RowAt(1).kind, Kind::kContactName);
    QCOMPARE(model.RowAt(1).text, QStringLiteral("Anna Example"));
    QStringList shown;
    // Field rows follow the title and name, so they start at index 2.
    for (int row = 2; row < model.rowCount(); ++row) {
      QCOMPARE(model.RowAt(row).kind, Kind::kContactField);
      QVERIFY(!model.RowAt(row).header.isEmpty());  // the caption from the language file
      shown << model.RowAt(row).fieldName;
    }
    QCOMPARE(shown, fields);
  }

  // Values range from one short line to text that may wrap at the contact value width.
  void contactRowHeight_data() {
    QTest::addColumn<QString>("value");
    QTest::newRow("short") << QStringLiteral("+49 30 1234");
    QTest::newRow("several numbers")
        << QStringLiteral("+49 30 1234 567, +49 170 9876 543, +49 40 5555 1212");
    QTest::newRow("long address") << QStringLiteral("someone.with.a.long.name@example.org");
  }
  void contactRowHeight() {
    QFETCH(QString, value);
    const QFont font;
    const int text = TextHeight(value, font, bm::kContactValueWidth);
    // Expected height is the wrapped text plus 10, but never less than 30. A 16-pixel line gives
    // 30, and a 48-pixel wrap gives 58.
    QCOMPARE(bm::ContactRowHeight(value, font), text >= 30 ? text + 10 : 30);
  }

  // A deleted contact has several fields, so the check covers title, name and field rows alike.
  void deletedContactColoursEveryRow() {
    ContactRecord contact;
    contact.isDeleted = 1;
    contact.name = u"Gone";
    contact.phone = u"1";
    contact.email = u"g@example.org";
    CPreviewListModel model;
    model.SetContact(contact);
    // Every row must carry the deleted flag, not just the name row.
    for (int row = 0; row < model.rowCount(); ++row) QVERIFY(model.RowAt(row).deleted);
  }

  // Each attachment is one line of AttachmentsRole as the bubble shows it; pictures with a
  // file are listed in PicturesRole; a text that only names the attachments is not repeated.
  void attachmentRows_data() {
    QTest::addColumn<bool>("whatsApp");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("shownText");
    QTest::addColumn<QStringList>("labels");
    QTest::addColumn<QStringList>("pictures");
    // Text that is just the picture's name is dropped from the shown text. The picture has a file,
    // so its path appears in pictures.
    QTest::newRow("picture only") << false << "photo.heic"
                                  << "" << QStringList{"photo.heic"}
                                  << QStringList{kDataDir + "photo.heic"};
    QTest::newRow("chat picture only")
        << true << "photo.heic"
        << "" << QStringList{"photo.heic"} << QStringList{kDataDir + "photo.heic"};
    // The two U+FFFC placeholders are removed, leaving "look  and ". IMG_2.jpg has no file, so it
    // is labelled "(not in the backup)" and left out of pictures.
    QTest::newRow("text with place holders")
        << false << QString::fromUtf16(u"look \uFFFC and \uFFFC") << "look  and "
        << QStringList{"photo.heic", "IMG_2.jpg (not in the backup)"}
        << QStringList{kDataDir + "photo.heic"};
    // The text only names the attachments, so nothing is shown. The unnamed attachment's expected
    // label is the file name at the end of its storedPath, and no entry has a file that counts as
    // a picture.
    QTest::newRow("file, missing picture, unnamed")
        << false << "tone.wav, IMG_2.jpg, voice.caf"
        << ""
        << QStringList{"tone.wav", "IMG_2.jpg (not in the backup)", "voice.caf (not in the backup)"}
        << QStringList{};
  }
  void attachmentRows() {
    QFETCH(bool, whatsApp);
    QFETCH(QString, text);
    QFETCH(QString, shownText);
    QFETCH(QStringList, labels);
    QFETCH(QStringList, pictures);
    std::vector<MessageAttachment> attachments;
    // The attachments are rebuilt from the expected labels, so the labels serve as both input and
    // expected output, and their order must be kept.
    for (const QString& label : labels) {
      if (label == "photo.heic")
        attachments.push_back(Attachment(u"photo.heic", u"", "photo.heic"));
      if (label == "tone.wav") {
        attachments.push_back(Attachment(u"tone.wav", u"audio/x-wav", "tone.wav"));
      }
      if (label.startsWith("IMG_2"))
        attachments.push_back(Attachment(u"IMG_2.jpg", u"image/jpeg", {}));
      if (label.startsWith("voice")) {
        // Only storedPath is set, with no name or file.
        attachments.push_back(
            Attachment(u"", u"", {}, "~/Library/SMS/Attachments/0a/10/A1B2/voice.caf"));
      }
    }
    CPreviewListModel model;
    if (whatsApp) {
      ChatRecord chat;
      chat.senderName = u"Me";
      chat.isFromMe = 1;
      chat.text = text.toStdU16String();
      chat.attachments = attachments;
      model.SetConversation(ChatList{chat});
    } else {
      MessageRecord message = Message(false, u"Anna", u"+4911", text.toStdU16String());
      message.attachments = attachments;
      model.SetConversation(MessageList{message});
    }
    // Row 0 is the conversation header, so the bubble is at index 1.
    const QModelIndex bubble = model.index(1);
    QCOMPARE(model.data(bubble, CPreviewListModel::TextRole).toString(), shownText);
    QCOMPARE(model.data(bubble, CPreviewListModel::AttachmentsRole).toStringList(), labels);
    QCOMPARE(model.data(bubble, CPreviewListModel::PicturesRole).toStringList(), pictures);
    // What a screen reader says of the row names every attachment.
    const QString spoken = model.data(bubble, Qt::AccessibleTextRole).toString();
    // The message is the spoken text, so a failure shows what was actually said.
    QVERIFY2(spoken.contains(" Attachments: " + labels.join(", ")), qPrintable(spoken));
  }

  // A picture adds its thumbnail's box, any other attachment one line; both under the text.
  void bubbleHeightGrowsWithAttachments() {
    const QFont font;
    const int list_width = 360;
    const int text_width = bm::BubbleTextWidth(list_width);
    const QString text = QStringLiteral("Hello");
    const int plain = bm::BubbleRowHeight(text, font, list_width);
    const int box = bm::ThumbnailBox(text_width).height();
    // The thumbnail box is at most 240 wide, and at a width of 1000 it is 240 by 180.
    QCOMPARE(bm::ThumbnailBox(text_width).width(), std::min(240, text_width));
    QCOMPARE(bm::ThumbnailBox(1000), QSize(240, 180));
    const int line = bm::AttachmentLineHeight(font);
    // The pair is pictures, then other attachments. One picture adds a gap of 6 and one box; two
    // pictures and one line add three gaps, two boxes and one line.
    QCOMPARE(bm::BubbleRowHeight(text, font, list_width, {1, 0}), plain + 6 + box);
    QCOMPARE(bm::BubbleRowHeight(text, font, list_width, {2, 1}), plain + 3 * 6 + 2 * box + line);
    // Without text, the attachments take the text's place.
    QCOMPARE(bm::BubbleRowHeight(QString(), font, list_width, {0, 1}),
             plain - TextHeight(text, font, text_width) + line);

    // The list's own rows follow the same rule.
    MessageRecord with_picture = Message(false, u"Anna", u"1", u"Hello");
    with_picture.attachments = {Attachment(u"photo.jpg", u"image/jpeg", "photo.jpg")};
    MessageRecord with_missing = Message(false, u"Anna", u"1", u"Hello");
    with_missing.attachments = {Attachment(u"photo.jpg", u"image/jpeg", {})};
    // A real pane and list are used, so the delegate measures against the viewport width, which
    // may be narrower than 360.
    QWidget host;
    host.resize(360, 600);
    testing::ScriptedDialogs dialogs;
    CPreviewVrtWnd pane(&host, dialogs, nullptr, [] { return nullptr; });
    pane.ShowPreview(true, false);
    host.show();
    pane.ShowConversation(
        MessageList{Message(false, u"Anna", u"1", u"Hello"), with_picture, with_missing});
    QListView* list = pane.MessagesList();
    const int width = list->viewport()->width();
    CPreviewItemDelegate* delegate = pane.ListDelegate();
    // Row 1 is the message without attachments, and it serves as the baseline for rows 2 and 3.
    const int base = delegate->RowHeight(list->model()->index(1, 0), width);
    // The record with a picture file adds a gap and a thumbnail box at the viewport's text width.
    QCOMPARE(delegate->RowHeight(list->model()->index(2, 0), width),
             base + 6 + bm::ThumbnailBox(bm::BubbleTextWidth(width)).height());
    // The picture with no file is counted as one attachment line, not as a thumbnail.
    QCOMPARE(delegate->RowHeight(list->model()->index(3, 0), width),
             base + 6 + bm::AttachmentLineHeight(list->font()));
    QCOMPARE(list->model()->index(3, 0).data(CPreviewListModel::AttachmentsRole).toStringList(),
             QStringList{"photo.jpg (not in the backup)"});
  }

  // A conversation of 100,000 messages is one model, with no widget per row, and its
  // heights are kept per width.
  void longConversationIsAModel() {
    MessageList messages;
    messages.reserve(100000);
    // Every seventh message (i % 7 == 0) has the longer text with a blank line, and every third is
    // sent. Message 0 is both.
    for (int i = 0; i < 100000; ++i) {
      messages.push_back(
          Message(i % 3 == 0, u"Anna", u"1",
                  (i % 7 == 0) ? u"A longer message\n\nwith a blank line" : u"Short message"));
    }
    QWidget host;
    host.resize(360, 600);
    testing::ScriptedDialogs dialogs;
    CPreviewVrtWnd pane(&host, dialogs, nullptr, [] { return nullptr; });
    pane.ShowPreview(true, false);
    host.show();
    pane.ShowConversation(messages);
    // Pending events run so the list has laid itself out before rows and widgets are counted.
    QCoreApplication::processEvents();
    QListView* list = pane.MessagesList();
    // 100,000 messages plus the header row.
    QCOMPARE(list->model()->rowCount(), 100001);
    // The viewport has no child widgets, and a middle row has no index widget, so rows are painted
    // rather than built.
    QVERIFY(list->viewport()->findChildren<QWidget*>().isEmpty());
    QVERIFY(list->indexWidget(list->model()->index(50000, 0)) == nullptr);

    CPreviewItemDelegate* delegate = pane.ListDelegate();
    const QModelIndex blank = list->model()->index(1, 0);  // message 0 has the blank line
    const QModelIndex plain = list->model()->index(2, 0);
    const int width = list->viewport()->width();
    // The delegate's height for the blank-line message must equal the bubble_metrics row height at
    // the viewport width in the list's font.
    QCOMPARE(delegate->RowHeight(blank, width),
             bm::BubbleRowHeight(QString::fromStdU16String(messages[0].text), list->font(), width));
    QVERIFY(delegate->RowHeight(blank, width) > delegate->RowHeight(plain, width));
    // A narrower list wraps the longer text into more lines.
    QVERIFY(delegate->RowHeight(blank, 120) >= delegate->RowHeight(blank, width));
    // Repeated calls at one width must give the same height.
    QCOMPARE(delegate->RowHeight(blank, width), delegate->RowHeight(blank, width));
  }
};

}  // namespace salvora::ui

// Entry point for an outside runner. QTest::qExec runs every private slot and returns the number
// of failed tests.
int RunPreviewRowsTests(int argc, char** argv) {
  salvora::ui::PreviewRowsTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "preview_rows_test.moc"
