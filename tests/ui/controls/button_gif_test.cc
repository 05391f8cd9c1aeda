// CButtonGifUI: decoding our animations with their display times, the frame timer's period
// following each frame, hiding and showing, and painting the frame into the control.
#include <QPainter>
#include <QSignalSpy>
#include <QTest>

#include "ui/controls/button_gif_ui.h"
#include "ui/controls/controls_tests.h"

using salvora::ui::AnimationFrame;
using salvora::ui::CButtonGifUI;
using salvora::ui::LoadAnimationFrames;

namespace {

// Returns an image of the given size filled entirely with one colour, so every pixel of a frame is
// known when a test reads it back.
QImage Solid(QSize size, QColor colour) {
  QImage image(size, QImage::Format_ARGB32_Premultiplied);
  image.fill(colour);
  return image;
}

// Makes one 16 x 16 frame per delay, each with its display time. The hue moves 60 degrees per
// index and wraps at 360, so neighbouring frames differ: delays {100, 500} give hue 0 shown for
// 100 ms, then hue 60 shown for 500 ms.
QList<AnimationFrame> Frames(const QList<int>& delays) {
  QList<AnimationFrame> frames;
  for (int i = 0; i < delays.size(); ++i) {
    frames.append({Solid(QSize(16, 16), QColor::fromHsv(i * 60 % 360, 200, 200)), delays.at(i)});
  }
  return frames;
}

}  // namespace

// QTest::qExec runs each private slot as a test. A slot ending in _data supplies the rows for the
// slot of the same name.
class ButtonGifTest : public QObject {
  Q_OBJECT

 private slots:
  void OurAnimationsDecode_data();
  void OurAnimationsDecode();
  void AttributeLoadsFromTheSkin();
  void FrameTiming_data();
  void FrameTiming();
  void StopKeepsTheFrame();
  void HideAndShowDoNotRestart();
  void SettingTheFileStopsTheTimer();
  void PaintsTheFrameScaledAndCentred();
  void WithoutAnimationIsAButton();
};

// Each row gives a resource path, the fewest frames the file must decode to, and the display times
// of its first frames. Only as many frames as that list holds are checked for timing.
void ButtonGifTest::OurAnimationsDecode_data() {
  QTest::addColumn<QString>("path");
  QTest::addColumn<int>("min_frames");
  QTest::addColumn<QList<int>>("first_delays");
  QTest::newRow("DeviceScanning: rests 300 ms, moves in 50 ms steps")
      << ":/images/DeviceScanning.gif" << 20 << QList<int>{300, 50, 50};
  QTest::newRow("loading: 90 ms a frame") << ":/images/loading.gif" << 8 << QList<int>{90, 90};
  QTest::newRow("print_loading: 70 ms a frame")
      << ":/images/print_loading.gif" << 12 << QList<int>{70, 70};
}

void ButtonGifTest::OurAnimationsDecode() {
  QFETCH(QString, path);
  QFETCH(int, min_frames);
  QFETCH(QList<int>, first_delays);
  const QList<AnimationFrame> frames = LoadAnimationFrames(path);
  // On failure, the message shows the decoded count.
  QVERIFY2(frames.size() >= min_frames, qPrintable(QString::number(frames.size())));
  for (int i = 0; i < first_delays.size(); ++i) {
    QCOMPARE(frames.at(i).display_ms, first_delays.at(i));
  }
  // Every frame of each animation must decode to 96 x 96 with an alpha channel and a fully
  // transparent top-left pixel.
  for (const AnimationFrame& frame : frames) {
    QCOMPARE(frame.image.size(), QSize(96, 96));
    QVERIFY(frame.image.hasAlphaChannel());
    QCOMPARE(qAlpha(frame.image.pixel(0, 0)), 0);  // transparent corner
  }
  // A path that resolves to nothing gives an empty list, not an error.
  QVERIFY(LoadAnimationFrames(":/images/no-such.gif").isEmpty());
}

// QObject::setProperty returns true only for a declared Q_PROPERTY, so the QVERIFY also checks
// that the attribute name is declared on the class.
void ButtonGifTest::AttributeLoadsFromTheSkin() {
  CButtonGifUI button;
  // The layout attribute is a Qt property, named as in the layouts.
  QVERIFY(button.setProperty("normalgiffile", QStringLiteral("loading.gif")));
  // A bare file name finds the same animation as ":/images/loading.gif" in the rows above (8
  // frames), and sizeHint takes the 96 x 96 frame size.
  QCOMPARE(button.NormalGifFile(), QStringLiteral("loading.gif"));
  QCOMPARE(button.FrameCount(), 8);
  QCOMPARE(button.sizeHint(), QSize(96, 96));
  button.setProperty("normalgiffile", QStringLiteral(":/images/DeviceScanning.gif"));
  QVERIFY(button.FrameCount() >= 20);
  // A file that cannot be loaded leaves no frames, rather than keeping the animation loaded
  // before.
  button.setProperty("normalgiffile", QStringLiteral("missing.gif"));
  QCOMPARE(button.FrameCount(), 0);
  QCOMPARE(
      button.metaObject()->classInfo(button.metaObject()->indexOfClassInfo("ClassName")).value(),
      "ButtonGifUI");
}

// The delays differ in size and order, so a timer that kept the first period, or any fixed one,
// would fail at least one row.
void ButtonGifTest::FrameTiming_data() {
  QTest::addColumn<QList<int>>("delays");
  QTest::newRow("100 ms then 500 ms") << QList<int>{100, 500};
  QTest::newRow("500 ms then 100 ms") << QList<int>{500, 100};
  QTest::newRow("100, 100, 300") << QList<int>{100, 100, 300};
}

void ButtonGifTest::FrameTiming() {
  QFETCH(QList<int>, delays);
  CButtonGifUI button;
  button.resize(32, 32);
  button.SetFrames(Frames(delays));
  button.show();
  QVERIFY(QTest::qWaitForWindowExposed(&button));
  // Being shown does not start the timer. A period of 0 means it is not running.
  QCOMPARE(button.TimerPeriod(), 0);
  QCOMPARE(button.CurrentFrame(), 0);

  button.StartAnimation();
  QVERIFY(button.IsAnimating());
  QCOMPARE(button.TimerPeriod(), delays.at(0));
  // One full round and back to the first frame: each frame, once reached, sets the period.
  for (int step = 1; step <= delays.size(); ++step) {
    // step % size wraps the last step back to frame 0. For {100, 500}, step 1 waits up to 100 +
    // 5000 ms for frame 1 and then expects period 500; step 2 waits for frame 0 and expects period
    // 100.
    const int frame = step % delays.size();
    QTRY_COMPARE_WITH_TIMEOUT(button.CurrentFrame(), frame, delays.at(step - 1) + 5000);
    QCOMPARE(button.TimerPeriod(), delays.at(frame));
  }
  button.StopAnimation();
  QCOMPARE(button.TimerPeriod(), 0);
}

void ButtonGifTest::StopKeepsTheFrame() {
  CButtonGifUI button;
  button.SetFrames(Frames({30, 30, 30}));
  button.show();
  QVERIFY(QTest::qWaitForWindowExposed(&button));
  button.StartAnimation();
  // Waits until the last of the three frames is showing.
  QTRY_COMPARE(button.CurrentFrame(), 2);
  button.StopAnimation();
  // The frame is read after stopping instead of assuming 2, because a 30 ms tick may have moved it
  // on in between.
  const int frame = button.CurrentFrame();
  // 150 ms is five 30 ms periods, so a timer still running would have changed the frame.
  QTest::qWait(150);
  QCOMPARE(button.CurrentFrame(), frame);
  QVERIFY(!button.IsAnimating());
  button.StartAnimation();  // goes on from the frame shown
  QCOMPARE(button.TimerPeriod(), 30);
  QCOMPARE(button.CurrentFrame(), frame);
}

void ButtonGifTest::HideAndShowDoNotRestart() {
  CButtonGifUI button;
  button.SetFrames(Frames({100, 500}));
  button.show();
  QVERIFY(QTest::qWaitForWindowExposed(&button));
  button.StartAnimation();
  // Frame 1 lasts 500 ms, which leaves time to hide the button while it is showing.
  QTRY_COMPARE(button.CurrentFrame(), 1);
  button.hide();
  QVERIFY(!button.IsAnimating());
  QCOMPARE(button.TimerPeriod(), 0);
  button.show();
  QVERIFY(QTest::qWaitForWindowExposed(&button));
  QVERIFY(!button.IsAnimating());
  // 700 ms is longer than frame 1's 500 ms, so a timer restarted by show() would have moved on to
  // frame 0.
  QTest::qWait(700);
  QCOMPARE(button.CurrentFrame(), 1);
  button.StartAnimation();
  // The animation resumes on frame 1 with that frame's own period, not the first frame's.
  QCOMPARE(button.TimerPeriod(), 500);
  QTRY_COMPARE_WITH_TIMEOUT(button.CurrentFrame(), 0, 3000);
  QCOMPARE(button.TimerPeriod(), 100);

  // Hidden with its parent, too.
  QWidget page;
  // Created on the heap because page owns and deletes its children.
  auto* child = new CButtonGifUI(&page);
  child->SetFrames(Frames({100, 500}));
  page.show();
  QVERIFY(QTest::qWaitForWindowExposed(&page));
  child->StartAnimation();
  page.hide();
  QVERIFY(!child->IsAnimating());
  page.show();
  QVERIFY(!child->IsAnimating());
}

void ButtonGifTest::SettingTheFileStopsTheTimer() {
  CButtonGifUI button;
  button.SetFrames(Frames({40, 40}));
  button.show();
  QVERIFY(QTest::qWaitForWindowExposed(&button));
  button.StartAnimation();
  QTRY_COMPARE(button.CurrentFrame(), 1);
  button.SetNormalGifFile(QStringLiteral("print_loading.gif"));
  QVERIFY(!button.IsAnimating());
  QCOMPARE(button.CurrentFrame(), 0);
  QCOMPARE(button.FrameCount(), 12);
  button.StartAnimation();
  QCOMPARE(button.TimerPeriod(), 70);
  QTRY_VERIFY(button.CurrentFrame() >= 2);
}

void ButtonGifTest::PaintsTheFrameScaledAndCentred() {
  CButtonGifUI button;
  button.resize(48, 48);
  // A 2:1 frame: drawn 48 x 24 in the middle band, nothing above or below.
  button.SetFrames({{Solid(QSize(96, 48), Qt::red), 100}});
  // The same logical positions are checked at device pixel ratios 1 and 2, so placement must hold
  // in logical coordinates.
  for (const qreal dpr : {1.0, 2.0}) {
    QImage canvas(QSize(48, 48) * dpr, QImage::Format_ARGB32_Premultiplied);
    canvas.setDevicePixelRatio(dpr);
    canvas.fill(Qt::transparent);
    button.render(&canvas, QPoint(), QRegion(), QWidget::DrawChildren);
    // Converts a logical point to the canvas's physical pixel; at ratio 2, (24, 24) reads pixel
    // (48, 48).
    const auto at = [&](int x, int y) { return canvas.pixelColor(int(x * dpr), int(y * dpr)); };
    QCOMPARE(at(24, 24), QColor(Qt::red));
    // (1, 13) lies just inside the band's left and top edges, and (46, 34) just inside its right
    // and bottom edges.
    QCOMPARE(at(1, 13), QColor(Qt::red));
    QCOMPARE(at(46, 34), QColor(Qt::red));
    // y = 4 and y = 44 lie above and below the band and must stay transparent.
    QCOMPARE(at(24, 4).alpha(), 0);
    QCOMPARE(at(24, 44).alpha(), 0);
  }
}

// With no frames the control must match a plain QPushButton: the same size hint, identical pixels,
// and a working clicked signal.
void ButtonGifTest::WithoutAnimationIsAButton() {
  CButtonGifUI button;
  QPushButton plain;
  button.setText("Scan");
  plain.setText("Scan");
  QCOMPARE(button.sizeHint(), plain.sizeHint());
  button.resize(plain.sizeHint());
  plain.resize(plain.sizeHint());
  QCOMPARE(button.grab().toImage(), plain.grab().toImage());
  // With nothing loaded, StartAnimation leaves the button idle.
  button.StartAnimation();  // nothing to animate
  QVERIFY(!button.IsAnimating());
  QSignalSpy clicked(&button, &QPushButton::clicked);
  button.show();
  QVERIFY(QTest::qWaitForWindowExposed(&button));
  QTest::mouseClick(&button, Qt::LeftButton);
  QCOMPARE(clicked.count(), 1);
}

// Called from main.cc. Returns QTest::qExec's result for this suite.
int RunButtonGifTests(int argc, char** argv) {
  ButtonGifTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "button_gif_test.moc"
