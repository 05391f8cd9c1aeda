// Runs the control suites in one QApplication (QT_QPA_PLATFORM=offscreen under CTest).
#include <QApplication>

#include "ui/controls/controls_tests.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  int failed = 0;
  failed += RunFileTreeTests(argc, argv);
  failed += RunButtonGifTests(argc, argv);
  failed += RunLabelExTests(argc, argv);
  failed += RunWndShadowTests(argc, argv);
  return failed == 0 ? 0 : 1;
}
