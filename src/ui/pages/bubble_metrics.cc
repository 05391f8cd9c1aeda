/*
 * Works out the preview list's row heights from fixed rules applied to a laid-out text size.
 * TextSize does the only real layout. BubbleTextWidth turns a list width into a text width, and
 * the height functions nest: row = top space + element; element = body + header + gap; body = text
 * + insets + extras + attachments. Contact rows use the fixed value width instead of the list
 * width.
 */
#include "ui/pages/bubble_metrics.h"

#include <QFontMetricsF>
#include <QTextLayout>
#include <QTextOption>

#include <algorithm>
#include <cmath>

namespace salvora::ui::bubble_metrics {

int CountOverlapping(QStringView text, QStringView needle) {
  if (needle.isEmpty()) return 0;
  int count = 0;
  qsizetype from = 0;
  // Each search starts one character after the last match, so overlaps count: "\n\n\n" matches at
  // 0 and at 1, giving 2.
  while ((from = text.indexOf(needle, from)) >= 0) {
    ++count;
    ++from;
  }
  return count;
}

QString DisplayText(const QString& text) {
  QString out = text;
  // "\r\n" is replaced first, so it becomes one break and not two.
  out.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  out.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  // QTextLayout breaks lines at the Unicode line separator, not at "\n".
  out.replace(QLatin1Char('\n'), QChar::LineSeparator);
  return out;
}

QSizeF TextSize(const QString& text, const QFont& font, int width) {
  QTextLayout layout(DisplayText(text), font);
  QTextOption option;
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  layout.setTextOption(option);
  // Clamped so a zero or negative width never reaches setLineWidth.
  const qreal line_width = std::max(1, width);
  qreal height = 0;
  qreal widest = 0;
  layout.beginLayout();
  // Each line is placed below the one before and its height added, until the layout has no text
  // left.
  for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
    line.setLineWidth(line_width);
    line.setPosition(QPointF(0, height));
    height += line.height();
    widest = std::max(widest, line.naturalTextWidth());
  }
  layout.endLayout();
  // The reported width is capped at the line width.
  return {std::min(widest, line_width), height};
}

int BubbleTextWidth(int listWidth) {
  // Example: a 400-pixel list gives 400 - 15 - 15 - 30 - 10 = 330 pixels for the text.
  return std::max(1, listWidth - kOuterLeft - kOuterRight - kBodyInsetsHorizontal - kWidthSlack);
}

QSize ThumbnailBox(int textWidth) {
  // Example: a 330-pixel text gives 240 x 180; a 120-pixel text gives 120 x 120*180/240 = 90.
  // Integer division rounds down, and the height is at least 1.
  const int width = std::clamp(textWidth, 1, kThumbnailMaxWidth);
  return {width, std::max(1, width * kThumbnailMaxHeight / kThumbnailMaxWidth)};
}

int AttachmentLineHeight(const QFont& font) {
  // Rounded up to whole pixels.
  return static_cast<int>(std::ceil(QFontMetricsF(font).height()));
}

int AttachmentsHeight(const BubbleAttachments& attachments, const QFont& font, int textWidth,
                      bool afterText) {
  // Negative counts are treated as zero.
  const int pictures = std::max(0, attachments.pictures);
  const int lines = std::max(0, attachments.lines);
  const int items = pictures + lines;
  if (items == 0) return 0;
  // One gap between each pair of items, plus one above the first when text comes before. Example:
  // 1 picture and 2 lines after text give 3 gaps, 18 pixels.
  const int gaps = items - 1 + (afterText ? 1 : 0);
  return pictures * ThumbnailBox(textWidth).height() + lines * AttachmentLineHeight(font) +
         gaps * kAttachmentGap;
}

int BubbleBodyHeight(const QString& text, const QFont& font, int textWidth,
                     const BubbleAttachments& attachments) {
  // A bubble with no attachments measures its text even when the text is empty. Empty text with
  // attachments measures none.
  const bool has_text = !text.isEmpty() || attachments.Empty();
  const int text_height =
      has_text ? static_cast<int>(std::ceil(TextSize(text, font, textWidth).height())) : 0;
  // Counted on the raw text. "a\n\n\nb" adds 2 x 30 = 60. "\r\n\r\n" holds no "\n\n", so it adds
  // 30 only once.
  const int blank_lines = CountOverlapping(text, u"\n\n") + CountOverlapping(text, u"\r\n\r\n");
  return text_height + kBodyInsetTop + kBodyInsetBottom + kBodyExtra +
         kBlankLineExtra * blank_lines + AttachmentsHeight(attachments, font, textWidth, has_text);
}

int BubbleElementHeight(const QString& text, const QFont& font, int listWidth,
                        const BubbleAttachments& attachments) {
  return BubbleBodyHeight(text, font, BubbleTextWidth(listWidth), attachments) + kHeaderHeight +
         kElementGap;
}

int BubbleRowHeight(const QString& text, const QFont& font, int listWidth,
                    const BubbleAttachments& attachments) {
  return kOuterTop + BubbleElementHeight(text, font, listWidth, attachments);
}

int ContactRowHeight(const QString& value, const QFont& font) {
  const int height =
      static_cast<int>(std::ceil(TextSize(value, font, kContactValueWidth).height()));
  // Example: a value 29 pixels high gets the minimum 30; one 30 high gets 40.
  return height >= kContactMinRowHeight ? height + kContactRowPadding : kContactMinRowHeight;
}

}  // namespace salvora::ui::bubble_metrics
