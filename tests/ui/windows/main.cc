// Runs the window suites in one program, against the real language files and templates.
#include <QApplication>
#include <QTest>

#include <memory>
#include <vector>

#include "ui/style.h"
#include "windows_test_support.h"

std::unique_ptr<QObject> MakePrintWndTest();
std::unique_ptr<QObject> MakeRecoverProcessWndTest();

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  salvora::ui::ApplyStyle(app);  // the windows as the program shows them
  salvora::ui::testing::InstallTestProgramFolder();

  std::vector<std::unique_ptr<QObject>> suites;
  suites.push_back(MakePrintWndTest());
  suites.push_back(MakeRecoverProcessWndTest());
  int failed = 0;
  for (const auto& suite : suites) failed += QTest::qExec(suite.get(), argc, argv);
  return failed == 0 ? 0 : 1;
}
