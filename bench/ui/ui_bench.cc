// ui-bench: the desktop program's windows over a backup folder, on the offscreen platform,
// with what the person in front of the screen would feel:
//   - the scan through the real main window: the longest the window's event loop was held
//     (a 5 ms timer measuring how late each tick fires) and the scan's wall time;
//   - from the scan's end (WM_SCAN_DONE) to the first paint of the data list;
//   - switching to Camera Roll and repainting it; unticking and ticking Messages;
//   - one character typed into the search field while Messages is shown;
//   - a conversation of 100,000 messages in the preview pane, and scrolling it page by page;
//   - the peak memory of the whole windowed run beside a bare scan session's.
//
//   ui-bench BACKUP_FOLDER        (for example the builder's large preset:
//                                  make-sample-backup --preset large OUT)
//
// Every figure is printed with its goal; nothing is asserted. Peak memory is the process's
// resident high-water mark, reset before each run (Linux /proc/self/clear_refs). Everything
// the program writes for the user (data, cache, runtime folders) goes below a temp folder.
#include <malloc.h>
#include <stdlib.h>
#include <time.h>

#include <QApplication>
#include <QEvent>
#include <QEventLoop>
#include <QListView>
#include <QScrollBar>
#include <QTimer>
#include <QTreeView>
#include <QWindow>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "../process_figures.h"
#include "backup/backup_reader.h"
#include "backup/local_buckup_recovery.h"
#include "core/app_services.h"
#include "core/records.h"
#include "media/file_classifier.h"
#include "scan/scan_session.h"
#include "ui/controls/file_tree_ui.h"
#include "ui/main/main_wnd.h"
#include "ui/pages/file_list_ctrl.h"
#include "ui/pages/file_tree_ctrl.h"
#include "ui/pages/preview_vrt_wnd.h"
#include "ui/pages/scan_page_view.h"
#include "ui/pages/scan_vrt_wnd.h"
#include "ui/style.h"
#include "ui/ui_dialogs.h"
#include "ui/ui_events.h"

namespace {

using salvora::bench::CpuSeconds;
using salvora::bench::ResetPeak;
using salvora::bench::StatusKb;
double Now() { return salvora::bench::WallSeconds(); }
double Cpu() { return CpuSeconds(); }

namespace fs = std::filesystem;
using namespace salvora;
using namespace salvora::ui;

double Mb(long kb) { return static_cast<double>(kb) / 1024.0; }

double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// One line per figure: what, how much, the goal it is held against, and a note.
void Figure(const char* what, double value, const char* unit, double goal,
            const std::string& note = {}) {
  std::string line(128, '\0');
  int n = std::snprintf(line.data(), line.size(), "%-58s %10.1f %-3s", what, value, unit);
  line.resize(static_cast<size_t>(std::max(n, 0)));
  if (goal > 0) {
    char verdict[48];
    std::snprintf(verdict, sizeof verdict, " goal < %-6.0f %-4s", goal,
                  value < goal ? "met" : "OVER");
    line += verdict;
  }
  if (!note.empty()) line += " " + note;
  while (!line.empty() && line.back() == ' ') line.pop_back();
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}
double Ms(double seconds) { return seconds * 1000.0; }

// A few tries of one step, in milliseconds against `goal`: the median is the figure, the
// worst is printed beside it. On a shared machine one try says as much about the machine as
// about the window.
void Tries(const char* what, const std::vector<double>& seconds, double goal) {
  char note[64];
  std::snprintf(note, sizeof note, "(median of %zu, worst %.1f ms)", seconds.size(),
                Ms(*std::max_element(seconds.begin(), seconds.end())));
  Figure(what, Ms(Median(seconds)), "ms", goal, note);
}

// Answers every question with OK, as a person clicking through would.
class OkDialogs : public IUiDialogs {
 public:
  int ShowMessageBox(MessageBoxKind, const QString&, const QString&, int, int) override {
    return kCloseOk;
  }
  int AskPassword(int, int, int, std::u16string&) override { return kCloseCancel; }
  std::optional<fs::path> ChooseFolder(const QString&) override { return std::nullopt; }
  void OpenUrl(const QString&) override {}
};

// Notes when a widget has finished painting. The paint is handed on from inside the filter
// so that its end, not its start, is what gets recorded.
class PaintWatch : public QObject {
 public:
  explicit PaintWatch(QWidget* widget) {
    if (widget != nullptr) widget->installEventFilter(this);
  }
  // Forgets earlier paints: Painted() waits for the next one.
  void Arm() { first_ = 0; }
  [[nodiscard]] bool Painted() const { return first_ > 0; }
  [[nodiscard]] double FirstEnd() const { return first_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::Paint || inside_) return false;
    inside_ = true;
    QCoreApplication::sendEvent(watched, event);
    inside_ = false;
    if (first_ == 0) first_ = Now();
    return true;
  }

 private:
  bool inside_ = false;
  double first_ = 0;
};

// A 5 ms timer on the window's thread; how late a tick fires is how long the loop was held.
class LoopProbe {
 public:
  LoopProbe() {
    timer_.setTimerType(Qt::PreciseTimer);
    timer_.setInterval(5);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      const double now = Now();
      worst_ = std::max(worst_, now - last_ - 0.005);
      last_ = now;
      ++ticks_;
    });
  }
  void Start() {
    worst_ = 0;
    ticks_ = 0;
    last_ = Now();
    timer_.start();
  }
  void Stop() { timer_.stop(); }
  [[nodiscard]] double Worst() const { return worst_; }
  [[nodiscard]] int Ticks() const { return ticks_; }

 private:
  QTimer timer_;
  double last_ = 0;
  double worst_ = 0;
  int ticks_ = 0;
};

// Runs the event loop until `done` holds or `timeout` seconds have passed.
bool RunUntil(const std::function<bool()>& done, double timeout) {
  if (done()) return true;
  const double deadline = Now() + timeout;
  QEventLoop loop;
  QTimer poll;
  poll.setInterval(1);
  QObject::connect(&poll, &QTimer::timeout, [&] {
    if (done() || Now() > deadline) loop.quit();
  });
  poll.start();
  loop.exec();
  return done();
}

// Waits for the watched widget's next paint; forces one when nothing was scheduled.
void AwaitPaint(PaintWatch& watch, QWidget* widget) {
  if (!RunUntil([&] { return watch.Painted(); }, 2.0) && widget != nullptr) widget->repaint();
}

// A conversation of `count` messages: short and long texts, some over several lines, both
// directions, a few deleted, dates ascending.
MessageList MakeConversation(size_t count) {
  static const char16_t* const kTexts[] = {
      u"Ok",
      u"See you at eight?",
      u"Can you call me when you get this? The line at the office is busy all day.",
      u"Shopping list:\nmilk\nbread\neggs\ncoffee",
      u"Running late, the train stopped outside the station for twenty minutes and nobody "
      u"said why. I will be there as soon as I can, start without me if you have to.",
      u"\U0001F44D",
      u"Line one\nLine two\nLine three\nLine four\nLine five\nLine six",
      u"Happy birthday! \U0001F389",
  };
  MessageList list;
  list.reserve(count);
  for (size_t i = 0; i < count; ++i) {
    MessageRecord m;
    m.rowId = static_cast<int32_t>(i + 1);
    m.handleId = 7;
    m.isFromMe = (i % 3 == 0) ? 1 : 0;
    m.isDeleted = (i % 97 == 0) ? 1 : 0;
    char date[32];
    std::snprintf(date, sizeof date, "2023-%02zu-%02zu %02zu:%02zu:%02zu", 1 + i / 9000 % 12,
                  1 + i / 300 % 28, i / 60 % 24, i % 60, i * 7 % 60);
    m.date.assign(date, date + std::strlen(date));
    m.address = u"+1 555 0100";
    m.contactName = u"Alex Sample";
    m.text = kTexts[(i * 5 + i / 7) % std::size(kTexts)];
    list.push_back(std::move(m));
  }
  return list;
}

// The scan as the command line runs it, without a window: its wall and CPU time and peak.
struct BareScan {
  double wall = 0, cpu = 0;
  long peak_kb = 0;
  int result = 0;
};
BareScan RunBareScan(const fs::path& folder, const BackupReaderFolders& folders) {
  BareScan out;
  ResetPeak();
  const double wall = Now(), cpu = Cpu();
  {
    BackupReader reader(folders);
    BackupInfo info;
    if (reader.ReadFolder(folder, info) != 0) {
      info = BackupInfo{};
      info.folderPath = folder;
    }
    ScanSessionSetup setup;
    setup.engines.localBackup = CreateLocalBackupEngine;
    setup.reader = &reader;
    setup.splitAppFiles = SplitAppFiles;
    CScanSession session(std::move(setup), nullptr);
    session.SetSelectedBackup(info);
    if (session.Start(ScanSourceBackup) == 0) session.Wait();
    out.result = session.Result();
    out.peak_kb = StatusKb("VmHWM:");
  }
  out.wall = Now() - wall;
  out.cpu = Cpu() - cpu;
  return out;
}

// Keeps everything the program writes for the user below `base`.
void RedirectUserFolders(const fs::path& base) {
  for (const char* name : {"data", "cache", "run"}) fs::create_directories(base / name);
  fs::permissions(base / "run", fs::perms::owner_all, fs::perm_options::replace);
  setenv("XDG_DATA_HOME", (base / "data").c_str(), 1);
  setenv("XDG_CACHE_HOME", (base / "cache").c_str(), 1);
  setenv("XDG_RUNTIME_DIR", (base / "run").c_str(), 1);
}

BackupReaderFolders ReaderFolders(const fs::path& base) {
  BackupReaderFolders folders;
  folders.backupRoot = base / "root";
  folders.workFolder = base / "work";
  folders.scratchRoot = base / "scratch";
  fs::create_directories(base / "root");
  return folders;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: ui-bench BACKUP_FOLDER\n");
    return 64;
  }
  const fs::path folder = fs::absolute(argv[1]);
  std::string scratch_template = (fs::temp_directory_path() / "ui-bench-XXXXXX").string();
  if (mkdtemp(scratch_template.data()) == nullptr) {
    std::perror("ui-bench: temp folder");
    return 1;
  }
  const fs::path scratch = scratch_template;
  RedirectUserFolders(scratch);
  if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  // Benchmarks live in bin/bench/, the language texts in bin/.
  fs::path app_dir = GetAppDir();
  if (!fs::exists(app_dir / "Languages")) {
    SetAppDirForTesting(app_dir.parent_path().parent_path().string());
  }

  // The bare session first, before anything of the window exists.
  const BareScan bare = RunBareScan(folder, ReaderFolders(scratch / "bare"));
  malloc_trim(0);

  ResetPeak();
  const long start_rss_kb = StatusKb("VmRSS:");
  QApplication app(argc, argv);
  ApplyStyle(app);
  OkDialogs dialogs;
  BackupReader reader(ReaderFolders(scratch / "window"));
  MainWndServices services;
  services.reader = &reader;
  services.startDevicePolling = false;
  services.dialogs = &dialogs;
  auto window = std::make_unique<CMainWnd>(services);
  CScanVrtWnd& scan = window->scanPage();
  CScanPageView* view = window->scanView().data();
  if (view == nullptr || view->ListCtrl() == nullptr || view->TreeCtrl() == nullptr ||
      view->Preview() == nullptr) {
    std::fprintf(stderr, "ui-bench: the scan page's layout did not load\n");
    return 1;
  }
  QTreeView* list = view->ListCtrl()->View();
  QWidget* tree = view->TreeCtrl()->Tree()->viewport();
  PaintWatch list_paint(list->viewport());

  window->show();
  RunUntil([&] { return window->windowHandle() != nullptr && window->windowHandle()->isExposed(); },
           5.0);
  RunUntil([] { return false; }, 0.2);  // the first layouts and paints

  // What the machine itself allows: the same timer over the idle window.
  LoopProbe idle;
  idle.Start();
  RunUntil([] { return false; }, 2.0);
  idle.Stop();

  // --- The scan through the window ---
  double done_at = 0, finished_at = 0;
  struct DoneFilter : QObject {
    std::function<void()> on_done;
    bool eventFilter(QObject*, QEvent* event) override {
      if (event->type() == static_cast<QEvent::Type>(WM_SCAN_DONE) && on_done) on_done();
      return false;
    }
  } done_filter;
  LoopProbe probe;
  done_filter.on_done = [&] {
    done_at = Now();
    list_paint.Arm();
  };
  window->installEventFilter(&done_filter);
  QObject::connect(&scan, &CScanVrtWnd::stateChanged, [&] {
    if (scan.state() == CScanVrtWnd::State::kFinished && finished_at == 0) {
      finished_at = Now();
    }
  });
  const double scan_cpu = Cpu();
  const double scan_start = Now();
  probe.Start();
  window->OpenBackupFolder(folder);
  if (!RunUntil([&] { return finished_at > 0; }, 900.0)) {
    std::fprintf(stderr, "ui-bench: the scan did not finish\n");
    return 1;
  }
  const double scan_wall = finished_at - scan_start;
  const double scan_cpu_s = Cpu() - scan_cpu;
  // The handling of WM_SCAN_DONE itself holds the loop too: count the tick that follows it.
  const int ticks_at_end = probe.Ticks();
  RunUntil([&] { return probe.Ticks() > ticks_at_end; }, 1.0);
  probe.Stop();
  AwaitPaint(list_paint, list->viewport());
  const double done_to_paint = list_paint.FirstEnd() - done_at;
  const long after_scan_hwm = StatusKb("VmHWM:");
  window->removeEventFilter(&done_filter);

  std::printf("ui-bench over %s (%u camera roll, %u conversations, %u WhatsApp chats)\n",
              folder.c_str(), scan.Count(CategoryId::CameraRoll), scan.Count(CategoryId::Messages),
              scan.Count(CategoryId::WhatsApp));
  Figure("idle window: worst event-loop delay over 2 s (the floor)", Ms(idle.Worst()), "ms", 0);
  Figure("scan: worst event-loop delay (5 ms timer)", Ms(probe.Worst()), "ms", 50);
  char note[96];
  std::snprintf(note, sizeof note, "(cpu %.1f s, both threads)", scan_cpu_s);
  Figure("scan: wall time", scan_wall, "s", 0, note);
  Figure("scan end (WM_SCAN_DONE) to first paint of the data list", Ms(done_to_paint), "ms", 100);

  // --- Camera Roll: from another category to its 45,000 rows on the screen ---
  auto settle = [&] {
    RunUntil([&] { return !scan.ListBusy(); }, 30.0);
    RunUntil([] { return false; }, 0.05);
  };
  // Shows `category` and waits until the list has painted its rows; returns the seconds.
  auto show = [&](CategoryId category) {
    list_paint.Arm();
    const double start = Now();
    scan.ShowCategory(category);
    RunUntil([&] { return !scan.ListBusy(); }, 30.0);
    QCoreApplication::processEvents();
    if (!list_paint.Painted()) list->viewport()->repaint();
    return list_paint.FirstEnd() - start;
  };
  std::vector<double> camera, repaints;
  for (int i = 0; i < 3; ++i) {
    show(CategoryId::Contacts);
    settle();
    camera.push_back(show(CategoryId::CameraRoll));
    settle();
  }
  for (int i = 0; i < 10; ++i) {
    const double start = Now();
    list->viewport()->repaint();
    repaints.push_back(Now() - start);
  }
  char what[128];
  std::snprintf(what, sizeof what, "Camera Roll shown from Contacts (%d rows) until painted",
                list->model()->rowCount());
  Tries(what, camera, 100);
  Tries("Camera Roll: one repaint of the list", repaints, 16);

  // --- Messages: shown, unticked and ticked ---
  const double messages_shown = show(CategoryId::Messages);
  std::snprintf(what, sizeof what, "Messages shown (%d rows) until painted",
                list->model()->rowCount());
  Figure(what, Ms(messages_shown), "ms", 100);
  settle();
  std::vector<double> unticks, ticks;
  for (int i = 0; i < 3; ++i) {
    for (bool selected : {false, true}) {
      const double start = Now();
      scan.SetCategorySelected(CategoryId::Messages, selected);
      tree->repaint();
      list->viewport()->repaint();
      (selected ? ticks : unticks).push_back(Now() - start);
      settle();
    }
  }
  Tries("Messages unticked, tree and list repainted", unticks, 100);
  Tries("Messages ticked, tree and list repainted", ticks, 100);

  // --- One character typed into the search field ---
  // No message text holds a "z", so every conversation reads all its messages.
  bool watch_answer = false;
  QObject::connect(&scan, &CScanVrtWnd::listChanged, [&] {
    if (watch_answer && !scan.ListBusy()) list_paint.Arm();
  });
  std::vector<double> typed, blocked;
  int rows_left = 0;
  for (int i = 0; i < 3; ++i) {
    watch_answer = true;
    const double start = Now();
    scan.SetSearchText(QStringLiteral("z"));
    blocked.push_back(Now() - start);
    RunUntil([&] { return !scan.ListBusy() && list_paint.Painted(); }, 30.0);
    if (!list_paint.Painted()) list->viewport()->repaint();
    typed.push_back(list_paint.FirstEnd() - start);
    watch_answer = false;
    rows_left = list->model()->rowCount();
    scan.SetSearchText(QString());
    settle();
  }
  std::snprintf(what, sizeof what, "search \"z\" in Messages until painted (%d rows left)",
                rows_left);
  Tries(what, typed, 100);
  Tries("search \"z\": window's thread blocked in the call", blocked, 100);

  // --- A conversation of 100,000 messages in the preview pane ---
  CPreviewVrtWnd* preview = view->Preview();
  QListView* bubbles = preview->MessagesList();
  PaintWatch bubble_paint(bubbles->viewport());
  const MessageList conversation = MakeConversation(100000);
  preview->ShowPreview(true, false);
  RunUntil([] { return false; }, 0.1);  // the pane takes its place
  std::vector<double> shown;
  for (int i = 0; i < 3; ++i) {
    bubble_paint.Arm();
    const double start = Now();
    preview->ShowConversation(conversation);
    AwaitPaint(bubble_paint, bubbles->viewport());
    shown.push_back(bubble_paint.FirstEnd() - start);
    RunUntil([] { return false; }, 0.1);
  }
  Tries("preview: 100,000-message conversation until painted", shown, 100);
  QScrollBar* bar = bubbles->verticalScrollBar();
  std::vector<double> frames;
  double worst_between = 0;
  for (int i = 0; i < 20; ++i) {
    double start = Now();
    bar->triggerAction(QAbstractSlider::SliderPageStepAdd);
    bubbles->viewport()->repaint();
    frames.push_back(Now() - start);
    // What the event loop does between two frames (the batched layout goes on here).
    start = Now();
    QCoreApplication::processEvents();
    worst_between = std::max(worst_between, Now() - start);
  }
  Tries("preview: one page scrolled and repainted", frames, 16);
  std::snprintf(note, sizeof note, "(scroll bar at %d of %d so far)", bar->value(), bar->maximum());
  Figure("preview: longest event-loop pass between frames", Ms(worst_between), "ms", 0, note);

  // --- Peak memory ---
  const long window_hwm = StatusKb("VmHWM:");
  std::snprintf(note, sizeof note, "(wall %.1f s, cpu %.1f s, result %d)", bare.wall, bare.cpu,
                bare.result);
  Figure("bare scan session: peak resident", Mb(bare.peak_kb), "MB", 0, note);
  std::snprintf(note, sizeof note, "(%.1f MB at its start, %.1f MB after the scan)",
                Mb(start_rss_kb), Mb(after_scan_hwm));
  Figure("windowed run: peak resident", Mb(window_hwm), "MB", 0, note);
  const double ratio = bare.peak_kb > 0 ? static_cast<double>(window_hwm) / bare.peak_kb : 0;
  std::printf("%-58s %10.2f %-3s goal < %-6.1f %s\n", "peak memory: windowed run / bare scan",
              ratio, "x", 1.5, ratio < 1.5 ? "met" : "OVER");

  window.reset();
  std::error_code ec;
  fs::remove_all(scratch, ec);
  return 0;
}
