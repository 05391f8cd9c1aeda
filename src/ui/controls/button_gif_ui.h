// "ButtonGif": a button that shows an animation frame by frame: the scanning and
// loading animations of the scan page and the print window.
//
// The animation is a list of frames, each an image with its display time. It is decoded once
// (QImageReader) when the layout attribute "normalgiffile" is set. A frame timer runs with the
// display time of the current frame as its period; on each tick the next frame (after the
// last comes the first) becomes current, the timer's period follows the new frame's display
// time, and the control is repainted. Hiding the control (by the program) stops the timer;
// showing it again does not restart the animation until StartAnimation(). Without an
// animation the control paints like an ordinary button.
#pragma once

#include <QBasicTimer>
#include <QImage>
#include <QList>
#include <QPushButton>
#include <QString>

namespace salvora::ui {

// One frame of an animation and how long it stays shown.
struct AnimationFrame {
  QImage image;
  int display_ms = 100;
};

// Decodes every frame of the animation file `path` (a resource path such as
// ":/images/loading.gif" or a file) with its display time. A display time the file leaves at
// 0 or 10 ms or less counts as 100 ms, as browsers do. Empty when the file cannot be read.
QList<AnimationFrame> LoadAnimationFrames(const QString& path);

class CButtonGifUI : public QPushButton {
  Q_OBJECT
  Q_CLASSINFO("LayoutName", "ButtonGif")
  Q_CLASSINFO("ClassName", "ButtonGifUI")
  // The animation file: a name in the skin ("loading.gif" means ":/images/loading.gif"), a
  // resource path or a file path.
  Q_PROPERTY(QString normalgiffile READ NormalGifFile WRITE SetNormalGifFile)

 public:
  explicit CButtonGifUI(QWidget* parent = nullptr);
  ~CButtonGifUI() override;

  QString NormalGifFile() const { return gif_file_; }
  // Stops the frame timer, frees the loaded animation, loads `file` and repaints.
  void SetNormalGifFile(const QString& file);
  // Replaces the animation by `frames` (animations drawn in code, tests): stops the timer,
  // the first frame becomes current, repaints.
  void SetFrames(QList<AnimationFrame> frames);

  // Starts the frame timer with the current frame's display time (nothing without frames).
  void StartAnimation();
  // Stops the frame timer; the current frame stays shown.
  void StopAnimation();

  bool IsAnimating() const { return timer_.isActive(); }
  int FrameCount() const { return static_cast<int>(frames_.size()); }
  int CurrentFrame() const { return current_; }
  // The period of the running frame timer in ms, 0 when it is not running.
  int TimerPeriod() const { return timer_.isActive() ? period_ : 0; }

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void timerEvent(QTimerEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void StartTimer(int period_ms);
  void FreeAnimation();

  QString gif_file_;
  QList<AnimationFrame> frames_;
  int current_ = 0;
  QBasicTimer timer_;
  int period_ = 0;
  // Set when the window system hid the control (its window was minimised) while the
  // animation ran; the animation goes on when the window system shows it again.
  bool resume_on_show_ = false;
};

}  // namespace salvora::ui
