// The data list's header with the "check all" box (`CheckAll`) in its first section: a click
// on the box sends toggled; a click elsewhere on a section sorts as usual. Space on the
// focused header toggles the box too.
#pragma once

#include <QHeaderView>

namespace salvora::ui {

class CCheckHeaderView : public QHeaderView {
  Q_OBJECT
 public:
  explicit CCheckHeaderView(QWidget* parent = nullptr);

  void SetCheckState(Qt::CheckState state);
  [[nodiscard]] Qt::CheckState CheckState() const { return state_; }
  // Whether the box is shown (a list without check boxes has none).
  void SetCheckVisible(bool visible);
  // The box's place in viewport coordinates of the header.
  [[nodiscard]] QRect CheckRect() const;

 signals:
  // The person clicked the box; `checked` is the state asked for.
  void toggled(bool checked);

 protected:
  void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  Qt::CheckState state_ = Qt::Unchecked;
  bool visible_ = true;
  bool pressedOnBox_ = false;
};

}  // namespace salvora::ui
