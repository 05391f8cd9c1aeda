/*
 * Renders an SVG file into a label's pixmap at the label's device pixel ratio. AttachAll finds
 * labels carrying the "svgImage" property and hands each to Attach, which parents a filter object
 * to the label, installs it and renders once. The filter renders again when the label is shown or
 * changes screen with a different ratio.
 */
#include "ui/pages/svg_label_image.h"

#include <QEvent>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QSvgRenderer>

namespace salvora::ui {
namespace {
constexpr const char* kImageProperty = "svgImage";
}  // namespace

int CSvgLabelImage::AttachAll(QObject* root) {
  if (root == nullptr) return 0;
  QList<QLabel*> labels = root->findChildren<QLabel*>();
  // findChildren skips root itself, so a root that is a label is added first.
  if (auto* self = qobject_cast<QLabel*>(root)) labels.prepend(self);
  int attached = 0;
  for (QLabel* label : labels) {
    const QString path = label->property(kImageProperty).toString();
    if (path.isEmpty()) continue;
    Attach(label, path);
    ++attached;
  }
  return attached;
}

void CSvgLabelImage::Attach(QLabel* label, const QString& path) {
  if (label == nullptr) return;
  // Parented to the label, so it is deleted with it; the QPointer then reads null and Render
  // returns early.
  auto* image = new CSvgLabelImage(label, path);
  label->installEventFilter(image);
  image->Render();
}

CSvgLabelImage::CSvgLabelImage(QLabel* label, QString path)
    : QObject(label), label_(label), path_(std::move(path)) {}

bool CSvgLabelImage::eventFilter(QObject* watched, QEvent* event) {
  // A label shown for the first time, or moved to a screen of another scale, renders again.
  if (watched == label_ &&
      (event->type() == QEvent::Show || event->type() == QEvent::ScreenChangeInternal)) {
    // Skips the render when the ratio is unchanged. A failed render leaves renderedRatio_ as it
    // was, so the next Show or screen change tries again.
    if (label_->devicePixelRatioF() != renderedRatio_) Render();
  }
  return QObject::eventFilter(watched, event);
}

void CSvgLabelImage::Render() {
  if (label_ == nullptr) return;
  QSvgRenderer renderer(path_);
  renderer.setAspectRatioMode(Qt::KeepAspectRatio);
  if (!renderer.isValid()) {
    label_->clear();
    return;
  }
  QSize size = label_->minimumSize();
  if (size.isEmpty()) size = renderer.defaultSize();
  const qreal ratio = label_->devicePixelRatioF();
  // Example: a 48x48 minimum size at ratio 2 gives a 96x96 pixmap, drawn into a 48x48 logical
  // rectangle.
  QPixmap pixmap(size * ratio);
  pixmap.setDevicePixelRatio(ratio);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  renderer.render(&painter, QRectF(QPointF(0, 0), QSizeF(size)));
  painter.end();
  label_->setPixmap(pixmap);
  renderedRatio_ = ratio;
}

}  // namespace salvora::ui
