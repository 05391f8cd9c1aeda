// Shared pieces of the page tests: backup folders with a summary written by the test, a
// backup reader over a folder of them, and the phone's lockdown values.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include <plist/plist.h>

#include "backup/backup_reader.h"

namespace salvora::ui::testing {

// What a test backup's summary says.
struct TestBackup {
  std::string folderName;
  std::string displayName;
  std::string lastBackupDate;  // as stored: "2023-11-14T22:13:20Z"
  std::string serialNumber;
  bool encrypted = false;
};

// Writes `backup` as a folder below `root`: an XML Info.plist and a Manifest.plist with
// "IsEncrypted". Returns the folder.
std::filesystem::path WriteBackupFolder(const std::filesystem::path& root,
                                        const TestBackup& backup);

// A reader whose backup root is `root`, with its work and scratch folders below `scratch`.
std::unique_ptr<BackupReader> MakeReader(const std::filesystem::path& root,
                                         const std::filesystem::path& scratch);

// A lockdown dictionary with the three device values; an empty text leaves its key out.
plist_t DeviceValues(const std::string& version, const std::string& name,
                     const std::string& deviceClass);

}  // namespace salvora::ui::testing
