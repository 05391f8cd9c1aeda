/*
 * Binds the widgets of the "PageScan" layout to the scan logic in CScanVrtWnd. The constructor
 * looks up each control by name, wires buttons and filter fields to logic actions, and wires logic
 * signals to the Refresh methods. Data flows from logic to widgets through Refresh, RefreshList,
 * RefreshChecks and the others. Each of them reads the logic's current state and shows, hides or
 * sets controls to match. User edits flow back through the logic's filter setters. The syncing_
 * counter mutes those handlers while the view writes into the controls itself, so syncing a widget
 * from the logic is not echoed back as a new request.
 */
#include "ui/pages/scan_page_view.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDate>
#include <QDateEdit>
#include <QEvent>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTreeView>

#include "core/category_id.h"
#include "core/format.h"
#include "scan/scan_observer.h"
#include "ui/controls/button_gif_ui.h"
#include "ui/controls/file_tree_ui.h"
#include "ui/language_apply.h"
#include "ui/layout_loader.h"
#include "ui/pages/check_header_view.h"
#include "ui/pages/file_list_ctrl.h"
#include "ui/pages/file_tree_ctrl.h"
#include "ui/pages/preview_vrt_wnd.h"
#include "ui/pages/scan_vrt_wnd.h"
#include "ui/pages/svg_label_image.h"
#include "ui/qt_text.h"

namespace salvora::ui {
namespace {

// How often the progress and the live counts are read while a scan runs.
constexpr int kProgressPeriodMs = 100;
// Language section for the layout's own texts and for the keys looked up in ApplyTexts and
// RefreshChecks.
constexpr const char* kSection = "PageScan";

// Same yyyy-MM-dd form that RefreshList parses back with QDate::fromString, so filter dates
// round-trip between the editors and the logic.
QString DateText(const QDate& date) { return date.toString(QStringLiteral("yyyy-MM-dd")); }

// Calls setVisible only when the wanted visibility differs from the current one relative to the
// parent, so repeated refreshes cause no extra layout work. A null widget, for a control missing
// from the layout, is ignored.
void Show(QWidget* widget, bool visible) {
  if (widget != nullptr && widget->isVisibleTo(widget->parentWidget()) != visible) {
    widget->setVisible(visible);
  }
}

}  // namespace

// If the layout fails to load, root_ stays null and every control pointer stays null. The methods
// that check root_ then return early, and the rest touch only non-null controls.
CScanPageView::CScanPageView(QWidget* host, CScanVrtWnd& logic) : QObject(host), logic_(logic) {
  root_ = LoadLayoutInto(QStringLiteral("PageScan"), host);
  if (root_ == nullptr) return;
  auto find = [&](const char* name) { return FindControl<QWidget>(root_, QLatin1String(name)); };
  scanToolBar_ = find("ScanToolBar");
  recoveryToolBar_ = find("ReocveryToolBar");
  info_ = find("iPhoneInfoLayout");
  dataList_ = find("DataListLayout");
  dataListToolBar_ = find("DataListToolBar");
  filterToolBar_ = find("FilterToolBar");
  previewHost_ = find("PreviewHost");
  scanType_ = FindControl<QLabel>(root_, QStringLiteral("LblScanType"));
  waitDesc_ = FindControl<QLabel>(root_, QStringLiteral("LblWaitDesc"));
  remark_ = FindControl<QLabel>(root_, QStringLiteral("LblRemark"));
  remarkImage_ = FindControl<QLabel>(root_, QStringLiteral("ImgRemark"));
  percent_ = FindControl<QLabel>(root_, QStringLiteral("LblPercent"));
  filterCount_ = FindControl<QLabel>(root_, QStringLiteral("LblFilterCount"));
  statistics_ = FindControl<QLabel>(root_, QStringLiteral("LblStatistics"));
  dateDash_ = FindControl<QLabel>(root_, QStringLiteral("LblDateDash"));
  emptyList_ = FindControl<QLabel>(root_, QStringLiteral("LblEmptyList"));
  // Both labels start hidden; RefreshList and RefreshDeletion show them only when the logic
  // returns text for them.
  if (emptyList_ != nullptr) emptyList_->setVisible(false);
  deletion_ = FindControl<QLabel>(root_, QStringLiteral("LblDeletion"));
  if (deletion_ != nullptr) deletion_->setVisible(false);
  progress_ = FindControl<QProgressBar>(root_, QStringLiteral("ProgressScan"));
  pause_ = FindControl<QPushButton>(root_, QStringLiteral("BtnScanPause"));
  stop_ = FindControl<QPushButton>(root_, QStringLiteral("BtnScanStop"));
  home_ = FindControl<QPushButton>(root_, QStringLiteral("BtnHome"));
  recovery_ = FindControl<QPushButton>(root_, QStringLiteral("BtnRecovery"));
  print_ = FindControl<QPushButton>(root_, QStringLiteral("BtnPrint"));
  back_ = FindControl<QPushButton>(root_, QStringLiteral("BtnBackAppDir"));
  deletedOnly_ = FindControl<QCheckBox>(root_, QStringLiteral("OptOnOffFilter"));
  previewSwitch_ = FindControl<QAbstractButton>(root_, QStringLiteral("OptOnOffPreview"));
  search_ = FindControl<QLineEdit>(root_, QStringLiteral("SearchBox"));
  dateRange_ = FindControl<QComboBox>(root_, QStringLiteral("CmbDateRange"));
  dateFrom_ = FindControl<QDateEdit>(root_, QStringLiteral("DateFrom"));
  dateTo_ = FindControl<QDateEdit>(root_, QStringLiteral("DateTo"));
  scanAnimation_ = FindControl<CButtonGifUI>(root_, QStringLiteral("BtnGifScanning"));
  loadingAnimation_ = FindControl<CButtonGifUI>(root_, QStringLiteral("BtnGifLoading"));
  CSvgLabelImage::AttachAll(root_);

  if (auto* tree = FindControl<CFileTreeUI>(root_, QStringLiteral("NodeTree"))) {
    tree_ = new CFileTreeCtrl(tree, logic_);
  }
  if (auto* view = FindControl<QTreeView>(root_, QStringLiteral("DataList"))) {
    list_ = new CFileListCtrl(view, logic_);
    // Row selection drives the preview pane through OnRowSelected.
    connect(list_, &CFileListCtrl::currentRowChanged, this, &CScanPageView::OnRowSelected);
  }
  if (previewHost_ != nullptr) {
    // The engine is handed over as a callable, so the preview asks the logic for it each time it
    // needs it.
    preview_ = new CPreviewVrtWnd(previewHost_, logic_.Dialogs(), logic_.MainWindow(),
                                  [&logic] { return logic.Engine(); });
    previewPane_ = FindControl<QWidget>(previewHost_, QStringLiteral("PreviewLayout"));
    // The filter lets eventFilter collapse previewHost_ whenever the pane is shown or hidden. The
    // host's first visibility is set by hand below because no show or hide event has arrived yet.
    if (previewPane_ != nullptr) previewPane_->installEventFilter(this);
    preview_->ResetPreview();
    previewHost_->setVisible(previewPane_ != nullptr && !previewPane_->isHidden());
    connect(&logic_, &CScanVrtWnd::previewReady, preview_, &CPreviewVrtWnd::ShowPreparedFile);
  }
  if (dateFrom_ != nullptr && dateTo_ != nullptr) {
    const QDate today = QDate::currentDate();
    // The custom range starts as the last year up to today, so picking the custom preset first
    // gives a usable range.
    dateFrom_->setDate(today.addYears(-1));
    dateTo_->setDate(today);
    connect(dateFrom_, &QDateEdit::dateChanged, this, &CScanPageView::OnCustomDates);
    connect(dateTo_, &QDateEdit::dateChanged, this, &CScanPageView::OnCustomDates);
  }
  if (dateRange_ != nullptr) {
    // Four empty items, one per DatePreset from kAllDates to kCustomRange, so an item's index is
    // its preset; ApplyTexts fills in their texts. The items are added before the connect, so the
    // index change caused by adding the first item does not reach OnDatePreset.
    for (int i = 0; i < 4; ++i) dateRange_->addItem(QString());
    connect(dateRange_, &QComboBox::currentIndexChanged, this, &CScanPageView::OnDatePreset);
  }

  // Connects a button straight to a logic slot, with nothing from the page between the click and
  // the action; missing buttons are skipped.
  auto click = [&](QPushButton* button, void (CScanVrtWnd::*action)()) {
    if (button != nullptr) connect(button, &QPushButton::clicked, &logic_, action);
  };
  click(pause_, &CScanVrtWnd::TogglePause);
  click(stop_, &CScanVrtWnd::StopWithQuestion);
  click(home_, &CScanVrtWnd::Home);
  click(recovery_, &CScanVrtWnd::Recover);
  click(print_, &CScanVrtWnd::Print);
  click(back_, &CScanVrtWnd::BackToApps);
  if (deletedOnly_ != nullptr) {
    // syncing_ is nonzero while RefreshList writes the filter into the controls, so this check
    // keeps that write from being sent back to the logic as a new filter.
    connect(deletedOnly_, &QCheckBox::toggled, this, [this](bool on) {
      if (syncing_ == 0) logic_.SetDeletedOnly(on);
    });
  }
  if (search_ != nullptr) {
    // Same guard as the deleted-only box: only typed text reaches SetSearchText.
    connect(search_, &QLineEdit::textChanged, this, [this](const QString& text) {
      if (syncing_ == 0) logic_.SetSearchText(text);
    });
  }
  if (previewSwitch_ != nullptr) {
    // The pane follows the switch; the switch itself is shown by the pane once it has
    // something to show.
    connect(previewSwitch_, &QAbstractButton::clicked, this, [this](bool on) {
      // previewOff_ makes OnRowSelected ignore row changes. Turning the switch on previews the
      // current row at once, or passes -1 when there is no list.
      previewOff_ = !on;
      if (on) {
        OnRowSelected(list_ != nullptr ? list_->CurrentRow() : -1);
      } else if (previewPane_ != nullptr) {
        previewPane_->setVisible(false);
      }
    });
  }

  // Any state change runs a full Refresh, which in turn redoes progress, center, list and checks.
  connect(&logic_, &CScanVrtWnd::stateChanged, this, &CScanPageView::Refresh);
  connect(&logic_, &CScanVrtWnd::countsChanged, this, [this] {
    if (tree_ != nullptr) tree_->RefreshCounts();
    RefreshProgress();
  });
  connect(&logic_, &CScanVrtWnd::categoryFinished, this, [this](CategoryId category) {
    if (tree_ != nullptr) tree_->RefreshNode(category);
    // A finished category may bring a deletion report, so the line above the list is redrawn when
    // that category is the one on show.
    if (logic_.ShownCategory() == category) RefreshDeletion();
  });
  connect(&logic_, &CScanVrtWnd::categoryShown, this, [this](CategoryId category) {
    if (tree_ != nullptr) tree_->Select(category);
  });
  connect(&logic_, &CScanVrtWnd::guidanceChanged, this, &CScanPageView::RefreshCenter);
  connect(&logic_, &CScanVrtWnd::listChanged, this, &CScanPageView::RefreshList);
  connect(&logic_, &CScanVrtWnd::checksChanged, this, &CScanPageView::RefreshChecks);
  connect(&logic_, &CScanVrtWnd::pageReset, this, &CScanPageView::OnPageReset);
  // The timer polls progress and tree counts between signals; Refresh starts it only while the
  // scan is running or paused.
  progressTimer_.setInterval(kProgressPeriodMs);
  connect(&progressTimer_, &QTimer::timeout, this, [this] {
    RefreshProgress();
    if (tree_ != nullptr) tree_->RefreshCounts();
  });
  // ApplyTexts ends in Refresh, so the first pass sets every control from the logic's current
  // state as well as its text.
  ApplyTexts();
  RefreshList();
}

// The event is never consumed: after the host follows the pane's ShowToParent or HideToParent, the
// base filter's answer is returned.
bool CScanPageView::eventFilter(QObject* watched, QEvent* event) {
  if (watched == previewPane_ && previewHost_ != nullptr &&
      (event->type() == QEvent::ShowToParent || event->type() == QEvent::HideToParent)) {
    previewHost_->setVisible(event->type() == QEvent::ShowToParent);
  }
  return QObject::eventFilter(watched, event);
}

// syncing_ is raised while texts are applied, so a control changed by the language pass is not
// sent to the logic as a user edit. The pass ends with Refresh and RefreshChecks so
// state-dependent texts, such as the pause label and the filter count, are redone in the new
// language.
void CScanPageView::ApplyTexts() {
  if (root_ == nullptr) return;
  ++syncing_;
  ApplyLanguageSection(root_, kSection);
  if (dateRange_ != nullptr) {
    const char* keys[] = {"DateRangeAll", "DateRangeLast3Months", "DateRangeLast12Months",
                          "DateRangeCustom"};
    // Key i labels preset i: index 0 is all dates and index 3 the custom range.
    for (int i = 0; i < 4; ++i) dateRange_->setItemText(i, LanguageText(kSection, keys[i]));
    dateRange_->setAccessibleName(LanguageText(kSection, "CmbDateRange"));
  }
  if (dateFrom_ != nullptr) dateFrom_->setAccessibleName(LanguageText(kSection, "DateFrom"));
  if (dateTo_ != nullptr) dateTo_->setAccessibleName(LanguageText(kSection, "DateTo"));
  if (list_ != nullptr && list_->Header() != nullptr) {
    list_->Header()->setAccessibleName(LanguageText(kSection, "CheckAll"));
    list_->Header()->setToolTip(LanguageText(kSection, "CheckAll"));
  }
  if (preview_ != nullptr) preview_->ApplyTexts();
  --syncing_;
  Refresh();
  RefreshChecks();
}

// Running covers both scanning and paused, so pause and stop stay enabled while paused, and Home
// is enabled only when no scan runs.
void CScanPageView::Refresh() {
  if (root_ == nullptr) return;
  using State = CScanVrtWnd::State;
  const State state = logic_.state();
  const bool running = state == State::kScanning || state == State::kPaused;
  const bool finished = state == State::kFinished;
  const bool device = logic_.Source() == ScanSourceDevice;
  // The scan-type and remark texts depend on whether the source is a device or a backup.
  if (scanType_ != nullptr) SetControlText(scanType_, MessageText(device ? "MSG0503" : "MSG0501"));
  if (remark_ != nullptr) SetControlText(remark_, MessageText(device ? "MSG0504" : "MSG0502"));
  // remarkSource_ holds the source whose image is attached, so the SVG is reloaded only when the
  // source changes.
  if (remarkImage_ != nullptr && remarkSource_ != logic_.Source()) {
    remarkSource_ = logic_.Source();
    CSvgLabelImage::Attach(remarkImage_, device ? QStringLiteral(":/images/device_connected.svg")
                                                : QStringLiteral(":/images/backup_plain.svg"));
  }
  if (pause_ != nullptr) {
    // The label names the action: it offers to resume while paused and to pause otherwise.
    SetControlText(pause_, MessageText(state == State::kPaused ? "MSG0506" : "MSG0507"));
    pause_->setEnabled(running);
  }
  if (stop_ != nullptr) stop_->setEnabled(running);
  Show(scanToolBar_, !finished);
  Show(recoveryToolBar_, finished);
  Show(dataListToolBar_, finished);
  if (home_ != nullptr) home_->setEnabled(!running);
  // Animations run only in kScanning; pausing stops them, as does finishing.
  for (CButtonGifUI* animation : {scanAnimation_, loadingAnimation_}) {
    if (animation == nullptr) continue;
    if (state == State::kScanning) {
      animation->StartAnimation();
    } else {
      animation->StopAnimation();
    }
  }
  if (running) {
    progressTimer_.start();
  } else {
    progressTimer_.stop();
  }
  // One pass over every part of the page, so any state change leaves no control showing a stale
  // value.
  RefreshProgress();
  RefreshCenter();
  RefreshList();
  RefreshChecks();
}

// Called on each timer tick and on countsChanged. The bar is set only when the percent differs,
// e.g. ticks that keep reading 42 do not touch it, while the label text is set each time.
void CScanPageView::RefreshProgress() {
  const int percent = logic_.ShownPercent();
  if (progress_ != nullptr && progress_->value() != percent) progress_->setValue(percent);
  if (percent_ != nullptr) SetControlText(percent_, QStringLiteral("%1%").arg(percent));
}

// Guidance and the data list share the center of the page: exactly one of them is visible.
void CScanPageView::RefreshCenter() {
  const bool guidance = logic_.GuidanceShown();
  Show(info_, guidance);
  Show(dataList_, !guidance);
}

// Filter toolbar and print show only for database categories. The date combo shows only for
// categories with dates, and the from/to editors and the dash only under the custom preset. Back
// shows only inside one app's files.
void CScanPageView::RefreshList() {
  if (root_ == nullptr) return;
  const CFileListModel& model = logic_.ListModel();
  const bool has = model.HasSource();
  // With no source the category is CategoryId{}, which changes nothing, because database and dated
  // are then both false.
  const CategoryId category = has ? model.Source().category : CategoryId{};
  const bool database = has && IsDatabaseCategory(category);
  const ListFilter filter = logic_.CurrentFilter();
  Show(filterToolBar_, database);
  Show(print_, database);
  Show(back_, logic_.AtAppFileLevel());
  if (search_ != nullptr) search_->setEnabled(has);
  const bool dated = has && HasDates(category);
  Show(dateRange_, dated);
  const bool custom = dated && filter.datePreset == kCustomRange;
  Show(dateFrom_, custom);
  Show(dateTo_, custom);
  Show(dateDash_, custom);
  // From here to the matching decrement, setting the controls must not call back into the logic,
  // which already holds these values.
  ++syncing_;
  if (deletedOnly_ != nullptr && deletedOnly_->isChecked() != filter.deletedOnly) {
    deletedOnly_->setChecked(filter.deletedOnly);
  }
  if (search_ != nullptr && search_->text() != filter.search) search_->setText(filter.search);
  if (dateRange_ != nullptr && dateRange_->currentIndex() != filter.datePreset) {
    dateRange_->setCurrentIndex(filter.datePreset);
  }
  // An empty stored date leaves its editor as it is rather than parsing into an invalid date.
  if (custom && dateFrom_ != nullptr && dateTo_ != nullptr) {
    if (!filter.dateFrom.isEmpty()) {
      dateFrom_->setDate(QDate::fromString(filter.dateFrom, QStringLiteral("yyyy-MM-dd")));
    }
    if (!filter.dateTo.isEmpty()) {
      dateTo_->setDate(QDate::fromString(filter.dateTo, QStringLiteral("yyyy-MM-dd")));
    }
  }
  --syncing_;
  if (list_ != nullptr) list_->ApplyColumns();
  // A category read without records shows why instead of an empty table.
  const QString empty = logic_.EmptyText();
  // The empty-category sentence replaces the list view instead of sitting over an empty table, and
  // its text is set only when there is something to say.
  if (emptyList_ != nullptr) {
    if (!empty.isEmpty()) SetControlText(emptyList_, empty);
    Show(emptyList_, !empty.isEmpty());
    if (list_ != nullptr) Show(list_->View(), empty.isEmpty());
  }
  // The deletion line and the checks both depend on the list on show, so they follow every list
  // refresh.
  RefreshDeletion();
  RefreshChecks();
}

// The label is rewritten only when its text changes, and it is hidden when the logic has nothing
// to say.
void CScanPageView::RefreshDeletion() {
  // What the recovery of deleted records found, or why it found nothing, above the list (or
  // above the sentence that says why the list is empty).
  if (deletion_ == nullptr) return;
  const QString text = logic_.DeletionText();
  if (!text.isEmpty() && deletion_->text() != text) SetControlText(deletion_, text);
  Show(deletion_, !text.isEmpty());
}

// Tree checks, the list's check-all header, the statistics and the recover button are refreshed
// together, since a check in one place changes what the others show.
void CScanPageView::RefreshChecks() {
  if (root_ == nullptr) return;
  if (tree_ != nullptr) tree_->SyncChecks();
  if (list_ != nullptr) list_->SyncCheckAll();
  if (statistics_ != nullptr) SetControlText(statistics_, logic_.StatisticsText());
  if (recovery_ != nullptr) recovery_->setEnabled(logic_.RecoverEnabled());
  if (filterCount_ != nullptr) {
    // Shown while a filter hides rows of the category on show.
    const ListFilter filter = logic_.CurrentFilter();
    // A filter counts as active only while a category is on show and its filter is not empty for
    // that category. The label then shows FilteredCount, e.g. 12 hidden rows formatted into the
    // LblFilterCount text.
    const bool active =
        logic_.ShownCategory().has_value() && !filter.IsEmpty(*logic_.ShownCategory());
    if (active) {
      const std::u16string text = FormatText(ToU16(LanguageText(kSection, "LblFilterCount")),
                                             {static_cast<int64_t>(logic_.FilteredCount())});
      SetControlText(filterCount_, ToQString(text));
    }
    Show(filterCount_, active);
  }
}

// previewOff_ is cleared, so after a reset the preview follows row selection again even if it was
// switched off before.
void CScanPageView::OnPageReset() {
  if (tree_ != nullptr) tree_->Reset();
  if (preview_ != nullptr) preview_->ResetPreview();
  previewOff_ = false;
  RefreshCenter();
  RefreshList();
}

// Maps the row to a record index through the model, then picks the preview by the category of the
// list's source: a file for the media categories, a conversation for Messages and WhatsApp, a card
// for Contacts and a note for Notes.
void CScanPageView::OnRowSelected(int row) {
  if (preview_ == nullptr || previewOff_) return;
  const CFileListModel& model = logic_.ListModel();
  // UINT32_MAX from RecordOf marks a row with no record behind it.
  const uint32_t record = model.RecordOf(row);
  if (!model.HasSource() || record == UINT32_MAX) {
    // The list was replaced (another category, a filter): what the pane shows belongs to
    // rows no longer on show.
    preview_->ResetPreview();
    return;
  }
  const ScanResults& r = logic_.Session().Results();
  const ListSource& source = model.Source();
  auto file = [&](const FileList& files) {
    // An index past the file list previews nothing and leaves the pane as it was.
    if (record >= files.size()) return;
    preview_->ShowPreview(true, true);
    preview_->PreviewFile(files[record].path, files[record].name);
  };
  switch (source.category) {
    case CategoryId::CameraRoll:
      file(r.cameraRoll);
      break;
    case CategoryId::PhotoStream:
      file(r.photoStream);
      break;
    case CategoryId::MessageAttachments:
      file(r.messageAttachments);
      break;
    case CategoryId::WhatsAppAttachments:
      file(r.whatsAppAttachments);
      break;
    case CategoryId::AppPhotos:
    case CategoryId::AppVideos: {
      // At app level the rows are apps, not files, so nothing is previewed until OpenApp switches
      // the list to one app's files.
      if (source.appLevel) break;
      const AppFileMap& map = *AppMapOf(r, source.category);
      auto it = map.find(source.app);
      if (it == map.end() || record >= it->second.size()) break;
      preview_->ShowPreview(true, true);
      preview_->PreviewFile(it->second[record].path, it->second[record].fileName);
      break;
    }
    case CategoryId::Messages: {
      // A Messages row leads to its conversation by handleId; when no conversation has that id,
      // the pane is left unchanged.
      auto it = r.messages.find(r.messageRows[record].handleId);
      if (it == r.messages.end()) break;
      preview_->ShowPreview(true, false);
      preview_->ShowConversation(it->second);
      break;
    }
    case CategoryId::WhatsApp: {
      // A WhatsApp row leads to its conversation by chatId, in the same way as Messages.
      auto it = r.whatsApp.find(r.whatsAppRows[record].chatId);
      if (it == r.whatsApp.end()) break;
      preview_->ShowPreview(true, false);
      preview_->ShowConversation(it->second);
      break;
    }
    case CategoryId::Contacts:
      preview_->ShowPreview(true, false);
      preview_->ShowContactCard(r.contacts[record]);
      break;
    case CategoryId::Notes:
      preview_->ShowPreview(true, true);
      preview_->ShowNote(r.notes[record]);
      break;
    case CategoryId::CallHistory:
      // Every field of a call is in its row; the pane has nothing more to show.
      preview_->ResetPreview();
      break;
  }
}

// Each preset becomes a from date relative to today with no end, e.g. last 3 months starts at
// today minus three months. Custom takes both editors, and any other index falls to all dates.
// SetDateRange stores the preset even when the dates do not change, so the page refreshes itself
// to show or hide the custom editors.
void CScanPageView::OnDatePreset(int preset) {
  if (syncing_ > 0) return;
  const QDate today = QDate::currentDate();
  switch (preset) {
    case kLast3Months:
      logic_.SetDateRange(DateText(today.addMonths(-3)), {}, preset);
      break;
    case kLast12Months:
      logic_.SetDateRange(DateText(today.addYears(-1)), {}, preset);
      break;
    case kCustomRange:
      logic_.SetDateRange(DateText(dateFrom_->date()), DateText(dateTo_->date()), preset);
      break;
    default:
      logic_.SetDateRange({}, {}, kAllDates);
      break;
  }
  RefreshList();
}

// Editor changes count only while the custom preset is selected. Under other presets the editors
// are hidden, and their dates are kept for the next switch to custom.
void CScanPageView::OnCustomDates() {
  if (syncing_ > 0 || dateRange_ == nullptr || dateRange_->currentIndex() != kCustomRange) return;
  logic_.SetDateRange(DateText(dateFrom_->date()), DateText(dateTo_->date()), kCustomRange);
}

}  // namespace salvora::ui
