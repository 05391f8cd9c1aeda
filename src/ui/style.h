// The program's look: the style sheet, the font and the palette every window shares.
#pragma once

#include <QApplication>

namespace salvora::ui {

// Gives `app` its look; call once, after the QApplication exists and before any window is
// built. Sets the widget style (Fusion, the same on every desktop), the application font
// (the first installed of a few clean sans-serif families, else the system's, at 10 pt),
// the palette (window #F3F5F8, text #1B2430, highlight = the accent #2F6FED) so that parts
// the sheet does not reach still fit in, the program icon and desktop entry name, and the
// style sheet ":/style/salvora.qss". A missing sheet leaves the font and palette in place.
void ApplyStyle(QApplication& app);

}  // namespace salvora::ui
