/*
 * Runs a scan on a worker thread while the UI thread starts, pauses, stops, resets and queries it.
 * Start creates the recovery engine, registers ProgressThunk and launches RunWorker. RunWorker
 * opens the source, calls each read step of kReadOrder and, after each, calls FinishCategory to
 * record statistics, status and counts. A pause or stop question holds progressLock_, so the
 * worker blocks at its next report in OnProgress. A confirmed stop sets stopFlag_ before releasing
 * that lock, so the report answers kStopped. controlMutex_ serialises the UI commands, and ended_
 * tells them whether a worker is running.
 */
#include "scan/scan_session.h"

#include <chrono>

#include "backup/backup_reader.h"
#include "core/abort_counter.h"
#include "core/conversation_rows.h"
#include "core/result_codes.h"
#include "core/shown_percent.h"
#include "core/statistics_label.h"
#include "media/file_classifier.h"

namespace salvora {

namespace {

// How often the stop and close commands look whether the worker has ended.
constexpr auto kEndPollPeriod = std::chrono::milliseconds(50);
// The pause after the first-progress event, so that the main window can bring the scan page
// to the front before the guidance layout replaces the list.
constexpr auto kFirstStepPause = std::chrono::milliseconds(100);

// The steps after the open, in calling order; a step answering kStopped ends the loop, and the
// later steps stay kNotRun.
constexpr ScanStep kReadOrder[] = {
    ScanStep::kPhotos,   ScanStep::kMessages,    ScanStep::kMessageAttachments,
    ScanStep::kContacts, ScanStep::kCallHistory, ScanStep::kNotes,
    ScanStep::kAppFiles, ScanStep::kWhatsApp,    ScanStep::kWhatsAppAttachments};

// The categories whose counts the progress callback captures.
constexpr CategoryId kCapturedCategories[] = {CategoryId::CameraRoll,         CategoryId::AppPhotos,
                                              CategoryId::AppVideos,          CategoryId::Messages,
                                              CategoryId::MessageAttachments, CategoryId::Contacts,
                                              CategoryId::CallHistory,        CategoryId::Notes};

size_t Index(CategoryId c) { return static_cast<size_t>(c); }

// Accepts only 1 through 11, so CategoryCount, CategoryDone and Status answer any other value with
// 0, false or an empty status instead of indexing past their arrays.
bool IsCategory(CategoryId c) {
  return static_cast<int32_t>(c) >= 1 && static_cast<int32_t>(c) <= 11;
}

}  // namespace

CScanSession::CScanSession(ScanSessionSetup setup, IScanObserver* observer)
    : setup_(std::move(setup)), observer_(observer) {
  // Each step reads kNotRun until a worker stores its result.
  for (auto& r : stepResults_) r.store(kNotRun);
}

CScanSession::~CScanSession() {
  // Stops a running worker and waits for it. The lock is then released again and the pause lifted,
  // so the worker is not left blocked on a lock that dies with the session.
  Stop();
  {
    std::lock_guard<std::mutex> control(controlMutex_);
    ReleaseHeldLock();
    paused_ = false;
  }
  JoinWorker();
  engine_.reset();
}

void CScanSession::SetSelectedBackup(const BackupInfo& backup) { backup_ = backup; }

void CScanSession::SetPassword(std::u16string password) { password_ = std::move(password); }

void CScanSession::ReleaseHeldLock() {
  if (holdsLock_) {
    holdsLock_ = false;
    progressLock_.unlock();
  }
}

int CScanSession::Start(int source) {
  std::lock_guard<std::mutex> control(controlMutex_);
  // Refused while a worker is still running, that is while ended_ is false.
  if (!ended_.load()) return kInvalidParameter;
  JoinWorker();
  // A scan that ended while paused leaves the pause behind; a new scan starts unpaused.
  ReleaseHeldLock();
  paused_ = false;

  // The previous worker has been joined above, so the engine it used can be destroyed here.
  engine_.reset();
  if (source == ScanSourceBackup && setup_.reader != nullptr) {
    (void)setup_.reader->SetCurrentBackup(backup_);
  }
  engine_ = CreateRecoveryEngine(source, setup_.engines, setup_.reader);
  if (engine_ == nullptr) return kInvalidParameter;
  engine_->SetRecoverDeleted(recoverDeleted_);

  // Empties the previous scan's containers, counts and statuses before the new worker starts
  // filling them.
  ResetState();
  // Cleared before the thread starts; a flag left over from a stopped scan would make the first
  // progress report answer kStopped.
  stopFlag_ = false;
  (void)engine_->SetProgressCallback(&CScanSession::ProgressThunk, this);
  // Set false before the thread exists, so a Start, Reset or Wait issued meanwhile already sees a
  // running scan.
  ended_ = false;
  // RunWorker takes the password by value, so a later SetPassword leaves the running worker's copy
  // alone.
  worker_ = std::thread(&CScanSession::RunWorker, this, password_);
  return kOk;
}

void CScanSession::Reset() {
  std::lock_guard<std::mutex> control(controlMutex_);
  // Does nothing while a worker runs, because the worker is still filling the containers.
  if (!ended_.load()) return;
  JoinWorker();
  ResetState();
}

void CScanSession::ResetState() {
  results_.Clear();
  {
    // Statistics and statuses sit behind their own mutexes because the UI reads them through
    // StatisticsLabel, RecoverEnabled and Status.
    std::lock_guard<std::mutex> hold(statisticsMutex_);
    statistics_.Clear();
  }
  for (auto& c : captured_) c = 0;
  for (auto& c : categoryCounts_) c = 0;
  for (auto& d : categoryDone_) d = false;
  for (auto& r : stepResults_) r = kNotRun;
  {
    std::lock_guard<std::mutex> hold(statusMutex_);
    statuses_ = {};
  }
  firstCategory_ = 0;
  shownPercent_ = kShownPercentAtStart;
  result_ = kOk;
  finished_ = false;
}

// Pausing means holding progressLock_: the worker's next OnProgress blocks until Resume,
// ConfirmStop or the destructor releases the lock. Returns false when no worker runs or the scan
// is already paused.
bool CScanSession::Pause() {
  std::lock_guard<std::mutex> control(controlMutex_);
  if (ended_.load() || paused_.load()) return false;
  // A pending stop question may already hold the lock for this session; locking it a second time
  // is skipped.
  if (!holdsLock_) {
    // Pause always releases controlMutex_ before returning, so a worker that needs that mutex is
    // not kept waiting by the pause.
    progressLock_.lock();  // waits while the worker is inside a report
    holdsLock_ = true;
  }
  paused_ = true;
  return true;
}

bool CScanSession::Resume() {
  std::lock_guard<std::mutex> control(controlMutex_);
  if (!paused_.load()) return false;
  paused_ = false;
  ReleaseHeldLock();
  return true;
}

// First half of a stop. Holding the lock while the user is asked halts the worker at its next
// report. CancelStop or ConfirmStop must follow.
void CScanSession::BeginStop() {
  std::lock_guard<std::mutex> control(controlMutex_);
  if (ended_.load()) return;
  if (!holdsLock_) {
    progressLock_.lock();
    holdsLock_ = true;
  }
}

void CScanSession::ConfirmStop() {
  {
    std::lock_guard<std::mutex> control(controlMutex_);
    if (ended_.load()) {
      // Nothing left to stop; a pause held over the end is lifted.
      paused_ = false;
      ReleaseHeldLock();
      return;
    }
    if (!holdsLock_) {
      progressLock_.lock();
      holdsLock_ = true;
    }
    paused_ = false;
    // A running device backup does not report through the progress callback; it watches
    // the abort counter.
    BackupAbortCounter().fetch_add(1);
    // Set before the lock is released, so the worker, waking inside OnProgress, finds the flag and
    // returns kStopped.
    stopFlag_ = true;
    ReleaseHeldLock();
  }
  // Waits outside controlMutex_, so other commands are not held up while the worker winds down.
  Wait();
}

void CScanSession::CancelStop() {
  std::lock_guard<std::mutex> control(controlMutex_);
  // A scan paused before the question stays paused, and keeps the lock.
  if (!paused_.load()) ReleaseHeldLock();
}

// Both halves at once, with no question in between, as the destructor needs.
void CScanSession::Stop() {
  BeginStop();
  ConfirmStop();
}

void CScanSession::Wait() {
  while (!ended_.load()) std::this_thread::sleep_for(kEndPollPeriod);
  JoinWorker();
}

void CScanSession::JoinWorker() {
  // joinMutex_ keeps Wait, Start, Reset and the destructor from joining the same std::thread at
  // the same time.
  std::lock_guard<std::mutex> hold(joinMutex_);
  if (worker_.joinable()) worker_.join();
}

int CScanSession::StepResult(ScanStep step) const {
  auto i = static_cast<size_t>(step);
  // A step index past the array answers kNotRun.
  return i < stepResults_.size() ? stepResults_[i].load() : kNotRun;
}

CapturedCounts CScanSession::Counts() const {
  CapturedCounts counts{};
  for (size_t i = 0; i < counts.size(); ++i) counts[i] = captured_[i].load();
  return counts;
}

uint32_t CScanSession::CategoryCount(CategoryId category) const {
  return IsCategory(category) ? categoryCounts_[Index(category)].load() : 0;
}

bool CScanSession::CategoryDone(CategoryId category) const {
  return IsCategory(category) && categoryDone_[Index(category)].load();
}

std::optional<CategoryId> CScanSession::FirstCategory() const {
  int32_t first = firstCategory_.load();
  // 0 means no category has reported a non-zero count yet in this scan.
  if (first == 0) return std::nullopt;
  return static_cast<CategoryId>(first);
}

CategoryStatus CScanSession::Status(CategoryId category) const {
  if (!IsCategory(category)) return {};
  std::lock_guard<std::mutex> hold(statusMutex_);
  return statuses_[Index(category)];
}

std::u16string CScanSession::StatisticsLabel(std::u16string_view format) const {
  return WithStatistics([&](const CStatisticsObj& s) { return FormatStatisticsLabel(format, s); });
}

bool CScanSession::RecoverEnabled() const {
  bool state = finished_.load() || paused_.load();
  return WithStatistics([&](const CStatisticsObj& s) { return IsRecoverEnabled(state, s); });
}

void CScanSession::Post(ScanMessage message, int32_t param) {
  if (observer_ != nullptr) observer_->OnScanMessage(message, param);
}

// --- Worker thread ---

int CScanSession::ProgressThunk(void* session, int percent) {
  return static_cast<CScanSession*>(session)->OnProgress(percent);
}

// Runs on the worker for each engine report. Taking progressLock_ is where a pause or stop
// question blocks the worker. A stopFlag_ found after the lock is acquired turns the report into
// kStopped, which the engine returns as the step's result. Counts are captured and the observer
// told only when NextShownPercent raises the shown percent.
int CScanSession::OnProgress(int percent) {
  std::lock_guard<ProgressLock> hold(progressLock_);
  if (stopFlag_.load()) return kStopped;
  ShownPercentStep step = NextShownPercent(shownPercent_.load(), percent);
  if (step.raised) {
    if (step.firstStep) {
      Post(ScanMessage::kEvent, kScanEventFirstProgress);
      std::this_thread::sleep_for(kFirstStepPause);
      if (observer_ != nullptr) observer_->OnShowGuidance();
    }
    shownPercent_ = step.shown;
    CaptureCounts();
    if (observer_ != nullptr) observer_->OnProgress(step.shown, Counts());
  }
  return kOk;
}

void CScanSession::CaptureCounts() {
  // Runs on the worker between the engine's own changes to the containers.
  for (CategoryId c : kCapturedCategories) {
    // Messages counts the conversations in the map, because messageRows is built only when the
    // step finishes in FinishCategory.
    uint32_t n = c == CategoryId::Messages ? static_cast<uint32_t>(results_.messages.size())
                                           : results_.Count(c);
    captured_[Index(c)] = n;
  }
}

int CScanSession::CallStep(ScanStep step) {
  ScanResults& r = results_;
  IPhoneRecoveryParse& e = *engine_;
  switch (step) {
    case ScanStep::kOpen:
      // The open is never a read step; RunWorker calls engine_->Open itself.
      return kInvalidParameter;  // run by RunWorker itself
    case ScanStep::kPhotos:
      return e.ReadPhotos(r.cameraRoll, r.photoStream);
    case ScanStep::kMessages:
      return e.ReadMessages(r.messages);
    case ScanStep::kMessageAttachments:
      return e.ReadMessageAttachments(r.messageAttachments);
    case ScanStep::kContacts:
      return e.ReadContacts(r.contacts);
    case ScanStep::kCallHistory:
      return e.ReadCallHistory(r.calls);
    case ScanStep::kNotes:
      return e.ReadNotes(r.notes);
    case ScanStep::kAppFiles:
      return e.ReadAppFiles(r.appFiles);
    case ScanStep::kWhatsApp:
      return e.ReadWhatsApp(r.whatsApp);
    case ScanStep::kWhatsAppAttachments:
      return e.ReadWhatsAppAttachments(r.whatsAppAttachments);
  }
  return kInvalidParameter;
}

// done is false only for a wrong password or a refused open. Those post their own event and no
// kDone, so finished_ stays false. Every path ends by setting ended_.
void CScanSession::RunWorker(std::u16string password) {
  int open = engine_->Open(password);
  stepResults_[0] = open;
  bool done = true;
  int result = kOk;
  if (open == kOk) {
    Post(ScanMessage::kTreeUpdate, 0);
    for (ScanStep step : kReadOrder) {
      int code = CallStep(step);
      stepResults_[static_cast<size_t>(step)] = code;
      // Runs even after kStopped, so a stopped category still gets rows, statistics and a status
      // for what was read.
      FinishCategory(step);
      if (code == kStopped) {
        result = kStopped;
        break;
      }
    }
  } else if (open == kWrongPassword) {
    Post(ScanMessage::kEvent, kScanEventWrongPassword);
    result = open;
    done = false;
  } else if (open == kOpenRefused) {
    Post(ScanMessage::kEvent, kScanEventOpenRefused);
    result = open;
    done = false;
  } else if (open == kStopped || open == kStoppedSilently) {
    result = kStopped;
  } else {
    Post(ScanMessage::kEvent, kScanEventError);
    result = open;
  }
  result_ = result;
  if (done) {
    finished_ = true;
    Post(ScanMessage::kDone, result);
  }
  // Stored after result_ and finished_, so a thread that sees ended_ finds the final result
  // already in place.
  ended_ = true;
}

// Prepares the containers a step filled before they are counted. Chat steps build one row per
// conversation, contacts and notes are sorted deleted first, and calls are sorted for the list.
// App files are split into photos and videos after both maps are cleared, so a split never adds to
// an old one.
void CScanSession::FinishCategory(ScanStep step) {
  ScanResults& r = results_;
  const bool stopped = StepResult(step) == kStopped;
  switch (step) {
    case ScanStep::kOpen:
      break;
    case ScanStep::kPhotos:
      AddCategoryStatistics(CategoryId::CameraRoll, stopped);
      AddCategoryStatistics(CategoryId::PhotoStream, stopped);
      break;
    case ScanStep::kMessages:
      r.messageRows = BuildConversationRows(r.messages);
      AddCategoryStatistics(CategoryId::Messages, stopped);
      break;
    case ScanStep::kMessageAttachments:
      AddCategoryStatistics(CategoryId::MessageAttachments, stopped);
      break;
    case ScanStep::kContacts:
      SortDeletedFirst(r.contacts);
      AddCategoryStatistics(CategoryId::Contacts, stopped);
      break;
    case ScanStep::kCallHistory:
      SortCallsForList(r.calls);
      AddCategoryStatistics(CategoryId::CallHistory, stopped);
      break;
    case ScanStep::kNotes:
      SortDeletedFirst(r.notes);
      AddCategoryStatistics(CategoryId::Notes, stopped);
      break;
    case ScanStep::kAppFiles:
      r.appPhotos.clear();
      r.appVideos.clear();
      if (setup_.splitAppFiles) {
        setup_.splitAppFiles(r.appFiles, r.appPhotos, r.appVideos);
      } else {
        SplitAppFiles(r.appFiles, r.appPhotos, r.appVideos);
      }
      AddCategoryStatistics(CategoryId::AppPhotos, stopped);
      AddCategoryStatistics(CategoryId::AppVideos, stopped);
      break;
    case ScanStep::kWhatsApp:
      r.whatsAppRows = BuildConversationRows(r.whatsApp);
      AddCategoryStatistics(CategoryId::WhatsApp, stopped);
      break;
    case ScanStep::kWhatsAppAttachments:
      AddCategoryStatistics(CategoryId::WhatsAppAttachments, stopped);
      break;
  }
}

void CScanSession::AddCategoryStatistics(CategoryId category, bool stopped) {
  const ScanResults& r = results_;
  {
    std::lock_guard<std::mutex> hold(statisticsMutex_);
    CStatisticsObj& s = statistics_;
    int code = kOk;
    switch (category) {
      case CategoryId::CameraRoll:
        code = s.AddCategory(category, r.cameraRoll);
        break;
      case CategoryId::PhotoStream:
        code = s.AddCategory(category, r.photoStream);
        break;
      case CategoryId::AppPhotos:
        code = s.AddCategory(category, r.appPhotos);
        break;
      case CategoryId::AppVideos:
        code = s.AddCategory(category, r.appVideos);
        break;
      case CategoryId::Messages:
        code = s.AddCategory(category, r.messageRows);
        break;
      case CategoryId::MessageAttachments:
        code = s.AddCategory(category, r.messageAttachments);
        break;
      case CategoryId::Contacts:
        code = s.AddCategory(category, r.contacts);
        break;
      case CategoryId::CallHistory:
        code = s.AddCategory(category, r.calls);
        break;
      case CategoryId::Notes:
        code = s.AddCategory(category, r.notes);
        break;
      case CategoryId::WhatsApp:
        code = s.AddCategory(category, r.whatsAppRows);
        break;
      case CategoryId::WhatsAppAttachments:
        code = s.AddCategory(category, r.whatsAppAttachments);
        break;
    }
    // Only a category far beyond any phone's size (more than 4 billion entries) is refused;
    // it then stays out of the statistics and its node shows its count unselectable.
    (void)code;
  }
  uint32_t count = r.Count(category);
  CategoryStatus status = engine_->Status(category);
  // An ok file category that found nothing is reported absent, but only if not stopped; a stopped
  // step's empty list does not show the files are missing.
  if (status.ok() && count == 0 && IsFileCategory(category) && !stopped) {
    status = AbsentStatus(category);
  }
  {
    std::lock_guard<std::mutex> hold(statusMutex_);
    statuses_[Index(category)] = std::move(status);
  }
  categoryCounts_[Index(category)] = count;
  categoryDone_[Index(category)] = true;
  Post(ScanMessage::kTreeUpdate, static_cast<int32_t>(category));
  // Only the first category with a non-zero count posts kListUpdate; firstCategory_ then stays set
  // until ResetState.
  if (count > 0 && firstCategory_.load() == 0) {
    firstCategory_ = static_cast<int32_t>(category);
    Post(ScanMessage::kListUpdate, static_cast<int32_t>(category));
  }
}

}  // namespace salvora
