// Paints the rows of the preview pane's list (CPreviewListModel) and gives their heights:
// speech bubbles (sent on the right in the accent colour, received on the left in light
// grey, deleted ones outlined in the deleted colour), the "Messages" line and the contact
// card's rows. A bubble shows its attachments below its text: pictures as thumbnails, read
// only when their row is painted and off the window's thread (CPreviewThumbnails), other
// files as a line with a paper-clip mark and the name. Heights follow bubble_metrics and depend on
// the list's width; they are computed once per row and width and kept, so a long conversation is
// measured once and scrolls without measuring again.
#pragma once

#include <QStyledItemDelegate>

#include <unordered_map>
#include <vector>

class QAbstractItemModel;
class QListView;

namespace salvora::ui {

class CPreviewThumbnails;

class CPreviewItemDelegate : public QStyledItemDelegate {
  Q_OBJECT
 public:
  // `view` is the list the delegate paints for; its viewport width is the width of a row.
  explicit CPreviewItemDelegate(QListView* view);

  // Forgets every kept height (the rows or the font changed). The delegate does this by
  // itself when its view's model is reset.
  void ClearHeights();

  // Starts forgetting kept heights whenever `model` is reset or changes its rows.
  void WatchModel(QAbstractItemModel* model);

  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

  // The height of the row `index` when the list's viewport is `width` wide (computed or kept).
  [[nodiscard]] int RowHeight(const QModelIndex& index, int width) const;

  // The thumbnails of the pictures in bubbles (owned by the delegate).
  [[nodiscard]] CPreviewThumbnails* Thumbnails() const { return thumbnails_; }

 private:
  void PaintAttachments(QPainter* painter, const QModelIndex& index, const QRectF& area,
                        bool fromMe, bool deleted) const;
  [[nodiscard]] int ComputeHeight(const QModelIndex& index, int width) const;
  [[nodiscard]] int ViewWidth() const;

  QListView* view_;
  CPreviewThumbnails* thumbnails_;
  // Heights by viewport width, then by row; -1 not yet computed.
  mutable std::unordered_map<int, std::vector<int>> heights_;
};

}  // namespace salvora::ui
