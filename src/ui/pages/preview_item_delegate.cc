/*
 * Paints the preview list's rows and reports their heights: conversation headers, chat bubbles
 * with their attachments, and contact titles, names and fields. Heights come from bubble_metrics
 * and are cached per viewport width and row index. WatchModel connects the model's reset and row
 * or data changes so the cache is dropped. paint lays each bubble out again with the same metrics,
 * so what it draws fills the height sizeHint reported. Picture attachments are requested from
 * CPreviewThumbnails at device-pixel size; its ThumbnailReady signal repaints the viewport, and a
 * model reset cancels the pending requests.
 */
#include "ui/pages/preview_item_delegate.h"

#include <QAbstractItemModel>
#include <QFontMetricsF>
#include <QImage>
#include <QListView>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>
#include <QTextOption>

#include <algorithm>
#include <cmath>

#include "ui/pages/bubble_metrics.h"
#include "ui/pages/preview_list_model.h"
#include "ui/pages/preview_thumbnails.h"

namespace salvora::ui {
namespace {

namespace bm = bubble_metrics;
using Kind = CPreviewListModel::RowKind;

// The palette of the program's look.
const QColor kAccent(0x2F, 0x6F, 0xED);
const QColor kReceived(0xEE, 0xF1, 0xF5);
const QColor kText(0x1B, 0x24, 0x30);
const QColor kSecondary(0x5E, 0x6A, 0x7A);
const QColor kQuiet(0x9A, 0xA3, 0xAF);
const QColor kDeleted(0xD6, 0x45, 0x45);
const QColor kDeletedFill(0xFD, 0xEE, 0xEE);
const QColor kSeparator(0xE6, 0xEA, 0xF0);

constexpr int kBubbleRadius = 12;
// The paddings on the bubble's left and right together take bubble_metrics' horizontal body inset,
// so the painted bubble matches the width the metrics measured.
constexpr int kBubblePaddingX = bm::kBodyInsetsHorizontal / 2;
// Contact values start after the caption column plus the gap, and each is wrapped at
// bubble_metrics' value width.
constexpr int kContactCaptionWidth = 96;
constexpr int kContactGap = 10;
// Keeps at most this many widths: a resize drags through many, only the latest matter.
constexpr size_t kKeptWidths = 4;

// Draws `text` wrapped as bubble_metrics::TextSize lays it out, its top left at `origin`.
void DrawWrapped(QPainter* painter, const QPointF& origin, const QString& text, const QFont& font,
                 int width, Qt::Alignment alignment = Qt::AlignLeft) {
  // Uses bubble_metrics' DisplayText and the same wrap mode as its measuring, so the drawn lines
  // fill exactly the height the row was given.
  QTextLayout layout(bm::DisplayText(text), font);
  QTextOption option;
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  option.setAlignment(alignment);
  layout.setTextOption(option);
  qreal y = 0;
  layout.beginLayout();
  for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
    // At least 1, so a zero or negative width still lays out lines instead of failing.
    line.setLineWidth(std::max(1, width));
    line.setPosition(QPointF(0, y));
    y += line.height();
  }
  layout.endLayout();
  layout.draw(painter, origin);
}

// The attachments of the bubble at `index`; none for other rows or another model.
const std::vector<CPreviewListModel::Attachment>* AttachmentsOf(const QModelIndex& index) {
  // qobject_cast gives null for any other model, and the row is bounds-checked, so callers need
  // only test for null.
  const auto* model = qobject_cast<const CPreviewListModel*>(index.model());
  if (model == nullptr || index.row() < 0 || index.row() >= model->rowCount()) return nullptr;
  const CPreviewListModel::Row& row = model->RowAt(index.row());
  // An empty list is reported as null too, so "no attachments" has one form.
  return row.attachments.empty() ? nullptr : &row.attachments;
}

bm::BubbleAttachments Counts(const std::vector<CPreviewListModel::Attachment>* attachments) {
  bm::BubbleAttachments counts;
  if (attachments == nullptr) return counts;
  for (const CPreviewListModel::Attachment& attachment : *attachments) {
    // Each attachment adds to exactly one count; pictures take thumbnail boxes in the metrics and
    // others take text lines.
    ++(attachment.picture ? counts.pictures : counts.lines);
  }
  return counts;
}

// Our own paper-clip mark, `height` tall with its top left at `origin`: two nested loops,
// slanted like a clip lying on paper.
void DrawClipMark(QPainter* painter, const QPointF& origin, qreal height, const QColor& colour) {
  // save/restore keeps the translation and rotation out of the caller's painter. The clip turns
  // about the centre of an `height`-square box at `origin`. With height 18 the clip is 7.56 wide
  // and the pen is 2.0.
  painter->save();
  const qreal width = height * 0.42;
  painter->translate(origin.x() + height * 0.5, origin.y() + height * 0.5);
  painter->rotate(35);
  QPen pen(colour, std::max<qreal>(1.2, height / 9.0));
  pen.setCapStyle(Qt::RoundCap);
  painter->setPen(pen);
  painter->setBrush(Qt::NoBrush);
  const QRectF outer(-width / 2, -height / 2, width, height);
  painter->drawRoundedRect(outer, width / 2, width / 2);
  const QRectF inner(-width / 4, -height / 2 + height * 0.22, width / 2, height * 0.55);
  painter->drawRoundedRect(inner, width / 4, width / 4);
  painter->restore();
}

QFont HeaderFont(const QFont& base) {
  QFont font = base;
  // pointSizeF() is -1 for a font sized in pixels, and such a font is left at its size.
  if (base.pointSizeF() > 0) font.setPointSizeF(base.pointSizeF() * 0.85);
  return font;
}

QFont NameFont(const QFont& base) {
  QFont font = base;
  font.setWeight(QFont::DemiBold);
  if (base.pointSizeF() > 0) font.setPointSizeF(base.pointSizeF() * 1.15);
  return font;
}

}  // namespace

// thumbnails_ is a child of the delegate, so Qt's parent ownership deletes it with the delegate.
CPreviewItemDelegate::CPreviewItemDelegate(QListView* view)
    : QStyledItemDelegate(view), view_(view), thumbnails_(new CPreviewThumbnails(this)) {
  // A finished thumbnail shows at once; only the rows on the screen are painted again.
  connect(thumbnails_, &CPreviewThumbnails::ThumbnailReady, this,
          [this] { view_->viewport()->update(); });
}

void CPreviewItemDelegate::ClearHeights() { heights_.clear(); }

// The cache is indexed by row, so any reset, insertion, removal or data change clears every width.
// RowHeight only notices a change in the row count, not changed rows of an unchanged count.
void CPreviewItemDelegate::WatchModel(QAbstractItemModel* model) {
  connect(model, &QAbstractItemModel::modelAboutToBeReset, this,
          &CPreviewItemDelegate::ClearHeights);
  // Pictures of the previous conversation are no longer waited for.
  connect(model, &QAbstractItemModel::modelAboutToBeReset, thumbnails_,
          &CPreviewThumbnails::CancelPending);
  connect(model, &QAbstractItemModel::rowsInserted, this, &CPreviewItemDelegate::ClearHeights);
  connect(model, &QAbstractItemModel::rowsRemoved, this, &CPreviewItemDelegate::ClearHeights);
  connect(model, &QAbstractItemModel::dataChanged, this, &CPreviewItemDelegate::ClearHeights);
}

int CPreviewItemDelegate::ViewWidth() const { return view_->viewport()->width(); }

// A cache entry of -1 means the height has not been computed yet. When a width not yet kept
// arrives and kKeptWidths widths are already held, all of them are dropped before it is added.
int CPreviewItemDelegate::RowHeight(const QModelIndex& index, int width) const {
  if (!index.isValid()) return 0;
  auto found = heights_.find(width);
  if (found == heights_.end()) {
    if (heights_.size() >= kKeptWidths) heights_.clear();
    found = heights_.emplace(width, std::vector<int>()).first;
  }
  std::vector<int>& kept = found->second;
  const auto rows = static_cast<size_t>(index.model()->rowCount());
  // A changed row count resets the whole vector for this width.
  if (kept.size() != rows) kept.assign(rows, -1);
  int& height = kept[static_cast<size_t>(index.row())];
  if (height < 0) height = ComputeHeight(index, width);
  return height;
}

int CPreviewItemDelegate::ComputeHeight(const QModelIndex& index, int width) const {
  const QFont& font = view_->font();
  switch (static_cast<Kind>(index.data(CPreviewListModel::KindRole).toInt())) {
    case Kind::kConversationHeader:
      return bm::kConversationHeaderHeight;
    case Kind::kBubble:
      return bm::BubbleRowHeight(index.data(CPreviewListModel::TextRole).toString(), font, width,
                                 Counts(AttachmentsOf(index)));
    case Kind::kContactTitle:
      return bm::kContactTitleHeight;
    case Kind::kContactName:
      return bm::kContactNameHeight;
    case Kind::kContactField:
      return bm::ContactRowHeight(index.data(CPreviewListModel::TextRole).toString(), font);
  }
  // A kind the switch does not know gets the contact minimum height.
  return bm::kContactMinRowHeight;
}

// `area` comes from paint and lies below the text. Pictures stack in thumbnail-box slots and other
// files as clip-mark lines, each followed by kAttachmentGap.
void CPreviewItemDelegate::PaintAttachments(QPainter* painter, const QModelIndex& index,
                                            const QRectF& area, bool fromMe, bool deleted) const {
  const auto* attachments = AttachmentsOf(index);
  if (attachments == nullptr) return;
  const QFont& font = view_->font();
  const QColor ink = deleted ? kDeleted : (fromMe ? QColor(Qt::white) : kText);
  // A faint tint of the ink marks where a picture is (while it loads, or when it cannot be
  // read).
  QColor tint = ink;
  tint.setAlphaF(0.12);
  const int line_height = bm::AttachmentLineHeight(font);
  const QSize box = bm::ThumbnailBox(bm::BubbleTextWidth(ViewWidth()));
  // Thumbnails are requested in device pixels, rounded up: a 200×150 box at ratio 1.5 asks for
  // 300×225, so pictures stay sharp on scaled screens.
  const qreal ratio = painter->device() != nullptr ? painter->device()->devicePixelRatioF() : 1.0;
  const QSize device_box(static_cast<int>(std::ceil(box.width() * ratio)),
                         static_cast<int>(std::ceil(box.height() * ratio)));
  painter->setFont(font);
  qreal y = area.top();
  for (const CPreviewListModel::Attachment& attachment : *attachments) {
    if (attachment.picture) {
      const QRectF slot(area.left(), y, box.width(), box.height());
      QImage image;
      // Get fills `image` only in the ready state. A picture still loading shows just the tinted
      // slot, and a failed one adds the clip mark and its name.
      const CPreviewThumbnails::State state = thumbnails_->Get(attachment.path, device_box, &image);
      if (state == CPreviewThumbnails::State::kReady) {
        // Every picture fills the box with its own shape, as phones show them; a picture
        // smaller than the box (a sticker) is enlarged rather than lost in an empty bubble.
        const QSizeF shown = QSizeF(image.size()).scaled(QSizeF(box), Qt::KeepAspectRatio);
        // Sent pictures lean to the bubble's right edge, received ones to its left.
        const qreal x = fromMe ? slot.right() - shown.width() : slot.left();
        const QRectF target(x, slot.top() + (slot.height() - shown.height()) / 2, shown.width(),
                            shown.height());
        painter->setRenderHint(QPainter::SmoothPixmapTransform, true);
        painter->drawImage(target, image);
        if (deleted) {
          painter->setPen(QPen(kDeleted, 1.0, Qt::DashLine));
          painter->setBrush(Qt::NoBrush);
          painter->drawRect(target.adjusted(0.5, 0.5, -0.5, -0.5));
        }
      } else {
        QPainterPath placeholder;
        placeholder.addRoundedRect(slot, 6, 6);
        painter->fillPath(placeholder, tint);
        if (state == CPreviewThumbnails::State::kFailed) {
          const QRectF line(slot.left() + 8, slot.center().y() - line_height / 2.0,
                            slot.width() - 16, line_height);
          DrawClipMark(painter, line.topLeft(), line_height, ink);
          painter->setPen(ink);
          const QRectF name = line.adjusted(line_height + 4, 0, 0, 0);
          painter->drawText(name, Qt::AlignLeft | Qt::AlignVCenter,
                            painter->fontMetrics().elidedText(attachment.name, Qt::ElideMiddle,
                                                              static_cast<int>(name.width())));
        }
      }
      // Every picture takes a whole box whatever its state, so the bubble keeps its height while a
      // thumbnail loads.
      y += box.height() + bm::kAttachmentGap;
      continue;
    }
    const QRectF line(area.left(), y, area.width(), line_height);
    DrawClipMark(painter, line.topLeft(), line_height, ink);
    painter->setPen(ink);
    const QRectF name = line.adjusted(line_height + 4, 0, 0, 0);
    painter->drawText(name, Qt::AlignLeft | Qt::AlignVCenter,
                      painter->fontMetrics().elidedText(attachment.Label(), Qt::ElideMiddle,
                                                        static_cast<int>(name.width())));
    y += line_height + bm::kAttachmentGap;
  }
}

// The option's rect is ignored; each row takes the viewport's width, matching paint's row
// rectangle.
QSize CPreviewItemDelegate::sizeHint(const QStyleOptionViewItem& /*option*/,
                                     const QModelIndex& index) const {
  const int width = ViewWidth();
  return {width, RowHeight(index, width)};
}

void CPreviewItemDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                 const QModelIndex& index) const {
  const auto kind = static_cast<Kind>(index.data(CPreviewListModel::KindRole).toInt());
  const bool deleted = index.data(CPreviewListModel::DeletedRole).toBool();
  const QString text = index.data(CPreviewListModel::TextRole).toString();
  const QString header = index.data(CPreviewListModel::HeaderRole).toString();
  const QFont& font = view_->font();
  const int width = ViewWidth();
  // Uses the viewport width instead of option.rect's width, the same width sizeHint reported.
  const QRect row(option.rect.left(), option.rect.top(), width, option.rect.height());

  painter->save();
  painter->setRenderHint(QPainter::Antialiasing, true);
  painter->setRenderHint(QPainter::TextAntialiasing, true);

  switch (kind) {
    case Kind::kConversationHeader:
    case Kind::kContactTitle: {
      painter->setPen(deleted ? kDeleted : kQuiet);
      painter->setFont(HeaderFont(font));
      painter->drawText(row, Qt::AlignCenter,
                        painter->fontMetrics().elidedText(text, Qt::ElideMiddle, row.width()));
      break;
    }
    case Kind::kBubble: {
      const bool from_me = index.data(CPreviewListModel::FromMeRole).toBool();
      const int top = row.top() + bm::kOuterTop;
      const int text_width = bm::BubbleTextWidth(width);
      const auto* attachments = AttachmentsOf(index);
      const bm::BubbleAttachments counts = Counts(attachments);
      // A bubble with neither text nor attachments still gets its text area, so it is not drawn
      // with no body.
      const bool has_text = !text.isEmpty() || counts.Empty();
      const QSizeF size = has_text ? bm::TextSize(text, font, text_width) : QSizeF();
      // The widest of the text, the thumbnails' box and the attachment lines.
      qreal content_width = size.width();
      if (counts.pictures > 0) {
        content_width = std::max<qreal>(content_width, bm::ThumbnailBox(text_width).width());
      }
      if (attachments != nullptr) {
        const QFontMetricsF metrics(font);
        const qreal mark = bm::AttachmentLineHeight(font) + 4;
        for (const CPreviewListModel::Attachment& attachment : *attachments) {
          if (attachment.picture) continue;
          content_width = std::max(
              content_width, mark + std::ceil(metrics.horizontalAdvance(attachment.Label())) + 1);
        }
      }
      content_width = std::min<qreal>(std::ceil(content_width), text_width);
      const int text_height = static_cast<int>(std::ceil(size.height()));
      const int attachments_height = bm::AttachmentsHeight(counts, font, text_width, has_text);
      const int bubble_width = static_cast<int>(std::ceil(content_width)) + 2 * kBubblePaddingX;
      const int bubble_height =
          text_height + attachments_height + bm::kBodyInsetTop + bm::kBodyInsetBottom;
      // Sent bubbles hug the right edge less kOuterRight; received ones start at kOuterLeft.
      const int left = from_me ? row.left() + width - bm::kOuterRight - bubble_width
                               : row.left() + bm::kOuterLeft;
      const QRectF bubble(left, top + bm::kHeaderHeight, bubble_width, bubble_height);

      // Header: date and sender above the bubble, on the bubble's side.
      const QFont small = HeaderFont(font);
      painter->setFont(small);
      painter->setPen(deleted ? kDeleted : kSecondary);
      const QRect header_rect(row.left() + bm::kOuterLeft + 2, top,
                              width - bm::kOuterLeft - bm::kOuterRight - 4, bm::kHeaderHeight);
      painter->drawText(
          header_rect, (from_me ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter,
          painter->fontMetrics().elidedText(header, Qt::ElideRight, header_rect.width()));

      QPainterPath path;
      // Inset by half a pixel so the one-pixel dashed outline falls on pixel centres and stays
      // crisp.
      path.addRoundedRect(bubble.adjusted(0.5, 0.5, -0.5, -0.5), kBubbleRadius, kBubbleRadius);
      if (deleted) {
        painter->fillPath(path, kDeletedFill);
        QPen outline(kDeleted, 1.0, Qt::DashLine);
        painter->strokePath(path, outline);
      } else {
        painter->fillPath(path, from_me ? kAccent : kReceived);
      }
      painter->setPen(deleted ? kDeleted : (from_me ? QColor(Qt::white) : kText));
      if (has_text) {
        DrawWrapped(painter,
                    QPointF(bubble.left() + kBubblePaddingX, bubble.top() + bm::kBodyInsetTop),
                    text, font, text_width);
      }
      if (attachments != nullptr) {
        // The gap between text and attachments is added only when there is text, as
        // AttachmentsHeight is told through `has_text`.
        const QRectF area(
            bubble.left() + kBubblePaddingX,
            bubble.top() + bm::kBodyInsetTop + text_height + (has_text ? bm::kAttachmentGap : 0),
            content_width, attachments_height);
        PaintAttachments(painter, index, area, from_me, deleted);
      }
      break;
    }
    case Kind::kContactName: {
      painter->setFont(NameFont(font));
      painter->setPen(deleted ? kDeleted : kText);
      const QRect name_rect = row.adjusted(bm::kOuterLeft, 0, -bm::kOuterRight, 0);
      painter->drawText(name_rect, Qt::AlignLeft | Qt::AlignVCenter,
                        painter->fontMetrics().elidedText(text, Qt::ElideRight, name_rect.width()));
      // A one-pixel separator on the row's last pixel line, between the outer margins.
      painter->fillRect(QRect(row.left() + bm::kOuterLeft, row.bottom(),
                              width - bm::kOuterLeft - bm::kOuterRight, 1),
                        kSeparator);
      break;
    }
    case Kind::kContactField: {
      const int value_left = row.left() + bm::kOuterLeft + kContactCaptionWidth + kContactGap;
      const QSizeF value_size = bm::TextSize(text, font, bm::kContactValueWidth);
      const int value_height = static_cast<int>(std::ceil(value_size.height()));
      // Short values are centred in the minimum row height: with a minimum of 32 and a value 18
      // tall, the top is row.top() + 7. Taller values start half the row padding down.
      const int value_top = value_height < bm::kContactMinRowHeight
                                ? row.top() + (bm::kContactMinRowHeight - value_height) / 2
                                : row.top() + bm::kContactRowPadding / 2;
      painter->setFont(font);
      painter->setPen(deleted ? kDeleted : kSecondary);
      const QRect caption_rect(row.left() + bm::kOuterLeft, value_top, kContactCaptionWidth,
                               painter->fontMetrics().height());
      painter->drawText(
          caption_rect, Qt::AlignLeft | Qt::AlignTop,
          painter->fontMetrics().elidedText(header, Qt::ElideRight, caption_rect.width()));
      painter->setPen(deleted ? kDeleted : kText);
      DrawWrapped(painter, QPointF(value_left, value_top), text, font, bm::kContactValueWidth);
      painter->fillRect(QRect(row.left() + bm::kOuterLeft, row.bottom(),
                              width - bm::kOuterLeft - bm::kOuterRight, 1),
                        kSeparator);
      break;
    }
  }

  // The keyboard's place in the list.
  if (view_->hasFocus() && view_->currentIndex() == index) {
    QPen focus(kAccent, 1.0, Qt::DotLine);
    painter->setPen(focus);
    painter->setBrush(Qt::NoBrush);
    // Inset by 2.5 so the dotted one-pixel frame sits inside the row on pixel centres.
    painter->drawRect(QRectF(row).adjusted(2.5, 2.5, -2.5, -2.5));
  }
  painter->restore();
}

}  // namespace salvora::ui
