#include "ui/pages/preview_item_delegate.h"

#include <QAbstractItemModel>
#include <QListView>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>
#include <QTextOption>

#include <algorithm>
#include <cmath>

#include "ui/pages/bubble_metrics.h"
#include "ui/pages/preview_list_model.h"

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
constexpr int kBubblePaddingX = bm::kBodyInsetsHorizontal / 2;
constexpr int kContactCaptionWidth = 96;
constexpr int kContactGap = 10;
// Keeps at most this many widths: a resize drags through many, only the latest matter.
constexpr size_t kKeptWidths = 4;

// Draws `text` wrapped as bubble_metrics::TextSize lays it out, its top left at `origin`.
void DrawWrapped(QPainter* painter, const QPointF& origin, const QString& text, const QFont& font,
                 int width, Qt::Alignment alignment = Qt::AlignLeft) {
  QTextLayout layout(bm::DisplayText(text), font);
  QTextOption option;
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  option.setAlignment(alignment);
  layout.setTextOption(option);
  qreal y = 0;
  layout.beginLayout();
  for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
    line.setLineWidth(std::max(1, width));
    line.setPosition(QPointF(0, y));
    y += line.height();
  }
  layout.endLayout();
  layout.draw(painter, origin);
}

QFont HeaderFont(const QFont& base) {
  QFont font = base;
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

CPreviewItemDelegate::CPreviewItemDelegate(QListView* view)
    : QStyledItemDelegate(view), view_(view) {}

void CPreviewItemDelegate::ClearHeights() { heights_.clear(); }

void CPreviewItemDelegate::WatchModel(QAbstractItemModel* model) {
  connect(model, &QAbstractItemModel::modelAboutToBeReset, this,
          &CPreviewItemDelegate::ClearHeights);
  connect(model, &QAbstractItemModel::rowsInserted, this, &CPreviewItemDelegate::ClearHeights);
  connect(model, &QAbstractItemModel::rowsRemoved, this, &CPreviewItemDelegate::ClearHeights);
  connect(model, &QAbstractItemModel::dataChanged, this, &CPreviewItemDelegate::ClearHeights);
}

int CPreviewItemDelegate::ViewWidth() const { return view_->viewport()->width(); }

int CPreviewItemDelegate::RowHeight(const QModelIndex& index, int width) const {
  if (!index.isValid()) return 0;
  auto found = heights_.find(width);
  if (found == heights_.end()) {
    if (heights_.size() >= kKeptWidths) heights_.clear();
    found = heights_.emplace(width, std::vector<int>()).first;
  }
  std::vector<int>& kept = found->second;
  const auto rows = static_cast<size_t>(index.model()->rowCount());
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
      return bm::BubbleRowHeight(index.data(CPreviewListModel::TextRole).toString(), font, width);
    case Kind::kContactTitle:
      return bm::kContactTitleHeight;
    case Kind::kContactName:
      return bm::kContactNameHeight;
    case Kind::kContactField:
      return bm::ContactRowHeight(index.data(CPreviewListModel::TextRole).toString(), font);
  }
  return bm::kContactMinRowHeight;
}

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
      const QSizeF size = bm::TextSize(text, font, text_width);
      const int bubble_width = static_cast<int>(std::ceil(size.width())) + 2 * kBubblePaddingX;
      const int bubble_height =
          static_cast<int>(std::ceil(size.height())) + bm::kBodyInsetTop + bm::kBodyInsetBottom;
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
      path.addRoundedRect(bubble.adjusted(0.5, 0.5, -0.5, -0.5), kBubbleRadius, kBubbleRadius);
      if (deleted) {
        painter->fillPath(path, kDeletedFill);
        QPen outline(kDeleted, 1.0, Qt::DashLine);
        painter->strokePath(path, outline);
      } else {
        painter->fillPath(path, from_me ? kAccent : kReceived);
      }
      painter->setPen(deleted ? kDeleted : (from_me ? QColor(Qt::white) : kText));
      DrawWrapped(painter,
                  QPointF(bubble.left() + kBubblePaddingX, bubble.top() + bm::kBodyInsetTop), text,
                  font, text_width);
      break;
    }
    case Kind::kContactName: {
      painter->setFont(NameFont(font));
      painter->setPen(deleted ? kDeleted : kText);
      const QRect name_rect = row.adjusted(bm::kOuterLeft, 0, -bm::kOuterRight, 0);
      painter->drawText(name_rect, Qt::AlignLeft | Qt::AlignVCenter,
                        painter->fontMetrics().elidedText(text, Qt::ElideRight, name_rect.width()));
      painter->fillRect(QRect(row.left() + bm::kOuterLeft, row.bottom(),
                              width - bm::kOuterLeft - bm::kOuterRight, 1),
                        kSeparator);
      break;
    }
    case Kind::kContactField: {
      const int value_left = row.left() + bm::kOuterLeft + kContactCaptionWidth + kContactGap;
      const QSizeF value_size = bm::TextSize(text, font, bm::kContactValueWidth);
      const int value_height = static_cast<int>(std::ceil(value_size.height()));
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
    painter->drawRect(QRectF(row).adjusted(2.5, 2.5, -2.5, -2.5));
  }
  painter->restore();
}

}  // namespace salvora::ui
