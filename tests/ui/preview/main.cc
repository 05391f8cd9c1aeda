// Runs the preview suites in one QApplication (QT_QPA_PLATFORM=offscreen under CTest).
#include <QApplication>

#include "core/app_services.h"
#include "ui/preview/preview_tests.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  // The real language files of the build, before anything asks for a text.
  salvora::SetAppDirForTesting(SALVORA_BIN_DIR "/");
  int failed = 0;
  failed += RunPreviewRowsTests(argc, argv);
  failed += RunPreviewPaneTests(argc, argv);
  return failed == 0 ? 0 : 1;
}
