// How a second start of the program reaches the first: the single-instance lock tells that
// another instance runs; this local socket carries the request to raise its window and,
// when the second start was given a backup folder, to open that folder.
//
// The socket lies beside the lock file, in the user's runtime folder, so instances of
// different users never meet.
#pragma once

#include <QLocalServer>
#include <QObject>
#include <QString>

namespace salvora::ui {

class CInstanceChannel : public QObject {
  Q_OBJECT
 public:
  // The socket path for the lock `lockName` (see platform/single_instance_lock.h).
  [[nodiscard]] static QString SocketPathFor(const std::string& lockName);

  // The first instance: listens on `socketPath` (a stale socket of a crashed instance is
  // removed first). Returns false when it cannot listen; the program then runs without it.
  bool Listen(const QString& socketPath);

  // A second instance: asks the first to raise its window and, when `folder` is not empty,
  // to open it. Returns false when no instance answers within `timeoutMs` (it has no window
  // yet, or it hangs).
  static bool SendToRunning(const QString& socketPath, const QString& folder, int timeoutMs = 2000);

 signals:
  // A second start asked for the window; `folder` is empty or the folder it was given.
  void activationRequested(const QString& folder);

 private:
  void OnConnection();
  QLocalServer server_;
};

}  // namespace salvora::ui
