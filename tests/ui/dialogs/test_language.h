// The language files every dialogs test reads: a config.ini and Languages/*.ini written into a
// temporary program folder before the language settings are first loaded. Some texts are
// hostile on purpose (format directives, markup, "&") so that every test that shows them also
// shows that they are displayed literally.
#pragma once

#include <QString>
#include <QTemporaryDir>

namespace salvora::ui::test {

// Texts of the test's English.ini that the tests compare against.
inline const QString kQuestionCaption = QStringLiteral("%s%n <b>Question</b>");         // MSG0404
inline const QString kErrorCaption = QStringLiteral("Error");                           // MSG0401
inline const QString kConfirmCaption = QStringLiteral("Confirm");                       // MSG0402
inline const QString kInformationCaption = QStringLiteral("Information");               // MSG0403
inline const QString kWarningCaption = QStringLiteral("Warning");                       // MSG0405
inline const QString kDeviceDescription = QStringLiteral("This device is encrypted.");  // MSG0601
inline const QString kBackupDescription = QStringLiteral("<i>This backup</i> is encrypted %1 %n");
inline const QString kOkText = QStringLiteral("OK <b>now</b>");  // MessageBox okbtn
inline const QString kCancelText = QStringLiteral("Cancel %s");  // MessageBox cancelbtn
inline const QString kDecryptionTitle = QStringLiteral("%s%n <b>Encrypted</b> backup");
inline const QString kPasswordCaption = QStringLiteral("Password:");
inline const QString kHelpText = QStringLiteral("Help & <b>guide</b>");  // MenuWnd item_help
inline const QString kGermanHelpText = QStringLiteral("Hilfe");

// Writes the files into a new temporary folder and makes it the program folder. Call once,
// before anything loads the language settings. Returns the folder (it lives until exit).
const QTemporaryDir& InstallTestLanguage();

}  // namespace salvora::ui::test
