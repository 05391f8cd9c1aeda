/*
 * Runs the scan page's logic around an owned CScanSession, whose worker reports through the
 * IScanObserver callbacks. It turns those reports into the page state (idle, scanning, paused,
 * finished) and into the Qt signals the view listens to. OnScanMessage and OnShowGuidance run on
 * the worker, so they only post their work to the window's thread. Showing a category builds a
 * filtered, sorted list view, either inline or on a one-thread pool, and a generation counter
 * makes stale builds drop out. Filters and sorts are kept per category, and check state lives in
 * the session's statistics object, reached through WithStatistics.
 */
#include "ui/pages/scan_vrt_wnd.h"

#include <QMetaObject>
#include <QStringList>

#include "backup/backup_reader.h"
#include "core/app_services.h"
#include "core/format.h"
#include "core/result_codes.h"
#include "core/text.h"
#include "ui/language_apply.h"
#include "ui/pages/list_columns.h"
#include "ui/qt_text.h"
#include "ui/ui_events.h"

namespace salvora::ui {
namespace {

constexpr int kQuestionWidth = 550;
constexpr int kQuestionHeight = 200;

// True only when the question box closes with kCloseOk; any other way of closing counts as no.
bool Ask(IUiDialogs& dialogs, const char* id) {
  return dialogs.ShowMessageBox(MessageBoxKind::kQuestion, {}, MessageText(id), kQuestionWidth,
                                kQuestionHeight) == kCloseOk;
}

}  // namespace

// The reader is put into the setup before the session is built, so the session and this object use
// the same reader, and the session reports to this object as its observer.
CScanVrtWnd::CScanVrtWnd(IUiDialogs& dialogs, BackupReader* reader, ScanSessionSetup setup,
                         QObject* mainWindow)
    : dialogs_(dialogs), reader_(reader), mainWindow_(mainWindow) {
  setup.reader = reader;
  session_ = std::make_unique<CScanSession>(std::move(setup), static_cast<IScanObserver*>(this));
  model_ = new CFileListModel(*session_, this);
  connect(model_, &CFileListModel::checksChanged, this, &CScanVrtWnd::checksChanged);
  connect(model_, &CFileListModel::sortRequested, this, &CScanVrtWnd::SortList);
  // One thread: a newer request queues behind an older one, which then ends at its next
  // look at the generation.
  listPool_.setMaxThreadCount(1);
}

// List work is cancelled first because a running list job reads the session's results.
CScanVrtWnd::~CScanVrtWnd() {
  CancelListWork();
  // The worker posts to the main window; end it before anything it reaches goes away.
  session_.reset();
}

// --- Scan ---

int CScanVrtWnd::StartScan(int source) {
  // A scan that is already running is refused with kInvalidParameter, and the page is left as it
  // is.
  if (session_->IsRunning()) return kInvalidParameter;
  ReportFirstRun();
  // ResetPage clears the previous result's list, filters and sorts before the new source, backup
  // and password go to the session.
  ResetPage();
  source_ = source;
  session_->SetSelectedBackup(handOver_.backup);
  session_->SetPassword(handOver_.password);
  const int rc = session_->Start(source);
  if (rc == kOk) {
    SetState(State::kScanning);
  } else {
    // No worker runs, so no event would tell the source page: report it as an open failure.
    PostMainWndMessage(mainWindow_, WM_SCAN_EVENT, kScanEventError);
    SetState(State::kIdle);
  }
  // Counts and checks are signalled on both outcomes, so the tree and the recover button redraw
  // from the fresh session.
  emit countsChanged();
  emit checksChanged();
  return rc;
}

void CScanVrtWnd::OnScanMessage(ScanMessage message, int32_t param) {
  // On the worker thread: hand the message to the window's thread in posting order.
  PostMainWndMessage(mainWindow_, static_cast<MainWndMessage>(message), param);
}

void CScanVrtWnd::OnShowGuidance() {
  // On the worker thread, under the progress lock: only a posted call.
  QMetaObject::invokeMethod(
      this,
      [this] {
        // The queued call may run after the first category has been shown or after the page went
        // idle; in either case the guidance is stale and is dropped.
        if (shown_.has_value() || state_ == State::kIdle) return;
        guidance_ = true;
        emit guidanceChanged();
      },
      Qt::QueuedConnection);
}

void CScanVrtWnd::OnTreeUpdate(int32_t category) {
  emit countsChanged();
  // Only values from 1 to 11 are cast to CategoryId and signalled as finished; any other value
  // still refreshes the counts.
  if (category >= 1 && category <= 11) {
    emit categoryFinished(static_cast<CategoryId>(category));
    emit checksChanged();
  }
}

void CScanVrtWnd::OnListUpdate(int32_t category) {
  // Only the first category to be listed is shown on its own; once shown_ is set, later list
  // updates leave the person's choice alone.
  if (shown_.has_value() || category < 1 || category > 11) return;
  ShowCategory(static_cast<CategoryId>(category));
}

void CScanVrtWnd::OnDone(int32_t) {
  // The worker posts kDone as its last act; wait for it to be gone so the next Start works.
  session_->Wait();
  // The result page is kept when the open step succeeded or did not run, or when the scan was
  // stopped; any other open failure sends the page home.
  const int open = session_->StepResult(ScanStep::kOpen);
  if (open != kOk && open != CScanSession::kNotRun && session_->Result() != kStopped) {
    // The source never opened: the source page has said why, and an empty result page would
    // only be in the way.
    ResetPage();
    session_->Reset();
    SetState(State::kIdle);
    emit countsChanged();
    emit homeRequested();
    return;
  }
  if (guidance_) {
    guidance_ = false;
    emit guidanceChanged();
  }
  SetState(State::kFinished);
  emit countsChanged();
  emit checksChanged();
}

void CScanVrtWnd::OnScanEvent(int32_t code) {
  // For these two events the page waits for the worker, resets the session and goes back to idle,
  // so a later StartScan can run.
  if (code == kScanEventWrongPassword || code == kScanEventOpenRefused) {
    session_->Wait();
    ResetPage();
    session_->Reset();
    SetState(State::kIdle);
  }
}

// A finished category gives its final count; an unfinished one gives the live count from the
// session's Counts array, indexed by category id.
uint32_t CScanVrtWnd::Count(CategoryId category) const {
  if (session_->CategoryDone(category)) return session_->CategoryCount(category);
  return session_->Counts()[static_cast<size_t>(category)];
}

bool CScanVrtWnd::HasData(CategoryId category) const {
  return session_->CategoryDone(category) && session_->CategoryCount(category) > 0;
}

bool CScanVrtWnd::Finished(CategoryId category) const { return session_->CategoryDone(category); }

// The result is empty unless the shown category is finished and has no records; e.g. a finished
// category with count 0 gets the sentence for its status.
QString CScanVrtWnd::EmptyText() const {
  if (!shown_.has_value() || !Finished(*shown_) || HasData(*shown_)) return {};
  return EmptyCategoryText(session_->Status(*shown_));
}

// kOk with no records keeps MSG0515, and the other states pick their own message, with the detail
// as its argument. When the language file lacks the message, the state's name is used instead,
// with ": " and the detail appended when there is one.
QString CScanVrtWnd::EmptyCategoryText(const CategoryStatus& status) {
  const char* id = "MSG0515";
  switch (status.state) {
    case CategoryState::kOk:
      break;
    case CategoryState::kAbsent:
      id = "MSG0516";
      break;
    case CategoryState::kUnreadable:
      id = "MSG0517";
      break;
    case CategoryState::kUnsupported:
      id = "MSG0518";
      break;
  }
  const std::u16string detail = Utf8ToUtf16(status.detail);
  const QString format = MessageText(id);
  if (!format.isEmpty()) return ToQString(FormatText(ToU16(format), {detail}));
  const std::string_view state = CategoryStateName(status.state);
  QString text = QString::fromLatin1(state.data(), static_cast<qsizetype>(state.size()));
  if (!detail.empty()) text += QStringLiteral(": ") + ToQString(detail);
  return text;
}

QString CScanVrtWnd::DeletionText() const {
  if (!shown_.has_value() || !IsDatabaseCategory(*shown_) || !Finished(*shown_)) return {};
  return DeletionSentence(session_->Status(*shown_).deletion);
}

// Joins up to three sentences with spaces, e.g. recovered 5 and contentGone 2 give the recovered
// sentence followed by the overwritten one. The zeroed sentence appears only when the database was
// examined, its free space was zeroed and nothing was recovered. All zeros give an empty string,
// which hides the label.
QString CScanVrtWnd::DeletionSentence(const DeletionReport& report) {
  // The English texts stand in for a language file that lacks them, so the honest answer is
  // never lost to an old translation.
  auto sentence = [](const char* id, const char16_t* english, std::vector<FormatArg> args) {
    QString format = MessageText(id);
    if (format.isEmpty()) format = ToQString(std::u16string(english));
    return ToQString(FormatText(ToU16(format), args));
  };
  QStringList parts;
  if (report.recovered > 0) {
    parts << sentence("MSG0519", u"%d deleted record(s) recovered.", {report.recovered});
  }
  if (report.contentGone > 0) {
    parts << sentence("MSG0520", u"At least %d deleted message(s); their content was overwritten.",
                      {report.contentGone});
  }
  if (report.examined && report.freeSpaceZeroed && report.recovered == 0) {
    parts << sentence("MSG0521", u"Free space zeroed: no deleted records survive in this database.",
                      {});
  }
  return parts.join(QLatin1Char(' '));
}

// --- Buttons ---

void CScanVrtWnd::TogglePause() {
  // Pause and Resume may refuse; the state changes only when they succeed.
  if (state_ == State::kScanning && session_->Pause()) {
    SetState(State::kPaused);
  } else if (state_ == State::kPaused && session_->Resume()) {
    SetState(State::kScanning);
  }
  emit checksChanged();  // the recover button follows the pause
}

void CScanVrtWnd::StopWithQuestion() {
  if (!session_->IsRunning()) return;
  // BeginStop comes before the question, and the answer always closes it with ConfirmStop or
  // CancelStop.
  session_->BeginStop();
  if (Ask(dialogs_, "MSG0508")) {
    // A confirmed stop from pause moves the state back to scanning, so kDone finds the usual
    // running state.
    session_->ConfirmStop();
    // The scan has ended; WM_SCAN_DONE, already posted, brings the finished state.
    if (state_ == State::kPaused) SetState(State::kScanning);
  } else {
    session_->CancelStop();
  }
}

// While a scan runs, no keeps it going, and yes stops it and waits for the worker before the
// reset. With no scan running, the same question guards a result that has at least one category;
// with nothing scanned, Home goes straight back.
void CScanVrtWnd::Home() {
  if (session_->IsRunning()) {
    session_->BeginStop();
    if (!Ask(dialogs_, "MSG0510")) {
      session_->CancelStop();
      return;
    }
    session_->ConfirmStop();
    session_->Wait();
  } else if (session_->FirstCategory().has_value() && !Ask(dialogs_, "MSG0510")) {
    return;
  }
  ResetPage();
  session_->Reset();
  if (reader_ != nullptr) reader_->CleanUp();
  SetState(State::kIdle);
  emit countsChanged();
  emit checksChanged();
  emit homeRequested();
}

// Returns false only when a scan runs and the person declines; on yes it waits for the worker, so
// the close does not race it.
bool CScanVrtWnd::MayClose() {
  if (!session_->IsRunning()) return true;
  session_->BeginStop();
  if (!Ask(dialogs_, "MSG0511")) {
    session_->CancelStop();
    return false;
  }
  session_->ConfirmStop();
  session_->Wait();
  return true;
}

// openRecover and openPrint are optional callbacks: if one is unset its button does nothing, and
// cancelling the folder choice does nothing too.
void CScanVrtWnd::Recover() {
  if (!RecoverEnabled()) return;
  std::optional<std::filesystem::path> folder = dialogs_.ChooseFolder(MessageText("MSG0509"));
  if (folder.has_value() && openRecover) openRecover(*folder);
}

void CScanVrtWnd::Print() {
  if (openPrint) openPrint();
}

// stateChanged is emitted only on a real change, so repeated calls do not set off another full
// view refresh.
void CScanVrtWnd::SetState(State state) {
  if (state_ == state) return;
  state_ = state;
  emit stateChanged();
}

// --- The list ---

void CScanVrtWnd::ResetPage() {
  // List work is cancelled before the model is cleared; the generation bump makes any queued
  // ApplyView drop its result instead of filling the cleared model.
  CancelListWork();
  model_->Clear();
  shown_.reset();
  guidance_ = false;
  busy_ = false;
  filters_ = {};
  sorts_ = {};
  emit pageReset();
}

// Bumping the generation tells a running BuildListView to stop and a queued ApplyView to ignore
// its view; waitForDone then blocks until the pool's job has returned.
void CScanVrtWnd::CancelListWork() {
  ++generation_;
  listPool_.waitForDone();
}

// Unfinished categories cannot be shown. The list is always rebuilt at top level, even for the
// same category, but categoryShown is emitted only when the category changes.
void CScanVrtWnd::ShowCategory(CategoryId category) {
  if (!session_->CategoryDone(category)) return;
  const bool changed = shown_ != category;
  shown_ = category;
  if (guidance_) {
    guidance_ = false;
    emit guidanceChanged();
  }
  RecomputeList(ListSource{category, true, {}});
  if (changed) emit categoryShown(category);
}

bool CScanVrtWnd::AtAppFileLevel() const {
  return model_->HasSource() && IsAppCategory(model_->Source().category) &&
         !model_->Source().appLevel;
}

// Goes one level down in an app category, so the list holds the files of the row's app; an empty
// app from AppOf leaves the list as it is.
void CScanVrtWnd::OpenApp(int row) {
  if (!shown_.has_value() || !IsAppCategory(*shown_) || AtAppFileLevel()) return;
  const std::u16string app = model_->AppOf(row);
  if (app.empty()) return;
  RecomputeList(ListSource{*shown_, false, app});
}

void CScanVrtWnd::BackToApps() {
  if (!AtAppFileLevel()) return;
  RecomputeList(ListSource{*shown_, true, {}});
}

// Filters and sorts are arrays indexed by the shown category; with nothing shown, the defaults are
// returned.
ListFilter CScanVrtWnd::CurrentFilter() const {
  return shown_.has_value() ? filters_[Index()] : ListFilter{};
}

ListSort CScanVrtWnd::CurrentSort() const {
  return shown_.has_value() ? sorts_[Index()] : ListSort{};
}

void CScanVrtWnd::SetDeletedOnly(bool on) {
  if (!shown_.has_value() || filters_[Index()].deletedOnly == on) return;
  filters_[Index()].deletedOnly = on;
  RecomputeList(model_->Source());
}

void CScanVrtWnd::SetSearchText(const QString& text) {
  if (!shown_.has_value() || filters_[Index()].search == text) return;
  filters_[Index()].search = text;
  RecomputeList(model_->Source());
}

// The preset is stored before the dates are compared, e.g. switching to custom when the editors
// match the stored dates only updates the preset and rebuilds nothing.
void CScanVrtWnd::SetDateRange(const QString& from, const QString& to, int preset) {
  if (!shown_.has_value()) return;
  ListFilter& filter = filters_[Index()];
  filter.datePreset = preset;
  if (filter.dateFrom == from && filter.dateTo == to) return;
  filter.dateFrom = from;
  filter.dateTo = to;
  RecomputeList(model_->Source());
}

// The sort is stored for the shown category; RecomputeList drops it at a level where its column
// does not exist.
void CScanVrtWnd::SortList(int column, Qt::SortOrder order) {
  if (!shown_.has_value()) return;
  sorts_[Index()] = ListSort{column, order == Qt::DescendingOrder};
  RecomputeList(model_->Source());
}

// Each call takes a new generation, which also cancels any older job. Lists of at most
// kBackgroundListSize records, or with no filter and no sort, are built and applied at once.
// Larger filtered or sorted ones are built on the pool, and the result comes back on this thread
// through a queued ApplyView.
void CScanVrtWnd::RecomputeList(const ListSource& source) {
  const uint64_t generation = ++generation_;
  const ListFilter filter = filters_[static_cast<size_t>(source.category)];
  // The sort of the category, unless its column does not exist at this level.
  ListSort sort = sorts_[static_cast<size_t>(source.category)];
  // e.g. a stored sort on column 5 with a source of 4 columns becomes the default ListSort.
  if (sort.column >= ColumnCount(source)) sort = {};
  const size_t records = CategoryRecordCount(session_->Results(), source.category);
  const bool plain = filter.IsEmpty(source.category) && sort.column < 0;
  if (records <= kBackgroundListSize || plain) {
    ApplyView(generation, source, BuildListView(session_->Results(), source, filter, sort));
    return;
  }
  // The list on show stays until the answer comes; a new category shows nothing meanwhile.
  if (!(model_->Source() == source)) model_->SetSource(source, {});
  busy_ = true;
  emit listChanged();
  listPool_.start([this, generation, source, filter, sort] {
    auto view = std::make_shared<ListView>(
        BuildListView(session_->Results(), source, filter, sort,
                      [this, generation] { return generation_.load() != generation; }));
    // A cancelled build posts nothing.
    if (view->cancelled) return;
    QMetaObject::invokeMethod(
        this, [this, generation, source, view] { ApplyView(generation, source, *view); },
        Qt::QueuedConnection);
  });
}

void CScanVrtWnd::ApplyView(uint64_t generation, const ListSource& source, ListView view) {
  // Stale results are checked for here too, since a newer request may have come in while the
  // queued call waited.
  if (generation != generation_.load() || view.cancelled) return;
  busy_ = false;
  // What the filter hides counts nowhere in the statistics.
  session_->WithStatistics([&](CStatisticsObj& s) {
    const CategoryId category = source.category;
    auto apply = [&](StatKey first, size_t from, size_t count) {
      if (first == kNoStatKey) return;
      // hidden has one entry per record of the category. For app categories the entries run app by
      // app in map order, so from advances by each app's file count, e.g. apps with 3 and 2 files
      // use entries 0-2 and 3-4. Only keys whose hidden flag differs are toggled.
      for (size_t i = 0; i < count && from + i < view.hidden.size(); ++i) {
        const StatKey key = first + static_cast<StatKey>(i);
        const bool hide = view.hidden[from + i] != 0;
        if (s.Entry(key).hidden != hide) hide ? s.Hide(key) : s.Show(key);
      }
    };
    if (const AppFileMap* map = AppMapOf(session_->Results(), category)) {
      size_t from = 0;
      for (const auto& [app, files] : *map) {
        apply(s.AppRecordKey(category, app, 0), from, files.size());
        from += files.size();
      }
    } else {
      apply(s.RecordKey(category, 0), 0, view.hidden.size());
    }
  });
  // The same source only replaces the rows; a new source replaces the source along with its rows.
  if (model_->Source() == source) {
    model_->SetRows(std::move(view.rows));
  } else {
    model_->SetSource(source, std::move(view.rows));
  }
  emit listChanged();
  emit checksChanged();
}

// Gives the number of records the filter hides in the shown category, read from the category
// node's hidden counter; it is 0 when nothing is shown or there is no node.
uint32_t CScanVrtWnd::FilteredCount() const {
  if (!shown_.has_value()) return 0;
  const CategoryId category = *shown_;
  return session_->WithStatistics([&](const CStatisticsObj& s) -> uint32_t {
    const StatNode* node = s.CategoryNode(category);
    return node == nullptr ? 0 : node->hidden;
  });
}

// --- Checks ---

void CScanVrtWnd::SetCategorySelected(CategoryId category, bool selected) {
  // Categories without finished data cannot be checked. The root is recomputed after the change so
  // totals follow, and the model's checks are reset when the category is on show.
  if (!HasData(category)) return;
  session_->WithStatistics([&](CStatisticsObj& s) {
    s.SetSelected(s.ContainerKey(category), selected);
    s.RecomputeRoot();
  });
  if (shown_ == category) model_->ChecksReset();
  emit checksChanged();
}

void CScanVrtWnd::SetListSelected(bool selected) {
  // kNoStatKey means the list on show has no checkable key, so the call does nothing.
  const StatKey key = model_->ListKey();
  if (key == kNoStatKey) return;
  session_->WithStatistics([&](CStatisticsObj& s) {
    s.SetSelected(key, selected);
    s.RecomputeRoot();
  });
  model_->ChecksReset();
  emit checksChanged();
}

SelectionState CScanVrtWnd::ListSelectionState() const {
  const StatKey key = model_->ListKey();
  if (key == kNoStatKey) return SelectionState::None;
  // A list without a key reports None instead of reading the statistics.
  return session_->WithStatistics([&](const CStatisticsObj& s) { return s.StateOf(key); });
}

SelectionState CScanVrtWnd::CategoryState(CategoryId category) const {
  return session_->WithStatistics([&](const CStatisticsObj& s) {
    const StatKey key = s.ContainerKey(category);
    return key == kNoStatKey ? SelectionState::None : s.StateOf(key);
  });
}

QString CScanVrtWnd::StatisticsText() const {
  return ToQString(session_->StatisticsLabel(ToU16(MessageText("MSG0514"))));
}

bool CScanVrtWnd::RecoverEnabled() const { return session_->RecoverEnabled(); }

}  // namespace salvora::ui
