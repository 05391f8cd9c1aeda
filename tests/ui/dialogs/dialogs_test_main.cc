// Runs the dialogs' Qt Test suites in one program, against the test's own language files.
#include <QApplication>
#include <QTest>

#include <memory>
#include <vector>

#include "test_language.h"

// Each suite's factory lives beside its tests.
std::unique_ptr<QObject> MakeMessageBoxTest();
std::unique_ptr<QObject> MakePopUpWndTest();
std::unique_ptr<QObject> MakeDecryptionWndTest();
std::unique_ptr<QObject> MakeAssistMenuTest();
std::unique_ptr<QObject> MakeLanguageTextsTest();
std::unique_ptr<QObject> MakeWidgetDialogsTest();

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  salvora::ui::test::InstallTestLanguage();

  std::vector<std::unique_ptr<QObject>> suites;
  suites.push_back(MakeMessageBoxTest());
  suites.push_back(MakePopUpWndTest());
  suites.push_back(MakeDecryptionWndTest());
  suites.push_back(MakeAssistMenuTest());
  suites.push_back(MakeLanguageTextsTest());
  suites.push_back(MakeWidgetDialogsTest());
  int failed = 0;
  for (const auto& suite : suites) failed += QTest::qExec(suite.get(), argc, argv);
  return failed == 0 ? 0 : 1;
}
