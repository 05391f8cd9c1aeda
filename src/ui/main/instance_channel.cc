/*
 * Lets a second start pass a raise request to the running instance over a local socket. The first
 * instance calls Listen, and each connection gets a readyRead handler that waits for two
 * newline-terminated lines, checks the raise prefix, answers "ok" and emits activationRequested
 * with the folder. A second start calls the static SendToRunning, which blocks until it reads the
 * reply or a wait times out.
 */
#include "ui/main/instance_channel.h"

#include <QLocalSocket>

#include "platform/single_instance_lock.h"

namespace salvora::ui {
namespace {

// One request: "raise\n" followed by the folder (UTF-8, may be empty) and "\n".
constexpr char kRaise[] = "raise\n";
// 64 KiB; a connection that buffers more than this is aborted.
constexpr qint64 kMaxRequest = 64 * 1024;

}  // namespace

QString CInstanceChannel::SocketPathFor(const std::string& lockName) {
  std::filesystem::path lock = platform::SingleInstanceLock::LockFileFor(lockName);
  // Only the extension changes: a lock file named app.lock gives app.sock in the same folder.
  lock.replace_extension(".sock");
  return QString::fromStdString(lock.string());
}

bool CInstanceChannel::Listen(const QString& socketPath) {
  // Removes a socket file that a crashed instance left behind, so that listen can bind the path
  // again.
  QLocalServer::removeServer(socketPath);
  // UserAccessOption restricts connections to the same user.
  server_.setSocketOptions(QLocalServer::UserAccessOption);
  if (!server_.listen(socketPath)) return false;
  // Connected only after listen succeeds, so a failed Listen leaves no handler behind.
  connect(&server_, &QLocalServer::newConnection, this, &CInstanceChannel::OnConnection);
  return true;
}

void CInstanceChannel::OnConnection() {
  // One newConnection signal can stand for several queued sockets, so the loop drains all of them.
  while (QLocalSocket* socket = server_.nextPendingConnection()) {
    // The socket has no other owner; it is deleted once the peer disconnects.
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
      // A request is two lines; anything longer or malformed is dropped.
      if (socket->bytesAvailable() > kMaxRequest) {
        socket->abort();
        return;
      }
      // peek leaves the bytes buffered, so a request that arrives in pieces is read again on the
      // next readyRead.
      const QByteArray data = socket->peek(kMaxRequest);
      // With fewer than two newlines the request is incomplete; the handler returns and waits.
      if (data.count('\n') < 2) return;
      // Once the request is complete, the buffer is drained.
      socket->readAll();
      if (!data.startsWith(kRaise)) {
        socket->disconnectFromServer();
        return;
      }
      // sizeof includes the terminating zero, so 7 − 1 = 6 bytes ("raise\n") are skipped.
      const QByteArray rest = data.mid(static_cast<qsizetype>(sizeof(kRaise) - 1));
      // The folder ends at the next newline; a request of "raise\n\n" gives an empty folder.
      const QString folder = QString::fromUtf8(rest.left(rest.indexOf('\n')));
      socket->write("ok\n");
      socket->flush();
      socket->disconnectFromServer();
      // The reply is flushed before the signal, so the second instance gets its answer even while
      // the slot is still raising the window.
      emit activationRequested(folder);
    });
  }
}

bool CInstanceChannel::SendToRunning(const QString& socketPath, const QString& folder,
                                     int timeoutMs) {
  QLocalSocket socket;
  socket.connectToServer(socketPath);
  if (!socket.waitForConnected(timeoutMs)) return false;
  QByteArray request(kRaise);
  // Newlines in the folder become spaces; otherwise the receiver would cut the path at the first
  // one.
  request += folder.toUtf8().replace('\n', ' ');
  request += '\n';
  socket.write(request);
  // Each wait gets the full timeout, so one call can take close to three times timeoutMs.
  if (!socket.waitForBytesWritten(timeoutMs)) return false;
  if (!socket.waitForReadyRead(timeoutMs)) return false;
  // Any reply other than one starting with "ok" counts as failure.
  return socket.readAll().startsWith("ok");
}

}  // namespace salvora::ui
