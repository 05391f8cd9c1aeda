/*
 * Shows the backup page's list as a three-column table model without copying it: every data call
 * reads the referenced vector. The row count is cached in rows_ and changes only inside a model
 * reset. So the views and the vector can disagree only between a change to the list and the next
 * Reload. Header texts are read from the language table on every call, so a signal is enough to
 * refresh them.
 */
#include "ui/pages/backup_list_model.h"

#include <QSize>

#include "ui/language_apply.h"
#include "ui/qt_text.h"

namespace salvora::ui {
namespace {

// One language key per header section, indexed by the section number. The array size ties it to
// kColumns.
constexpr const char* kHeaderKeys[BackupListModel::kColumns] = {
    "BackupListHeader1", "BackupListHeader2", "BackupListHeader3"};

QString DisplayName(const BackupInfo& backup) {
  // An empty display name falls back to the last component of the folder path.
  if (!backup.displayName.empty()) return ToQString(backup.displayName);
  // A backup whose Info.plist names no device still needs a row one can tell apart.
  return PathToQString(backup.folderPath.filename());
}

QString ColumnText(const BackupInfo& backup, int column) {
  switch (column) {
    case 0:
      return DisplayName(backup);
    case 1:
      return Utf8ToQString(backup.lastBackupDate);
    case 2:
      return Utf8ToQString(backup.serialNumber);
    default:
      return {};
  }
}

}  // namespace

// Only the reference is kept. rows_ starts at the list's size, so a list that was filled
// beforehand shows without a Reload.
BackupListModel::BackupListModel(const std::vector<BackupInfo>& backups, QObject* parent)
    : QAbstractTableModel(parent),
      backups_(backups),
      rows_(static_cast<int>(backups.size())),
      plainIcon_(QStringLiteral(":/images/backup_plain.svg")),
      encryptedIcon_(QStringLiteral(":/images/backup_encrypted.svg")) {}

void BackupListModel::Reload() {
  beginResetModel();
  // Changing rows_ between the two reset calls means the views see the new count only after they
  // have dropped their old indexes.
  rows_ = static_cast<int>(backups_.size());
  endResetModel();
}

void BackupListModel::ReloadHeaderTexts() {
  // Headers read their texts on demand, so marking all three sections changed makes the view ask
  // again in the current language.
  emit headerDataChanged(Qt::Horizontal, 0, kColumns - 1);
}

int BackupListModel::rowCount(const QModelIndex& parent) const {
  // A flat table: only the invisible root has rows and columns.
  return parent.isValid() ? 0 : rows_;
}

int BackupListModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : kColumns;
}

QVariant BackupListModel::data(const QModelIndex& index, int role) const {
  // Both bounds are checked. rows_ protects a view that has not yet seen a reset; the vector size
  // protects against a list that shrank before Reload.
  if (!index.isValid() || index.row() >= rows_ ||
      static_cast<size_t>(index.row()) >= backups_.size()) {
    return {};
  }
  const BackupInfo& backup = backups_[static_cast<size_t>(index.row())];
  switch (role) {
    case Qt::DisplayRole:
      return ColumnText(backup, index.column());
    case Qt::ToolTipRole:
      // The name is cut with an ellipsis when it is long; the tip shows it whole.
      return index.column() == 0 ? DisplayName(backup) : QVariant();
    case Qt::AccessibleTextRole:
      return ColumnText(backup, index.column());
    case Qt::DecorationRole:
      if (index.column() != 0) return {};
      // Any non-zero isEncrypted value selects the encrypted icon.
      return backup.isEncrypted != 0 ? encryptedIcon_ : plainIcon_;
    case Qt::TextAlignmentRole:
      return QVariant::fromValue(Qt::Alignment(Qt::AlignLeft | Qt::AlignVCenter));
    case Qt::SizeHintRole:
      // Only the 40-pixel height is set here; the width hint is 0.
      return QSize(0, kRowHeight);
    default:
      return {};
  }
}

QVariant BackupListModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || section < 0 || section >= kColumns) return {};
  // Read from the language table each time, so after a language change ReloadHeaderTexts is all
  // that is needed.
  if (role == Qt::DisplayRole) return LanguageText("PageItunesBackup", kHeaderKeys[section]);
  if (role == Qt::TextAlignmentRole) {
    return QVariant::fromValue(Qt::Alignment(Qt::AlignLeft | Qt::AlignVCenter));
  }
  return {};
}

}  // namespace salvora::ui
