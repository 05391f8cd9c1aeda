/*
 * Renders SVG resources into pixmaps sized for the screen's pixel density and gives them to labels
 * and buttons that carry the svgIcon property. ApplySvgIcons visits root and every descendant, and
 * ApplyTo chooses per widget. A label gets one pixmap at its fixed or natural size, an untinted
 * button gets a QIcon built straight from the path, and a tinted button gets two pixmaps
 * recoloured with its active and disabled text colours. RenderSvgPixmap draws for labels and
 * tinted buttons, so its ratio handling decides how sharp they are.
 */
#include "ui/dialogs/svg_icon.h"

#include <QAbstractButton>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QSvgRenderer>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace salvora::ui {
namespace {

// A widget is served only when svgIcon converts to a non-empty string; tintIcon matters only for
// buttons.
constexpr const char* kSvgIconProperty = "svgIcon";
constexpr const char* kTintIconProperty = "tintIcon";

// A label without a fixed size takes the picture's own size.
QSize LabelPictureSize(const QLabel& label, const QSize& natural) {
  const QSize fixed = label.maximumSize();
  // Both bounds must be set: a maximum of 48 x 48 returns 48 x 48, while a label capped only in
  // width (200 x QWIDGETSIZE_MAX) falls back to the SVG's default size.
  if (fixed.width() < QWIDGETSIZE_MAX && fixed.height() < QWIDGETSIZE_MAX) return fixed;
  return natural;
}

// Returns true only when a label or button took a picture; other widget kinds carrying the
// property return false and are not counted.
bool ApplyTo(QWidget* widget) {
  const QString path = widget->property(kSvgIconProperty).toString();
  if (path.isEmpty()) return false;
  // Read from the widget itself, so the pixmap matches the screen that widget is shown on.
  const qreal ratio = widget->devicePixelRatioF();
  if (auto* label = qobject_cast<QLabel*>(widget)) {
    const QSize natural = QSvgRenderer(path).defaultSize();
    label->setPixmap(RenderSvgPixmap(path, LabelPictureSize(*label, natural), ratio));
    return true;
  }
  if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
    if (!widget->property(kTintIconProperty).toBool()) {
      button->setIcon(QIcon(path));  // the SVG icon engine renders each density itself
      return true;
    }
    // The icon size is in device-independent pixels; RenderSvgPixmap scales it by the ratio.
    const QSize size = button->iconSize();
    QIcon icon;
    // Each icon mode gets its own tint, so the disabled look follows the palette's disabled text
    // colour instead of Qt's generated greying.
    icon.addPixmap(RenderSvgPixmap(path, size, ratio,
                                   button->palette().color(QPalette::Active, QPalette::ButtonText)),
                   QIcon::Normal);
    icon.addPixmap(
        RenderSvgPixmap(path, size, ratio,
                        button->palette().color(QPalette::Disabled, QPalette::ButtonText)),
        QIcon::Disabled);
    button->setIcon(icon);
    return true;
  }
  return false;
}

}  // namespace

QPixmap RenderSvgPixmap(const QString& path, const QSize& size, qreal device_pixel_ratio,
                        const QColor& tint) {
  QSvgRenderer renderer(path);
  // An unreadable file or a zero or negative size yields a null pixmap instead of an empty image.
  if (!renderer.isValid() || size.isEmpty()) return QPixmap();
  // Ratios below 1 are raised to 1, so a ratio of 0 or 0.5 still renders one image pixel per
  // logical pixel.
  const qreal ratio = std::max<qreal>(device_pixel_ratio, 1.0);
  // Rounded up so the image never falls short: 16 x 16 at 1.25 gives 20 x 20, and 15 at 1.5 gives
  // 22.5, which becomes 23.
  const QSize pixels(static_cast<int>(std::ceil(size.width() * ratio)),
                     static_cast<int>(std::ceil(size.height() * ratio)));
  QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
  // Uncovered pixels must stay transparent, and SourceIn later relies on that alpha.
  image.fill(Qt::transparent);
  {
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    renderer.render(&painter, QRectF(QPointF(0, 0), QSizeF(pixels)));
    if (tint.isValid()) {
      // SourceIn keeps each pixel's existing alpha and replaces its colour, so the tint takes
      // exactly the drawn shape with its antialiased edges.
      painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
      painter.fillRect(image.rect(), tint);
    }
  }
  QPixmap pixmap = QPixmap::fromImage(std::move(image));
  // A 40 x 40 image with ratio 2 is laid out as 20 x 20 logical pixels.
  pixmap.setDevicePixelRatio(ratio);
  return pixmap;
}

int ApplySvgIcons(QWidget* root) {
  if (root == nullptr) return 0;
  // The root itself counts too, so a label passed as root is served.
  int served = ApplyTo(root) ? 1 : 0;
  // findChildren searches recursively, so nested pages are reached as well.
  for (QWidget* widget : root->findChildren<QWidget*>()) {
    if (ApplyTo(widget)) ++served;
  }
  return served;
}

}  // namespace salvora::ui
