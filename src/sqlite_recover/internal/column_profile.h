// What a table's live rows hold in each column, learnt while they are decoded and asked of
// every record carved from free space.
#pragma once

#include <cstdint>
#include <vector>

namespace salvora::sqlite_recover {

// The kinds of value each column of a table holds in its live rows: NULL, integer (the
// constants 0 and 1 included), float, text, blob. A carved reading with a column of a kind
// the live rows never hold there (NULL aside) is shifted by a column or reads damaged bytes.
// Empty until live rows were seen; an empty profile allows everything.
class ColumnProfile {
 public:
  void Learn(int column, uint64_t serial_type);
  [[nodiscard]] bool Allows(int column, uint64_t serial_type) const;
  [[nodiscard]] bool empty() const { return kinds_.empty(); }

 private:
  std::vector<uint8_t> kinds_;  // per column, one bit per kind
};

}  // namespace salvora::sqlite_recover
