/*
 * Drives CScanSession through a scripted FakeEngine and checks what a scan produces. The tests
 * cover the order of engine calls, the observer messages, per-step results, the stop, pause and
 * resume handshakes, the shown percent and captured counts, app file splitting, the engine factory
 * and deleted-record counts. The fixture's creator lambdas share one FakeState with every engine
 * the session makes, so the test can read the call log and answers afterwards. The worker thread
 * calls the observer, so RecordingObserver locks each access. WaitForStep polls the fake's
 * inOperation flags to line the test up with the worker. Tests that stop a scan reset
 * BackupAbortCounter, because a stop raises it and later tests expect it to start from zero.
 */
#include "scan/scan_session.h"

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "backup/backup_reader.h"
#include "core/abort_counter.h"
#include "core/result_codes.h"
#include "core/text.h"
#include "fake_engine.h"

namespace salvora {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using testing::FakeEngine;
using testing::FakeState;

// One observer message; the defaulted == lets gmock's ElementsAre compare them.
struct Message {
  ScanMessage message;
  int32_t param;
  bool operator==(const Message&) const = default;
};

// Lets gtest print a failing Message as its numeric kind and param.
std::ostream& operator<<(std::ostream& out, const Message& m) {
  return out << static_cast<int>(m.message) << "(" << m.param << ")";
}

// The param of tree and list updates is the category's value.
Message Tree(CategoryId c) { return {ScanMessage::kTreeUpdate, static_cast<int32_t>(c)}; }
Message List(CategoryId c) { return {ScanMessage::kListUpdate, static_cast<int32_t>(c)}; }
Message Done(int r) { return {ScanMessage::kDone, r}; }
Message Event(int code) { return {ScanMessage::kEvent, code}; }
// The tree update with param 0 that first appears once Open succeeds, ahead of any category's
// update.
const Message kOpened{ScanMessage::kTreeUpdate, 0};

// Records every callback under a mutex, since callbacks arrive on the worker thread while the test
// reads. log_ keeps the interleaving of the three callback kinds.
class RecordingObserver : public IScanObserver {
 public:
  // Stores each message with its param, in arrival order.
  void OnScanMessage(ScanMessage message, int32_t param) override {
    std::lock_guard<std::mutex> hold(mutex_);
    messages_.push_back({message, param});
    log_.push_back("message");
  }
  // Keeps the shown percent and a copy of the counts captured with it.
  void OnProgress(int32_t shown, const CapturedCounts& counts) override {
    std::lock_guard<std::mutex> hold(mutex_);
    shown_.push_back(shown);
    counts_.push_back(counts);
    log_.push_back("progress");
  }
  void OnShowGuidance() override {
    std::lock_guard<std::mutex> hold(mutex_);
    log_.push_back("guidance");
  }
  // Each accessor returns a copy, so the test never reads a vector the worker is appending to.
  std::vector<Message> Messages() {
    std::lock_guard<std::mutex> hold(mutex_);
    return messages_;
  }
  std::vector<int> Shown() {
    std::lock_guard<std::mutex> hold(mutex_);
    return shown_;
  }
  std::vector<CapturedCounts> Counts() {
    std::lock_guard<std::mutex> hold(mutex_);
    return counts_;
  }
  std::vector<std::string> Log() {
    std::lock_guard<std::mutex> hold(mutex_);
    return log_;
  }

 private:
  std::mutex mutex_;
  std::vector<Message> messages_;
  std::vector<int> shown_;
  std::vector<CapturedCounts> counts_;
  std::vector<std::string> log_;
};

// Puts .jpg files into App Photos and everything else into App Videos.
void SplitByExtension(const AppFileList& files, AppFileMap& photos, AppFileMap& videos) {
  for (const AppFileRecord& f : files) {
    // The size check keeps substr in range for names under four characters. The match is
    // case-sensitive, so "a.jpg" is a photo and "b.mov" a video.
    bool photo = f.fileName.size() >= 4 && f.fileName.substr(f.fileName.size() - 4) == U(".jpg");
    (photo ? photos : videos)[f.appName].push_back(f);
  }
}

class ScanSessionTest : public ::testing::Test {
 protected:
  ScanSessionTest() : state_(std::make_shared<FakeState>()) {}

  // Both creators capture a copy of the current state_, so engines made later share what the test
  // inspects. The device creator also logs "device engine", which shows which source a scan used.
  std::unique_ptr<CScanSession> MakeSession(BackupReader* reader = nullptr,
                                            IScanObserver* observer = nullptr) {
    ScanSessionSetup setup;
    auto state = state_;
    setup.engines.localBackup = [state] { return std::make_unique<FakeEngine>(state); };
    setup.engines.device = [state] {
      state->Log("device engine");
      return std::make_unique<FakeEngine>(state);
    };
    setup.reader = reader;
    setup.splitAppFiles = &SplitByExtension;
    return std::make_unique<CScanSession>(std::move(setup),
                                          observer != nullptr ? observer : &observer_);
  }

  // Waits until the worker has entered `step` (bounded).
  void WaitForStep(ScanStep step) {
    // Polls every millisecond for at most about five seconds. On timeout the ASSERT ends only this
    // helper, and the test goes on without the step running.
    for (int i = 0; i < 5000 && !state_->inOperation[static_cast<size_t>(step)]; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(state_->inOperation[static_cast<size_t>(step)]);
  }

  // OpenResults replaces this per case; MakeSession picks up the new pointer because it copies
  // state_ when called.
  std::shared_ptr<FakeState> state_;
  RecordingObserver observer_;
};

// The order in which a full backup scan calls the engine.
const std::vector<std::string> kAllCalls = {
    "Attach",       "SetProgressCallback",    "Open",         "ReadPhotos",
    "ReadMessages", "ReadMessageAttachments", "ReadContacts", "ReadCallHistory",
    "ReadNotes",    "ReadAppFiles",           "ReadWhatsApp", "ReadWhatsAppAttachments"};

// The prefix of kAllCalls up to and including last; a name not in the list gives the whole list.
std::vector<std::string> CallsUpTo(const char* last) {
  std::vector<std::string> calls;
  for (const std::string& c : kAllCalls) {
    calls.push_back(c);
    if (c == last) break;
  }
  return calls;
}

// A message record of one conversation with a fixed text, so only handle, deleted mark and date
// vary.
MessageRecord Msg(int32_t handle, int32_t deleted, const char* date) {
  MessageRecord m;
  m.handleId = handle;
  m.isDeleted = deleted;
  m.date = U(date);
  m.text = U("hello");
  return m;
}

// Every category gets records, so each post-scan rule is checked once.
TEST_F(ScanSessionTest, FullScanCallsInOrderAndBuildsEveryCategory) {
  ScanResults& r = state_->script.records;
  r.cameraRoll = {{5000, U("IMG_1.JPG"), {}}, {10, U("IMG_2.JPG"), {}}};
  // Handle 4 has two live messages; handle 9 has a deleted one and a newer live one.
  r.messages[4] = {Msg(4, 0, "2015-01-01 00:00:00"), Msg(4, 0, "2015-01-02 00:00:00")};
  r.messages[9] = {Msg(9, 1, "2015-01-01 00:00:00"), Msg(9, 0, "2015-01-03 00:00:00")};
  // The deleted third contact is expected to come first in the results.
  r.contacts.resize(3);
  r.contacts[2].isDeleted = 1;
  r.contacts[2].name = U("gone");
  r.calls.resize(2);
  r.calls[0].date = U("2015-01-02 03:04:05");
  r.calls[1].date = U("2015-01-10 00:00:00");
  // Split by SplitByExtension: a.jpg and c.jpg become app photos, b.mov an app video.
  r.appFiles = {{100, U("one"), U("a.jpg"), {}},
                {200, U("one"), U("b.mov"), {}},
                {300, U("two"), U("c.jpg"), {}}};
  // Two messages in one WhatsApp chat give one row and a count of 1.
  r.whatsApp[7].resize(2);
  r.whatsAppAttachments = {{64, U("x.JPG"), {}}};

  // The fake never reads the backup, so the root need not exist.
  BackupReader reader(std::filesystem::path("/nonexistent-backup-root"));
  auto session = MakeSession(&reader);
  BackupInfo info;
  info.folderPath = "/somewhere/backup";
  // Selecting the backup passes it to the reader, as the check after the scan shows.
  session->SetSelectedBackup(info);
  ASSERT_EQ(session->Start(ScanSourceBackup), kOk);
  session->Wait();

  EXPECT_EQ(state_->Calls(), kAllCalls);
  EXPECT_EQ(state_->attachedReader, &reader);
  EXPECT_EQ(reader.current_backup().folderPath, info.folderPath);
  // Every category gets a tree update, even an empty one such as PhotoStream. Only the first
  // non-empty category, CameraRoll, also gets a list update. App files yield two updates,
  // AppPhotos and AppVideos, and Done(0) ends the list.
  EXPECT_THAT(
      observer_.Messages(),
      ElementsAre(kOpened, Tree(CategoryId::CameraRoll), List(CategoryId::CameraRoll),
                  Tree(CategoryId::PhotoStream), Tree(CategoryId::Messages),
                  Tree(CategoryId::MessageAttachments), Tree(CategoryId::Contacts),
                  Tree(CategoryId::CallHistory), Tree(CategoryId::Notes),
                  Tree(CategoryId::AppPhotos), Tree(CategoryId::AppVideos),
                  Tree(CategoryId::WhatsApp), Tree(CategoryId::WhatsAppAttachments), Done(0)));
  EXPECT_FALSE(session->IsRunning());
  EXPECT_TRUE(session->IsFinished());
  EXPECT_EQ(session->Result(), kOk);

  const ScanResults& out = session->Results();
  // Conversation rows: deleted first; the rows are the newest messages.
  ASSERT_EQ(out.messageRows.size(), 2u);
  EXPECT_EQ(out.messageRows[0].handleId, 9);
  EXPECT_EQ(out.messageRows[0].isDeleted, 1);
  EXPECT_EQ(out.messageRows[1].date, U("2015-01-02 00:00:00"));
  EXPECT_EQ(out.contacts[0].name, U("gone"));
  // The calls are listed newest first.
  EXPECT_EQ(out.calls[0].date, U("2015-01-10 00:00:00"));
  EXPECT_EQ(out.appPhotos.at(u"one").size(), 1u);
  EXPECT_EQ(out.appPhotos.at(u"two").size(), 1u);
  EXPECT_EQ(out.appVideos.at(u"one").size(), 1u);
  EXPECT_EQ(out.whatsAppRows.size(), 1u);

  // Messages counts conversations (2) and WhatsApp counts chats (1). All ten counts sum to 14, the
  // count in the statistics label below.
  const std::pair<CategoryId, uint32_t> counts[] = {
      {CategoryId::CameraRoll, 2},         {CategoryId::PhotoStream, 0}, {CategoryId::AppPhotos, 2},
      {CategoryId::AppVideos, 1},          {CategoryId::Messages, 2},    {CategoryId::Contacts, 3},
      {CategoryId::CallHistory, 2},        {CategoryId::Notes, 0},       {CategoryId::WhatsApp, 1},
      {CategoryId::WhatsAppAttachments, 1}};
  for (const auto& expected : counts) {
    const CategoryId category = expected.first;
    const uint32_t count = expected.second;
    SCOPED_TRACE(static_cast<int>(category));
    EXPECT_EQ(session->CategoryCount(category), count);
    EXPECT_TRUE(session->CategoryDone(category));
    // An ASSERT inside the lambda returns only from the lambda, so the outer loop still checks
    // each category.
    session->WithStatistics([&](const CStatisticsObj& s) {
      ASSERT_NE(s.CategoryNode(category), nullptr);
      EXPECT_EQ(s.CategoryNode(category)->total, count);
    });
  }
  // After a scan everything found is selected.
  session->WithStatistics([](const CStatisticsObj& s) {
    EXPECT_EQ(s.Root().selected, s.Root().total);
    EXPECT_EQ(s.SelectedBytes(), s.TotalBytes());
  });
  EXPECT_EQ(session->FirstCategory(), CategoryId::CameraRoll);
  EXPECT_TRUE(session->RecoverEnabled());
  // The format takes selected size, selected count, total size and total count; both counts are 14
  // because all is selected.
  EXPECT_EQ(Utf16ToUtf8(session->StatisticsLabel(u"%s/%d/%s/%d")), "17.88 KB/14/17.88 KB/14");
}

// With only contacts found, the single list update and the first category move to Contacts.
TEST_F(ScanSessionTest, OnlyContactsBecomesFirstCategory) {
  state_->script.records.contacts.resize(1);
  auto session = MakeSession();
  ASSERT_EQ(session->Start(ScanSourceBackup), kOk);
  session->Wait();
  std::vector<Message> lists;
  for (const Message& m : observer_.Messages()) {
    if (m.message == ScanMessage::kListUpdate) lists.push_back(m);
  }
  EXPECT_THAT(lists, ElementsAre(List(CategoryId::Contacts)));
  EXPECT_EQ(session->CategoryCount(CategoryId::CameraRoll), 0u);
  EXPECT_EQ(session->FirstCategory(), CategoryId::Contacts);
}

TEST_F(ScanSessionTest, CategoryErrorDoesNotEndTheScan) {
  // A failing step is kept as its step result, while the scan runs on and still reports Done(0).
  state_->script.results[static_cast<size_t>(ScanStep::kMessages)] = kSqlFailed;
  state_->script.results[static_cast<size_t>(ScanStep::kWhatsAppAttachments)] = kInvalidParameter;
  state_->script.records.notes.resize(2);
  auto session = MakeSession();
  ASSERT_EQ(session->Start(ScanSourceBackup), kOk);
  session->Wait();
  EXPECT_EQ(state_->Calls(), kAllCalls);
  EXPECT_EQ(observer_.Messages().back(), Done(0));
  EXPECT_EQ(session->Result(), kOk);
  EXPECT_EQ(session->StepResult(ScanStep::kMessages), kSqlFailed);
  EXPECT_EQ(session->StepResult(ScanStep::kWhatsAppAttachments), kInvalidParameter);
  EXPECT_EQ(session->CategoryCount(CategoryId::Notes), 2u);
}

// Each category's status: the engine's for a database category; a file category without
// files is absent, unless its operation was stopped before it could find any.
TEST_F(ScanSessionTest, CategoryStatuses) {
  // A database category answers the engine's status, here unsupported with a reason.
  const CategoryStatus unsupported{CategoryState::kUnsupported, "no such table: handle"};
  state_->script.records.cameraRoll = {{10, U("IMG_1.JPG"), {}}};
  state_->script.statuses[static_cast<size_t>(CategoryId::Messages)] = unsupported;
  auto session = MakeSession();
  ASSERT_EQ(session->Start(ScanSourceBackup), kOk);
  session->Wait();
  // Camera roll files were found, so its status stays the default.
  EXPECT_EQ(session->Status(CategoryId::CameraRoll), CategoryStatus{});
  EXPECT_EQ(session->Status(CategoryId::PhotoStream), AbsentStatus(CategoryId::PhotoStream));
  EXPECT_EQ(session->Status(CategoryId::AppVideos), AbsentStatus(CategoryId::AppVideos));
  EXPECT_EQ(session->Status(CategoryId::Messages), unsupported);
  // Contacts were read and the script sets no status for them, so Status answers the default.
  EXPECT_EQ(session->Status(CategoryId::Contacts), CategoryStatus{});  // read, and empty

  // The second scan stops inside the photos step before it finds any file.
  state_->script.reportUntilStopped[static_cast<size_t>(ScanStep::kPhotos)] = true;
  // The first scan left this flag set, and WaitForStep would otherwise return at once.
  state_->inOperation[static_cast<size_t>(ScanStep::kPhotos)] = false;
  ASSERT_EQ(session->Start(ScanSourceBackup), kOk);
  WaitForStep(ScanStep::kPhotos);
  session->Stop();
  ASSERT_TRUE(session->CategoryDone(CategoryId::PhotoStream));
  EXPECT_EQ(session->Status(CategoryId::PhotoStream), CategoryStatus{});
  // The previous scan's statuses are not kept: Messages was never reached this time.
  EXPECT_EQ(session->Status(CategoryId::Messages), CategoryStatus{});  // not read this time
  // The stop raised the abort counter; later tests expect it to be zero.
  BackupAbortCounter() = 0;
}

// For each Open failure: the events sent, whether Done follows, and whether the session counts as
// finished.
TEST_F(ScanSessionTest, OpenResults) {
  struct Case {
    int open;
    std::vector<Message> messages;
    int result;
    bool finished;
  } cases[] = {
      {kWrongPassword, {Event(kScanEventWrongPassword)}, kWrongPassword, false},
      {kOpenRefused, {Event(kScanEventOpenRefused)}, kOpenRefused, false},
      {kInvalidParameter,
       {Event(kScanEventError), Done(kInvalidParameter)},
       kInvalidParameter,
       true},
      {kMbdbUnopenable, {Event(kScanEventError), Done(kMbdbUnopenable)}, kMbdbUnopenable, true},
      {kStopped, {Done(kStopped)}, kStopped, true},
      {kStoppedSilently, {Done(kStopped)}, kStopped, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.open);
    // A fresh state per case, so the call log holds only this case's calls.
    state_ = std::make_shared<FakeState>();
    RecordingObserver observer;
    // Step 0 is Open, so this sets Open's result.
    state_->script.results[0] = c.open;
    state_->script.records.contacts.resize(1);
    auto session = MakeSession(nullptr, &observer);
    // A non-empty password makes the fake log "Open(password)".
    session->SetPassword(u"secret");
    ASSERT_EQ(session->Start(ScanSourceBackup), kOk);
    session->Wait();
    EXPECT_EQ(state_->Calls(),
              (std::vector<std::string>{"Attach", "SetProgressCallback", "Open(password)"}));
    EXPECT_THAT(observer.Messages(), ElementsAreArray(c.messages));
    EXPECT_EQ(session->Result(), c.result);
    EXPECT_EQ(session->IsFinished(), c.finished);
    EXPECT_FALSE(session->IsRunning());
    // Open failed, so no later step ran.
    EXPECT_EQ(session->StepResult(ScanStep::kContacts), CScanSession::kNotRun);
  }
}

TEST_F(ScanSessionTest, StopInOpen) {
  // Open keeps reporting until the session's answer stops it.
  state_->script.reportUntilStopped[0] = true;
  int abortBefore = BackupAbortCounter().load();
  auto session = MakeSession();
  ASSERT_EQ(session->Start(ScanSourceDevice), kOk);
  WaitForStep(ScanStep::kOpen);
  session->Stop();  // returns once the worker has ended
  EXPECT_FALSE(session->IsRunning());
  EXPECT_EQ(state_->Calls(),
            (std::vector<std::string>{"device engine", "Attach", "SetProgressCallback", "Open"}));
  // The fake's initial reader is a non-null sentinel, so nullptr shows the device engine was
  // attached with no reader.
  EXPECT_EQ(state_->attachedReader, nullptr);
  // The last progress answer the worker received was kStopped.
  EXPECT_EQ(state_->answers.back(), kStopped);
  EXPECT_EQ(session->StepResult(ScanStep::kOpen), kStopped);
  EXPECT_EQ(session->Result(), kStopped);
  EXPECT_EQ(observer_.Messages().back(), Done(kStopped));
  // A stop raises the backup abort counter.
  EXPECT_GT(BackupAbortCounter().load(), abortBefore);
  BackupAbortCounter() = 0;
}

TEST_F(ScanSessionTest, StopInALaterOperationKeepsWhatWasFound) {
  state_->script.reportUntilStopped[static_cast<size_t>(ScanStep::kCallHistory)] = true;
  state_->script.records.calls.resize(4);
  state_->script.records.contacts.resize(1);
  auto session = MakeSession();
  ASSERT_EQ(session->Start(ScanSourceBackup), kOk);
  WaitForStep(ScanStep::kCallHistory);
  // The stop is asked first and confirmed second.
  session->BeginStop();
  session->ConfirmStop();
  EXPECT_EQ(state_->Calls(), CallsUpTo("ReadCallHistory"));
  EXPECT_EQ(session->StepResult(ScanStep::kCallHistory), kStopped);
  EXPECT_EQ(session->StepResult(ScanStep::kNotes), CScanSession::kNotRun);
  EXPECT_EQ(session->Result(), kStopped);
  EXPECT_EQ(observer_.Messages().back(), Done(kStopped));
  // The calls read before the stop are listed and counted.
  EXPECT_EQ(session->CategoryCount(CategoryId::CallHistory), 4u);
  EXPECT_FALSE(session->CategoryDone(CategoryId::Notes));
  BackupAbortCounter() = 0;

  // Stopping a finished scan does nothing; a new scan may start.
  session->Stop();
  // Without clearing this, the new scan would wait in call history again.
  state_->script.reportUntilStopped = {};
  ASSERT_EQ(session->Start(ScanSourceBackup), kOk);
  session->Wait();
  EXPECT_EQ(session->Result(), kOk);
  // 4, not 8: the results are emptied when a scan starts.
  EXPECT_EQ(session->CategoryCount(CategoryId::CallHistory), 4u);  // emptied, then read again
}

TEST_F(ScanSessionTest, PauseBlocksTheWorkerAtItsNextReport) {
  std::promise<void> paused;
  std::shared_future<void> go = paused.get_future().share();
  state_->script.records.contacts.resize(2);
  state_->script.reports[static_cast<size_t>(ScanStep::kCallHistory)] = {40};
  // The hook holds the worker inside call history, before its report, until the test releases it.
  state_->script.during = [go](ScanStep step) {
    if (step == ScanStep::kCallHistory) go.wait();
  };
  auto session = MakeSession();
  ASSERT_EQ(session->Start(ScanSourceBackup), kOk);
  WaitForStep(ScanStep::kCallHistory);
  // Recovery is offered only while not running, or while paused.
  EXPECT_FALSE(session->RecoverEnabled());  // running, not paused
  // Pause answers true only when it changes the state.
  ASSERT_TRUE(session->Pause());
  EXPECT_FALSE(session->Pause());  // already paused
  EXPECT_TRUE(session->IsPaused());
  EXPECT_TRUE(session->RecoverEnabled());  // paused with contacts selected
  // The worker now reaches its report of 40 and is held there by the pause.
  paused.set_value();                      // the operation goes on to its report
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  // Paused, not ended: the worker sits in its report and makes no further engine call.
  EXPECT_TRUE(session->IsRunning());
  EXPECT_EQ(state_->Calls(), CallsUpTo("ReadCallHistory"));

  // Stop answered "no" while paused keeps the scan paused.
  session->BeginStop();
  // Cancelling a stop asked while paused leaves the scan paused.
  session->CancelStop();
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_TRUE(session->IsPaused());
  EXPECT_EQ(state_->Calls(), CallsUpTo("ReadCallHistory"));

  // Resume releases the held report and the remaining steps run.
  ASSERT_TRUE(session->Resume());
  session->Wait();
  EXPECT_EQ(state_->Calls(), kAllCalls);
  // 40 was the last reported percent, so it is still shown.
  EXPECT_EQ(session->ShownPercent(), 40);
  EXPECT_EQ(session->Result(), kOk);
}

TEST_F(ScanSessionTest, PauseHoldsAWorkerThatReportsContinuously) {
  // Reports with no pause between them, so the pause must hold a worker that is always inside a
  // report.
  state_->script.reportTightlyUntilStopped[static_cast<size_t>(ScanStep::kPhotos)] = true;
  auto session = MakeSession();
  ASSERT_EQ(session->Start(ScanSourceBackup), kOk);
  WaitForStep(ScanStep::kPhotos);
  ASSERT_TRUE(session->Pause());
  // The report that ran as the pause began still logs its answer after releasing the lock.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  // A report that began before the pause may still log its answer, so the snapshot waits for it
  // first.
  size_t answers = state_->Answers();
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(state_->Answers(), answers);  // the worker waits in its report
  // Stopping a paused scan ends it with kStopped.
  session->Stop();
  EXPECT_EQ(session->Result(), kStopped);
  EXPECT_EQ(state_->Calls(), CallsUpTo("ReadPhotos"));
  BackupAbortCounter() = 0;
}

TEST_F(ScanSessionTest, StopWhileRunningThenAnsweringNoGoesOn) {
  std::promise<void> asked;
  std::shared_future<void> go = asked.get_future().share();
  state_->script.reports[static_cast<size_t>(ScanStep::kNotes)] = {50};
  // The hook lets the test ask to stop while notes is running, before its report of 50.
  state_->script.during = [go](ScanStep step) {
    if (step == ScanStep::kNotes) go.wait();
  };
  auto session = MakeSession();
  ASSERT_EQ(session->Start(ScanSourceBackup), kOk);
  WaitForStep(ScanStep::kNotes);
  session->BeginStop();  // the question is open: the worker is held at its next report
  // The worker moves on to its report and waits there for the answer.
  asked.set_value();
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(state_->Calls(), CallsUpTo("ReadNotes"));
  // Answering no releases the worker without leaving it paused.
  session->CancelStop();
  EXPECT_FALSE(session->IsPaused());
  session->Wait();
  EXPECT_EQ(session->Result(), kOk);
  EXPECT_EQ(state_->Calls(), kAllCalls);
}

TEST_F(ScanSessionTest, ShownPercentAndCapturedCounts) {
  FakeState& s = *state_;
  // Open reports 0, 1, 1, photos 12, 5, 23, and contacts 120, 98.
  s.script.reports[0] = {0, 1, 1};
  s.script.reports[static_cast<size_t>(ScanStep::kPhotos)] = {12, 5, 23};
  s.script.reports[static_cast<size_t>(ScanStep::kContacts)] = {120, 98};
  s.script.records.cameraRoll.resize(3);
  s.script.records.contacts.resize(2);
  auto session = MakeSession();
  ASSERT_EQ(session->Start(ScanSourceBackup), kOk);
  session->Wait();

  // Eight reports yield four raises. Open's 0, 1, 1 yield a single 2. The 5 after 12 and the 98
  // after 120 are not shown, and 120 shows as 99.
  EXPECT_THAT(observer_.Shown(), ElementsAre(2, 12, 23, 99));
  EXPECT_EQ(session->ShownPercent(), 99);
  // The first step is announced once, before anything is shown, then the guidance follows.
  std::vector<std::string> log = observer_.Log();
  ASSERT_GE(log.size(), 3u);
  EXPECT_EQ(log[0], "message");
  EXPECT_EQ(log[1], "guidance");
  EXPECT_EQ(log[2], "progress");
  EXPECT_EQ(observer_.Messages()[0], Event(kScanEventFirstProgress));
  int firstEvents = 0;
  // The first-progress event is sent only once per scan.
  for (const Message& m : observer_.Messages()) firstEvents += m == Event(0);
  EXPECT_EQ(firstEvents, 1);
  // Counts are captured with each raise: the camera roll is filled during ReadPhotos.
  std::vector<CapturedCounts> counts = observer_.Counts();
  EXPECT_EQ(counts[0][static_cast<size_t>(CategoryId::CameraRoll)], 0u);
  EXPECT_EQ(counts[1][static_cast<size_t>(CategoryId::CameraRoll)], 3u);
  EXPECT_EQ(counts[3][static_cast<size_t>(CategoryId::Contacts)], 2u);
  EXPECT_EQ(session->Counts()[static_cast<size_t>(CategoryId::Contacts)], 2u);
}

TEST_F(ScanSessionTest, StartRefusals) {
  auto session = MakeSession();
  // Only the backup and device sources are accepted; any other value is refused before an engine
  // is made.
  EXPECT_EQ(session->Start(2), kInvalidParameter);
  EXPECT_EQ(session->Start(-1), kInvalidParameter);
  EXPECT_TRUE(state_->Calls().empty());
  EXPECT_TRUE(observer_.Messages().empty());
  EXPECT_EQ(session->Engine(), nullptr);
  EXPECT_FALSE(session->IsRunning());

  state_->script.reportUntilStopped[static_cast<size_t>(ScanStep::kPhotos)] = true;
  ASSERT_EQ(session->Start(ScanSourceBackup), kOk);
  // A second Start while the worker runs is refused.
  EXPECT_EQ(session->Start(ScanSourceBackup), kInvalidParameter);  // still running
  // Reset does not clear a running scan.
  session->Reset();                                                // ignored while running
  EXPECT_TRUE(session->IsRunning());
  session->Stop();
  BackupAbortCounter() = 0;
}

// Without a splitter in the setup, the session's default classification is used, and the observer
// may be null.
TEST_F(ScanSessionTest, AppFilesSplitByTheFileClassificationByDefault) {
  state_->script.records.appFiles = {{1, U("one"), U("a.JPG"), {}},
                                     {2, U("one"), U("clip.mov"), {}},
                                     {3, U("two"), U("song.mp3"), {}},
                                     {4, U("two"), U("notes.txt"), {}}};
  ScanSessionSetup setup;
  auto state = state_;
  setup.engines.localBackup = [state] { return std::make_unique<FakeEngine>(state); };
  CScanSession session(std::move(setup), nullptr);
  ASSERT_EQ(session.Start(ScanSourceBackup), kOk);
  session.Wait();
  const ScanResults& r = session.Results();
  EXPECT_EQ(r.appPhotos.at(u"one").size(), 1u);
  // The default treats a .txt file as a photo, matching "unknown kinds count as photos".
  EXPECT_EQ(r.appPhotos.at(u"two").size(), 1u);  // unknown kinds count as photos
  EXPECT_EQ(r.appVideos.at(u"one").size(), 1u);
  EXPECT_EQ(r.appVideos.at(u"two").size(), 1u);  // sound goes with the videos
  EXPECT_EQ(session.CategoryCount(CategoryId::AppPhotos), 2u);
}

// Kind 0 makes a device engine and kind 1 a local backup engine that is attached to the reader;
// any other kind makes none.
TEST(EngineFactoryTest, Kinds) {
  std::vector<std::string> made;
  auto state = std::make_shared<FakeState>();
  EngineCreators creators;
  creators.device = [&] {
    made.push_back("device");
    return std::make_unique<FakeEngine>(state);
  };
  creators.localBackup = [&] {
    made.push_back("local");
    return std::make_unique<FakeEngine>(state);
  };
  // A sentinel pointer that the fake only stores and never reads through.
  auto* reader = reinterpret_cast<BackupReader*>(0x1000);

  auto device = CreateRecoveryEngine(0, creators, reader);
  ASSERT_NE(device, nullptr);
  // The fake starts from a non-null sentinel, so nullptr here means the device engine was attached
  // with no reader.
  EXPECT_EQ(state->attachedReader, nullptr);
  auto local = CreateRecoveryEngine(1, creators, reader);
  ASSERT_NE(local, nullptr);
  EXPECT_EQ(state->attachedReader, reader);
  EXPECT_EQ(CreateRecoveryEngine(2, creators, reader), nullptr);
  EXPECT_THAT(made, ElementsAre("device", "local"));

  // A missing creator, or one that returns null, makes the factory return null.
  EXPECT_EQ(CreateRecoveryEngine(1, EngineCreators{}, reader), nullptr);
  creators.localBackup = [] { return std::unique_ptr<IPhoneRecoveryParse>(); };
  EXPECT_EQ(CreateRecoveryEngine(1, creators, reader), nullptr);
}

// Each engine the session creates is told whether to recover deleted records (on unless the
// session is told otherwise), and the scan counts the records of a database category with
// their deleted marks: messages and WhatsApp messages over their conversations.
TEST_F(ScanSessionTest, RecoveryOfDeletedRecordsAndTheirCounts) {
  ScanResults& r = state_->script.records;
  // Three messages over two conversations, two of them deleted.
  r.messages[1] = {Msg(1, 0, "2020-01-01 10:00:00"), Msg(1, 1, "2020-01-02 10:00:00")};
  r.messages[2] = {Msg(2, 1, "2020-01-03 10:00:00")};
  r.contacts.resize(3);
  r.contacts[1].isDeleted = 1;
  r.calls.resize(1);
  r.notes.resize(2);
  r.whatsApp[7].resize(4);
  r.whatsApp[7][0].isDeleted = 1;
  auto session = MakeSession();
  ASSERT_EQ(session->Start(ScanSourceBackup), kOk);
  session->Wait();
  // The second scan's engine is told not to recover deleted records.
  session->SetRecoverDeleted(false);
  ASSERT_EQ(session->Start(ScanSourceBackup), kOk);
  session->Wait();
  // One SetRecoverDeleted per created engine: true by default, then false.
  EXPECT_EQ(state_->recoverDeleted, (std::vector<bool>{true, false}));

  const struct {
    CategoryId category;
    uint64_t records;
    uint64_t deleted;
  } cases[] = {
      {CategoryId::Messages, 3, 2}, {CategoryId::Contacts, 3, 1}, {CategoryId::CallHistory, 1, 0},
      {CategoryId::Notes, 2, 0},    {CategoryId::WhatsApp, 4, 1}, {CategoryId::CameraRoll, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(CategoryName(c.category)));
    // The counts come from the second scan; the fake returns the same records whatever the flag
    // says.
    const ScanResults::RecordCounts counts = session->Results().Records(c.category);
    EXPECT_EQ(counts.records, c.records);
    EXPECT_EQ(counts.deleted, c.deleted);
  }
}

}  // namespace
}  // namespace salvora
