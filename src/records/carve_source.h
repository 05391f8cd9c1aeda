// Where the recovery of deleted records reads a database: the file as the source holds it
// and its write-ahead log, never the copy the live rows are read from (folding the log into
// that copy overwrites the very pages that held deleted rows).
#pragma once

#include <filesystem>

namespace salvora {

struct CarveSource {
  std::filesystem::path database;  // empty: no recovery of deleted records
  std::filesystem::path wal;       // "<database>-wal" as the source holds it; may be empty

  [[nodiscard]] bool enabled() const { return !database.empty(); }
};

}  // namespace salvora
