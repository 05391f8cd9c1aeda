/*
 * A horizontal header that draws a three-state check box inside section 0 and reports clicks on it
 * as the toggled signal. Other sections, and clicks away from the box, act as a normal clickable,
 * sortable header. The header only displays the state: it never changes state_ itself. After
 * toggled, the new state has to come back through SetCheckState. CheckRect and paintSection place
 * the box at the same 10-pixel offset.
 */
#include "ui/pages/check_header_view.h"

#include <QIcon>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleOptionHeader>

namespace salvora::ui {
namespace {

constexpr int kBoxSize = 16;
constexpr int kBoxLeft = 10;  // the first column's check boxes sit at about this offset

}  // namespace

CCheckHeaderView::CCheckHeaderView(QWidget* parent) : QHeaderView(Qt::Horizontal, parent) {
  setSectionsClickable(true);
  setSortIndicatorShown(true);
  setHighlightSections(false);
  setFocusPolicy(Qt::NoFocus);
}

void CCheckHeaderView::SetCheckState(Qt::CheckState state) {
  if (state_ == state) return;
  state_ = state;
  // Only a repaint is needed; no geometry changes.
  viewport()->update();
}

void CCheckHeaderView::SetCheckVisible(bool visible) {
  if (visible_ == visible) return;
  visible_ = visible;
  viewport()->update();
}

QRect CCheckHeaderView::CheckRect() const {
  // An empty rect contains no point, so while the box is hidden or there are no sections, presses
  // go to the normal header handling.
  if (!visible_ || count() == 0) return {};
  // sectionViewportPosition follows horizontal scrolling, so the hit area moves with section 0.
  const int left = sectionViewportPosition(0) + kBoxLeft;
  // Centred vertically: a 30-pixel header gives a top of 7.
  return QRect(left, (height() - kBoxSize) / 2, kBoxSize, kBoxSize);
}

void CCheckHeaderView::paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const {
  // Sections other than 0, and section 0 while the box is hidden, paint as usual.
  if (logicalIndex != 0 || !visible_) {
    QHeaderView::paintSection(painter, rect, logicalIndex);
    return;
  }
  QStyleOptionHeader option;
  initStyleOptionForIndex(&option, logicalIndex);
  option.rect = rect;
  const QString text = option.text;
  option.text.clear();
  // The section without its text (the style may leave a clip behind, hence the save), the
  // text after the box's place, then the box (drawn as the style sheet draws the rows').
  painter->save();
  style()->drawControl(QStyle::CE_Header, &option, painter, this);
  painter->restore();
  option.text = text;
  // The label starts after the box: 10 + 16 + 4 = 30 pixels from the section's left edge.
  option.rect = rect.adjusted(kBoxLeft + kBoxSize + 4, 0, 0, 0);
  style()->drawControl(QStyle::CE_HeaderLabel, &option, painter, this);
  painter->save();
  // The same offset as CheckRect, but measured from the painted rect rather than the viewport.
  const QRect box(rect.left() + kBoxLeft, rect.top() + (rect.height() - kBoxSize) / 2, kBoxSize,
                  kBoxSize);
  painter->setRenderHint(QPainter::Antialiasing);
  // The half-pixel inset keeps the one-pixel antialiased pen inside the box.
  const QRectF frame = QRectF(box).adjusted(0.5, 0.5, -0.5, -0.5);
  if (state_ == Qt::Unchecked) {
    painter->setPen(QColor(0x9A, 0xA6, 0xB6));
    painter->setBrush(Qt::white);
    painter->drawRoundedRect(frame, 4, 4);
  } else {
    painter->setPen(QColor(0x2F, 0x6F, 0xED));
    painter->setBrush(QColor(0x2F, 0x6F, 0xED));
    painter->drawRoundedRect(frame, 4, 4);
    // Checked and partly checked share the filled box; only the mark differs.
    const QIcon mark(state_ == Qt::Checked ? QStringLiteral(":/images/style_check.svg")
                                           : QStringLiteral(":/images/style_partial.svg"));
    mark.paint(painter, box.adjusted(1, 1, -1, -1));
  }
  painter->restore();
}

void CCheckHeaderView::mousePressEvent(QMouseEvent* event) {
  // The hit area is the box grown by 6 pixels on each side, 28 x 28.
  const QRect box = CheckRect().adjusted(-6, -6, 6, 6);
  if (event->button() == Qt::LeftButton && box.contains(event->position().toPoint())) {
    // The press is accepted here, so a click on the box does not reach the header's own sorting.
    pressedOnBox_ = true;
    event->accept();
    return;
  }
  QHeaderView::mousePressEvent(event);
}

void CCheckHeaderView::mouseReleaseEvent(QMouseEvent* event) {
  if (pressedOnBox_) {
    pressedOnBox_ = false;
    const QRect box = CheckRect().adjusted(-6, -6, 6, 6);
    // Fires only if the button is released still over the box. It asks for checked unless the box
    // is already fully checked, so a partly checked box goes to checked.
    if (box.contains(event->position().toPoint())) emit toggled(state_ != Qt::Checked);
    event->accept();
    return;
  }
  QHeaderView::mouseReleaseEvent(event);
}

void CCheckHeaderView::keyPressEvent(QKeyEvent* event) {
  // Space toggles just as a click does, whenever the box is visible.
  if (event->key() == Qt::Key_Space && visible_) {
    emit toggled(state_ != Qt::Checked);
    event->accept();
    return;
  }
  QHeaderView::keyPressEvent(event);
}

}  // namespace salvora::ui
