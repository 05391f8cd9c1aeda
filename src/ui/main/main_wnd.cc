/*
 * Runs the program's frameless main window. It builds the page controllers, loads the "skin"
 * layout, hosts the page views, and passes posted messages, close requests and window-state
 * changes to CMainWndLogic. A reader or dialogs object given in MainWndServices is used as it is;
 * a missing one is created and owned here, and a missing device connection falls back to the
 * shared instance. Construction order matters: dialogs and reader exist before the scan
 * controller, the device and backup controllers take the scan controller's HandOver(), and the
 * logic needs all three before BuildLayout connects to it. The window draws its own border and
 * shadow and hands edge sizing and caption dragging to the system through its window handle.
 */
#include "ui/main/main_wnd.h"

#include <QApplication>
#include <QCloseEvent>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <QWindow>

#include "backup/backup_reader.h"
#include "backup/local_buckup_recovery.h"
#include "device/device_connection.h"
#include "device/device_recovery.h"
#include "media/file_classifier.h"
#include "ui/controls/wnd_shadow.h"
#include "ui/dialogs/assist_menu.h"
#include "ui/dialogs/print_wnd.h"
#include "ui/dialogs/recover_process_wnd.h"
#include "ui/dialogs/widget_dialogs.h"
#include "ui/language_apply.h"
#include "ui/layout_loader.h"
#include "ui/main/main_wnd_logic.h"
#include "ui/pages/file_list_ctrl.h"
#include "ui/pages/ios_device_page_view.h"
#include "ui/pages/ios_device_vrt_wnd.h"
#include "ui/pages/itunes_backup_page_view.h"
#include "ui/pages/itunes_backup_vrt_wnd.h"
#include "ui/pages/scan_page_view.h"
#include "ui/pages/scan_vrt_wnd.h"

namespace salvora::ui {
namespace {

constexpr int kWidth = 1000;
constexpr int kHeight = 650;
// Within this many pixels of an edge, a press resizes the window; while not maximised, the content
// is inset by the same amount.
constexpr int kSizingBorder = 4;  // also the shadow's extent
const QColor kWindowColor(0xF3, 0xF5, 0xF8);
const QColor kBorderColor(0xB8, 0xC2, 0xCE);

// The version comes from the SALVORA_VERSION build macro.
QString VersionText() { return QStringLiteral("Version %1").arg(QStringLiteral(SALVORA_VERSION)); }

}  // namespace

CMainWnd::CMainWnd(MainWndServices services)
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint) {
  setObjectName(QStringLiteral("CMainWnd"));
  setWindowTitle(QStringLiteral("Free Salvora"));
  setWindowIcon(QIcon(QStringLiteral(":/images/app.svg")));
  setAccessibleName(QStringLiteral("Salvora"));
  // Mouse tracking makes mouseMoveEvent arrive without a button held, so the cursor can change
  // over the border.
  setMouseTracking(true);

  // Where windows are composited the window paints its own shadow into its border; the
  // shadow object makes the window translucent then and follows its states.
  shadow_ = std::make_unique<CWndShadow>(ShadowParams::MainWindow());
  // Attached before any painting, since paintEvent asks it for its margin.
  shadow_->Attach(this);

  // ownReader_ is set only when the reader is created here; reader_ points to a reader in both
  // cases.
  if (services.reader == nullptr) {
    ownReader_ = std::make_unique<BackupReader>();
    reader_ = ownReader_.get();
  } else {
    reader_ = services.reader;
  }
  // The connection is chosen once and bound by reference for the device controller.
  DeviceConnection& connection =
      services.device != nullptr ? *services.device : DeviceConnection::Instance();

  if (services.dialogs == nullptr) {
    ownDialogs_ = std::make_unique<CWidgetDialogs>(this);
    dialogs_ = ownDialogs_.get();
  } else {
    dialogs_ = services.dialogs;
  }
  ScanSessionSetup setup;
  setup.engines.localBackup = CreateLocalBackupEngine;
  setup.engines.device = CreateDeviceEngine;
  setup.splitAppFiles = SplitAppFiles;
  // The scan controller is built first because the device and backup controllers take its
  // HandOver().
  scan_ = std::make_unique<CScanVrtWnd>(*dialogs_, reader_, std::move(setup), this);
  device_ = std::make_unique<CIosDeviceVrtWnd>(*dialogs_, scan_->HandOver(), connection);
  backups_ = std::make_unique<CItunesBackupVrtWnd>(*dialogs_, scan_->HandOver(), *reader_);
  // The logic comes last because it holds references to all three controllers.
  logic_ = std::make_unique<CMainWndLogic>(*device_, *backups_, *scan_);

  // The pages ask for a scan; the request travels as a posted message like every other.
  connect(device_.get(), &CIosDeviceVrtWnd::startScanRequested, this,
          [this](int source) { PostMainWndMessage(this, WM_START_SCAN, source); });
  // Both pages post the same message with their source; event() delivers it to the logic.
  connect(backups_.get(), &CItunesBackupVrtWnd::startScanRequested, this,
          [this](int source) { PostMainWndMessage(this, WM_START_SCAN, source); });

  // The scan page's print and recover buttons open their windows over this one.
  scan_->openPrint = [this] {
    // Each window lives on the stack for its ShowModal call and is destroyed when the lambda
    // returns.
    CPrintWnd window(this, scan_->Session(), dialogs_);
    // True only when the scan view and its list exist and a row is selected (CurrentRow() >= 0).
    const bool hasRow = scanView_ != nullptr && scanView_->ListCtrl() != nullptr &&
                        scanView_->ListCtrl()->CurrentRow() >= 0;
    window.SetView(scan_->ShownCategory(), scan_->CurrentFilter().deletedOnly, hasRow);
    (void)window.ShowModal();
  };
  scan_->openRecover = [this](const std::filesystem::path& folder) {
    CRecoverProcessWnd window(this, scan_->Session(), folder, dialogs_);
    (void)window.ShowModal();
  };

  // BuildLayout creates the layout that UpdateMargins sets and the controls that ApplyTexts fills,
  // so it runs before both.
  BuildLayout();
  UpdateMargins();
  ApplyTexts();
  if (services.startDevicePolling) device_->Init();
  backups_->Init();

  // The border belongs to the window's 1000 x 650.
  setMinimumSize(kWidth, kHeight);
  // Starts at the minimum size, centred on the primary screen's available area: for 1920 x 1040
  // the centre (959, 519) minus (499, 324) puts the top-left at (460, 195).
  resize(minimumSize());
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    move(screen->availableGeometry().center() - rect().center());
  }
}

// Destroyed first by hand; in member order it could outlive objects its worker still posts to.
CMainWnd::~CMainWnd() {
  // The scan's worker posts to this window: end it while everything it reaches still exists.
  scan_.reset();
}

void CMainWnd::BuildLayout() {
  root_ = LoadLayout(QStringLiteral("skin"), this);
  // The layout is created even when loading fails, so UpdateMargins always finds one.
  auto* layout = new QVBoxLayout(this);
  layout->setSpacing(0);
  // On failure the window stays empty, and every later use of a control checks it for null.
  if (root_ == nullptr) return;
  root_->setAutoFillBackground(false);
  layout->addWidget(root_);

  titleBar_ = FindControl<QWidget>(root_, QStringLiteral("TitleBar"));
  mainTabPage_ = FindControl<QStackedWidget>(root_, QStringLiteral("MainTabPage"));
  tabPage_ = FindControl<QStackedWidget>(root_, QStringLiteral("TabPage"));
  optDevice_ = FindControl<QPushButton>(root_, QStringLiteral("OptIosDevice"));
  optBackup_ = FindControl<QPushButton>(root_, QStringLiteral("OptBackupFile"));
  maxBtn_ = FindControl<QPushButton>(root_, QStringLiteral("maxbtn"));
  restoreBtn_ = FindControl<QPushButton>(root_, QStringLiteral("restorebtn"));
  assistBtn_ = FindControl<QPushButton>(root_, QStringLiteral("BtnAssist"));
  productName_ = FindControl<QLabel>(root_, QStringLiteral("LblProductName"));

  if (auto* icon = FindControl<QLabel>(root_, QStringLiteral("LblAppIcon"))) {
    icon->setPixmap(QIcon(QStringLiteral(":/images/app.svg")).pixmap(QSize(26, 26)));
  }
  if (auto* version = FindControl<QLabel>(root_, QStringLiteral("LblVersion"))) {
    SetControlText(version, VersionText());
  }
  // Each caption button gets ":/images/<image>.svg" at 16 x 16; "closebtn", for example, gets
  // title_close.svg.
  const struct {
    const char* name;
    const char* image;
  } kCaptionIcons[] = {{"BtnAssist", "title_menu"},
                       {"minbtn", "title_min"},
                       {"maxbtn", "title_max"},
                       {"restorebtn", "title_restore"},
                       {"closebtn", "title_close"}};
  for (const auto& caption : kCaptionIcons) {
    if (auto* button = FindControl<QPushButton>(root_, QString::fromLatin1(caption.name))) {
      button->setIcon(QIcon(QStringLiteral(":/images/%1.svg").arg(QLatin1String(caption.image))));
      button->setIconSize(QSize(16, 16));
    }
  }
  if (auto* button = FindControl<QPushButton>(root_, QStringLiteral("minbtn"))) {
    connect(button, &QPushButton::clicked, this, &QWidget::showMinimized);
  }
  // Only one of the maximise and restore buttons is visible at a time; UpdateCaptionButtons swaps
  // them.
  if (maxBtn_ != nullptr) connect(maxBtn_, &QPushButton::clicked, this, &QWidget::showMaximized);
  if (restoreBtn_ != nullptr) {
    connect(restoreBtn_, &QPushButton::clicked, this, &QWidget::showNormal);
  }
  if (auto* button = FindControl<QPushButton>(root_, QStringLiteral("closebtn"))) {
    connect(button, &QPushButton::clicked, this, &QWidget::close);
  }
  if (assistBtn_ != nullptr) {
    connect(assistBtn_, &QPushButton::clicked, this, [this] {
      // A new menu for each click, deleted when it closes.
      auto* menu = new CAssistMenu(this);
      menu->setAttribute(Qt::WA_DeleteOnClose);
      menu->PopupBelow(assistBtn_);
    });
  }

  // The option cards hold labels; clicks on them belong to the card.
  for (QPushButton* option : {optDevice_, optBackup_}) {
    if (option == nullptr) continue;
    for (QLabel* label : option->findChildren<QLabel*>()) {
      // Without this, a click on a card's label would stop at the label and never check the card.
      label->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
  }
  if (optDevice_ != nullptr) {
    // Only toggled(true) acts; the card that is unchecked at the same moment is ignored, so each
    // choice calls ChooseSource once.
    connect(optDevice_, &QPushButton::toggled, this, [this](bool on) {
      if (on) logic_->ChooseSource(CMainWndLogic::kSourceDevice);
    });
  }
  if (optBackup_ != nullptr) {
    connect(optBackup_, &QPushButton::toggled, this, [this](bool on) {
      if (on) logic_->ChooseSource(CMainWndLogic::kSourceBackup);
    });
  }
  // ShowSource brings the cards, pages and colours into line with the logic's current source.
  connect(logic_.get(), &CMainWndLogic::sourceChanged, this, &CMainWnd::ShowSource);
  connect(logic_.get(), &CMainWndLogic::mainTabChanged, this, [this](int index) {
    if (mainTabPage_ != nullptr) mainTabPage_->setCurrentIndex(index);
  });
  connect(logic_.get(), &CMainWndLogic::maximizedChanged, this, [this] {
    UpdateCaptionButtons();
    UpdateMargins();
  });
  connect(logic_.get(), &CMainWndLogic::languageChanged, this, &CMainWnd::ApplyTexts);
  // The main tab area is disabled whenever the backup controller reports that it is disabled.
  connect(backups_.get(), &CItunesBackupVrtWnd::enabledChanged, this, [this](bool enabled) {
    if (mainTabPage_ != nullptr) mainTabPage_->setEnabled(enabled);
  });

  if (auto* host = FindControl<QWidget>(root_, QStringLiteral("PageIosDeviceHost"))) {
    // Each page view is built inside its host control and exists only if the layout has that host.
    deviceView_ = new CIosDevicePageView(host, *device_);
  }
  if (auto* host = FindControl<QWidget>(root_, QStringLiteral("PageItunesBackupHost"))) {
    backupView_ = new CItunesBackupPageView(host, *backups_);
  }
  if (auto* host = FindControl<QWidget>(root_, QStringLiteral("PageScanHost"))) {
    scanView_ = new CScanPageView(host, *scan_);
  }

  // Enter on a focused button presses it (keyboard users expect it); Enter or Escape that
  // reaches the window itself does nothing.
  for (QPushButton* button : root_->findChildren<QPushButton*>()) button->setAutoDefault(true);
  // Syncs the cards with the logic's starting source, since no sourceChanged has arrived yet.
  ShowSource(logic_->source());
  UpdateCaptionButtons();
}

void CMainWnd::ApplyTexts() {
  if (root_ == nullptr) return;
  // The section is applied first; the calls below then override the product name and the menu
  // button's texts.
  ApplyLanguageSection(root_, "MainWnd");
  if (productName_ != nullptr) SetControlText(productName_, MessageText("MSG1209"));
  // The menu button shows its glyph; its text is what a tooltip and a screen reader say.
  if (assistBtn_ != nullptr) {
    const QString text = LanguageText("MainWnd", "BtnAssist");
    // The text is cleared so the button shows only its icon.
    assistBtn_->setText(QString());
    assistBtn_->setToolTip(text);
    // "Menu" is the fallback when the language has no text for the button.
    assistBtn_->setAccessibleName(text.isEmpty() ? QStringLiteral("Menu") : text);
  }
  // The option cards are read by their title.
  if (optDevice_ != nullptr)
    optDevice_->setAccessibleName(LanguageText("MainWnd", "TxtIosDevice1"));
  if (optBackup_ != nullptr)
    optBackup_->setAccessibleName(LanguageText("MainWnd", "TxtBackupFile1"));
  // Each page view applies its own texts.
  if (deviceView_ != nullptr) deviceView_->ApplyTexts();
  if (backupView_ != nullptr) backupView_->ApplyTexts();
  if (scanView_ != nullptr) scanView_->ApplyTexts();
}

void CMainWnd::ShowSource(int source) {
  const bool device = source == CMainWndLogic::kSourceDevice;
  // Page 0 holds the device source and page 1 the backup source.
  if (tabPage_ != nullptr) tabPage_->setCurrentIndex(device ? 0 : 1);
  // setChecked is called only on a change, because it emits toggled, which calls ChooseSource,
  // which can call back into ShowSource.
  if (optDevice_ != nullptr && optDevice_->isChecked() != device) optDevice_->setChecked(device);
  if (optBackup_ != nullptr && optBackup_->isChecked() == device) optBackup_->setChecked(!device);
  // The texts over the chosen source turn white, the others black.
  const QString white = QStringLiteral("color: #FFFFFF;");
  const QString black = QStringLiteral("color: #000000;");
  for (const char* name : {"TxtIosDevice1", "TxtIosDevice2"}) {
    if (auto* label = FindControl<QLabel>(root_, QString::fromLatin1(name))) {
      label->setStyleSheet(device ? white : black);
    }
  }
  for (const char* name : {"TxtBackupFile1", "TxtBackupFile2"}) {
    if (auto* label = FindControl<QLabel>(root_, QString::fromLatin1(name))) {
      label->setStyleSheet(device ? black : white);
    }
  }
  if (auto* image = FindControl<QLabel>(root_, QStringLiteral("ImgIosDevice"))) {
    // The chosen card shows its "on" image and the other its "off" image, both at 56 x 56.
    image->setPixmap(QIcon(device ? QStringLiteral(":/images/option_device_on.svg")
                                  : QStringLiteral(":/images/option_device_off.svg"))
                         .pixmap(QSize(56, 56)));
  }
  if (auto* image = FindControl<QLabel>(root_, QStringLiteral("ImgBackupFile"))) {
    image->setPixmap(QIcon(device ? QStringLiteral(":/images/option_backup_off.svg")
                                  : QStringLiteral(":/images/option_backup_on.svg"))
                         .pixmap(QSize(56, 56)));
  }
}

void CMainWnd::OpenBackupFolder(const std::filesystem::path& folder) {
  // Switches to the backup source first, so the folder opens on a page that is shown.
  logic_->ChooseSource(CMainWndLogic::kSourceBackup);
  backups_->OpenFolder(folder);
}

void CMainWnd::Raise() {
  if (isMinimized()) {
    // Clears only the minimised bit, so a window that was maximised before it was minimised comes
    // back maximised.
    setWindowState(windowState() & ~Qt::WindowMinimized);
  }
  show();
  raise();
  activateWindow();
}

void CMainWnd::UpdateCaptionButtons() {
  if (maxBtn_ != nullptr) maxBtn_->setVisible(logic_->maxVisible());
  if (restoreBtn_ != nullptr) restoreBtn_->setVisible(logic_->restoreVisible());
}

void CMainWnd::UpdateMargins() {
  // The border margin is dropped while restoreVisible() is true, which EdgesAt treats as
  // maximised.
  const int margin = logic_ != nullptr && logic_->restoreVisible() ? 0 : kSizingBorder;
  if (layout() != nullptr) layout()->setContentsMargins(margin, margin, margin, margin);
  update();
}

bool CMainWnd::event(QEvent* event) {
  // Posted window messages are recognised by their id range WM_PREVIEW_READY to
  // WM_PRINT_PAGE_READY; dynamic_cast confirms the event type, and everything else goes to
  // QWidget.
  if (event->type() >= static_cast<QEvent::Type>(WM_PREVIEW_READY) &&
      event->type() <= static_cast<QEvent::Type>(WM_PRINT_PAGE_READY)) {
    if (auto* message = dynamic_cast<CMainWndEvent*>(event)) {
      logic_->HandleMessage(message->message(), message->param());
      return true;
    }
  }
  return QWidget::event(event);
}

void CMainWnd::closeEvent(QCloseEvent* event) {
  // The logic decides; an ignored event keeps the window open.
  if (logic_->RequestClose()) {
    event->accept();
  } else {
    event->ignore();
  }
}

void CMainWnd::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Escape:
      event->accept();  // neither closes the window nor presses a button
      return;
    default:
      QWidget::keyPressEvent(event);
  }
}

Qt::Edges CMainWnd::EdgesAt(const QPoint& pos) const {
  Qt::Edges edges;
  // An empty set means no resize handles.
  if (logic_->restoreVisible()) return edges;  // no sizing while maximised
  if (pos.x() < kSizingBorder) edges |= Qt::LeftEdge;
  // At a width of 1000, x from 996 to 999 is the right edge; a corner sets two bits, such as Left
  // and Top.
  if (pos.x() >= width() - kSizingBorder) edges |= Qt::RightEdge;
  if (pos.y() < kSizingBorder) edges |= Qt::TopEdge;
  if (pos.y() >= height() - kSizingBorder) edges |= Qt::BottomEdge;
  return edges;
}

bool CMainWnd::InCaption(QWidget* child, const QPoint& globalPos) const {
  if (titleBar_ == nullptr) return false;
  const QRect caption(titleBar_->mapToGlobal(QPoint(0, 0)), titleBar_->size());
  // The title bar's rectangle is taken in global coordinates to match globalPos.
  if (!caption.contains(globalPos)) return false;
  // Buttons, options, texts, edits and check boxes keep their own clicks.
  return child == nullptr || qobject_cast<QPushButton*>(child) == nullptr;
}

void CMainWnd::mousePressEvent(QMouseEvent* event) {
  // Presses other than the left button, and presses before a native window exists, get default
  // handling.
  if (event->button() != Qt::LeftButton || windowHandle() == nullptr) {
    QWidget::mousePressEvent(event);
    return;
  }
  const QPoint pos = event->position().toPoint();
  // Edges are tested before the caption, so a press in the top border over the title bar resizes
  // rather than moves.
  if (Qt::Edges edges = EdgesAt(pos); edges != Qt::Edges()) {
    windowHandle()->startSystemResize(edges);
    event->accept();
    return;
  }
  const QPoint global = event->globalPosition().toPoint();
  // childAt takes window coordinates and returns null over bare window area, which also counts as
  // caption.
  if (InCaption(childAt(pos), global)) {
    windowHandle()->startSystemMove();
    event->accept();
    return;
  }
  QWidget::mousePressEvent(event);
}

void CMainWnd::mouseDoubleClickEvent(QMouseEvent* event) {
  const QPoint global = event->globalPosition().toPoint();
  if (event->button() == Qt::LeftButton &&
      InCaption(childAt(event->position().toPoint()), global)) {
    // A double-click on the caption toggles between maximised and normal.
    if (isMaximized()) {
      showNormal();
    } else {
      showMaximized();
    }
    event->accept();
    return;
  }
  QWidget::mouseDoubleClickEvent(event);
}

void CMainWnd::mouseMoveEvent(QMouseEvent* event) {
  const Qt::Edges edges = EdgesAt(event->position().toPoint());
  Qt::CursorShape shape = Qt::ArrowCursor;
  // Corners get diagonal cursors; a single edge gets a horizontal or vertical one.
  if (edges == (Qt::LeftEdge | Qt::TopEdge) || edges == (Qt::RightEdge | Qt::BottomEdge)) {
    shape = Qt::SizeFDiagCursor;
  } else if (edges == (Qt::RightEdge | Qt::TopEdge) || edges == (Qt::LeftEdge | Qt::BottomEdge)) {
    shape = Qt::SizeBDiagCursor;
  } else if (edges & (Qt::LeftEdge | Qt::RightEdge)) {
    shape = Qt::SizeHorCursor;
  } else if (edges & (Qt::TopEdge | Qt::BottomEdge)) {
    shape = Qt::SizeVerCursor;
  }
  // Set on every move, so the cursor returns to the arrow once the pointer leaves the border.
  setCursor(shape);
  QWidget::mouseMoveEvent(event);
}

void CMainWnd::changeEvent(QEvent* event) {
  if (event->type() == QEvent::WindowStateChange) {
    // The logic emits maximizedChanged from here, which updates the caption buttons and margins.
    logic_->SetMaximized(isMaximized());
  }
  QWidget::changeEvent(event);
}

void CMainWnd::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const int margin = logic_->restoreVisible() ? 0 : kSizingBorder;
  const QRect content = rect().adjusted(margin, margin, -margin, -margin);
  if (margin > 0) {
    // A shadow with a positive margin paints itself into the border band around the content.
    if (shadow_->Margin() > 0) {
      shadow_->Paint(painter, content);
    } else {
      // Without a compositor the border is a plain frame the window manager cannot shade.
      painter.fillRect(rect(), kBorderColor);
    }
  }
  // The content is filled last, over the centre of whatever the shadow or frame painted.
  painter.fillRect(content, kWindowColor);
}

}  // namespace salvora::ui
