// The scan page's widgets bound to its logic (CScanVrtWnd): the scan bar with the progress,
// pause and stop; the remark after the scan; the category tree (CFileTreeCtrl); the data list
// (CFileListCtrl) with its search field, deleted-only filter, date range, print and back
// buttons, or the guidance while the first category is read, or for a category read without
// records the sentence that says why it is empty, and above either what became of the
// category's deleted records; the preview pane; and the
// bottom bar with Home, the preview switch, the statistics label and Recover.
#pragma once

#include <QObject>
#include <QPointer>
#include <QTimer>

class QAbstractButton;
class QCheckBox;
class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QTreeView;
class QWidget;

namespace salvora::ui {

class CButtonGifUI;
class CFileListCtrl;
class CFileTreeCtrl;
class CPreviewVrtWnd;
class CScanVrtWnd;

class CScanPageView : public QObject {
  Q_OBJECT
 public:
  // The date-range presets of `CmbDateRange`, in their order.
  enum DatePreset { kAllDates = 0, kLast3Months, kLast12Months, kCustomRange };

  // Builds the layout "PageScan" into `host` and the preview pane into its `PreviewHost`.
  CScanPageView(QWidget* host, CScanVrtWnd& logic);
  // Applies the "PageScan" texts and the texts that depend on the state.
  void ApplyTexts();

  [[nodiscard]] CFileTreeCtrl* TreeCtrl() const { return tree_; }
  [[nodiscard]] CFileListCtrl* ListCtrl() const { return list_; }
  [[nodiscard]] CPreviewVrtWnd* Preview() const { return preview_; }

 protected:
  // Follows the preview pane's own layout: the pane's place collapses while it is hidden.
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void Refresh();
  void RefreshProgress();
  void RefreshCenter();
  void RefreshList();
  void RefreshChecks();
  void RefreshDeletion();
  void OnPageReset();
  void OnRowSelected(int row);
  void OnDatePreset(int preset);
  void OnCustomDates();

  CScanVrtWnd& logic_;
  QPointer<QWidget> root_;
  QWidget* scanToolBar_ = nullptr;
  QWidget* recoveryToolBar_ = nullptr;
  QWidget* info_ = nullptr;
  QWidget* dataList_ = nullptr;
  QWidget* dataListToolBar_ = nullptr;
  QWidget* filterToolBar_ = nullptr;
  QWidget* previewHost_ = nullptr;
  QWidget* previewPane_ = nullptr;  // the pane's "PreviewLayout"
  QLabel* scanType_ = nullptr;
  QLabel* waitDesc_ = nullptr;
  QLabel* remark_ = nullptr;
  QLabel* remarkImage_ = nullptr;
  QLabel* percent_ = nullptr;
  QLabel* filterCount_ = nullptr;
  QLabel* statistics_ = nullptr;
  QLabel* dateDash_ = nullptr;
  QLabel* emptyList_ = nullptr;  // stands in for the data list of a category without records
  QLabel* deletion_ = nullptr;   // what became of the deleted records of the category on show
  QProgressBar* progress_ = nullptr;
  QPushButton* pause_ = nullptr;
  QPushButton* stop_ = nullptr;
  QPushButton* home_ = nullptr;
  QPushButton* recovery_ = nullptr;
  QPushButton* print_ = nullptr;
  QPushButton* back_ = nullptr;
  QCheckBox* deletedOnly_ = nullptr;
  QAbstractButton* previewSwitch_ = nullptr;
  QLineEdit* search_ = nullptr;
  QComboBox* dateRange_ = nullptr;
  QDateEdit* dateFrom_ = nullptr;
  QDateEdit* dateTo_ = nullptr;
  CButtonGifUI* scanAnimation_ = nullptr;
  CButtonGifUI* loadingAnimation_ = nullptr;
  CFileTreeCtrl* tree_ = nullptr;
  CFileListCtrl* list_ = nullptr;
  CPreviewVrtWnd* preview_ = nullptr;  // owned by its host
  bool previewOff_ = false;            // the person switched the preview off
  int remarkSource_ = -1;              // the source whose remark image is shown
  int syncing_ = 0;                    // > 0 while controls are set from the logic
  QTimer progressTimer_;
};

}  // namespace salvora::ui
