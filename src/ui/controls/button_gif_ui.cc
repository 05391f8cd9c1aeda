/*
 * Decodes an animation into a list of images, each with a display time, and shows the current one
 * scaled into the button. A QBasicTimer advances the frame index, and its period is restarted
 * whenever the next frame's display time differs. Both ways of setting an animation first call
 * FreeAnimation, which resets the timer, the frame index, the stored period and the resume flag. A
 * spontaneous hide while the animation runs records that it should resume on the next spontaneous
 * show. Without frames, painting and size fall back to QPushButton.
 */
#include "ui/controls/button_gif_ui.h"

#include <QFileInfo>
#include <QHideEvent>
#include <QImageReader>
#include <QPainter>
#include <QShowEvent>
#include <QTimerEvent>

#include <utility>

namespace salvora::ui {

namespace {

constexpr int kDefaultDisplayMs = 100;

// "loading.gif" names an image of the skin, compiled in under ":/images/".
QString ResolveAnimationPath(const QString& file) {
  // An empty, resource, absolute or existing relative path is used unchanged; only a bare name
  // that is not found from the current directory is looked up among the compiled-in images.
  if (file.isEmpty() || file.startsWith(QLatin1Char(':')) || QFileInfo(file).isAbsolute() ||
      QFileInfo::exists(file)) {
    return file;
  }
  const QString skin = QStringLiteral(":/images/") + file;
  // For example, "loading.gif" becomes ":/images/loading.gif" when that resource exists; otherwise
  // the name is returned unchanged and the reader later fails on it.
  return QFileInfo::exists(skin) ? skin : file;
}

}  // namespace

QList<AnimationFrame> LoadAnimationFrames(const QString& path) {
  QList<AnimationFrame> frames;
  QImageReader reader(path);
  while (reader.canRead()) {
    QImage image = reader.read();
    // A null image ends the list, so a read error keeps the frames decoded before it.
    if (image.isNull()) {
      break;
    }
    // After read(), nextImageDelay() is the display time of the frame just read.
    int delay = reader.nextImageDelay();
    if (delay <= 10) {
      delay = kDefaultDisplayMs;
    }
    // Every frame gets the same premultiplied ARGB format before painting.
    frames.append({image.convertToFormat(QImage::Format_ARGB32_Premultiplied), delay});
    // A format without animation support yields a single frame.
    if (!reader.supportsAnimation()) {
      break;
    }
  }
  return frames;
}

CButtonGifUI::CButtonGifUI(QWidget* parent) : QPushButton(parent) {}

CButtonGifUI::~CButtonGifUI() { FreeAnimation(); }

void CButtonGifUI::SetNormalGifFile(const QString& file) {
  FreeAnimation();
  gif_file_ = file;
  frames_ = LoadAnimationFrames(ResolveAnimationPath(file));
  updateGeometry();
  update();
}

void CButtonGifUI::SetFrames(QList<AnimationFrame> frames) {
  FreeAnimation();
  for (AnimationFrame& frame : frames) {
    if (frame.display_ms <= 0) {
      frame.display_ms = kDefaultDisplayMs;
    }
  }
  frames_ = std::move(frames);
  updateGeometry();
  update();
}

void CButtonGifUI::StartAnimation() {
  if (frames_.isEmpty()) {
    return;
  }
  // An explicit start supersedes a pending resume; the animation continues from current_, so it
  // picks up where StopAnimation left it.
  resume_on_show_ = false;
  StartTimer(frames_.at(current_).display_ms);
}

void CButtonGifUI::StopAnimation() {
  timer_.stop();
  resume_on_show_ = false;
}

QSize CButtonGifUI::sizeHint() const {
  if (frames_.isEmpty()) {
    return QPushButton::sizeHint();
  }
  const QImage& first = frames_.first().image;
  // The size is in logical pixels: a 64x64 frame with device pixel ratio 2 asks for 32x32.
  return (QSizeF(first.size()) / first.devicePixelRatio()).toSize();
}

void CButtonGifUI::paintEvent(QPaintEvent* event) {
  if (frames_.isEmpty()) {
    QPushButton::paintEvent(event);  // disabled, pushed, hot, focused or normal, as Qt draws it
    return;
  }
  const QImage& image = frames_.at(current_).image;
  const QSizeF image_size = QSizeF(image.size()) / image.devicePixelRatio();
  if (image_size.isEmpty()) {
    return;
  }
  // The frame is scaled up or down to fit while keeping its aspect ratio, then centred: a 32x32
  // frame in a 100x50 button is drawn 50x50 with its left edge at x 25.
  const QSizeF target_size = image_size.scaled(QSizeF(rect().size()), Qt::KeepAspectRatio);
  QRectF target(QPointF(), target_size);
  target.moveCenter(QRectF(rect()).center());
  QPainter painter(this);
  painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
  painter.drawImage(target, image);
}

void CButtonGifUI::timerEvent(QTimerEvent* event) {
  // Timers other than the frame timer belong to the base class.
  if (event->timerId() != timer_.timerId()) {
    QPushButton::timerEvent(event);
    return;
  }
  if (frames_.isEmpty()) {
    timer_.stop();
    return;
  }
  current_ = (current_ + 1) % static_cast<int>(frames_.size());
  const int display_ms = frames_.at(current_).display_ms;
  // The timer is restarted only when the period changes: with display times 100, 100 and 200, the
  // tick to frame 1 keeps the running timer and the tick to frame 2 restarts it at 200.
  if (display_ms != period_) {
    StartTimer(display_ms);
  }
  update();
}

void CButtonGifUI::hideEvent(QHideEvent* event) {
  if (timer_.isActive()) {
    timer_.stop();
    // A minimised window hides its controls spontaneously: the animation goes on when the
    // window comes back. Hidden by the program, it waits for StartAnimation().
    resume_on_show_ = event->spontaneous();
  }
  QPushButton::hideEvent(event);
}

void CButtonGifUI::showEvent(QShowEvent* event) {
  QPushButton::showEvent(event);
  // Only a show by the window system resumes the animation; a show by the program leaves it
  // stopped.
  if (resume_on_show_ && event->spontaneous() && !frames_.isEmpty()) {
    resume_on_show_ = false;
    StartTimer(frames_.at(current_).display_ms);
  }
}

void CButtonGifUI::StartTimer(int period_ms) {
  // period_ is remembered so that timerEvent can tell whether the next frame needs a new period;
  // start() on a running QBasicTimer replaces it.
  period_ = period_ms;
  timer_.start(period_ms, Qt::PreciseTimer, this);
}

void CButtonGifUI::FreeAnimation() {
  timer_.stop();
  resume_on_show_ = false;
  period_ = 0;
  frames_.clear();
  current_ = 0;
}

}  // namespace salvora::ui
