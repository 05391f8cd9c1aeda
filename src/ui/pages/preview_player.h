// The external players of the preview pane: audio and video files are played by another
// program, by default mpv (for both), started under the names the program stops its players
// by ("Player.exe" for video, "Player1.exe" for audio) so that only players this program
// started are ever terminated.
//
// A player in the program folder under its own name wins; otherwise mpv from the PATH is
// reached through a link of that name in the work folder's "players" folder.
#pragma once

#include <QObject>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace salvora::ui {

class CPreviewPlayer : public QObject {
  Q_OBJECT
 public:
  explicit CPreviewPlayer(QObject* parent = nullptr);
  ~CPreviewPlayer() override;  // stops watching (the players themselves go on)

  // Starts the audio player on `file` without waiting for it. Returns false when no player
  // could be started.
  bool PlayAudio(const std::filesystem::path& file);

  // Starts the video player on `file` and watches it on a worker thread: once it prints a
  // line with "%" (its playback progress) it is playing. When it cannot be started, or ends
  // without such output, PlaybackFailed() is emitted on this object's thread. Stops watching
  // an earlier video first.
  void PlayVideo(const std::filesystem::path& file);

  // Stops watching, then terminates both players if this program started them.
  void StopAll();

  // Replaces the program started for video or audio (tests; an empty path restores the
  // default). The program's file name is the name it is stopped by.
  void SetVideoProgram(const std::filesystem::path& program) { video_program_ = program; }
  void SetAudioProgram(const std::filesystem::path& program) { audio_program_ = program; }

  // The program that would be started for video or audio; empty when there is none.
  [[nodiscard]] std::filesystem::path VideoProgram() const;
  [[nodiscard]] std::filesystem::path AudioProgram() const;

  // The arguments given to each player for `file`.
  [[nodiscard]] static std::vector<std::string> VideoArguments(const std::filesystem::path& file);
  [[nodiscard]] static std::vector<std::string> AudioArguments(const std::filesystem::path& file);

 signals:
  // The video player printed its progress: it plays.
  void PlaybackStarted();
  // The video player could not be started or ended without playing.
  void PlaybackFailed();

 private:
  void StopWatching();
  void Watch(std::filesystem::path program, std::vector<std::string> args);

  std::filesystem::path video_program_;
  std::filesystem::path audio_program_;
  std::thread watcher_;
  std::atomic<bool> stop_{false};
};

}  // namespace salvora::ui
