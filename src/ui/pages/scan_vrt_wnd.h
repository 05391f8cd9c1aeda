// The scan page's logic: runs a scan of the chosen source through the scan session, keeps the
// page's state (idle, scanning, paused, finished) and everything the page shows besides its
// widgets: the category on show, the data list's rows (CFileListModel), each category's
// filter (deleted-only, search text, date range) and sort, the selection statistics, and the
// questions of pause, stop, home, close and recover.
//
// Threads: the session's worker never touches this object's members or a widget. It posts
// the main-window messages to `mainWindow`, which hands them back on the window's thread
// through OnTreeUpdate, OnListUpdate, OnDone and OnScanEvent; the guidance request is posted
// to this object. Large lists are filtered and sorted on a thread of the page's own pool;
// the answer is posted back and applied only when no newer request was made since (a
// generation number), so typing into the search field never waits for a stale answer.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QThreadPool>

#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include "core/category_id.h"
#include "core/category_status.h"
#include "core/statistics_obj.h"
#include "scan/scan_observer.h"
#include "scan/scan_session.h"
#include "ui/pages/file_list_model.h"
#include "ui/pages/list_query.h"
#include "ui/pages/scan_hand_over.h"
#include "ui/ui_dialogs.h"

namespace salvora {
class BackupReader;
}

namespace salvora::ui {

class CScanVrtWnd : public QObject, private IScanObserver {
  Q_OBJECT
 public:
  enum class State { kIdle, kScanning, kPaused, kFinished };
  // Lists with more records than this are filtered and sorted off the window's thread.
  static constexpr size_t kBackgroundListSize = 20000;

  // `reader` is the main window's backup reader (not owned). `setup` normally holds the real
  // engines; tests pass fakes. `mainWindow` receives the scan's posted messages.
  CScanVrtWnd(IUiDialogs& dialogs, BackupReader* reader, ScanSessionSetup setup,
              QObject* mainWindow);
  ~CScanVrtWnd() override;

  // What the source pages fill before they ask for a scan.
  [[nodiscard]] ScanHandOver& HandOver() { return handOver_; }

  // WM_START_SCAN: resets the page and starts a scan of `source` with the hand-over fields.
  // Returns the session's code (kInvalidParameter while a scan runs).
  int StartScan(int source);
  [[nodiscard]] int Source() const { return source_; }

  // The main window's messages of the scan, on the window's thread.
  void OnTreeUpdate(int32_t category);
  // The first category with data is shown unless one is on show already.
  void OnListUpdate(int32_t category);
  void OnDone(int32_t result);
  // WM_SCAN_EVENT as the scan page sees it: a refused or wrongly unlocked source ends the scan
  // without WM_SCAN_DONE, so the page returns to idle.
  void OnScanEvent(int32_t code);
  // WM_PREVIEW_READY: sends previewReady for the preview pane.
  void OnPreviewReady() { emit previewReady(); }

  // --- Buttons ---

  // BtnScanPause: pauses or resumes.
  void TogglePause();
  // BtnScanStop: holds the worker, asks "MSG0508"; yes stops and waits for the worker, no lets
  // it go on (a paused scan stays paused).
  void StopWithQuestion();
  // BtnHome: back to the start page; asks "MSG0510" first when the scan found anything.
  void Home();
  // The main window asks before it closes: while a scan runs "MSG0511"; yes stops the scan.
  // Returns true when the program may close.
  bool MayClose();
  // BtnRecovery: asks for the output folder ("MSG0509"), then calls openRecover with it.
  void Recover();
  // BtnPrint: calls openPrint.
  void Print();

  // Opens the print window and the recover window (set by the main window; empty: nothing).
  std::function<void()> openPrint;
  std::function<void(const std::filesystem::path& folder)> openRecover;

  // --- The category on show and its list ---

  // Shows `category`'s list (its node was selected). Categories without finished data are
  // ignored.
  void ShowCategory(CategoryId category);
  [[nodiscard]] std::optional<CategoryId> ShownCategory() const { return shown_; }
  [[nodiscard]] CFileListModel& ListModel() { return *model_; }
  // App categories: opens the file level of the app in `row` of the app level, and back.
  void OpenApp(int row);
  void BackToApps();
  [[nodiscard]] bool AtAppFileLevel() const;
  // True while the guidance (with its loading animation) stands in for the data list: from
  // the scan's first step until a category is shown.
  [[nodiscard]] bool GuidanceShown() const { return guidance_; }
  // True while a background filter or sort has not answered yet.
  [[nodiscard]] bool ListBusy() const { return busy_; }

  // The filter of the category on show; an empty filter when none is shown.
  [[nodiscard]] ListFilter CurrentFilter() const;
  [[nodiscard]] ListSort CurrentSort() const;
  // Changes the filter of the category on show and recomputes its rows. Records that a
  // filter hides are hidden in the statistics too, so they count nowhere.
  void SetDeletedOnly(bool on);
  void SetSearchText(const QString& text);
  // `from` / `to`: "YYYY-MM-DD", empty for an open end; `preset` is the choice box's index.
  void SetDateRange(const QString& from, const QString& to, int preset);
  // Sorts the list on show by `column` (-1: the container's order).
  void SortList(int column, Qt::SortOrder order);
  // "Files Filtered: %d item(s)": the records the filter hides in the category on show.
  [[nodiscard]] uint32_t FilteredCount() const;

  // --- Checks and statistics ---

  // The check of a category node: selects or deselects the whole category.
  void SetCategorySelected(CategoryId category, bool selected);
  // The list's "check all" box: the whole category, or the app at the file level.
  void SetListSelected(bool selected);
  [[nodiscard]] SelectionState ListSelectionState() const;
  // The selection state of a category (None when it has no records).
  [[nodiscard]] SelectionState CategoryState(CategoryId category) const;
  // The statistics label ("MSG0514" filled in) and the recover button's state.
  [[nodiscard]] QString StatisticsText() const;
  [[nodiscard]] bool RecoverEnabled() const;

  [[nodiscard]] State state() const { return state_; }
  [[nodiscard]] int ShownPercent() const { return session_->ShownPercent(); }
  // The count of `category` as the tree shows it: the final count once its step has run,
  // else the count captured with the last progress.
  [[nodiscard]] uint32_t Count(CategoryId category) const;
  // Whether the category's step has run and found records (its node can be checked).
  [[nodiscard]] bool HasData(CategoryId category) const;
  // Whether the category's step has run (its node can be shown: its records, or why it has
  // none).
  [[nodiscard]] bool Finished(CategoryId category) const;
  // What the empty list says for the category on show when its step has run and found no
  // records: why it is empty, from its status (core/category_status.h) and the language texts
  // "MSG0515" (ok: read, nothing in it), "MSG0516" (absent), "MSG0517" (unreadable) and
  // "MSG0518" (unsupported), each filled with the status's detail. A language without the text
  // gives "<state>: <detail>" as the command line prints it. Empty while no category is shown
  // or the one shown has records.
  [[nodiscard]] QString EmptyText() const;
  // The sentence for one status, as EmptyText words it.
  [[nodiscard]] static QString EmptyCategoryText(const CategoryStatus& status);
  // What the recovery of deleted records says about the database category on show, once its
  // step has run: whether records survived, or why none could (core/category_status.h
  // DeletionReport). Empty for a file category, while its step runs, or when the report has
  // nothing to say (the recovery did not run and found nothing).
  [[nodiscard]] QString DeletionText() const;
  // The sentences for one report, joined by a blank, each from the language texts:
  //   "MSG0519" "%d deleted record(s) recovered."                  recovered > 0
  //   "MSG0520" "At least %d deleted message(s); their content     contentGone > 0
  //              was overwritten."
  //   "MSG0521" "Free space zeroed: no deleted records survive     examined, freeSpaceZeroed
  //              in this database."                                 and recovered == 0
  // A language without a text gives the English one.
  [[nodiscard]] static QString DeletionSentence(const DeletionReport& report);
  [[nodiscard]] CScanSession& Session() { return *session_; }
  [[nodiscard]] IPhoneRecoveryParse* Engine() const { return session_->Engine(); }
  // What the preview pane needs besides the results.
  [[nodiscard]] IUiDialogs& Dialogs() const { return dialogs_; }
  [[nodiscard]] QObject* MainWindow() const { return mainWindow_; }

 signals:
  void stateChanged();
  void countsChanged();
  // A category's step has finished (its node may now be enabled).
  void categoryFinished(CategoryId category);
  // The page was reset (a new scan or Home): the tree, list and preview forget everything.
  void pageReset();
  void guidanceChanged();
  // The category on show changed (its node is selected).
  void categoryShown(CategoryId category);
  // The rows of the list on show changed (filter, sort, app level, or a background answer).
  void listChanged();
  // Check boxes or hidden records changed: tree checks, label, recover button, filter count.
  void checksChanged();
  void previewReady();
  // The main window shows the start page again.
  void homeRequested();

 private:
  void OnScanMessage(ScanMessage message, int32_t param) override;
  void OnShowGuidance() override;
  void SetState(State state);
  // Empties the page: the list, the filters, the category on show; waits for list work.
  void ResetPage();
  // Recomputes the rows of the list on show with its filter and sort.
  void RecomputeList(const ListSource& source);
  void ApplyView(uint64_t generation, const ListSource& source, ListView view);
  void CancelListWork();
  [[nodiscard]] size_t Index() const { return static_cast<size_t>(shown_.value_or(CategoryId{})); }

  IUiDialogs& dialogs_;
  BackupReader* reader_;
  QPointer<QObject> mainWindow_;
  ScanHandOver handOver_;
  std::unique_ptr<CScanSession> session_;
  CFileListModel* model_ = nullptr;
  State state_ = State::kIdle;
  int source_ = ScanSourceBackup;

  std::optional<CategoryId> shown_;
  bool guidance_ = false;
  bool busy_ = false;
  std::array<ListFilter, 12> filters_{};
  std::array<ListSort, 12> sorts_{};
  std::atomic<uint64_t> generation_{0};
  QThreadPool listPool_;
};

}  // namespace salvora::ui
