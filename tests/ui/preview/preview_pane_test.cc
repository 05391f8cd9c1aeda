// The pane's previews of files (the copy threshold, the progress popup and its cancel
// question, showing a prepared file again, pictures with HEIC, the retry and the missing
// file), notes, and the external video player's watch.
#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextDocument>
#include <QTextFragment>
#include <QTimer>
#include <QWidget>

#include <filesystem>
#include <fstream>
#include <memory>

#include "ui/dialogs/preview_process_wnd.h"
#include "ui/language_apply.h"
#include "ui/pages/preview_picture.h"
#include "ui/pages/preview_player.h"
#include "ui/pages/preview_thumbnails.h"
#include "ui/pages/preview_vrt_wnd.h"
#include "ui/pages/scripted_dialogs.h"
#include "ui/preview/fake_preview_engine.h"
#include "ui/preview/preview_tests.h"
#include "ui/ui_events.h"

namespace salvora::ui {
namespace {

namespace fs = std::filesystem;

// The sample files are read in place from the source tree through the SALVORA_SOURCE_DIR macro.
const QString kDataDir = QStringLiteral(SALVORA_SOURCE_DIR "/tests/data/");

// Counts the WM_PREVIEW_READY messages the pane posts to the main window.
class ReadyCounter : public QObject {
 public:
  int ready = 0;
  // Only WM_PREVIEW_READY is swallowed and counted; returning true marks it handled, and other
  // events go to QObject. Posted events arrive only when they are delivered, so ready stays 0
  // until sendPostedEvents runs.
  bool event(QEvent* event) override {
    if (event->type() == static_cast<QEvent::Type>(WM_PREVIEW_READY)) {
      ++ready;
      return true;
    }
    return QObject::event(event);
  }
};

// One pane in a 360 x 600 host, with a fake engine over a scratch folder.
struct Fixture {
  // dir is declared first so it is destroyed last, after the pane and the engine that use files
  // inside it.
  QTemporaryDir dir;
  fs::path scratch;
  std::unique_ptr<salvora::testing::FakePreviewEngine> engine;
  testing::ScriptedDialogs dialogs;
  ReadyCounter main;
  QWidget host;
  std::unique_ptr<CPreviewVrtWnd> pane;

  Fixture() {
    scratch = fs::path(dir.path().toStdString()) / "work";
    fs::create_directories(scratch);
    engine = std::make_unique<salvora::testing::FakePreviewEngine>(scratch);
    host.resize(360, 600);
    // The engine is passed through a lambda that reads the member on each call, so the pane always
    // gets the fixture's current engine.
    pane = std::make_unique<CPreviewVrtWnd>(&host, dialogs, &main, [this] { return engine.get(); });
    host.show();
  }
  // Any player the pane started is stopped before the members are destroyed.
  ~Fixture() { pane->Player()->StopAll(); }

  // A file of `size` bytes named `name` in the test folder (a copy of a real picture grown
  // with zero bytes when `picture` is given).
  fs::path MakeFile(const std::string& name, qint64 size, const QString& picture = {}) {
    const fs::path path = fs::path(dir.path().toStdString()) / name;
    QByteArray bytes;
    if (!picture.isEmpty()) {
      QFile in(picture);
      if (in.open(QIODevice::ReadOnly)) bytes = in.readAll();
    }
    // The picture bytes are padded with zeros or cut to exactly size bytes. A 1,000-byte picture
    // asked for at 65,537 bytes becomes its 1,000 bytes followed by 64,537 zeros; with no picture
    // the file is all zeros.
    if (bytes.size() < size) bytes.append(QByteArray(size - bytes.size(), '\0'));
    bytes.truncate(size);
    std::ofstream(path, std::ios::binary).write(bytes.constData(), bytes.size());
    return path;
  }

  // Delivers the posted messages and shows the prepared file, as the main window does.
  void DeliverReady() {
    const int before = main.ready;
    QCoreApplication::sendPostedEvents(&main);
    // The prepared file is shown only when at least one new ready message arrived.
    if (main.ready > before) pane->ShowPreparedFile();
  }
};

QString EditText(const CPreviewVrtWnd& pane) {
  return pane.PreviewEdit()->document()->toPlainText().trimmed();
}

bool HasPicture(const CPreviewVrtWnd& pane) {
  // An inserted picture appears in the document's HTML as an <img element.
  return pane.PreviewEdit()->document()->toHtml().contains(QStringLiteral("<img"));
}

// The foreground colours of the note's text pieces that contain `piece`.
QColor ColourOf(const QTextDocument* document, const QString& piece) {
  // Walks every fragment of every block and returns the colour of the first one containing piece,
  // or an invalid QColor when none does.
  for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
    for (auto it = block.begin(); !it.atEnd(); ++it) {
      if (it.fragment().text().contains(piece)) {
        return it.fragment().charFormat().foreground().color();
      }
    }
  }
  return {};
}

CPreviewProcessWnd* OpenPopup() {
  // The popup is modal, so it is found as the active modal widget; this gives null when no popup
  // is open or when another kind of modal widget is on top.
  return qobject_cast<CPreviewProcessWnd*>(QApplication::activeModalWidget());
}

}  // namespace

class PreviewPaneTest : public QObject {
  Q_OBJECT

 private slots:
  void popupThreshold_data() {
    QTest::addColumn<qint64>("size");
    QTest::addColumn<bool>("withPopup");
    QTest::newRow("small") << qint64{1024} << false;
    // 65,536 bytes is the last size copied without the popup, and one byte more shows it. The
    // engine receives a progress callback only when the popup is used.
    QTest::newRow("65536 bytes") << qint64{65536} << false;
    QTest::newRow("65537 bytes") << qint64{65537} << true;
    QTest::newRow("large") << qint64{400000} << true;
  }
  void popupThreshold() {
    QFETCH(qint64, size);
    QFETCH(bool, withPopup);
    Fixture f;
    const fs::path file = f.MakeFile("photo.jpg", size, kDataDir + "photo.jpg");
    f.pane->ShowPreview(true, true);
    f.pane->PreviewFile(file, u"photo.jpg");
    // The popup closes by itself once the copy is done.
    QVERIFY(OpenPopup() == nullptr);
    const auto calls = f.engine->Calls();
    QCOMPARE(calls.size(), size_t{1});
    QCOMPARE(calls[0].withProgress, withPopup);
    QCOMPARE(f.pane->Prepared(), int{CPreviewVrtWnd::kPreparedPicture});
    // In the fake engine a .jpg source maps to the scratch name tmp.jpg.
    QCOMPARE(f.pane->PreparedFile(), f.scratch / "tmp.jpg");
    f.DeliverReady();
    QCOMPARE(f.main.ready, 1);
    QVERIFY(HasPicture(*f.pane));
    QVERIFY(!f.pane->RetryPending());
  }

  void sameFileIsCopiedOnce() {
    Fixture f;
    const fs::path first = f.MakeFile("a.jpg", 2000, kDataDir + "tiny.jpg");
    const fs::path second = f.MakeFile("b.png", 2000, kDataDir + "tiny.png");
    f.pane->PreviewFile(first, u"a.jpg");
    // Only the last file is remembered: repeating it does no copy, but returning to a file after
    // another copies again, so the calls go 1, 1, 2, 3.
    f.pane->PreviewFile(first, u"a.jpg");
    QCOMPARE(f.engine->Calls().size(), size_t{1});
    f.pane->PreviewFile(second, u"b.png");
    f.pane->PreviewFile(first, u"a.jpg");
    QCOMPARE(f.engine->Calls().size(), size_t{3});
    QCoreApplication::sendPostedEvents(&f.main);
    // Each PreviewFile posts one ready message, the repeat without a copy included, so there are
    // four.
    QCOMPARE(f.main.ready, 4);
  }

  void failedCopyShowsNothingAndIsTriedAgain() {
    Fixture f;
    // The file is never created, so copy_file fails and the engine returns kInvalidParameter.
    const fs::path missing = fs::path(f.dir.path().toStdString()) / "gone.jpg";
    f.pane->PreviewFile(missing, u"gone.jpg");
    QCOMPARE(f.pane->Prepared(), int{CPreviewVrtWnd::kPreparedNothing});
    f.DeliverReady();
    QVERIFY(EditText(*f.pane).isEmpty());
    QVERIFY(!f.pane->RetryPending());
    // A failed copy does not keep the path, so the same file is copied again, giving two engine
    // calls.
    f.pane->PreviewFile(missing, u"gone.jpg");
    QCOMPARE(f.engine->Calls().size(), size_t{2});
  }

  void cancelQuestion_data() {
    QTest::addColumn<int>("answer");
    QTest::newRow("OK stops the copy") << kCloseOk;
    QTest::newRow("Cancel lets it go on") << kCloseCancel;
  }
  void cancelQuestion() {
    QFETCH(int, answer);
    Fixture f;
    const fs::path file = f.MakeFile("big.jpg", 200000, kDataDir + "photo.jpg");
    f.dialogs.boxAnswers.push_back(answer);
    // The copy stops after its first report until the person has answered.
    std::atomic<bool> answered{false};
    std::atomic<bool> reported{false};
    // The copying thread waits up to 2000 x 5 ms, about ten seconds, for the answer, so the popup
    // is open and showing the first report when the button is pressed.
    f.engine->afterFirstReport = [&answered, &reported] {
      reported = true;
      for (int i = 0; i < 2000 && !answered; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
    };
    bool sawPopup = false;
    // Runs from the event loop while PreviewFile is waiting. It re-arms itself every 10 ms until
    // the popup is visible and the first report has been made, then clicks the popup's cancel
    // button.
    std::function<void()> press = [&] {
      CPreviewProcessWnd* popup = OpenPopup();
      if (popup == nullptr || !popup->isVisible() || !reported) {
        QTimer::singleShot(10, press);
        return;
      }
      sawPopup = true;
      auto* cancel = popup->findChild<QPushButton*>(QStringLiteral("BtnCancel"));
      QVERIFY(cancel != nullptr);
      QCOMPARE(cancel->accessibleName().isEmpty(), false);
      // The click leads to the one question, which is answered from boxAnswers.
      cancel->click();
      // Still open: it closes only when the copy has ended.
      QVERIFY(popup->Busy());
      answered = true;
    };
    QTimer::singleShot(0, press);
    f.pane->PreviewFile(file, u"big.jpg");
    QVERIFY(sawPopup);
    const auto questions = f.dialogs.Of(testing::ScriptedDialogs::Ask::kBox);
    QCOMPARE(questions.size(), size_t{1});
    QCOMPARE(questions[0].kind, MessageBoxKind::kQuestion);
    QCOMPARE(questions[0].text, MessageText("MSG0903"));
    QCoreApplication::sendPostedEvents(&f.main);
    if (answer == kCloseOk) {
      // With OK, the callback answers 0 at 10 percent and 2 at 50 percent; the engine returns 2 at
      // once, so nothing is copied and no ready message is posted.
      QCOMPARE(f.engine->answers, (std::vector<int>{0, 2}));
      QCOMPARE(f.main.ready, 0);
      // Selecting it again copies again rather than showing a partly written file.
      QVERIFY(f.pane->LastPath().empty());
    } else {
      // With Cancel, all three reports get 0, and the copy ends normally with one ready message.
      QCOMPARE(f.engine->answers, (std::vector<int>{0, 0, 0}));
      QCOMPARE(f.main.ready, 1);
      QCOMPARE(f.pane->Prepared(), int{CPreviewVrtWnd::kPreparedPicture});
    }
  }

  void popupTexts() {
    // The popup is built on its own with no pane; no copy is started, so the scratch folder is not
    // used.
    salvora::testing::FakePreviewEngine engine(fs::temp_directory_path());
    testing::ScriptedDialogs dialogs;
    CPreviewProcessWnd popup(nullptr, dialogs, engine, "x.jpg", QStringLiteral("holiday.jpg"));
    popup.ShowPopup(500, 200);
    auto* name = popup.findChild<QLabel*>(QStringLiteral("LblFileName"));
    auto* percent = popup.findChild<QLabel*>(QStringLiteral("LblPercent"));
    QVERIFY(name != nullptr && percent != nullptr);
    // The name label is MSG0902's text, a space and the display name; the percent label starts at
    // 0%.
    QCOMPARE(name->text(), MessageText("MSG0902") + " holiday.jpg");
    QCOMPARE(percent->text(), MessageText("MSG0901") + " 0%");
    QCOMPARE(name->textFormat(), Qt::PlainText);
  }

  // A scratch file that is not there yet is tried again, and shown once it appears; one
  // that never appears ends in the pane's message.
  void pictureRetry_data() {
    QTest::addColumn<bool>("appears");
    QTest::newRow("appears late") << true;
    QTest::newRow("never appears") << false;
  }
  void pictureRetry() {
    QFETCH(bool, appears);
    Fixture f;
    const fs::path file = f.MakeFile("late.jpg", 3000, kDataDir + "photo.jpg");
    // skipWrite makes the engine name tmp.jpg without writing it, so the pane finds no picture and
    // starts retrying.
    f.engine->skipWrite = true;
    f.pane->ShowPreview(true, true);
    f.pane->PreviewFile(file, u"late.jpg");
    f.DeliverReady();
    QVERIFY(f.pane->RetryPending());
    QCOMPARE(f.pane->RetryCount(), 0);
    if (appears) {
      // Copying the picture in after the first try lets a later retry find it.
      fs::copy_file(kDataDir.toStdString() + "photo.jpg", f.scratch / "tmp.jpg");
    }
    // QTRY_VERIFY runs the event loop for up to five seconds, so the pane's retries can fire.
    QTRY_VERIFY(!f.pane->RetryPending());
    if (appears) {
      QVERIFY(HasPicture(*f.pane));
      QVERIFY(f.pane->RetryCount() <= CPreviewVrtWnd::kMaxRetries);
    } else {
      // When the file never appears, the count ends one past kMaxRetries and the pane shows its
      // message, centred.
      QCOMPARE(f.pane->RetryCount(), CPreviewVrtWnd::kMaxRetries + 1);
      QCOMPARE(EditText(*f.pane), QStringLiteral("Can not found the file!"));
      QCOMPARE(f.pane->PreviewEdit()->document()->firstBlock().blockFormat().alignment() &
                   Qt::AlignHorizontal_Mask,
               Qt::AlignHCenter);
    }
  }

  void pictures_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<bool>("loads");
    QTest::newRow("heic") << "photo.heic" << true;
    QTest::newRow("jpeg") << "photo.jpg" << true;
    QTest::newRow("png") << "photo.png" << true;
    QTest::newRow("gif") << "tiny.gif" << true;
    QTest::newRow("sound is no picture") << "tone.wav" << false;
    QTest::newRow("missing") << "missing.jpg" << false;
  }
  void pictures() {
    QFETCH(QString, file);
    QFETCH(bool, loads);
    const QImage image = preview_picture::LoadPicture(kDataDir + file);
    QCOMPARE(!image.isNull(), loads);
    // A loaded image must be larger than 2 x 2 each way.
    if (loads) QVERIFY(image.width() > 2 && image.height() > 2);
  }

  // The scratch copy of an iPhone photo is called "tmp.jpg" whatever it holds.
  void heicUnderAnotherName() {
    QTemporaryDir dir;
    const QString copy = dir.filePath(QStringLiteral("tmp.jpg"));
    QVERIFY(QFile::copy(kDataDir + "photo.heic", copy));
    // The copy has a .jpg name, so IsHeif must judge by content; the real JPEG gives false.
    QVERIFY(preview_picture::IsHeif(copy));
    QVERIFY(!preview_picture::IsHeif(kDataDir + "photo.jpg"));
    const QImage direct = preview_picture::LoadPicture(kDataDir + "photo.heic");
    const QImage renamed = preview_picture::LoadPicture(copy);
    QVERIFY(!renamed.isNull());
    QCOMPARE(renamed.size(), direct.size());
    // Real pixels, not an empty canvas: the photo is not one flat colour.
    const QImage small = renamed.scaled(8, 8);
    bool varies = false;
    for (int y = 0; y < 8 && !varies; ++y) {
      for (int x = 0; x < 8 && !varies; ++x) varies = small.pixel(x, y) != small.pixel(0, 0);
    }
    QVERIFY(varies);

    QTextBrowser edit;
    edit.resize(300, 400);
    QVERIFY(preview_picture::InsertPicture(&edit, copy));
    // An empty path and a missing file both make InsertPicture return false.
    QVERIFY(!preview_picture::InsertPicture(&edit, QString()));
    QVERIFY(!preview_picture::InsertPicture(&edit, dir.filePath(QStringLiteral("none.jpg"))));
  }

  // A thumbnail fits its box, keeps the picture's shape and never grows a small picture.
  void thumbnails_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<QSize>("box");
    QTest::addColumn<QSize>("size");
    // Sizes keep the 4:3 shape: a 32 x 32 box gives 32 x 24, a 100 x 12 box is limited by its
    // height to 16 x 12, and the 16 x 16 gif keeps its size in a 32 x 32 box.
    QTest::newRow("jpeg scaled") << "photo.jpg" << QSize(32, 32) << QSize(32, 24);
    QTest::newRow("png scaled by height") << "photo.png" << QSize(100, 12) << QSize(16, 12);
    QTest::newRow("heic scaled") << "photo.heic" << QSize(32, 32) << QSize(32, 24);
    QTest::newRow("gif kept small") << "tiny.gif" << QSize(32, 32) << QSize(16, 16);
    QTest::newRow("sound is no picture") << "tone.wav" << QSize(32, 32) << QSize();
    QTest::newRow("missing") << "missing.jpg" << QSize(32, 32) << QSize();
    // An empty box gives a null image rather than a zero-size one.
    QTest::newRow("empty box") << "photo.jpg" << QSize(0, 0) << QSize();
  }
  void thumbnails() {
    QFETCH(QString, file);
    QFETCH(QSize, box);
    QFETCH(QSize, size);
    const QImage image = preview_picture::LoadThumbnail(kDataDir + file, box);
    // A null image is compared as QSize(), so the rows that expect failure can say so.
    QCOMPARE(image.isNull() ? QSize() : image.size(), size);
  }

  // Pictures are read on the cache's worker and kept; one that does not decode is not read
  // again.
  void thumbnailCache() {
    CPreviewThumbnails cache;
    QSignalSpy ready(&cache, &CPreviewThumbnails::ThumbnailReady);
    const QString photo = kDataDir + "photo.heic";
    const QString sound = kDataDir + "tone.wav";
    QImage image;
    QCOMPARE(cache.Get(photo, QSize(32, 32), &image), CPreviewThumbnails::State::kLoading);
    QCOMPARE(cache.Get(sound, QSize(32, 32), &image), CPreviewThumbnails::State::kLoading);
    // Asking again for a photo still loading returns kLoading without queueing it twice, so
    // exactly two ThumbnailReady signals arrive.
    QCOMPARE(cache.Get(photo, QSize(32, 32), &image), CPreviewThumbnails::State::kLoading);
    QTRY_COMPARE(ready.count(), 2);
    QCOMPARE(cache.Get(photo, QSize(32, 32), &image), CPreviewThumbnails::State::kReady);
    QCOMPARE(image.size(), QSize(32, 24));
    // The sound file's failure is kept, so it is not read again; an empty path fails at once.
    QCOMPARE(cache.Get(sound, QSize(32, 32), &image), CPreviewThumbnails::State::kFailed);
    QCOMPARE(cache.Get(QString(), QSize(32, 32), &image), CPreviewThumbnails::State::kFailed);
    // Two entries are kept, the photo and the failed sound; the empty path is not stored.
    QCOMPARE(cache.CachedCount(), 2);
    QCOMPARE(cache.PendingCount(), 0);
    // Another size (another screen's pixel ratio) is another thumbnail.
    QCOMPARE(cache.Get(photo, QSize(64, 64), &image), CPreviewThumbnails::State::kLoading);
    QTRY_COMPARE(cache.Get(photo, QSize(64, 64), &image), CPreviewThumbnails::State::kReady);
    QCOMPARE(image.size(), QSize(64, 48));
  }

  void tinyPictureCountsAsNotLoaded() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("dot.png"));
    QImage dot(2, 2, QImage::Format_RGB32);
    dot.fill(Qt::red);
    QVERIFY(dot.save(path));
    QTextBrowser edit;
    edit.setPlainText(QStringLiteral("before"));
    // A 2 x 2 picture is too small to count: InsertPicture returns false and leaves the document
    // empty, with the earlier text gone.
    QVERIFY(!preview_picture::InsertPicture(&edit, path));
    QVERIFY(edit.document()->isEmpty());
  }

  void note_data() {
    QTest::addColumn<bool>("deleted");
    QTest::newRow("kept") << false;
    QTest::newRow("deleted") << true;
  }
  void note() {
    QFETCH(bool, deleted);
    Fixture f;
    NoteRecord note;
    note.isDeleted = deleted ? 1 : 0;
    note.title = u"Shopping";
    note.content = u"<b>milk</b>\neggs";
    f.pane->ShowPreview(true, true);
    f.pane->ShowNote(note);
    const QString text = EditText(*f.pane);
    // Title and note each follow their heading, indented by four spaces, and the markup in the
    // content stays as text.
    QVERIFY(text.contains(QStringLiteral("Title:\n    Shopping\nNote:\n    <b>milk</b>\neggs")));
    const QTextDocument* document = f.pane->PreviewEdit()->document();
    const QColor deleted_colour(0xD6, 0x45, 0x45);
    // Deleted notes draw title and content in this colour and kept ones do not; the dashed
    // separator has its own colour either way.
    QCOMPARE(ColourOf(document, QStringLiteral("Shopping")) == deleted_colour, deleted);
    QCOMPARE(ColourOf(document, QStringLiteral("eggs")) == deleted_colour, deleted);
    QCOMPARE(ColourOf(document, QStringLiteral("-----")), QColor(0xD7, 0xD7, 0xD7));
  }

  void modesAndReset() {
    Fixture f;
    QWidget* layout = f.pane->Root()->findChild<QWidget*>(QStringLiteral("PreviewLayout"));
    QVERIFY(layout != nullptr);
    // The preview layout starts hidden.
    QVERIFY(!layout->isVisible());
    // ShowPreview(true, false) shows the messages list instead of the text view; ShowPreview(true,
    // true) shows the text view.
    f.pane->ShowPreview(true, false);
    ContactRecord contact;
    contact.name = u"Anna";
    contact.phone = u"1";
    f.pane->ShowContactCard(contact);
    QVERIFY(layout->isVisible());
    QVERIFY(f.pane->MessagesList()->isVisible());
    QVERIFY(!f.pane->PreviewEdit()->isVisible());
    f.pane->ShowPreview(true, true);
    QVERIFY(f.pane->PreviewEdit()->isVisible());
    // Switching to the text view leaves the messages list with no rows.
    QCOMPARE(f.pane->MessagesList()->model()->rowCount(), 0);
    f.pane->ShowNote(NoteRecord{});
    // ResetPreview hides the layout and empties the text view but keeps both accessible names.
    f.pane->ResetPreview();
    QVERIFY(!layout->isVisible());
    QVERIFY(f.pane->PreviewEdit()->document()->isEmpty());
    QVERIFY(!f.pane->PreviewEdit()->accessibleName().isEmpty());
    QVERIFY(!f.pane->MessagesList()->accessibleName().isEmpty());
  }

  // The video player plays once it prints its "%" progress; one that cannot start or ends
  // without it leads to "MSG1207".
  void videoPlayer_data() {
    QTest::addColumn<QString>("script");
    QTest::addColumn<bool>("plays");
    // The script at Player.exe either prints a progress line with % and sleeps, or prints an error
    // and exits 1; an empty script leaves no program file at all.
    QTest::newRow("prints progress") << "echo 'V: 00:00:00 / 00:00:01 (0%)'; exec sleep 30" << true;
    QTest::newRow("ends silently") << "echo 'cannot open'; exit 1" << false;
    QTest::newRow("not installed") << QString() << false;
  }
  void videoPlayer() {
    QFETCH(QString, script);
    QFETCH(bool, plays);
    Fixture f;
    const fs::path program = fs::path(f.dir.path().toStdString()) / "Player.exe";
    if (!script.isEmpty()) {
      std::ofstream(program) << "#!/bin/sh\n" << script.toStdString() << "\n";
      // owner_all gives the owner read, write and execute, so the shell script can run.
      fs::permissions(program, fs::perms::owner_all);
    }
    f.pane->Player()->SetVideoProgram(program);
    bool started = false;
    connect(f.pane->Player(), &CPreviewPlayer::PlaybackStarted, [&] { started = true; });
    const fs::path clip = f.MakeFile("clip.mp4", 4000, kDataDir + "clip.mp4");
    f.pane->PreviewFile(clip, u"clip.mp4");
    // .mp4 sources are prepared as video, with the engine naming tmp.avi.
    QCOMPARE(f.pane->Prepared(), int{CPreviewVrtWnd::kPreparedVideo});
    f.DeliverReady();
    if (plays) {
      QTRY_VERIFY(started);
      QCOMPARE(f.dialogs.Count(testing::ScriptedDialogs::Ask::kBox), 0);
    } else {
      // QTRY waits until the player has failed to start or has ended; the failure is then shown
      // once, as an information box with MSG1207.
      QTRY_COMPARE(f.dialogs.Count(testing::ScriptedDialogs::Ask::kBox), 1);
      QCOMPARE(f.dialogs.calls[0].text, MessageText("MSG1207"));
      QCOMPARE(f.dialogs.calls[0].kind, MessageBoxKind::kInformation);
      QVERIFY(!started);
    }
    // A new preparation ends the player this program started, and no failure is reported
    // for a player that was ended on purpose.
    f.pane->PreviewFile(f.MakeFile("other.jpg", 100, kDataDir + "tiny.jpg"), u"other.jpg");
    QCoreApplication::processEvents();
    // Preparing another file ends the player, and this must not count as a failure: the box count
    // stays 0 when it played and stays at the one box shown when it did not.
    QCOMPARE(f.dialogs.Count(testing::ScriptedDialogs::Ask::kBox), plays ? 0 : 1);
  }
};

}  // namespace salvora::ui

int RunPreviewPaneTests(int argc, char** argv) {
  // Returns qExec's result; main adds it to its failure count.
  salvora::ui::PreviewPaneTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "preview_pane_test.moc"
