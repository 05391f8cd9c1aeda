// Pictures of the popups drawn from the program's SVG images at the screen's pixel density, so
// they stay sharp at 100 % and 200 % alike.
//
// A layout names a control's picture with the dynamic property "svgIcon" (a resource path such
// as ":/images/msg_error.svg") instead of a fixed-resolution pixmap. A label shows it at its
// fixed size; a button shows it at its icon size. A button whose "tintIcon" property is true
// draws the picture in its own text colour, so a glyph such as the close cross follows the
// style sheet's colour for that button.
#pragma once

#include <QColor>
#include <QPixmap>
#include <QSize>
#include <QString>

class QWidget;

namespace salvora::ui {

// `path` drawn at `size` device-independent pixels for a screen of `device_pixel_ratio`.
// With a valid `tint`, every drawn pixel takes that colour and keeps its coverage. Returns a
// null pixmap when the image cannot be read or `size` is empty.
QPixmap RenderSvgPixmap(const QString& path, const QSize& size, qreal device_pixel_ratio,
                        const QColor& tint = QColor());

// Gives every label and button below `root` (and `root` itself) that carries "svgIcon" its
// picture for the pixel density `root` is shown at. Call again after the window moved to a
// screen of another density or its style changed. Returns the number of controls served.
int ApplySvgIcons(QWidget* root);

}  // namespace salvora::ui
