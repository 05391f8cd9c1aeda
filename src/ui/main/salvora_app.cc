/*
 * Parses the command line, keeps one instance per session through a lock and a local channel, and
 * runs the main window's message loop. A second start sends its folder over the channel to the
 * running instance and exits. The first start listens on that channel, so later starts can raise
 * its window. The shutdown clean-up runs only after the window and the channel are destroyed.
 */
#include "ui/main/salvora_app.h"

#include <QApplication>
#include <QTimer>

#include <cstdio>
#include <cstring>
#include <filesystem>

#include "core/app_services.h"
#include "platform/single_instance_lock.h"
#include "ui/dialogs/message_box.h"
#include "ui/main/instance_channel.h"
#include "ui/main/main_wnd.h"
#include "ui/style.h"

namespace salvora::ui {
namespace {

constexpr char kUsage[] =
    "usage: salvora [BACKUP_FOLDER]\n"
    "Opens the recovery window; with a folder, opens the backup in that folder.\n";

}  // namespace

int RunSalvora(int argc, char** argv) {
  QString folder;
  // Every argument is checked for help and version, so either one ends the program wherever it
  // appears. Only the first other argument becomes the folder; later ones are dropped.
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (std::strcmp(argv[i], "--version") == 0) {
      std::printf("salvora %s\n", SALVORA_VERSION);
      return 0;
    }
    if (folder.isEmpty()) {
      std::error_code ec;
      // Made absolute because a running instance may receive it, and that instance has its own
      // working directory. If this fails, the argument is kept as typed.
      const std::filesystem::path absolute = std::filesystem::absolute(argv[i], ec);
      folder = QString::fromStdString(ec ? std::string(argv[i]) : absolute.string());
    }
  }

  // The lock is created before QApplication and stays alive until this function returns.
  platform::SingleInstanceLock lock(kInstanceLockName);
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Salvora"));
  QApplication::setApplicationVersion(QStringLiteral(SALVORA_VERSION));
  QApplication::setDesktopFileName(QStringLiteral("salvora"));
  QApplication::setWindowIcon(QIcon(QStringLiteral(":/images/app.svg")));
  ApplyStyle(app);
  const QString socketPath = CInstanceChannel::SocketPathFor(kInstanceLockName);

  if (lock.state() == platform::SingleInstanceLock::State::kHeldElsewhere) {
    // If the running instance cannot be reached, an information box shows instead. Either way this
    // start exits with 0.
    if (!CInstanceChannel::SendToRunning(socketPath, folder)) {
      const QString text = QStringLiteral("Free Salvora is running.");
      ShowMessageBox(MessageBoxKind::kInformation, nullptr, nullptr, text, 350, 150);
    }
    return 0;
  }

  int rc = 0;
  {
    CMainWnd window;
    CInstanceChannel channel;
    // A failed listen is only reported; the window still runs, but later starts cannot hand it a
    // folder.
    if (!channel.Listen(socketPath)) {
      std::fprintf(stderr, "salvora: a second start cannot reach this window (%s)\n",
                   qPrintable(socketPath));
    }
    QObject::connect(&channel, &CInstanceChannel::activationRequested, &window,
                     [&window](const QString& path) {
                       window.Raise();
                       // An empty path comes from a plain second start: the window is only raised.
                       if (!path.isEmpty()) window.OpenBackupFolder(path.toStdString());
                     });
    window.show();
    if (!folder.isEmpty()) {
      // Put off to the first turn of the loop, so the folder opens after the window has been
      // shown. The folder is captured by value.
      QTimer::singleShot(0, &window,
                         [&window, folder] { window.OpenBackupFolder(folder.toStdString()); });
    }
    rc = QApplication::exec();
  }
  RunShutdownCleanup();
  return rc;
}

}  // namespace salvora::ui
