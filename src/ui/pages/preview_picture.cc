/*
 * Loads pictures for the preview pane and places them in a QTextEdit. HEIF files are decoded with
 * libheif and all others with QImageReader. Pictures above about 100 megapixels are refused before
 * decoding, full pictures are shrunk so their longer side is at most kMaxSide, and thumbnails are
 * fitted into a caller's box. An inserted picture is stored as a document resource with its
 * natural size kept in UserProperty. This lets FitPictures rescale every picture to the viewport
 * width again after a resize.
 */
#include "ui/pages/preview_picture.h"

#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextImageFormat>
#include <QUrl>

#include <libheif/heif.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>

namespace salvora::ui::preview_picture {
namespace {

// Larger pictures are refused rather than decoded: about 100 megapixels.
constexpr qint64 kMaxPixels = 100LL * 1000 * 1000;
constexpr int kNotLoadedSide = 2;

QImage Shrink(QImage image) {
  // Null images and images already within kMaxSide pass through unchanged. Larger ones keep their
  // aspect ratio.
  if (image.isNull() || std::max(image.width(), image.height()) <= kMaxSide) return image;
  return image.scaled(kMaxSide, kMaxSide, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

QImage LoadHeif(const QString& path) {
  const QByteArray file = QFile::encodeName(path);
  struct ContextFree {
    void operator()(heif_context* context) const { heif_context_free(context); }
  };
  // Each libheif object is held by a unique_ptr with its release function, so every early return
  // frees it.
  std::unique_ptr<heif_context, ContextFree> context(heif_context_alloc());
  if (!context) return {};
  if (heif_context_read_from_file(context.get(), file.constData(), nullptr).code != heif_error_Ok) {
    return {};
  }
  heif_image_handle* handle_raw = nullptr;
  if (heif_context_get_primary_image_handle(context.get(), &handle_raw).code != heif_error_Ok) {
    return {};
  }
  std::unique_ptr<heif_image_handle, decltype(&heif_image_handle_release)> handle(
      handle_raw, &heif_image_handle_release);
  const qint64 width = heif_image_handle_get_width(handle.get());
  const qint64 height = heif_image_handle_get_height(handle.get());
  // Checked from the header before decoding. Example: 12000 x 9000 is 108 million pixels, which is
  // refused.
  if (width <= 0 || height <= 0 || width * height > kMaxPixels) return {};

  heif_image* image_raw = nullptr;
  // The decoder applies the file's rotation and mirroring.
  if (heif_decode_image(handle.get(), &image_raw, heif_colorspace_RGB, heif_chroma_interleaved_RGBA,
                        nullptr)
          .code != heif_error_Ok) {
    return {};
  }
  std::unique_ptr<heif_image, decltype(&heif_image_release)> image(image_raw, &heif_image_release);
  int stride = 0;
  const uint8_t* pixels =
      heif_image_get_plane_readonly(image.get(), heif_channel_interleaved, &stride);
  const int out_width = heif_image_get_width(image.get(), heif_channel_interleaved);
  const int out_height = heif_image_get_height(image.get(), heif_channel_interleaved);
  // The stride check makes sure each source row holds at least out_width RGBA pixels of 4 bytes.
  // Rows are copied one at a time because the source stride and QImage's own line length may
  // differ.
  if (pixels == nullptr || out_width <= 0 || out_height <= 0 || stride < out_width * 4) return {};
  QImage result(out_width, out_height, QImage::Format_RGBA8888);
  if (result.isNull()) return {};
  for (int y = 0; y < out_height; ++y) {
    std::memcpy(result.scanLine(y), pixels + static_cast<qsizetype>(y) * stride,
                static_cast<size_t>(out_width) * 4);
  }
  return result;
}

int ViewWidth(const QTextEdit* edit) {
  const qreal margins = 2 * edit->document()->documentMargin();
  // Subtracts both document margins and 4 more pixels, with 16 as the minimum. Example: a viewport
  // 400 wide with margin 4 gives 388.
  return std::max(16, edit->viewport()->width() - static_cast<int>(margins) - 4);
}

void FitFormat(QTextImageFormat& format, const QTextEdit* edit) {
  const QVariant natural = format.property(QTextFormat::UserProperty);
  const QSizeF size = natural.toSizeF();
  // A format without a stored natural size is left unchanged.
  if (size.isEmpty()) return;
  // Pictures are only ever narrowed, never enlarged. Example: 800 x 600 in a view 388 wide becomes
  // 388 x 291.
  const qreal width = std::min<qreal>(size.width(), ViewWidth(edit));
  format.setWidth(width);
  format.setHeight(size.height() * width / size.width());
}

}  // namespace

bool IsHeif(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return false;
  // Files that are unreadable or shorter than 12 bytes count as not HEIF.
  const QByteArray head = file.read(12);
  return head.size() == 12 &&
         heif_check_filetype(reinterpret_cast<const uint8_t*>(head.constData()),
                             static_cast<int>(head.size())) == heif_filetype_yes_supported;
}

QImage LoadPicture(const QString& path) {
  if (path.isEmpty() || !QFileInfo(path).isFile()) return {};
  if (IsHeif(path)) return Shrink(LoadHeif(path));
  QImageReader reader(path);
  // The format comes from the content, so a wrong extension does not matter. Auto-transform
  // applies the stored orientation.
  reader.setDecideFormatFromContent(true);
  reader.setAutoTransform(true);
  const QSize size = reader.size();
  // The size comes from the header without decoding. An unknown size is not refused and the
  // picture is decoded.
  if (size.isValid() && static_cast<qint64>(size.width()) * size.height() > kMaxPixels) return {};
  return Shrink(reader.read());
}

QImage LoadThumbnail(const QString& path, const QSize& box) {
  // An empty box, an empty path or a path that is not a regular file gives a null image.
  if (box.isEmpty() || path.isEmpty() || !QFileInfo(path).isFile()) return {};
  // HEIF is decoded in full and then scaled, since the size is not passed to libheif.
  if (IsHeif(path)) {
    const QImage image = LoadHeif(path);
    if (image.isNull() || (image.width() <= box.width() && image.height() <= box.height())) {
      return image;
    }
    return image.scaled(box, Qt::KeepAspectRatio, Qt::SmoothTransformation);
  }
  QImageReader reader(path);
  reader.setDecideFormatFromContent(true);
  reader.setAutoTransform(true);
  const QSize size = reader.size();
  if (size.isValid() && static_cast<qint64>(size.width()) * size.height() > kMaxPixels) return {};
  if (size.isValid() && !size.isEmpty()) {
    // The reader scales before it turns the picture upright: fit the upright size to the box,
    // then ask for that size in the stored orientation.
    const bool turned = reader.transformation().testFlag(QImageIOHandler::TransformationRotate90);
    // Example: stored 4000 x 3000 with a 90-degree turn is 3000 x 4000 upright. In a 200 x 200 box
    // that fits to 150 x 200, and the reader is asked for 200 x 150.
    const QSize upright = turned ? size.transposed() : size;
    if (upright.width() > box.width() || upright.height() > box.height()) {
      QSize fitted = upright.scaled(box, Qt::KeepAspectRatio);
      // Keeps both sides at least 1 when a very thin picture would round to 0.
      fitted = fitted.expandedTo(QSize(1, 1));
      reader.setScaledSize(turned ? fitted.transposed() : fitted);
    }
  }
  QImage image = reader.read();
  if (!image.isNull() && (image.width() > box.width() || image.height() > box.height())) {
    // A reader without size support gives the whole picture.
    image = image.scaled(box, Qt::KeepAspectRatio, Qt::SmoothTransformation);
  }
  return image;
}

bool InsertPicture(QTextEdit* edit, const QString& path) {
  if (path.isEmpty() || !QFileInfo::exists(path)) return false;
  const QImage image = LoadPicture(path);
  // A result of 2 x 2 pixels or less counts as not loaded, and the edit is emptied.
  if (image.isNull() || (image.width() <= kNotLoadedSide && image.height() <= kNotLoadedSide)) {
    edit->clear();
    return false;
  }
  // Each picture gets a name of its own: the scratch file keeps its name while its content
  // changes, and the document would otherwise show the picture it kept.
  static std::atomic<int> counter{0};
  const QUrl name(QStringLiteral("preview-picture:%1").arg(++counter));
  edit->document()->addResource(QTextDocument::ImageResource, name, image);

  QTextCursor cursor(edit->document());
  cursor.movePosition(QTextCursor::End);
  QTextBlockFormat block = cursor.blockFormat();
  block.setAlignment(Qt::AlignHCenter);
  cursor.setBlockFormat(block);
  QTextImageFormat format;
  format.setName(name.toString());
  // The natural size is kept here so that FitFormat can recompute the shown size later.
  format.setProperty(QTextFormat::UserProperty, QSizeF(image.size()));
  FitFormat(format, edit);
  cursor.insertImage(format);
  edit->setTextCursor(cursor);
  return true;
}

void AppendCentredLine(QTextEdit* edit, const QString& text) {
  QTextCursor cursor(edit->document());
  cursor.movePosition(QTextCursor::End);
  QTextBlockFormat block = cursor.blockFormat();
  block.setAlignment(Qt::AlignHCenter);
  cursor.setBlockFormat(block);
  cursor.insertText(text);
  // The next block goes back to left alignment with no indent, so later text is not centred.
  cursor.insertBlock();
  block.setIndent(0);
  block.setAlignment(Qt::AlignLeft);
  cursor.setBlockFormat(block);
}

// Should be called after the viewport width changes. It walks every fragment and gives each image
// its fitted size again, over that fragment's own range.
void FitPictures(QTextEdit* edit) {
  QTextDocument* document = edit->document();
  for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
    for (auto it = block.begin(); !it.atEnd(); ++it) {
      const QTextFragment fragment = it.fragment();
      if (!fragment.charFormat().isImageFormat()) continue;
      QTextImageFormat format = fragment.charFormat().toImageFormat();
      FitFormat(format, edit);
      QTextCursor cursor(document);
      cursor.setPosition(fragment.position());
      cursor.setPosition(fragment.position() + fragment.length(), QTextCursor::KeepAnchor);
      cursor.setCharFormat(format);
    }
  }
}

}  // namespace salvora::ui::preview_picture
