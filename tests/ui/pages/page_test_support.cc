/*
 * Builds test fixtures for the page tests, on disk and in memory. WriteBackupFolder lays out one
 * backup folder holding two XML property lists that a backup list can read. MakeReader points a
 * BackupReader at a root of such folders and puts its work, scratch and program folders under a
 * separate path. DeviceValues assembles the lockdown dictionary a fake phone reports. The helpers
 * share no state; a test writes its folders first, then builds the reader over their root.
 */
#include "ui/pages/page_test_support.h"

#include <fstream>

namespace salvora::ui::testing {
namespace {

namespace fs = std::filesystem;

void WriteText(const fs::path& file, const std::string& text) {
  // Binary mode writes the text byte for byte with no newline translation, and trunc makes a
  // rewrite of the same file replace the old content.
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << text;
}

// Markup in a name must reach the list as text: the plist escapes it.
std::string XmlEscaped(const std::string& text) {
  // Only <, > and & are replaced, because the values go inside element text, not attributes, so
  // quotes can stay. For example "<b>Bob</b> & Co" becomes "&lt;b&gt;Bob&lt;/b&gt; &amp; Co".
  std::string escaped;
  for (char c : text) {
    switch (c) {
      case '<':
        escaped += "&lt;";
        break;
      case '>':
        escaped += "&gt;";
        break;
      case '&':
        escaped += "&amp;";
        break;
      default:
        escaped += c;
    }
  }
  return escaped;
}

constexpr const char* kPlistHead =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
    "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
    "<plist version=\"1.0\">\n<dict>\n";

}  // namespace

fs::path WriteBackupFolder(const fs::path& root, const TestBackup& backup) {
  const fs::path folder = root / backup.folderName;
  // create_directories also succeeds when the folder already exists, so two backups with the same
  // folderName leave the second one's plists in place.
  fs::create_directories(folder);
  std::string info = kPlistHead;
  info += "<key>Display Name</key><string>" + XmlEscaped(backup.displayName) + "</string>\n";
  // The date goes into the <date> element unescaped, so it must already be in the stored form
  // shown in TestBackup.
  info += "<key>Last Backup Date</key><date>" + backup.lastBackupDate + "</date>\n";
  // Every test backup reports the same fixed product version.
  info += "<key>Product Version</key><string>17.2</string>\n";
  info += "<key>Serial Number</key><string>" + XmlEscaped(backup.serialNumber) + "</string>\n";
  info += "</dict>\n</plist>\n";
  WriteText(folder / "Info.plist", info);
  std::string manifest = kPlistHead;
  // IsEncrypted is the only key in Manifest.plist, written as an empty <true/> or <false/>
  // element.
  manifest += std::string("<key>IsEncrypted</key>") + (backup.encrypted ? "<true/>" : "<false/>");
  manifest += "\n</dict>\n</plist>\n";
  WriteText(folder / "Manifest.plist", manifest);
  return folder;
}

std::unique_ptr<BackupReader> MakeReader(const fs::path& root, const fs::path& scratch) {
  BackupReaderFolders folders;
  folders.backupRoot = root;
  // The three folders are only named here under scratch; nothing in this function creates them.
  folders.workFolder = scratch / "work";
  folders.scratchRoot = scratch / "scratch";
  folders.programFolder = scratch / "program";
  return std::make_unique<BackupReader>(folders);
}

plist_t DeviceValues(const std::string& version, const std::string& name,
                     const std::string& deviceClass) {
  // The caller owns the returned dictionary, and plist_dict_set_item hands each new string node
  // over to it.
  plist_t values = plist_new_dict();
  if (!version.empty())
    plist_dict_set_item(values, "ProductVersion", plist_new_string(version.c_str()));
  if (!name.empty()) plist_dict_set_item(values, "DeviceName", plist_new_string(name.c_str()));
  if (!deviceClass.empty()) {
    plist_dict_set_item(values, "DeviceClass", plist_new_string(deviceClass.c_str()));
  }
  return values;
}

}  // namespace salvora::ui::testing
