// The pictures sent in a conversation, as small thumbnails for the preview's bubbles.
//
// A bubble asks for the thumbnail of a file when it is painted, so only rows on the screen
// ever load anything. Files are read on one worker thread of this object's own (never the
// window's thread): the newest request goes first, so the rows the person scrolls to come
// before the ones already scrolled past, and requests beyond kMaxPending are dropped (asked
// again if their rows are painted again). Finished thumbnails are kept in a cache bounded by
// bytes, least recently used first out; a file that does not decode is remembered as such so
// it is not read again and again. The worker touches no widget: it hands its image back to
// the window's thread, which stores it and emits ThumbnailReady.
#pragma once

#include <QHash>
#include <QImage>
#include <QObject>
#include <QSize>
#include <QString>
#include <QThreadPool>

#include <cstdint>
#include <deque>
#include <list>
#include <memory>
#include <mutex>

namespace salvora::ui {

class CPreviewThumbnails : public QObject {
  Q_OBJECT
 public:
  // Requests waiting for the worker beyond this many drop the oldest.
  static constexpr int kMaxPending = 64;
  // Bytes of decoded thumbnails kept (about 80 thumbnails at 200 %).
  static constexpr int64_t kCacheBytes = 48LL * 1024 * 1024;

  explicit CPreviewThumbnails(QObject* parent = nullptr);
  // Drops what waits and waits for the picture being read.
  ~CPreviewThumbnails() override;

  enum class State { kMissing, kLoading, kReady, kFailed };

  // The thumbnail of `path` fitting `box` (device pixels), if it is in the cache (state
  // kReady; `image` set). Otherwise starts reading it (kLoading) unless it failed before
  // (kFailed). An empty path or box is kFailed.
  State Get(const QString& path, const QSize& box, QImage* image);

  // Forgets every request not yet started (the conversation changed); the cache stays.
  void CancelPending();
  // Empties the cache too.
  void Clear();

  // Thumbnails in the cache, requests waiting (tests, bench).
  [[nodiscard]] int CachedCount() const { return static_cast<int>(lru_.size()); }
  [[nodiscard]] int PendingCount() const;

 signals:
  // The thumbnail of `path` is in the cache (or failed): its rows should be painted again.
  void ThumbnailReady(const QString& path);

 private:
  struct Request {
    QString key;
    QString path;
    QSize box;
  };
  struct Entry {
    QImage image;  // null: the file did not decode
    std::list<QString>::iterator lru;
  };

  static QString Key(const QString& path, const QSize& box);
  void Work();
  void Store(const QString& key, const QString& path, const QImage& image);

  // Shared with the worker.
  mutable std::mutex mutex_;
  std::deque<Request> pending_;  // newest at the front
  bool working_ = false;

  // The window's thread only.
  QHash<QString, Entry> cache_;
  std::list<QString> lru_;  // most recently used first
  QHash<QString, bool> loading_;
  int64_t bytes_ = 0;
  QThreadPool pool_;
};

}  // namespace salvora::ui
