#include "ui/style.h"

#include <QColor>
#include <QFile>
#include <QFont>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QIcon>
#include <QPalette>
#include <QStringList>
#include <QStyle>
#include <QStyleFactory>

namespace salvora::ui {

namespace {

// The colours of the style sheet, for the parts of Qt's own dialogs that draw from the
// palette (the file dialog, message boxes, item delegates, text cursors).
constexpr QRgb kAccent = 0x2F6FED;
constexpr QRgb kAccentHover = 0x2458C8;
constexpr QRgb kWindow = 0xF3F5F8;
constexpr QRgb kPanel = 0xFFFFFF;
constexpr QRgb kAlternateRow = 0xF8FAFC;
constexpr QRgb kBorder = 0xDCE1E8;
constexpr QRgb kText = 0x1B2430;
constexpr QRgb kSubtleText = 0x5E6A7A;
constexpr QRgb kDisabledText = 0x9AA4B2;
constexpr QRgb kCaption = 0x18222F;

constexpr qreal kFontPointSize = 10.0;

// Returns the application font: the first of a few sans-serif families that draw well on
// screen and are installed, else the family the system offers, at 10 points.
QFont ChooseFont(const QFont& system_font) {
  static const char* const kFamilies[] = {"Inter",  "Noto Sans",     "Cantarell",
                                          "Ubuntu", "Source Sans 3", "DejaVu Sans"};
  const QStringList installed = QFontDatabase::families();
  QFont font = system_font;
  for (const char* family : kFamilies) {
    const QString name = QString::fromLatin1(family);
    if (installed.contains(name, Qt::CaseInsensitive)) {
      font.setFamily(name);
      break;
    }
  }
  font.setPointSizeF(kFontPointSize);
  font.setStyleHint(QFont::SansSerif);
  return font;
}

// Returns the light palette that matches the style sheet.
QPalette BuildPalette(const QPalette& base) {
  QPalette palette = base;
  const QColor accent(kAccent);
  const QColor text(kText);
  const QColor disabled(kDisabledText);

  palette.setColor(QPalette::Window, QColor(kWindow));
  palette.setColor(QPalette::WindowText, text);
  palette.setColor(QPalette::Base, QColor(kPanel));
  palette.setColor(QPalette::AlternateBase, QColor(kAlternateRow));
  palette.setColor(QPalette::Text, text);
  palette.setColor(QPalette::Button, QColor(kPanel));
  palette.setColor(QPalette::ButtonText, text);
  palette.setColor(QPalette::BrightText, QColor(kPanel));
  palette.setColor(QPalette::PlaceholderText, QColor(kSubtleText));
  palette.setColor(QPalette::Highlight, accent);
  palette.setColor(QPalette::HighlightedText, QColor(kPanel));
  palette.setColor(QPalette::Link, accent);
  palette.setColor(QPalette::LinkVisited, QColor(kAccentHover));
  palette.setColor(QPalette::ToolTipBase, QColor(kCaption));
  palette.setColor(QPalette::ToolTipText, QColor(kPanel));
  // The bevel shades Fusion derives its lines from.
  palette.setColor(QPalette::Light, QColor(kPanel));
  palette.setColor(QPalette::Midlight, QColor(kWindow));
  palette.setColor(QPalette::Mid, QColor(kBorder));
  palette.setColor(QPalette::Dark, QColor(0xAEB8C6));
  palette.setColor(QPalette::Shadow, QColor(0x5E6A7A));

  for (QPalette::ColorRole role :
       {QPalette::WindowText, QPalette::Text, QPalette::ButtonText, QPalette::PlaceholderText}) {
    palette.setColor(QPalette::Disabled, role, disabled);
  }
  palette.setColor(QPalette::Disabled, QPalette::Highlight, QColor(0xA8BFF2));
  palette.setColor(QPalette::Disabled, QPalette::Base, QColor(0xF6F8FA));
  palette.setColor(QPalette::Disabled, QPalette::Button, QColor(0xF6F8FA));
  // A window in the background keeps the accent: Fusion would otherwise grey the selection.
  palette.setColor(QPalette::Inactive, QPalette::Highlight, accent);
  palette.setColor(QPalette::Inactive, QPalette::HighlightedText, QColor(kPanel));
  return palette;
}

}  // namespace

void ApplyStyle(QApplication& app) {
  // Fusion draws what the sheet leaves to the style (check marks in Qt's own dialogs,
  // sliders) the same way on every desktop, and takes its colours from the palette.
  if (QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion"))) {
    QApplication::setStyle(fusion);
  }
  QApplication::setFont(ChooseFont(QApplication::font()));
  QApplication::setPalette(BuildPalette(QApplication::style()->standardPalette()));

  // The program icon for every window, and the name of the desktop entry that the desktop
  // matches the running program against (it shows the entry's icon in docks and switchers).
  QApplication::setWindowIcon(QIcon(QStringLiteral(":/images/app.svg")));
  QGuiApplication::setDesktopFileName(QStringLiteral("salvora"));

  QFile sheet(QStringLiteral(":/style/salvora.qss"));
  if (sheet.open(QIODevice::ReadOnly)) app.setStyleSheet(QString::fromUtf8(sheet.readAll()));
}

}  // namespace salvora::ui
