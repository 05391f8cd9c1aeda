/*
 * Builds the backup-list page from the layout "PageItunesBackup" and keeps its tree view and two
 * buttons in step with CItunesBackupVrtWnd. Selections made by the person go to the logic through
 * SetSelectedRow. The logic's backupsChanged, selectedRowChanged and enabledChanged signals come
 * back into ShowBackups, ShowSelection and ShowEnabled, and syncing_ keeps those writes from
 * echoing back into the logic. Enter on the list and a left double click on a row both go through
 * ScanRow, which selects that row and calls the logic's Scan.
 */
#include "ui/pages/itunes_backup_page_view.h"

#include <QEvent>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QTreeView>

#include "ui/language_apply.h"
#include "ui/layout_loader.h"
#include "ui/pages/backup_list_model.h"
#include "ui/pages/itunes_backup_vrt_wnd.h"
#include "ui/pages/svg_label_image.h"

namespace salvora::ui {
namespace {

const char kSection[] = "PageItunesBackup";

// Makes the list a flat, read-only table with one whole-row selection and a fixed column order.
// The first two sections take BackupListModel's widths, and the last section is stretched to fill
// the rest.
void SetUpList(QTreeView& list) {
  list.setRootIsDecorated(false);
  list.setItemsExpandable(false);
  list.setUniformRowHeights(true);
  list.setSelectionBehavior(QAbstractItemView::SelectRows);
  list.setSelectionMode(QAbstractItemView::SingleSelection);
  list.setEditTriggers(QAbstractItemView::NoEditTriggers);
  list.setAllColumnsShowFocus(true);
  list.setIconSize(QSize(48, 26));
  list.setTextElideMode(Qt::ElideRight);
  list.setWordWrap(false);
  list.setSortingEnabled(false);
  QHeaderView* header = list.header();
  header->setSectionsClickable(false);
  header->setSectionsMovable(false);
  header->setHighlightSections(false);
  header->setStretchLastSection(true);
  header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  header->setSectionResizeMode(QHeaderView::Interactive);
  header->resizeSection(0, BackupListModel::kNameWidth);
  header->resizeSection(1, BackupListModel::kDateWidth);
}

}  // namespace

CItunesBackupPageView::CItunesBackupPageView(QWidget* host, CItunesBackupVrtWnd& logic)
    : QObject(host), logic_(logic) {
  root_ = LoadLayoutInto(QStringLiteral("PageItunesBackup"), host);
  // If the layout cannot be built, every control pointer stays null, and each later method checks
  // them and does nothing.
  if (root_ == nullptr) return;
  CSvgLabelImage::AttachAll(root_);

  list_ = FindControl<QTreeView>(root_, QStringLiteral("BackupFileList"));
  selDir_ = FindControl<QPushButton>(root_, QStringLiteral("BtnSelDir"));
  scan_ = FindControl<QPushButton>(root_, QStringLiteral("BtnScan"));
  // model_ is still null here, so this call applies the section texts and the list's accessible
  // name but does not reload header texts.
  ApplyTexts();
  // The page's controls work only together.
  if (list_ == nullptr || selDir_ == nullptr || scan_ == nullptr) return;

  // The model is parented to this view object, so it lives exactly as long as the view.
  model_ = new BackupListModel(logic_.Backups(), this);
  list_->setModel(model_);
  SetUpList(*list_);
  // The view's filter catches Enter key presses. The viewport's filter catches mouse double
  // clicks, because those are delivered to the viewport and not to the view.
  list_->installEventFilter(this);
  list_->viewport()->installEventFilter(this);

  connect(selDir_, &QPushButton::clicked, &logic_, &CItunesBackupVrtWnd::SelectFolder);
  connect(scan_, &QPushButton::clicked, &logic_, &CItunesBackupVrtWnd::Scan);
  // An empty selection is sent as -1. While syncing_ is set, the change came from the logic's own
  // row and is not sent back.
  connect(list_->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
    if (syncing_) return;
    const QModelIndexList rows = list_->selectionModel()->selectedRows();
    logic_.SetSelectedRow(rows.isEmpty() ? -1 : rows.first().row());
  });

  connect(&logic_, &CItunesBackupVrtWnd::backupsChanged, this, &CItunesBackupPageView::ShowBackups);
  connect(&logic_, &CItunesBackupVrtWnd::selectedRowChanged, this,
          &CItunesBackupPageView::ShowSelection);
  connect(&logic_, &CItunesBackupVrtWnd::enabledChanged, this, &CItunesBackupPageView::ShowEnabled);

  // Shows the list and state the logic holds now, because the signals connected above only report
  // later changes.
  ShowBackups();
}

void CItunesBackupPageView::ApplyTexts() {
  if (root_ == nullptr) return;
  ApplyLanguageSection(root_, kSection);
  // Header texts can only be reloaded after the constructor has created the model.
  if (model_ != nullptr) model_->ReloadHeaderTexts();
  if (list_ != nullptr) {
    // The list is read out under the sentence that introduces it.
    const QString caption = LanguageText(kSection, "ItunesBackupDesc1");
    // Falls back to the control's object name when the language file has no text for that key.
    list_->setAccessibleName(caption.isEmpty() ? list_->objectName() : caption);
  }
}

bool CItunesBackupPageView::eventFilter(QObject* watched, QEvent* event) {
  // With no list, every event passes through untouched.
  if (list_ == nullptr) return false;
  if (watched == list_ && event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
      const QModelIndex current = list_->currentIndex();
      if (current.isValid()) ScanRow(current.row());
      // Enter is consumed even without a current row, so the view never handles it itself.
      return true;
    }
  }
  // The double click is taken from the viewport itself rather than from the view's
  // doubleClicked, which needs the press of the same click to have landed on the same row.
  if (watched == list_->viewport() && event->type() == QEvent::MouseButtonDblClick) {
    auto* mouse = static_cast<QMouseEvent*>(event);
    // Double clicks with any other button get the viewport's normal handling.
    if (mouse->button() != Qt::LeftButton) return false;
    const QModelIndex index = list_->indexAt(mouse->position().toPoint());
    if (index.isValid()) ScanRow(index.row());
    // Consumed even when the click lands outside any row.
    return true;
  }
  return QObject::eventFilter(watched, event);
}

void CItunesBackupPageView::ShowBackups() {
  if (list_ == nullptr) return;
  // Any selection change caused by the reload is kept from reaching the logic. The logic's row is
  // then put back by ShowSelection.
  syncing_ = true;
  model_->Reload();
  syncing_ = false;
  ShowSelection(logic_.SelectedRow());
  ShowEnabled();
}

void CItunesBackupPageView::ShowSelection(int row) {
  if (list_ == nullptr) return;
  syncing_ = true;
  QItemSelectionModel* selection = list_->selectionModel();
  // Any row outside the model clears the selection: for example -1, or row 5 when there are 3
  // rows.
  if (row < 0 || row >= model_->rowCount()) {
    selection->clear();
  } else {
    // setCurrentIndex also moves the current index, so a later Enter acts on this same row.
    selection->setCurrentIndex(model_->index(row, 0),
                               QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  }
  syncing_ = false;
}

void CItunesBackupPageView::ShowEnabled() {
  if (list_ == nullptr || selDir_ == nullptr || scan_ == nullptr) return;
  // The list and the folder button follow IsEnabled. The scan button follows ScanEnabled, which
  // also needs a non-empty list.
  list_->setEnabled(logic_.IsEnabled());
  selDir_->setEnabled(logic_.IsEnabled());
  scan_->setEnabled(logic_.ScanEnabled());
}

void CItunesBackupPageView::ScanRow(int row) {
  // Keeps Enter and double clicks from starting a scan while the page is disabled.
  if (!logic_.IsEnabled()) return;
  logic_.SetSelectedRow(row);
  logic_.Scan();
}

}  // namespace salvora::ui
