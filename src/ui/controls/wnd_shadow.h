// The drop shadow of the frameless main window.
//
// Decision for this platform. A drop shadow can be a separate click-through window kept
// behind the frameless main window, but on Linux a window only shows a soft shadow through alpha
// when a compositing manager runs, and then the main window can simply be translucent and paint the
// shadow itself into a transparent margin around its content, which follows every move and
// resize for free. So:
//   - composited (Wayland, or X11 with a compositing manager: the owner of the
//     _NET_WM_CM_S<screen> selection, asked through Qt's X11 connection): the main window
//     keeps a transparent margin of Margin() pixels on each side and calls Paint() first in
//     its paintEvent;
//   - not composited (plain X11 window managers, the offscreen platform of the tests): no
//     shadow of ours (Margin() is 0); whatever the window manager gives a frameless window
//     (usually nothing) is what it gets.
// The compositing answer is taken once per process (a compositor started later is not
// noticed until the program is started again).
//
// How the main window uses it:
//   CWndShadow shadow_{ShadowParams::MainWindow()};
//   shadow_.Attach(this);                       // before show(): sets WA_TranslucentBackground
//                                               // when composited, follows window states
//   connect(&shadow_, &CWndShadow::MarginChanged, [this](int m) {
//     setContentsMargins(m, m, m, m); });        // keep the content inside the margin
//   setContentsMargins(shadow_.Margin(), ...);  // once at start
//   void paintEvent(QPaintEvent*) {
//     QPainter p(this);
//     const int m = shadow_.Margin();
//     shadow_.Paint(p, rect().marginsRemoved(QMargins(m, m, m, m)));
//     ...  // the content itself (opaque) over the rectangle inside the margin
//   }
// Without Attach(), call SetMaximized()/SetMinimized() (or SetWindowState()) on every window
// state change instead. Maximised or minimised (or full screen): no shadow, Margin() is 0.
#pragma once

#include <QColor>
#include <QImage>
#include <QObject>
#include <QRect>

#include <optional>

class QPainter;
class QWidget;

namespace salvora::ui {

// The shadow's parameters, with their general defaults.
struct ShadowParams {
  int size = 0;        // how far the shadow extends beyond the window on each side (px)
  int sharpness = 5;   // width of the soft edge (px)
  int darkness = 150;  // opacity, 0 to 255
  int x_offset = 5;    // shift of the shadow against the window (px)
  int y_offset = 5;
  QColor colour = Qt::black;

  // The main window's shadow: size 4, sharpness 5, darkness 120, no offset,
  // colour #2D2D2D.
  static ShadowParams MainWindow();

  friend bool operator==(const ShadowParams&, const ShadowParams&) = default;
};

// The soft edge's kernel: the opacity (0 to darkness) of a kernel cell at Euclidean distance `d`
// from the kernel's centre. With w = max(sharpness, size) and g = size - sharpness when size
// exceeds sharpness, else 0: darkness when d < g; darkness * (1 - (d - g) / (sharpness + 1))
// when g <= d <= w; 0 beyond w.
double ShadowKernelOpacity(const ShadowParams& params, double d);

// The shadow drawn around a window: for a point outside the shadow's shape (the window
// rectangle moved by the offsets) at distance d from it, the kernel's opacity at d; inside
// the shape, full darkness; nothing beyond `size` from the shape. Colours are premultiplied.
class CWndShadow : public QObject {
  Q_OBJECT

 public:
  explicit CWndShadow(QObject* parent = nullptr);
  explicit CWndShadow(const ShadowParams& params, QObject* parent = nullptr);

  const ShadowParams& Params() const { return params_; }
  void SetParams(const ShadowParams& params);

  // Whether the window system composites translucent windows (see the top of this file).
  static bool Composited();
  // Replaces the answer of Composited() (tests, and a command-line switch if ever wanted);
  // nullopt asks the window system again.
  static void OverrideComposited(std::optional<bool> composited);

  // Follows `window`: sets Qt::WA_TranslucentBackground on it when composited (call before
  // the window is first shown), and tracks its window state (maximised, minimised, full
  // screen), repainting it and sending MarginChanged when the margin changes.
  void Attach(QWidget* window);

  void SetEnabled(bool enabled);
  void SetMaximized(bool maximized);
  void SetMinimized(bool minimized);
  // Maximised, minimised and full screen all hide the shadow.
  void SetWindowState(Qt::WindowStates state);

  // Whether the shadow is drawn: enabled, composited, and neither maximised nor minimised.
  bool IsShown() const;
  // The transparent margin the window keeps around its content on each side:
  // size + the larger offset when shown, else 0.
  int Margin() const;
  // Draws the shadow of a window whose content occupies `window_rect` (in the painter's
  // coordinates, normally the widget's rect less Margin() on each side). Draws only outside
  // `window_rect`; nothing when not shown.
  void Paint(QPainter& painter, const QRect& window_rect);

  // The shadow's opacity (0 to 255) at `point` for a window at `window_rect`, as Paint()
  // draws it at 100 % (for tests).
  int AlphaAt(const QRect& window_rect, QPoint point) const;

 signals:
  void MarginChanged(int margin);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // Applies a state change: repaints the attached window and reports a margin change.
  void Changed(int old_margin);
  // The nine-patch image for the current parameters at `dpr`: (2S + 1) device pixels a side,
  // S = size * dpr, the centre pixel standing for the shape.
  const QImage& Tiles(qreal dpr);

  ShadowParams params_;
  bool enabled_ = true;
  bool maximized_ = false;
  bool minimized_ = false;
  QWidget* window_ = nullptr;
  QImage tiles_;
  qreal tiles_dpr_ = 0;
};

}  // namespace salvora::ui
