// CLabelExUI: plain text is drawn as written, formatted text through QTextDocument, inside
// the contents less the margin, in the text colour or the disabled colour, wrapped by its
// flags, and its height fits the wrapped text.
#include <QFontMetrics>
#include <QTest>

#include "ui/controls/controls_tests.h"
#include "ui/controls/label_ex_ui.h"

using salvora::ui::CLabelExUI;

namespace {

// The ink of `image` (pixels that differ from its corner): its bounding box.
QRect InkBox(const QImage& image) {
  // The corner pixel is taken as the background, so the corner must be left blank. Any pixel that
  // differs from it counts as ink.
  const QRgb background = image.pixel(0, 0);
  QRect box;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      if (image.pixel(x, y) != background) {
        // Each ink pixel is united into the box, which stays empty if there is no ink.
        box |= QRect(x, y, 1, 1);
      }
    }
  }
  return box;
}

// Returns on the first pixel exactly equal to colour. Antialiased edge pixels count only if they
// match it exactly.
bool HasColour(const QImage& image, QColor colour) {
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      if (image.pixelColor(x, y) == colour) {
        return true;
      }
    }
  }
  return false;
}

// Renders the label at its current size onto white, so anything not white is ink.
QImage Render(CLabelExUI& label) {
  QImage image(label.size(), QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::white);
  label.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
  return image;
}

}  // namespace

class LabelExTest : public QObject {
  Q_OBJECT

 private slots:
  void PlainTextIsNotMarkup();
  void FormattedTextWhenMarked();
  void ColoursFromThePalette();
  void InsideContentsLessMargin();
  void WordWrapAndHeightForWidth_data();
  void WordWrapAndHeightForWidth();
  void Attributes();
};

void LabelExTest::PlainTextIsNotMarkup() {
  CLabelExUI label;
  const QString text = QStringLiteral("<b>bold</b> &amp; <i>x</i>");
  label.setText(text);
  // Tags in the text do not switch the format: it stays plain.
  QCOMPARE(label.textFormat(), Qt::PlainText);
  const QFontMetrics metrics(label.font());
  // The width hint equals the plain width of the literal string, measured with flags 0 in a wide
  // rectangle.
  QCOMPARE(label.sizeHint().width(),
           metrics.boundingRect(QRect(0, 0, 10000, 1000), 0, text).width());

  // The literal tags take room: more ink than the same words formatted.
  label.resize(label.sizeHint() + QSize(20, 10));
  const int plain_width = InkBox(Render(label)).width();
  CLabelExUI words;
  words.setText(QStringLiteral("bold & x"));
  words.resize(label.size());
  // The tags and "&amp;" add many characters over "bold & x", so the plain text must be more than
  // four average character widths wider.
  QVERIFY2(plain_width > InkBox(Render(words)).width() + 4 * metrics.averageCharWidth(),
           qPrintable(QString::number(plain_width)));
}

void LabelExTest::FormattedTextWhenMarked() {
  CLabelExUI label;
  label.setText(QStringLiteral("<b>bold</b>"));
  label.resize(200, 40);
  const int plain = InkBox(Render(label)).width();
  // Turning on SetShowHtml switches the format to rich text.
  label.SetShowHtml(true);
  QCOMPARE(label.textFormat(), Qt::RichText);
  const int formatted = InkBox(Render(label)).width();
  QVERIFY2(formatted < plain, qPrintable(QStringLiteral("%1 %2").arg(formatted).arg(plain)));
  QFont bold = label.font();
  bold.setBold(true);
  // The width hint follows the formatted result: "bold" in bold, within 2 px.
  QVERIFY(qAbs(label.sizeHint().width() - QFontMetrics(bold).horizontalAdvance("bold")) <= 2);
}

void LabelExTest::ColoursFromThePalette() {
  CLabelExUI label;
  label.setText(QStringLiteral("MMMM"));
  label.resize(120, 40);
  QPalette palette = label.palette();
  // Active and Inactive are both red, so the result does not depend on whether the window has
  // focus.
  palette.setColor(QPalette::Active, QPalette::WindowText, QColor(200, 0, 0));
  palette.setColor(QPalette::Inactive, QPalette::WindowText, QColor(200, 0, 0));
  palette.setColor(QPalette::Disabled, QPalette::WindowText, QColor(0, 160, 0));
  label.setPalette(palette);
  QVERIFY(HasColour(Render(label), QColor(200, 0, 0)));
  QVERIFY(!HasColour(Render(label), QColor(0, 160, 0)));
  label.setEnabled(false);
  QVERIFY(HasColour(Render(label), QColor(0, 160, 0)));
  QVERIFY(!HasColour(Render(label), QColor(200, 0, 0)));
  // Formatted text takes the same colours.
  label.SetShowHtml(true);
  label.setText(QStringLiteral("<b>MMMM</b>"));
  QVERIFY(HasColour(Render(label), QColor(0, 160, 0)));
}

void LabelExTest::InsideContentsLessMargin() {
  CLabelExUI label;
  label.setText(QStringLiteral("MMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMM"));
  label.SetTextFlags(Qt::AlignLeft | Qt::AlignTop);
  label.setContentsMargins(7, 5, 7, 5);
  label.setMargin(6);
  label.resize(120, 60);
  const QRect ink = InkBox(Render(label));
  QVERIFY(!ink.isEmpty());
  // The ink starts at 7 + 6 = 13 px from the left and 5 + 6 = 11 px from the top: contents margin
  // plus margin.
  QVERIFY2(ink.left() >= 13 && ink.top() >= 11,
           qPrintable(QStringLiteral("%1,%2").arg(ink.left()).arg(ink.top())));
  // The text is wider than the label, and its ink stops before 120 - 13 = 107, so it is clipped at
  // the right margin.
  QVERIFY2(ink.right() < 120 - 13, qPrintable(QString::number(ink.right())));  // clipped
  // 26 is (7 + 6) on each side.
  QCOMPARE(
      label.sizeHint().width(),
      QFontMetrics(label.font()).boundingRect(QRect(0, 0, 100000, 1000), 0, label.text()).width() +
          26);
}

void LabelExTest::WordWrapAndHeightForWidth_data() {
  QTest::addColumn<bool>("html");
  QTest::newRow("plain") << false;
  QTest::newRow("formatted") << true;
}

void LabelExTest::WordWrapAndHeightForWidth() {
  QFETCH(bool, html);
  CLabelExUI label;
  label.SetShowHtml(html);
  label.setText(QStringLiteral("The quick brown fox jumps over the lazy dog again and again"));
  // There is no height-for-width until the wrap flag is set.
  QVERIFY(!label.hasHeightForWidth());
  const int line = QFontMetrics(label.font()).height();
  label.SetTextFlags(Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap);
  // TextFlags returns the flags exactly as set.
  QCOMPARE(label.TextFlags(), int(Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap));
  QVERIFY(label.hasHeightForWidth());
  QVERIFY(label.wordWrap());
  const int wide = label.heightForWidth(2000);
  const int narrow = label.heightForWidth(120);
  // At 2000 px the sentence fits on one line, so the height is one line to within 2 px.
  QVERIFY2(qAbs(wide - line) <= 2, qPrintable(QStringLiteral("%1 %2").arg(wide).arg(line)));
  // At 120 px it needs at least three lines.
  QVERIFY2(narrow >= 3 * line - 2, qPrintable(QStringLiteral("%1 %2").arg(narrow).arg(line)));
  // All of it is drawn at that height: the last line's ink ends inside the label.
  label.resize(120, narrow);
  const QRect ink = InkBox(Render(label));
  QVERIFY(ink.bottom() < narrow);
  // The ink reaches the last line's band, so no wrapped line is lost below the label.
  QVERIFY(ink.bottom() > narrow - line);
  QVERIFY(ink.right() < 120);
  // The minimum width is under 120, so a layout can narrow the label to the width tested.
  QVERIFY(label.minimumSizeHint().width() < 120);
}

// Both layout attributes are declared properties. textflags sets the alignment, and the wrap bit
// does not appear in alignment().
void LabelExTest::Attributes() {
  CLabelExUI label;
  QVERIFY(label.setProperty("showhtml", true));
  QVERIFY(label.ShowHtml());
  QVERIFY(label.setProperty("textflags", int(Qt::AlignCenter | Qt::TextWordWrap)));
  QCOMPARE(label.alignment(), Qt::AlignCenter);
  QCOMPARE(label.metaObject()->classInfo(label.metaObject()->indexOfClassInfo("ClassName")).value(),
           "LabelExUI");
}

// Called from main.cc. Returns QTest::qExec's result for this suite.
int RunLabelExTests(int argc, char** argv) {
  LabelExTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "label_ex_test.moc"
