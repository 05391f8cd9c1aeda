// The scan page's widgets bound to its logic: the progress of a running scan, the category
// tree with live counts, pause, stop and home.
#pragma once

#include <QObject>
#include <QPointer>
#include <QTimer>

class QLabel;
class QProgressBar;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;
class QWidget;

namespace salvora::ui {

class CScanVrtWnd;
class CButtonGifUI;

class CScanPageView : public QObject {
  Q_OBJECT
 public:
  // Builds the layout "PageScan" into `host`.
  CScanPageView(QWidget* host, CScanVrtWnd& logic);
  // Applies the "PageScan" texts and the texts that depend on the state.
  void ApplyTexts();

 private:
  void Refresh();
  void RefreshCounts();
  void RefreshProgress();

  CScanVrtWnd& logic_;
  QPointer<QWidget> root_;
  QLabel* scanType_ = nullptr;
  QLabel* waitDesc_ = nullptr;
  QLabel* remark_ = nullptr;
  QLabel* percent_ = nullptr;
  QProgressBar* progress_ = nullptr;
  QPushButton* pause_ = nullptr;
  QPushButton* stop_ = nullptr;
  QPushButton* home_ = nullptr;
  CButtonGifUI* animation_ = nullptr;
  QTreeWidget* tree_ = nullptr;
  QTreeWidgetItem* nodes_[12] = {};
  QTimer progressTimer_;
};

}  // namespace salvora::ui
