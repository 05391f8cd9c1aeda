#include "sqlite_recover/internal/column_profile.h"

#include <cstddef>

namespace salvora::sqlite_recover {
namespace {

// The kind of value a serial type stores, as one bit.
uint8_t KindBit(uint64_t type) {
  if (type == 0) return 1;                            // NULL
  if (type <= 6 || type == 8 || type == 9) return 2;  // integer
  if (type == 7) return 4;                            // float
  if (type < 12) return 8;                            // reserved
  return type % 2 == 0 ? 16 : 32;                     // blob, text
}

}  // namespace

void ColumnProfile::Learn(int column, uint64_t serial_type) {
  if (column < 0 || column >= 4096) return;
  if (kinds_.size() <= static_cast<size_t>(column)) kinds_.resize(column + 1, 0);
  kinds_[column] |= KindBit(serial_type);
}

bool ColumnProfile::Allows(int column, uint64_t serial_type) const {
  if (kinds_.empty() || serial_type == 0) return true;
  if (column < 0 || static_cast<size_t>(column) >= kinds_.size()) return false;
  return (kinds_[column] & KindBit(serial_type)) != 0;
}

}  // namespace salvora::sqlite_recover
