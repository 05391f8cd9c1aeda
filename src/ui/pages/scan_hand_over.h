// What the source pages hand to the scan page before they ask for a scan: the chosen backup
// and the password it needs (UTF-16, empty when none is needed). The scan page owns it.
#pragma once

#include <string>

#include "core/backup_info.h"

namespace salvora::ui {

struct ScanHandOver {
  BackupInfo backup;
  std::u16string password;
};

}  // namespace salvora::ui
