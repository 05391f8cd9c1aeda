/*
 * Caches thumbnails on this object's thread and reads the missing ones on one worker. Get looks up
 * a key built from box size and path; on a miss it marks the key in loading_, pushes a Request to
 * the front of pending_ under mutex_, and starts Work only when no loop is running. Work takes the
 * newest request first, decodes it outside the lock and posts the image, queued, to Store, which
 * files it in the byte-bounded LRU cache and emits ThumbnailReady. Only pending_ and working_ are
 * shared with the worker.
 */
#include "ui/pages/preview_thumbnails.h"

#include <QMetaObject>

#include "ui/pages/preview_picture.h"

namespace salvora::ui {

CPreviewThumbnails::CPreviewThumbnails(QObject* parent) : QObject(parent) {
  // One thread, so requests are decoded one at a time, in deque order.
  pool_.setMaxThreadCount(1);
}

CPreviewThumbnails::~CPreviewThumbnails() {
  // Emptying the queue first lets the running Work loop end after its current picture, which
  // waitForDone then waits for.
  CancelPending();
  pool_.waitForDone();
}

// For example, box 160x120 and "/a.jpg" give "160x120:/a.jpg", so the same file at another size is
// cached apart.
QString CPreviewThumbnails::Key(const QString& path, const QSize& box) {
  return QString::number(box.width()) + QLatin1Char('x') + QString::number(box.height()) +
         QLatin1Char(':') + path;
}

int CPreviewThumbnails::PendingCount() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return static_cast<int>(pending_.size());
}

CPreviewThumbnails::State CPreviewThumbnails::Get(const QString& path, const QSize& box,
                                                  QImage* image) {
  if (path.isEmpty() || box.isEmpty()) return State::kFailed;
  const QString key = Key(path, box);
  const auto found = cache_.find(key);
  if (found != cache_.end()) {
    lru_.splice(lru_.begin(), lru_, found->lru);
    if (found->image.isNull()) return State::kFailed;
    if (image != nullptr) *image = found->image;
    return State::kReady;
  }
  if (loading_.contains(key)) return State::kLoading;
  loading_.insert(key, true);
  bool start = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    pending_.push_front(Request{key, path, box});
    // The oldest requests fall off the back and lose their loading mark, so a later Get asks for
    // them again.
    while (static_cast<int>(pending_.size()) > kMaxPending) {
      loading_.remove(pending_.back().key);
      pending_.pop_back();
    }
    // Work clears working_ under the same lock when it finds the queue empty, so no request is
    // left without a worker.
    if (!working_) {
      working_ = true;
      start = true;
    }
  }
  if (start) pool_.start([this] { Work(); });
  return State::kLoading;
}

void CPreviewThumbnails::Work() {
  for (;;) {
    Request request;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (pending_.empty()) {
        working_ = false;
        return;
      }
      request = std::move(pending_.front());
      pending_.pop_front();
    }
    const QImage image = preview_picture::LoadThumbnail(request.path, request.box);
    QMetaObject::invokeMethod(
        this, [this, key = request.key, path = request.path, image] { Store(key, path, image); },
        Qt::QueuedConnection);
  }
}

void CPreviewThumbnails::Store(const QString& key, const QString& path, const QImage& image) {
  // A result that Clear() or CancelPending() gave up on is still worth keeping.
  loading_.remove(key);
  if (cache_.contains(key)) return;
  lru_.push_front(key);
  cache_.insert(key, Entry{image, lru_.begin()});
  bytes_ += image.sizeInBytes();
  // At least the newest entry stays, even when it alone exceeds kCacheBytes.
  while (bytes_ > kCacheBytes && lru_.size() > 1) {
    const QString oldest = lru_.back();
    lru_.pop_back();
    bytes_ -= cache_.value(oldest).image.sizeInBytes();
    cache_.remove(oldest);
  }
  emit ThumbnailReady(path);
}

void CPreviewThumbnails::CancelPending() {
  std::lock_guard<std::mutex> lock(mutex_);
  for (const Request& request : pending_) loading_.remove(request.key);
  pending_.clear();
}

void CPreviewThumbnails::Clear() {
  CancelPending();
  cache_.clear();
  lru_.clear();
  bytes_ = 0;
}

}  // namespace salvora::ui
