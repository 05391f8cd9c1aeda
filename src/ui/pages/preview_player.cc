#include "ui/pages/preview_player.h"

#include <QStandardPaths>

#include <algorithm>
#include <chrono>
#include <system_error>

#include "core/app_services.h"
#include "platform/child_process.h"

namespace salvora::ui {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;

// Passes after the player ended in which its last output is still read.
constexpr int kDrainPasses = 100;
constexpr milliseconds kPollStep(5);
constexpr milliseconds kPlayingPollStep(100);
constexpr size_t kReadChunk = 64 * 1024;

bool IsExecutable(const fs::path& path) {
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) return false;
  const fs::perms perms = fs::status(path, ec).permissions();
  return !ec && (perms & (fs::perms::owner_exec | fs::perms::group_exec |
                          fs::perms::others_exec)) != fs::perms::none;
}

// The player named `name`: the program folder's own, else a link of that name to mpv.
fs::path ResolvePlayer(const char* name) {
  const fs::path own = fs::path(GetAppDir()) / name;
  if (IsExecutable(own)) return own;
  const QString found = QStandardPaths::findExecutable(QStringLiteral("mpv"));
  if (found.isEmpty()) return {};
  const fs::path mpv = found.toStdString();
  std::error_code ec;
  const fs::path folder = WorkFolder() / "players";
  const fs::path link = folder / name;
  fs::create_directories(folder, ec);
  if (fs::is_symlink(link, ec) && fs::read_symlink(link, ec) == mpv) return link;
  fs::remove(link, ec);
  fs::create_symlink(mpv, link, ec);
  // Without the link mpv runs under its own name; the pane then stops it by that name too.
  return ec ? mpv : link;
}

}  // namespace

CPreviewPlayer::CPreviewPlayer(QObject* parent) : QObject(parent) {}

CPreviewPlayer::~CPreviewPlayer() { StopWatching(); }

fs::path CPreviewPlayer::VideoProgram() const {
  return video_program_.empty() ? ResolvePlayer(kVideoPlayerName) : video_program_;
}

fs::path CPreviewPlayer::AudioProgram() const {
  return audio_program_.empty() ? ResolvePlayer(kAudioPlayerName) : audio_program_;
}

std::vector<std::string> CPreviewPlayer::VideoArguments(const fs::path& file) {
  return {"--no-input-terminal", "--force-window=immediate",   "--video-aspect-override=16:9",
          "--vd-lavc-threads=4", "--geometry=326x189+845+260", "--",
          file.string()};
}

std::vector<std::string> CPreviewPlayer::AudioArguments(const fs::path& file) {
  // A small window of its own, so the person can pause or close the sound.
  return {"--no-input-terminal",
          "--really-quiet",
          "--force-window=immediate",
          "--geometry=420x120",
          "--",
          file.string()};
}

bool CPreviewPlayer::PlayAudio(const fs::path& file) {
  const fs::path program = AudioProgram();
  if (program.empty()) return false;
  platform::ChildProcess child;
  platform::ChildProcess::Options options;
  options.capture_output = false;
  // The child keeps running after `child` goes; it stays registered until it ends.
  return child.Start(program, AudioArguments(file), options) == 0;
}

void CPreviewPlayer::PlayVideo(const fs::path& file) {
  StopWatching();
  const fs::path program = VideoProgram();
  if (program.empty()) {
    emit PlaybackFailed();
    return;
  }
  stop_ = false;
  watcher_ = std::thread(&CPreviewPlayer::Watch, this, program, VideoArguments(file));
}

void CPreviewPlayer::Watch(fs::path program, std::vector<std::string> args) {
  platform::ChildProcess child;
  bool playing = false;
  if (child.Start(program, args) == 0) {
    std::vector<char> buffer(kReadChunk);
    int drain = kDrainPasses;
    while (!stop_) {
      if (child.WaitForExit(kPollStep) && --drain < 0) break;
      const long waiting = child.BytesAvailable();
      if (waiting < 0) break;
      if (waiting == 0) continue;
      const long got = child.ReadAvailable(buffer.data(), buffer.size());
      if (got <= 0) break;
      if (std::find(buffer.begin(), buffer.begin() + got, '%') != buffer.begin() + got) {
        playing = true;
        QMetaObject::invokeMethod(
            this, [this] { emit PlaybackStarted(); }, Qt::QueuedConnection);
        break;
      }
    }
    // Keep reading while it plays: a player whose output pipe closes would be killed by the
    // broken pipe at its next progress line.
    while (playing && !stop_ && !child.WaitForExit(kPlayingPollStep)) {
      while (child.ReadAvailable(buffer.data(), buffer.size()) > 0) {
      }
    }
  }
  if (!playing && !stop_) {
    QMetaObject::invokeMethod(
        this, [this] { emit PlaybackFailed(); }, Qt::QueuedConnection);
  }
}

void CPreviewPlayer::StopWatching() {
  stop_ = true;
  if (watcher_.joinable()) watcher_.join();
}

void CPreviewPlayer::StopAll() {
  StopWatching();
  KillProcessByName(kVideoPlayerName);
  KillProcessByName(kAudioPlayerName);
  // Players started under their own names (a custom program, or mpv without its link).
  for (const fs::path& program : {VideoProgram(), AudioProgram()}) {
    const std::string name = program.filename().string();
    if (!name.empty() && name != kVideoPlayerName && name != kAudioPlayerName) {
      KillProcessByName(name);
    }
  }
}

}  // namespace salvora::ui
