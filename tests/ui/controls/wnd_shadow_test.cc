// CWndShadow: the parameters and the kernel, when the shadow is shown (composited, not
// maximised or minimised) and what Paint draws.
#include <QPainter>
#include <QSignalSpy>
#include <QTest>
#include <QWidget>

#include <cmath>

#include "ui/controls/controls_tests.h"
#include "ui/controls/wnd_shadow.h"

using salvora::ui::CWndShadow;
using salvora::ui::ShadowKernelOpacity;
using salvora::ui::ShadowParams;

namespace {

// Builds parameters with both offsets at zero, so the kernel rows depend only on size, sharpness
// and darkness. The colour keeps its default.
ShadowParams Params(int size, int sharpness, int darkness) {
  ShadowParams params;
  params.size = size;
  params.sharpness = sharpness;
  params.darkness = darkness;
  params.x_offset = 0;
  params.y_offset = 0;
  return params;
}

// Sets the compositing answer for one test and puts it back.
struct Composited {
  // Every CWndShadow in the process sees the overridden compositing answer for as long as this
  // guard lives. Tests that paint or measure a margin need it, because the offscreen platform
  // reports no compositing.
  explicit Composited(bool value) { CWndShadow::OverrideComposited(value); }
  // Clearing the override with nullopt hands the answer back to the platform, so a later test such
  // as NotCompositedOffscreen sees the real value.
  ~Composited() { CWndShadow::OverrideComposited(std::nullopt); }
  // Copying is deleted so that only one destructor clears the override.
  Composited(const Composited&) = delete;
  Composited& operator=(const Composited&) = delete;
};

}  // namespace

// Each private slot is one Qt Test case, run in declaration order by QTest::qExec from
// RunWndShadowTests. A slot whose name ends in _data supplies the rows for the slot of the same
// name without the suffix.
class WndShadowTest : public QObject {
  Q_OBJECT

 private slots:
  void Defaults();
  void Kernel_data();
  void Kernel();
  void NotCompositedOffscreen();
  void MarginFollowsWindowState();
  void AttachFollowsTheWindow();
  void PaintMatchesTheKernel_data();
  void PaintMatchesTheKernel();
  void PaintAtTwiceTheScale();
};

// A default ShadowParams has size 0 with offsets of 5. MainWindow() is a separate preset with size
// 4, darkness 120, no offset and a dark grey colour.
void WndShadowTest::Defaults() {
  const ShadowParams defaults;
  QCOMPARE(defaults.size, 0);
  QCOMPARE(defaults.sharpness, 5);
  QCOMPARE(defaults.darkness, 150);
  QCOMPARE(defaults.x_offset, 5);
  QCOMPARE(defaults.y_offset, 5);
  QCOMPARE(defaults.colour, QColor(Qt::black));
  // These values set the margin of 4 and the alpha of 120 that the margin and paint tests below
  // expect.
  const ShadowParams main = ShadowParams::MainWindow();
  QCOMPARE(main.size, 4);
  QCOMPARE(main.sharpness, 5);
  QCOMPARE(main.darkness, 120);
  QCOMPARE(main.x_offset, 0);
  QCOMPARE(main.y_offset, 0);
  QCOMPARE(main.colour, QColor("#2D2D2D"));
}

// Every expected opacity fits darkness * (1 - (d - g) / (w - g + 1)) for g <= d <= w. Here g =
// max(0, size - sharpness) and w = max(size, sharpness). Below g the result is the full darkness,
// and beyond w it is 0.
void WndShadowTest::Kernel_data() {
  QTest::addColumn<int>("size");
  QTest::addColumn<int>("sharpness");
  QTest::addColumn<int>("darkness");
  QTest::addColumn<double>("d");
  QTest::addColumn<double>("opacity");
  // The main window: w = 5, g = 0, darkness * (1 - d / 6) up to d = 5.
  QTest::newRow("main d=0") << 4 << 5 << 120 << 0.0 << 120.0;
  // 120 * (1 - 1/6) = 100: with g = 0 and w = 5 the divisor is w - g + 1 = 6.
  QTest::newRow("main d=1") << 4 << 5 << 120 << 1.0 << 100.0;
  QTest::newRow("main d=3") << 4 << 5 << 120 << 3.0 << 60.0;
  QTest::newRow("main d=sqrt2") << 4 << 5 << 120 << std::sqrt(2.0)
                                << 120.0 * (1 - std::sqrt(2.0) / 6);
  // At d = w the opacity is still darkness / 6 = 20, not zero, so the edge of the kernel is
  // inclusive.
  QTest::newRow("main d=5 (= w)") << 4 << 5 << 120 << 5.0 << 20.0;
  // Just past w the kernel drops straight to zero; there is no tail.
  QTest::newRow("main d=5.01 (beyond w)") << 4 << 5 << 120 << 5.01 << 0.0;
  // size > sharpness: g = 5, w = 10.
  QTest::newRow("wide d=4.9 (< g)") << 10 << 5 << 150 << 4.9 << 150.0;
  // Up to and including g the opacity stays at the full 150, so the core of a wide shadow is hard.
  QTest::newRow("wide d=5 (= g)") << 10 << 5 << 150 << 5.0 << 150.0;
  QTest::newRow("wide d=8") << 10 << 5 << 150 << 8.0 << 75.0;
  QTest::newRow("wide d=10 (= w)") << 10 << 5 << 150 << 10.0 << 25.0;
  QTest::newRow("wide d=10.5") << 10 << 5 << 150 << 10.5 << 0.0;
  // The defaults: size 0, so g = 0 and w = sharpness.
  QTest::newRow("defaults d=2") << 0 << 5 << 150 << 2.0 << 100.0;
  // Size 0 takes w from sharpness (5), so d = 6 is already outside.
  QTest::newRow("defaults d=6") << 0 << 5 << 150 << 6.0 << 0.0;
  // size = sharpness: g = 0.
  QTest::newRow("equal d=0") << 3 << 3 << 200 << 0.0 << 200.0;
  // With g = 0 and w = 3 the divisor is 4, so 200 * (1 - 3/4) = 50.
  QTest::newRow("equal d=3") << 3 << 3 << 200 << 3.0 << 50.0;
}

// Compares within 1e-9 rather than exactly, because the sqrt2 row's expectation is itself a
// floating-point product.
void WndShadowTest::Kernel() {
  QFETCH(int, size);
  QFETCH(int, sharpness);
  QFETCH(int, darkness);
  QFETCH(double, d);
  QFETCH(double, opacity);
  // On failure the message shows the value actually computed, so the row name and this number are
  // enough to see the mismatch.
  QVERIFY2(std::abs(ShadowKernelOpacity(Params(size, sharpness, darkness), d) - opacity) < 1e-9,
           qPrintable(QString::number(ShadowKernelOpacity(Params(size, sharpness, darkness), d))));
}

// Runs without the Composited guard, so the real platform answer applies. The first check fails
// fast if the suite is not run on the offscreen platform.
void WndShadowTest::NotCompositedOffscreen() {
  QCOMPARE(QGuiApplication::platformName(), QStringLiteral("offscreen"));
  // Without compositing the shadow turns itself off: no margin, not shown, and Paint leaves the
  // image untouched.
  QVERIFY(!CWndShadow::Composited());
  CWndShadow shadow(ShadowParams::MainWindow());
  // With no compositing the margin is 0 even for the MainWindow preset, which has size 4.
  QCOMPARE(shadow.Margin(), 0);
  QVERIFY(!shadow.IsShown());
  QImage image(40, 40, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  shadow.Paint(painter, QRect(4, 4, 32, 32));
  painter.end();
  // Pixel (1,1) lies in the 4-pixel band outside the window rectangle, where a shown shadow would
  // draw.
  QCOMPARE(image.pixel(1, 1), qRgba(0, 0, 0, 0));
}

// Every change of the margin between 4 and 0 emits MarginChanged once with the new value. Calls
// that leave it unchanged emit nothing.
void WndShadowTest::MarginFollowsWindowState() {
  const Composited composited(true);
  CWndShadow shadow(ShadowParams::MainWindow());
  // The spy is created after construction, so the initial margin of 4 is not counted.
  QSignalSpy margin(&shadow, &CWndShadow::MarginChanged);
  QVERIFY(shadow.IsShown());
  QCOMPARE(shadow.Margin(), 4);
  shadow.SetMaximized(true);
  QCOMPARE(shadow.Margin(), 0);
  // One emission so far, for the drop from 4 to 0 on maximising.
  QCOMPARE(margin.count(), 1);
  QCOMPARE(margin.last().at(0).toInt(), 0);
  shadow.SetMaximized(false);
  QCOMPARE(shadow.Margin(), 4);
  QCOMPARE(margin.last().at(0).toInt(), 4);
  shadow.SetMinimized(true);
  QVERIFY(!shadow.IsShown());
  shadow.SetWindowState(Qt::WindowNoState);
  QVERIFY(shadow.IsShown());
  shadow.SetWindowState(Qt::WindowFullScreen);
  QVERIFY(!shadow.IsShown());
  shadow.SetWindowState(Qt::WindowNoState);
  shadow.SetEnabled(false);
  QCOMPARE(shadow.Margin(), 0);
  shadow.SetEnabled(true);
  // Eight emissions: maximise, restore, minimise, no-state, full screen, no-state, disable and
  // enable each flip the margin once.
  QCOMPARE(margin.count(), 8);
  // With offsets the margin makes room for them.
  ShadowParams offset = ShadowParams::MainWindow();
  offset.x_offset = 2;
  offset.y_offset = -3;
  shadow.SetParams(offset);
  // Expected 7 is the size 4 plus 3 from the offsets.
  QCOMPARE(shadow.Margin(), 7);
}

// The same state changes as above, but reached through a real window the shadow is attached to,
// not through the setters.
void WndShadowTest::AttachFollowsTheWindow() {
  const Composited composited(true);
  QWidget window(nullptr, Qt::FramelessWindowHint);
  CWndShadow shadow(ShadowParams::MainWindow());
  shadow.Attach(&window);
  // Attach makes the window's background translucent, so the margin area around the window can
  // show the shadow.
  QVERIFY(window.testAttribute(Qt::WA_TranslucentBackground));
  // The spy starts after Attach. Resizing and showing must not emit anything, since the margin
  // stays at 4.
  QSignalSpy margin(&shadow, &CWndShadow::MarginChanged);
  window.resize(200, 100);
  window.show();
  // The margin is only checked once the window is exposed.
  QVERIFY(QTest::qWaitForWindowExposed(&window));
  QCOMPARE(shadow.Margin(), 4);
  window.setWindowState(Qt::WindowMaximized);
  // QTRY waits, because the window state change reaches the shadow through the event loop rather
  // than during setWindowState.
  QTRY_COMPARE(shadow.Margin(), 0);
  QCOMPARE(margin.count(), 1);
  window.setWindowState(Qt::WindowNoState);
  QTRY_COMPARE(shadow.Margin(), 4);
  QCOMPARE(margin.count(), 2);
}

// Three shapes: the main window, a wide shadow with a hard core (g = 5), and a case with offsets
// where the margin grows to make room.
void WndShadowTest::PaintMatchesTheKernel_data() {
  QTest::addColumn<int>("size");
  QTest::addColumn<int>("sharpness");
  QTest::addColumn<int>("x_offset");
  QTest::addColumn<int>("y_offset");
  QTest::newRow("main window") << 4 << 5 << 0 << 0;
  QTest::newRow("wide, hard core") << 10 << 5 << 0 << 0;
  QTest::newRow("offsets") << 6 << 3 << 3 << 2;
}

// Paints into an image exactly one margin larger than a 60 x 40 window on each side. Each pixel
// must match AlphaAt within 1, so Paint and the kernel cannot drift apart.
void WndShadowTest::PaintMatchesTheKernel() {
  QFETCH(int, size);
  QFETCH(int, sharpness);
  QFETCH(int, x_offset);
  QFETCH(int, y_offset);
  const Composited composited(true);
  ShadowParams params = ShadowParams::MainWindow();
  params.size = size;
  params.sharpness = sharpness;
  params.x_offset = x_offset;
  params.y_offset = y_offset;
  CWndShadow shadow(params);
  // The margin is read from the shadow itself, so rows with offsets get a larger image without
  // changing the test.
  const int m = shadow.Margin();
  QImage image(60 + 2 * m, 40 + 2 * m, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  // The window sits at (m, m), so the shadow band lies in rows and columns 0 to m - 1 around it.
  const QRect window(m, m, 60, 40);
  {
    QPainter painter(&image);
    shadow.Paint(painter, window);
  }
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      const QRgb pixel = image.pixel(x, y);
      // AlphaAt gives the expected alpha for a device pixel relative to the window rectangle. The
      // tolerance of 1 absorbs rounding in the painter.
      const int want = shadow.AlphaAt(window, QPoint(x, y));
      QVERIFY2(
          std::abs(qAlpha(pixel) - want) <= 1,
          qPrintable(
              QStringLiteral("(%1,%2): %3, want %4").arg(x).arg(y).arg(qAlpha(pixel)).arg(want)));
      if (want > 0) {  // the colour, premultiplied
        // The colour is 0x2D grey, and in premultiplied ARGB its red channel equals 0x2D * alpha /
        // 255, within 1.
        QVERIFY(std::abs(qRed(pixel) - 0x2D * qAlpha(pixel) / 255) <= 1);
      }
    }
  }
  // The values at the middle of the left edge of the main window's shadow.
  if (size == 4 && sharpness == 5) {
    const int mid = m + 20;
    // Column m - 1 is d = 1, so 120 * 5/6 = 100. Column m - 4 is d = 4, so 120 * 2/6 = 40.
    QCOMPARE(qAlpha(image.pixel(m - 1, mid)), 100);
    QCOMPARE(qAlpha(image.pixel(m - 4, mid)), 40);
    QCOMPARE(qAlpha(image.pixel(m, mid)), 0);  // under the window: left to the window
    // The outer diagonal pixel at the corner is at d = sqrt 2, giving 120 * (1 - 1.414/6), rounded
    // to 92.
    QCOMPARE(qAlpha(image.pixel(m - 1, m - 1)), int(std::lround(120 * (1 - std::sqrt(2.0) / 6))));
  }
}

// With a device pixel ratio of 2, the shadow is computed per device pixel in logical distances.
// Half-pixel steps of d therefore appear.
void WndShadowTest::PaintAtTwiceTheScale() {
  const Composited composited(true);
  CWndShadow shadow(ShadowParams::MainWindow());
  QImage image(2 * 48, 2 * 48, QImage::Format_ARGB32_Premultiplied);
  // The logical window at (4,4) becomes device x = 8, and the 96-pixel image is 48 logical pixels
  // wide.
  image.setDevicePixelRatio(2);
  image.fill(Qt::transparent);
  {
    QPainter painter(&image);
    shadow.Paint(painter, QRect(4, 4, 40, 40));
  }
  // Device pixels 1 to 8 left of the window at device x = 8: d = 0.5, 1, ... 4.
  const int y = 2 * 24;
  // k = 1 gives d = 0.5 and alpha lround(110) = 110; k = 8 gives d = 4 and alpha 40.
  for (int k = 1; k <= 8; ++k) {
    const double d = k / 2.0;
    QCOMPARE(qAlpha(image.pixel(8 - k, y)), int(std::lround(120 * (1 - d / 6))));
  }
  // Device x = 8 is the window's first column, so nothing is painted there.
  QCOMPARE(qAlpha(image.pixel(8, y)), 0);
  // The outer corner is beyond w (d = 5.66): nothing; one device pixel in, d = 4.95.
  QCOMPARE(qAlpha(image.pixel(0, 0)), 0);
  // hypot(7,7) / 2 is about 4.95 logical pixels, just inside w = 5, so the alpha is lround(120 *
  // (1 - 4.95/6)), which is 21.
  QCOMPARE(qAlpha(image.pixel(1, 1)), int(std::lround(120 * (1 - std::hypot(7, 7) / 2 / 6))));
}

// Returns the number of failed test functions, which main adds to the other suites' counts.
int RunWndShadowTests(int argc, char** argv) {
  WndShadowTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "wnd_shadow_test.moc"
