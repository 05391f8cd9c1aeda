// Pictures in the preview pane's text view: reading a picture file (JPEG, PNG, GIF and the
// other formats of Qt's image readers, and HEIC/HEIF through libheif, judged by content,
// not by name, since the scratch copy is always called "tmp.jpg"), and putting it into a
// text view.
#pragma once

#include <QImage>
#include <QString>

class QTextEdit;

namespace salvora::ui::preview_picture {

// A picture of at most this many pixels on its longer side is kept as it is; a larger one
// is scaled down for the pane, which is never that wide.
inline constexpr int kMaxSide = 2048;

// Reads the picture file `path`, turned upright as its orientation tag says. A null image
// when the file is missing, unreadable, not a picture or too large to decode safely.
[[nodiscard]] QImage LoadPicture(const QString& path);

// Reads the picture file `path` as a thumbnail that fits inside `box` (device pixels),
// turned upright, never larger than the picture itself. JPEG, PNG, GIF and Qt's other
// readers decode straight at the smaller size; HEIC/HEIF is decoded whole (bounded as in
// LoadPicture) and then scaled. A null image for an empty `box` and whenever LoadPicture
// would give one. Touches no widget: safe on a worker thread.
[[nodiscard]] QImage LoadThumbnail(const QString& path, const QSize& box);

// Whether the first bytes of `path` mark an HEIF/HEIC file.
[[nodiscard]] bool IsHeif(const QString& path);

// Puts the picture file `path` into `edit` at its end, centred and at most as wide as the
// view. Fails (returns false) for an empty path, a file that does not exist, a picture that
// cannot be read, or one of 2 x 2 pixels or less (taken as not loaded: `edit` is then
// cleared).
bool InsertPicture(QTextEdit* edit, const QString& path);

// Appends `text` centred as a line of its own, in plain text (never markup).
void AppendCentredLine(QTextEdit* edit, const QString& text);

// Fits every picture of `edit` to the view's width again (after a resize).
void FitPictures(QTextEdit* edit);

}  // namespace salvora::ui::preview_picture
