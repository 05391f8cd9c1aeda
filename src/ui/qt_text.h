// Conversions between the core's texts and Qt's. The core keeps UTF-16 in std::u16string and
// UTF-8 in std::string; QString is UTF-16, so the wide form is a copy of code units.
#pragma once

#include <QString>

#include <filesystem>
#include <string>

namespace salvora::ui {

inline QString ToQString(const std::u16string& text) {
  return QString(reinterpret_cast<const QChar*>(text.data()), static_cast<qsizetype>(text.size()));
}
// Invalid UTF-8 becomes U+FFFD, as everywhere else in the program.
inline QString Utf8ToQString(const std::string& text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}
inline std::u16string ToU16(const QString& text) {
  return std::u16string(reinterpret_cast<const char16_t*>(text.utf16()),
                        static_cast<size_t>(text.size()));
}
inline QString PathToQString(const std::filesystem::path& path) {
  return QString::fromStdString(path.string());
}
inline std::filesystem::path QStringToPath(const QString& path) {
  return std::filesystem::path(path.toStdString());
}

}  // namespace salvora::ui
