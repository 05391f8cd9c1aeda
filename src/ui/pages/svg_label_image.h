// Shows an SVG drawing in a label, rendered for the label's screen, so that it stays sharp at
// every scale (a pixmap loaded once would be blurred at 200 %).
//
// Layouts name the drawing in the label's string property "svgImage" (a resource path such as
// ":/images/device_connect.svg"); its size is the label's minimum size, or the drawing's own
// size when the label has none.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

class QLabel;

namespace salvora::ui {

class CSvgLabelImage : public QObject {
  Q_OBJECT
 public:
  // Every label below `root` (itself included) whose "svgImage" property is set gets its
  // drawing. Returns the number of labels that got one.
  static int AttachAll(QObject* root);
  // Shows `path` in `label`, which owns the binding. A drawing that cannot be read leaves the
  // label empty.
  static void Attach(QLabel* label, const QString& path);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  CSvgLabelImage(QLabel* label, QString path);
  void Render();

  QPointer<QLabel> label_;
  QString path_;
  qreal renderedRatio_ = 0;
};

}  // namespace salvora::ui
