/*
 * Writes a config.ini, an English and a German language file into a temporary folder and makes
 * that folder the program folder. If any folder or file cannot be made, the process aborts.
 * InstallTestLanguage keeps the folder in a function-local static and does the writing inside a
 * static initializer. Repeated calls therefore return the same folder without writing the files
 * again.
 */
#include "test_language.h"

#include <QDir>
#include <QFile>

#include <cstdio>
#include <cstdlib>

#include "core/app_services.h"

namespace salvora::ui::test {
namespace {

void WriteFile(const QString& path, const char* text) {
  QFile file(path);
  // Fails if the open fails or if the write returns a negative count. Either way the process ends
  // at once instead of letting tests read missing texts.
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(text) < 0) {
    std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
    std::abort();
  }
}

// English is the default. The third language's display name mixes markup, an ampersand and %n.
constexpr const char* kConfig =
    "[DefaultLanguage]\n"
    "Default=English\n"
    "\n"
    "[Languages]\n"
    "English=English\n"
    "German=Deutsch\n"
    "Evil=<b>Evil</b> & %n\n";

// The section "MessageBox" also names `title` and `message`: the caller's caption and text
// must win over them.
constexpr const char* kEnglish =
    "[MessageBox]\n"
    "okbtn=OK <b>now</b>\n"
    "cancelbtn=Cancel %s\n"
    "title=from the language file\n"
    "message=from the language file\n"
    "\n"
    "[DecryptionWnd]\n"
    "Title=%s%n <b>Encrypted</b> backup\n"
    "LblPassword=Password:\n"
    "BtnOK=OK\n"
    "BtnCancel=Cancel\n"
    "\n"
    "[MenuWnd]\n"
    "item_help=Help & <b>guide</b>\n"
    "item_language=Language\n"
    "item_faq=FAQ\n"
    "item_about=About\n"
    "item_support=Support\n"
    "item_exit=Exit\n"
    "\n"
    "[Messages]\n"
    "MSG0401=Error\n"
    "MSG0402=Confirm\n"
    "MSG0403=Information\n"
    "MSG0404=%s%n <b>Question</b>\n"
    "MSG0405=Warning\n"
    "MSG0601=This device is encrypted.\n"
    "MSG0602=<i>This backup</i> is encrypted %1 %n\n";

// German.ini defines only MenuWnd item_help, which is enough for tests to tell a language switch
// happened.
constexpr const char* kGerman =
    "[MenuWnd]\n"
    "item_help=Hilfe\n";

}  // namespace

const QTemporaryDir& InstallTestLanguage() {
  // A static object, not a leaked one, so that the folder is removed when the program ends.
  static QTemporaryDir dir;
  // The lambda runs exactly once, because C++ initialises a function-local static only once, even
  // when several threads make the first call together.
  static const bool installed = [] {
    if (!dir.isValid() || !QDir(dir.path()).mkpath(QStringLiteral("Languages"))) {
      std::fprintf(stderr, "cannot make the test's program folder\n");
      std::abort();
    }
    WriteFile(dir.filePath(QStringLiteral("config.ini")), kConfig);
    WriteFile(dir.filePath(QStringLiteral("Languages/English.ini")), kEnglish);
    WriteFile(dir.filePath(QStringLiteral("Languages/German.ini")), kGerman);
    SetAppDirForTesting(dir.path().toStdString() + "/");
    return true;
  }();
  (void)installed;
  return dir;
}

}  // namespace salvora::ui::test
