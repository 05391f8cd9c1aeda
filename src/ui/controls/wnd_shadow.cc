/*
 * Draws a soft drop shadow around a window's content rectangle and decides whether one can be
 * shown at all. Composited() asks the platform once per process (on X11, by looking for an owner
 * of the compositing-manager selection through libxcb functions found at run time). IsShown()
 * combines that answer with the enabled, maximised and minimised flags, and IsShown() in turn
 * decides Margin(). Every setter records the old margin first and hands it to Changed(), which
 * repaints the attached window and emits MarginChanged only when the margin really differs.
 * Paint() fills the offset shape and stretches a cached nine-patch image around it, built per
 * device pixel ratio from ShadowKernelOpacity().
 */
#include "ui/controls/wnd_shadow.h"

#include <QtGui/qguiapplication_platform.h>
#include <QEvent>
#include <QGuiApplication>
#include <QPainter>
#include <QRegion>
#include <QWidget>

#include <dlfcn.h>
#include <xcb/xcb.h>  // types only: the functions are looked up in the loaded libxcb

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace salvora::ui {

namespace {

// Held in a function-local static shared by every instance, and read before anything else by
// Composited().
std::optional<bool>& CompositedOverride() {
  static std::optional<bool> value;
  return value;
}

// The X screen of the display Qt connected to: "host:0.1" is screen 1.
int X11ScreenNumber() {
  const QByteArray display = qgetenv("DISPLAY");
  const int colon = display.lastIndexOf(':');
  // Searching from the colon keeps a dot in the host name, as in "a.b:0", from being taken as the
  // screen separator; ":0" has no dot and gives screen 0, as does an unparsable number.
  const int dot = display.indexOf('.', colon < 0 ? 0 : colon);
  if (dot < 0) {
    return 0;
  }
  bool ok = false;
  const int screen = display.mid(dot + 1).toInt(&ok);
  return ok ? screen : 0;
}

// Whether a compositing manager owns the _NET_WM_CM_S<screen> selection. Qt links libxcb
// into its xcb platform plugin only, so its functions are taken from the loaded library
// rather than linked; any failure means "not composited".
bool X11CompositorRunning() {
  auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  if (x11 == nullptr || x11->connection() == nullptr) {
    return false;
  }
  xcb_connection_t* connection = x11->connection();
  // RTLD_NOLOAD returns a handle only when the library is already loaded, so nothing new is
  // loaded; the dlclose below drops the reference this call added.
  void* lib = dlopen("libxcb.so.1", RTLD_LAZY | RTLD_NOLOAD);
  if (lib == nullptr) {
    return false;
  }
  auto intern_atom = reinterpret_cast<decltype(&xcb_intern_atom)>(dlsym(lib, "xcb_intern_atom"));
  auto intern_atom_reply =
      reinterpret_cast<decltype(&xcb_intern_atom_reply)>(dlsym(lib, "xcb_intern_atom_reply"));
  auto get_owner =
      reinterpret_cast<decltype(&xcb_get_selection_owner)>(dlsym(lib, "xcb_get_selection_owner"));
  auto get_owner_reply = reinterpret_cast<decltype(&xcb_get_selection_owner_reply)>(
      dlsym(lib, "xcb_get_selection_owner_reply"));
  bool running = false;
  if (intern_atom != nullptr && intern_atom_reply != nullptr && get_owner != nullptr &&
      get_owner_reply != nullptr) {
    const QByteArray name = "_NET_WM_CM_S" + QByteArray::number(X11ScreenNumber());
    // only_if_exists is 1, so if no client ever interned the name the server answers XCB_ATOM_NONE
    // and running stays false.
    xcb_intern_atom_reply_t* atom = intern_atom_reply(
        connection,
        intern_atom(connection, 1, static_cast<uint16_t>(name.size()), name.constData()), nullptr);
    if (atom != nullptr) {
      if (atom->atom != XCB_ATOM_NONE) {
        xcb_get_selection_owner_reply_t* owner =
            get_owner_reply(connection, get_owner(connection, atom->atom), nullptr);
        if (owner != nullptr) {
          running = owner->owner != XCB_WINDOW_NONE;
          // xcb replies are malloc-allocated, hence free rather than delete.
          std::free(owner);
        }
      }
      std::free(atom);
    }
  }
  dlclose(lib);
  return running;
}

bool AskWindowSystem() {
  if (qGuiApp == nullptr) {
    return false;
  }
  // Wayland, Windows and macOS answer true without any query.
  const QString platform = QGuiApplication::platformName();
  if (platform.startsWith(QLatin1String("wayland")) || platform == QLatin1String("windows") ||
      platform == QLatin1String("cocoa")) {
    return true;
  }
  if (platform == QLatin1String("xcb")) {
    return X11CompositorRunning();
  }
  return false;  // offscreen, minimal, vnc, linuxfb, eglfs: nothing composites a shadow
}

// Rounds the kernel opacity to the nearest integer and clamps it to 0..255, so even a darkness
// above 255 yields a valid alpha.
int ShadowAlpha(const ShadowParams& params, double d) {
  return std::clamp(static_cast<int>(std::lround(ShadowKernelOpacity(params, d))), 0, 255);
}

QRgb ShadowPixel(const QColor& colour, int alpha) {
  return qPremultiply(qRgba(colour.red(), colour.green(), colour.blue(), alpha));
}

}  // namespace

ShadowParams ShadowParams::MainWindow() {
  ShadowParams params;
  params.size = 4;
  params.sharpness = 5;
  params.darkness = 120;
  params.x_offset = 0;
  params.y_offset = 0;
  params.colour = QColor(0x2D, 0x2D, 0x2D);
  return params;
}

// With MainWindow() (size 4, sharpness 5, darkness 120): w = 5 and g = 0, so d = 0 gives 120, d =
// 3 gives 120 * (1 - 3/6) = 60, d = 5 gives 20, and beyond 5 gives 0. With size 10 and sharpness
// 5, g = 5 keeps full darkness out to d = 5 before the fade.
double ShadowKernelOpacity(const ShadowParams& params, double d) {
  const int w = std::max(params.sharpness, params.size);
  const int g = params.size > params.sharpness ? params.size - params.sharpness : 0;
  if (d < g) {
    return params.darkness;
  }
  if (d <= w) {
    return params.darkness * (1.0 - (d - g) / (params.sharpness + 1.0));
  }
  return 0.0;
}

CWndShadow::CWndShadow(QObject* parent) : QObject(parent) {}

CWndShadow::CWndShadow(const ShadowParams& params, QObject* parent)
    : QObject(parent), params_(params) {}

// Clearing tiles_ makes the next Paint() rebuild the nine-patch with the new parameters.
void CWndShadow::SetParams(const ShadowParams& params) {
  const int old_margin = Margin();
  params_ = params;
  tiles_ = QImage();
  Changed(old_margin);
}

// An override wins; otherwise the window system is asked at most once per process, and that answer
// is kept even after an override is cleared.
bool CWndShadow::Composited() {
  if (CompositedOverride().has_value()) {
    return *CompositedOverride();
  }
  static const bool composited = AskWindowSystem();
  return composited;
}

void CWndShadow::OverrideComposited(std::optional<bool> composited) {
  CompositedOverride() = composited;
}

void CWndShadow::Attach(QWidget* window) {
  if (window_ != nullptr) {
    window_->removeEventFilter(this);
  }
  window_ = window;
  if (window == nullptr) {
    return;
  }
  if (Composited()) {
    window->setAttribute(Qt::WA_TranslucentBackground, true);
  }
  window->installEventFilter(this);
  // The margin is taken before the state flags are read from the window, so attaching to an
  // already maximised window reports its zero margin through MarginChanged.
  const int old_margin = Margin();
  maximized_ = (window->windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen)) != 0;
  minimized_ = (window->windowState() & Qt::WindowMinimized) != 0;
  Changed(old_margin);
}

void CWndShadow::SetEnabled(bool enabled) {
  const int old_margin = Margin();
  enabled_ = enabled;
  Changed(old_margin);
}

void CWndShadow::SetMaximized(bool maximized) {
  const int old_margin = Margin();
  maximized_ = maximized;
  Changed(old_margin);
}

void CWndShadow::SetMinimized(bool minimized) {
  const int old_margin = Margin();
  minimized_ = minimized;
  Changed(old_margin);
}

void CWndShadow::SetWindowState(Qt::WindowStates state) {
  const int old_margin = Margin();
  maximized_ = (state & (Qt::WindowMaximized | Qt::WindowFullScreen)) != 0;
  minimized_ = (state & Qt::WindowMinimized) != 0;
  Changed(old_margin);
}

// Composited() comes last, so the platform is only queried when the other flags would show the
// shadow.
bool CWndShadow::IsShown() const { return enabled_ && !maximized_ && !minimized_ && Composited(); }

// MainWindow() gives 4 + max(0, 0) = 4; the defaults (size 0, offsets 5 and 5) give 0 + 5 = 5. A
// negative size counts as 0.
int CWndShadow::Margin() const {
  if (!IsShown()) {
    return 0;
  }
  return std::max(params_.size, 0) +
         std::max(std::abs(params_.x_offset), std::abs(params_.y_offset));
}

bool CWndShadow::eventFilter(QObject* watched, QEvent* event) {
  if (watched == window_ && event->type() == QEvent::WindowStateChange) {
    SetWindowState(window_->windowState());
  }
  return QObject::eventFilter(watched, event);
}

// The window is repainted on every call, even when the margin is unchanged, because parameters or
// visibility may still differ.
void CWndShadow::Changed(int old_margin) {
  const int margin = Margin();
  if (window_ != nullptr) {
    window_->update();
  }
  if (margin != old_margin) {
    emit MarginChanged(margin);
  }
}

const QImage& CWndShadow::Tiles(qreal dpr) {
  if (!tiles_.isNull() && tiles_dpr_ == dpr) {
    return tiles_;
  }
  // Size 4 at dpr 2 gives s = 8 and a 17-pixel square; the pixel at (0, 8) is 8 device pixels from
  // the centre, d = 8 / 2 = 4, and with MainWindow() its alpha is 120 * (1 - 4/6) = 40.
  const int s = static_cast<int>(std::lround(std::max(params_.size, 0) * dpr));
  const int side = 2 * s + 1;
  tiles_ = QImage(side, side, QImage::Format_ARGB32_Premultiplied);
  for (int y = 0; y < side; ++y) {
    auto* line = reinterpret_cast<QRgb*>(tiles_.scanLine(y));
    const int ky = std::abs(y - s);
    for (int x = 0; x < side; ++x) {
      const int kx = std::abs(x - s);
      const double d = std::hypot(kx, ky) / dpr;
      line[x] = ShadowPixel(params_.colour, ShadowAlpha(params_, d));
    }
  }
  tiles_dpr_ = dpr;
  return tiles_;
}

void CWndShadow::Paint(QPainter& painter, const QRect& window_rect) {
  if (!IsShown() || window_rect.isEmpty()) {
    return;
  }
  const QRect shape = window_rect.translated(params_.x_offset, params_.y_offset);
  const int size = std::max(params_.size, 0);
  const QRect area = shape.adjusted(-size, -size, size, size);
  const QRegion outside = QRegion(area).subtracted(QRegion(window_rect));

  painter.save();
  // Clipping to the area minus window_rect keeps every fill and image below off the content,
  // intersected with any clip the caller already set.
  painter.setClipRegion(outside, painter.hasClipping() ? Qt::IntersectClip : Qt::ReplaceClip);
  painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
  painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
  // Under the shape: full darkness.
  QColor full = params_.colour;
  full.setAlpha(std::clamp(params_.darkness, 0, 255));
  // Only the part of the shape outside window_rect shows, which with non-zero offsets is a strip
  // along two sides.
  painter.fillRect(shape, full);
  if (size > 0) {
    const qreal dpr = painter.device() != nullptr ? painter.device()->devicePixelRatioF() : 1.0;
    const QImage& tiles = Tiles(dpr);
    // s is read back from the image so it matches the dpr the tiles were built at; s device pixels
    // are drawn into size logical pixels.
    const int s = (tiles.width() - 1) / 2;  // device pixels
    const int l = shape.left();
    const int t = shape.top();
    const int r = shape.left() + shape.width();  // one past the shape
    const int b = shape.top() + shape.height();
    const int w = shape.width();
    const int h = shape.height();
    // Corners, then the edges stretched from their one-pixel middle row or column.
    painter.drawImage(QRectF(l - size, t - size, size, size), tiles, QRectF(0, 0, s, s));
    painter.drawImage(QRectF(r, t - size, size, size), tiles, QRectF(s + 1, 0, s, s));
    painter.drawImage(QRectF(l - size, b, size, size), tiles, QRectF(0, s + 1, s, s));
    painter.drawImage(QRectF(r, b, size, size), tiles, QRectF(s + 1, s + 1, s, s));
    // Column s is where kx is 0, so its opacity depends on vertical distance alone, which is what
    // a straight edge needs along its whole length.
    painter.drawImage(QRectF(l, t - size, w, size), tiles, QRectF(s, 0, 1, s));
    painter.drawImage(QRectF(l, b, w, size), tiles, QRectF(s, s + 1, 1, s));
    painter.drawImage(QRectF(l - size, t, size, h), tiles, QRectF(0, s, s, 1));
    painter.drawImage(QRectF(r, t, size, h), tiles, QRectF(s + 1, s, s, 1));
  }
  painter.restore();
}

int CWndShadow::AlphaAt(const QRect& window_rect, QPoint point) const {
  if (!IsShown() || window_rect.contains(point)) {
    return 0;
  }
  const QRect shape = window_rect.translated(params_.x_offset, params_.y_offset);
  const int size = std::max(params_.size, 0);
  if (!shape.adjusted(-size, -size, size, size).contains(point)) {
    return 0;
  }
  // Distances run from the shape's nearest edge pixel (right() and bottom() are the last pixels
  // inside), zero when the point lies within that column or row span.
  int kx = 0;
  if (point.x() < shape.left()) {
    kx = shape.left() - point.x();
  } else if (point.x() > shape.right()) {
    kx = point.x() - shape.right();
  }
  int ky = 0;
  if (point.y() < shape.top()) {
    ky = shape.top() - point.y();
  } else if (point.y() > shape.bottom()) {
    ky = point.y() - shape.bottom();
  }
  if (kx == 0 && ky == 0) {
    return params_.darkness;
  }
  // With MainWindow() and window (10, 10, 100, 100), point (7, 50) has kx = 3, ky = 0, d = 3 and
  // alpha 60.
  return ShadowAlpha(params_, std::hypot(kx, ky));
}

}  // namespace salvora::ui
