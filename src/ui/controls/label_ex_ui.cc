/*
 * Paints a label's text, plain or rich, under one set of Qt text flags that hold both alignment
 * and wrapping, and reports sizes that match what it paints. TextSize measures the text, using
 * font metrics for plain text and a QTextDocument for rich text. sizeHint, minimumSizeHint and
 * heightForWidth add ExtraSize (frame, contents margins and margin) to that measure. paintEvent
 * draws into TextRect with the same flags. SetTextFlags also mirrors the flags into QLabel's
 * alignment and word wrap, so the base class's layout behaviour agrees with this painting.
 */
#include "ui/controls/label_ex_ui.h"

#include <QAbstractTextDocumentLayout>
#include <QFontMetrics>
#include <QPainter>
#include <QTextDocument>
#include <QTextOption>

#include <algorithm>
#include <cmath>

namespace salvora::ui {

namespace {

// Large enough for any text, small enough that rectangle arithmetic cannot overflow.
constexpr int kUnlimited = 1 << 24;

// Only the alignment bits; the remaining bits of the flags (wrapping and others) are kept apart
// from them.
constexpr int kAlignMask = Qt::AlignHorizontal_Mask | Qt::AlignVertical_Mask;

bool Wraps(int flags) { return (flags & (Qt::TextWordWrap | Qt::TextWrapAnywhere)) != 0; }

// The formatted text laid out in `width` (negative: its natural width).
void LayOut(QTextDocument& doc, const QFont& font, const QString& html, int flags, int width) {
  doc.setDefaultFont(font);
  // Without a document margin, the rich-text layout starts at the edge of TextRect, just as plain
  // text does.
  doc.setDocumentMargin(0);
  QTextOption option;
  // Only horizontal alignment can go into the text option; vertical placement of rich text is done
  // in paintEvent.
  option.setAlignment(static_cast<Qt::Alignment>(flags) & Qt::AlignHorizontal_Mask);
  // When both wrap flags are set, wrapping anywhere wins.
  if ((flags & Qt::TextWrapAnywhere) != 0) {
    option.setWrapMode(QTextOption::WrapAnywhere);
  } else if ((flags & Qt::TextWordWrap) != 0) {
    option.setWrapMode(QTextOption::WordWrap);
  } else {
    option.setWrapMode(QTextOption::NoWrap);
  }
  doc.setDefaultTextOption(option);
  doc.setHtml(html);
  if (width >= 0) {
    doc.setTextWidth(width);
  } else {
    doc.setTextWidth(-1);
  }
}

}  // namespace

CLabelExUI::CLabelExUI(QWidget* parent) : QLabel(parent) {
  setTextFormat(Qt::PlainText);
  // Pushes the default flags into QLabel's alignment and word-wrap settings.
  SetTextFlags(text_flags_);
}

void CLabelExUI::SetShowHtml(bool show_html) {
  show_html_ = show_html;
  setTextFormat(show_html ? Qt::RichText : Qt::PlainText);
  updateGeometry();
  update();
}

void CLabelExUI::SetTextFlags(int flags) {
  text_flags_ = flags;
  // Kept in step so that QLabel's own notion (accessibility, size policy) agrees.
  setAlignment(static_cast<Qt::Alignment>(flags & kAlignMask));
  setWordWrap(Wraps(flags));
  updateGeometry();
  update();
}

QRect CLabelExUI::TextRect() const {
  const int m = margin();
  // contentsRect already excludes the frame and the contents margins; QLabel's margin() is taken
  // off on each side as well.
  return contentsRect().adjusted(m, m, -m, -m);
}

QSize CLabelExUI::ExtraSize() const {
  const QMargins margins = contentsMargins();
  const int frame = 2 * frameWidth();
  const int m = 2 * margin();
  return {margins.left() + margins.right() + frame + m,
          margins.top() + margins.bottom() + frame + m};
}

QSize CLabelExUI::TextSize(int width) const {
  if (show_html_) {
    QTextDocument doc;
    LayOut(doc, font(), text(), text_flags_, width);
    const QSizeF size = doc.size();
    // Once a text width is set, the document's width equals that width, so the width actually used
    // is the ideal width capped by it.
    const qreal natural = width >= 0 ? std::min<qreal>(doc.idealWidth(), width) : size.width();
    return {static_cast<int>(std::ceil(natural)), static_cast<int>(std::ceil(size.height()))};
  }
  const QFontMetrics metrics(font());
  if (text().isEmpty()) {
    return {0, metrics.height()};
  }
  // Without wrapping, the width passed in does not limit the text. The floor of 1 keeps the
  // measuring rectangle from having zero width.
  const int w = (width >= 0 && Wraps(text_flags_)) ? std::max(width, 1) : kUnlimited;
  // Alignment only moves the text inside the measuring rectangle, so it is dropped and only the
  // size is read.
  const int flags = text_flags_ & ~kAlignMask;
  return metrics.boundingRect(QRect(0, 0, w, kUnlimited), flags, text()).size();
}

QSize CLabelExUI::sizeHint() const {
  QSize text_size = TextSize(-1);
  if (Wraps(text_flags_)) {
    // A long text wraps at about 60 average characters rather than making one long line.
    const int cap = QFontMetrics(font()).averageCharWidth() * 60;
    // With an average character width of 7, the cap is 420. A text that would be 900 wide on one
    // line is then measured again, wrapped at 420.
    if (text_size.width() > cap) {
      text_size = TextSize(cap);
    }
  }
  return text_size + ExtraSize();
}

QSize CLabelExUI::minimumSizeHint() const {
  if (!Wraps(text_flags_)) {
    return sizeHint();
  }
  // The widest word, one line high.
  const int widest = TextSize(1).width();
  return QSize(widest, QFontMetrics(font()).height()) + ExtraSize();
}

bool CLabelExUI::hasHeightForWidth() const { return Wraps(text_flags_); }

int CLabelExUI::heightForWidth(int width) const {
  const QSize extra = ExtraSize();
  if (!Wraps(text_flags_)) {
    return TextSize(-1).height() + extra.height();
  }
  // The width left for text is never below 1, even when the frame and margins take the whole
  // width.
  return TextSize(std::max(width - extra.width(), 1)).height() + extra.height();
}

void CLabelExUI::paintEvent(QPaintEvent* /*event*/) {
  const QRect rect = TextRect();
  if (rect.isEmpty() || text().isEmpty()) {
    return;
  }
  QPalette::ColorGroup group = QPalette::Disabled;
  if (isEnabled()) {
    // The colour follows the widget's state: disabled, or else active or inactive depending on its
    // window.
    group = isActiveWindow() ? QPalette::Active : QPalette::Inactive;
  }
  const QColor colour = palette().color(group, foregroundRole());

  QPainter painter(this);
  painter.setFont(font());
  if (!show_html_) {
    painter.setPen(colour);
    painter.drawText(rect, text_flags_, text());
    return;
  }
  QTextDocument doc;
  LayOut(doc, font(), text(), text_flags_, rect.width());
  const qreal height = doc.size().height();
  qreal top = 0;
  if ((text_flags_ & Qt::AlignBottom) != 0) {
    // A text taller than the rectangle gets a negative top, so its start is pushed above the
    // rectangle and clipped.
    top = rect.height() - height;
  } else if ((text_flags_ & Qt::AlignVCenter) != 0) {
    top = (rect.height() - height) / 2;
  }
  painter.setClipRect(rect);
  painter.translate(QPointF(rect.left(), rect.top() + top));
  QAbstractTextDocumentLayout::PaintContext context;
  context.palette = palette();
  context.palette.setColor(QPalette::Text, colour);
  // The clip is in document coordinates after the translation. For a 40-high rectangle and a
  // 20-high document centred vertically, top is 10 and the clip spans y from -10 to 30.
  context.clip = QRectF(0, -top, rect.width(), rect.height());
  doc.documentLayout()->draw(&painter, context);
}

}  // namespace salvora::ui
