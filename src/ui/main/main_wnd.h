// CMainWnd: the program's only top-level window. Frameless, with its own title bar: the
// caption drags the window and the 4-pixel border resizes it through the window system, so
// both work on X11 and Wayland alike. It owns the backup reader, the pages' logic objects and
// their views, binds the main window's controls to CMainWndLogic and turns posted
// main-window messages into calls on the pages.
#pragma once

#include <QPointer>
#include <QWidget>

#include <filesystem>
#include <memory>

#include "ui/ui_events.h"

class QLabel;
class QPushButton;
class QStackedWidget;

namespace salvora {
class BackupReader;
class DeviceConnection;
}  // namespace salvora

namespace salvora::ui {

class CIosDevicePageView;
class CIosDeviceVrtWnd;
class CItunesBackupPageView;
class CItunesBackupVrtWnd;
class CMainWndLogic;
class CScanPageView;
class CScanVrtWnd;
class CWidgetDialogs;
class CWndShadow;
class IUiDialogs;

// What the window is built over; the defaults are the real ones.
struct MainWndServices {
  BackupReader* reader = nullptr;      // null: the window makes its own
  DeviceConnection* device = nullptr;  // null: the process-wide connection
  bool startDevicePolling = true;      // tests drive the device page themselves
  IUiDialogs* dialogs = nullptr;       // null: the real message boxes and popups
};

class CMainWnd : public QWidget {
  Q_OBJECT
 public:
  explicit CMainWnd(MainWndServices services = {});
  ~CMainWnd() override;

  // Opens a backup folder as BtnSelDir would after its chooser (the command line's folder).
  void OpenBackupFolder(const std::filesystem::path& folder);
  // Brings the window back to the front in its normal or maximised state.
  void Raise();

  [[nodiscard]] CMainWndLogic& logic() { return *logic_; }
  [[nodiscard]] CItunesBackupVrtWnd& backupPage() { return *backups_; }
  [[nodiscard]] CIosDeviceVrtWnd& devicePage() { return *device_; }
  [[nodiscard]] CScanVrtWnd& scanPage() { return *scan_; }
  // The scan page's widgets (null when its layout did not load).
  [[nodiscard]] QPointer<CScanPageView> scanView() const { return scanView_; }

 protected:
  bool event(QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void changeEvent(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void BuildLayout();
  void ApplyTexts();
  void ShowSource(int source);
  void UpdateCaptionButtons();
  void UpdateMargins();
  [[nodiscard]] Qt::Edges EdgesAt(const QPoint& pos) const;
  [[nodiscard]] bool InCaption(QWidget* child, const QPoint& globalPos) const;

  std::unique_ptr<BackupReader> ownReader_;
  BackupReader* reader_ = nullptr;
  std::unique_ptr<CWidgetDialogs> ownDialogs_;
  IUiDialogs* dialogs_ = nullptr;
  std::unique_ptr<CIosDeviceVrtWnd> device_;
  std::unique_ptr<CItunesBackupVrtWnd> backups_;
  std::unique_ptr<CScanVrtWnd> scan_;
  std::unique_ptr<CMainWndLogic> logic_;
  std::unique_ptr<CWndShadow> shadow_;

  QWidget* root_ = nullptr;
  QWidget* titleBar_ = nullptr;
  QStackedWidget* mainTabPage_ = nullptr;
  QStackedWidget* tabPage_ = nullptr;
  QPushButton* optDevice_ = nullptr;
  QPushButton* optBackup_ = nullptr;
  QPushButton* maxBtn_ = nullptr;
  QPushButton* restoreBtn_ = nullptr;
  QPushButton* assistBtn_ = nullptr;
  QLabel* productName_ = nullptr;
  QPointer<CIosDevicePageView> deviceView_;
  QPointer<CItunesBackupPageView> backupView_;
  QPointer<CScanPageView> scanView_;
};

}  // namespace salvora::ui
