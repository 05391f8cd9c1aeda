// The sizes of the preview pane's list rows: speech bubbles of a conversation and the rows of
// a contact card. Heights follow fixed rules (rather than the painted text alone) so that a
// conversation keeps the same rhythm however its texts are laid out; the painting in
// CPreviewItemDelegate uses the same text layout.
#pragma once

#include <QFont>
#include <QSize>
#include <QSizeF>
#include <QString>
#include <QStringView>

namespace salvora::ui::bubble_metrics {

// Space around one message element: left, top and right of the list row.
inline constexpr int kOuterLeft = 15;
inline constexpr int kOuterTop = 15;
inline constexpr int kOuterRight = 15;
// The header line above a bubble (date and sender).
inline constexpr int kHeaderHeight = 20;
// Text insets of the bubble body: the two sides together, and top and bottom each.
inline constexpr int kBodyInsetsHorizontal = 30;
inline constexpr int kBodyInsetTop = 10;
inline constexpr int kBodyInsetBottom = 10;
// Fixed extras of the height rule.
inline constexpr int kBodyExtra = 20;
inline constexpr int kBlankLineExtra = 30;
inline constexpr int kElementGap = 5;
inline constexpr int kWidthSlack = 10;
// The "Messages" line at the top of a conversation.
inline constexpr int kConversationHeaderHeight = 20;

// Attachments below a bubble's text: a picture as a thumbnail in a box of at most 240 x 180
// (at 100 %; narrower lists shrink it keeping 4:3, and the picture keeps its own shape
// inside), anything else as one line of text. Each follows the one above with a 6 pixel gap.
inline constexpr int kThumbnailMaxWidth = 240;
inline constexpr int kThumbnailMaxHeight = 180;
inline constexpr int kAttachmentGap = 6;

// Contact card: the fixed width of a value text, the least row height and what a taller
// value adds below itself.
inline constexpr int kContactValueWidth = 135;
inline constexpr int kContactMinRowHeight = 30;
inline constexpr int kContactRowPadding = 10;
inline constexpr int kContactTitleHeight = 30;
inline constexpr int kContactNameHeight = 36;

// How often `needle` occurs in `text`, each search going on one character after the previous
// match, so overlapping occurrences count ("\n\n\n" holds "\n\n" twice). 0 for an empty
// needle.
[[nodiscard]] int CountOverlapping(QStringView text, QStringView needle);

// The text as it is laid out: "\r\n" and a lone "\r" become line breaks.
[[nodiscard]] QString DisplayText(const QString& text);

// The size of `text` (DisplayText is applied) laid out in `font` within `width` pixels,
// wrapped at word boundaries, and inside a word only where a word is wider than the line.
// The width is that of the longest line. A width below 1 counts as 1.
[[nodiscard]] QSizeF TextSize(const QString& text, const QFont& font, int width);

// The width available to a bubble's text in a list whose viewport is `listWidth` wide (at
// least 1).
[[nodiscard]] int BubbleTextWidth(int listWidth);

// What a bubble holds besides its text: how many attachments show as thumbnails and how
// many as lines.
struct BubbleAttachments {
  int pictures = 0;
  int lines = 0;
  [[nodiscard]] bool Empty() const { return pictures <= 0 && lines <= 0; }
};

// The box a thumbnail is fitted into in a bubble whose text is `textWidth` wide (logical
// pixels; at least 1 x 1).
[[nodiscard]] QSize ThumbnailBox(int textWidth);

// The height of one attachment line in `font`.
[[nodiscard]] int AttachmentLineHeight(const QFont& font);

// The height the attachments take inside a bubble, the gap above the first included when
// `afterText`; 0 for none.
[[nodiscard]] int AttachmentsHeight(const BubbleAttachments& attachments, const QFont& font,
                                    int textWidth, bool afterText);

// The height of a bubble body: the laid-out text height + the top and bottom insets + 20,
// + 30 for every "\n\n" and every "\r\n\r\n" of `text` (counted with overlaps), + the
// attachments' height. A bubble with attachments and an empty text lays out no text line.
[[nodiscard]] int BubbleBodyHeight(const QString& text, const QFont& font, int textWidth,
                                   const BubbleAttachments& attachments = {});

// The height of a message element: the body height + the header line + 5.
[[nodiscard]] int BubbleElementHeight(const QString& text, const QFont& font, int listWidth,
                                      const BubbleAttachments& attachments = {});

// The height of a message row of the list: the element height + the space above it.
[[nodiscard]] int BubbleRowHeight(const QString& text, const QFont& font, int listWidth,
                                  const BubbleAttachments& attachments = {});

// The height of a contact card row whose value is `value`: the value's height laid out in
// kContactValueWidth, + 10 when that is 30 or more, else 30.
[[nodiscard]] int ContactRowHeight(const QString& value, const QFont& font);

}  // namespace salvora::ui::bubble_metrics
