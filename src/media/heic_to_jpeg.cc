/*
 * Converts the primary image of a HEIF file into a new JPEG file. libheif decodes it to
 * interleaved RGB, libjpeg encodes the rows into a malloc'ed memory buffer, and WriteNewFile
 * creates the output exclusively and writes it. Owning pointers and a longjmp error path free what
 * was taken on each early return. The RGB plane belongs to the decoded image, so encoding finishes
 * while that image is still held.
 */
#include "media/heic_to_jpeg.h"

#include <fcntl.h>
#include <libheif/heif.h>
#include <unistd.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <system_error>

#include <jpeglib.h>

#include "core/result_codes.h"

namespace salvora {
namespace {

// The owning pointers are declared context, handle, image, so they are released in the reverse
// order.
struct ContextDeleter {
  void operator()(heif_context* c) const { heif_context_free(c); }
};
struct HandleDeleter {
  void operator()(heif_image_handle* h) const { heif_image_handle_release(h); }
};
struct ImageDeleter {
  void operator()(heif_image* i) const { heif_image_release(i); }
};

// libjpeg reports fatal errors through error_exit, which by default ends the process; this
// one jumps back to the encoder instead.
struct JpegError {
  // mgr must stay the first member: info->err points at it, and OnJpegError casts that pointer
  // back to the whole JpegError.
  jpeg_error_mgr mgr;
  std::jmp_buf jump;
};

[[noreturn]] void OnJpegError(j_common_ptr info) {
  std::longjmp(reinterpret_cast<JpegError*>(info->err)->jump, 1);
}

void OnJpegMessage(j_common_ptr) {}  // warnings are not printed

// Encodes RGB rows into a malloc'ed buffer (`*out`, `*out_size`; the caller frees it). Only
// trivially destructible objects live here, since an error leaves by longjmp.
bool EncodeJpeg(const uint8_t* rgb, int stride, int width, int height, int quality,
                unsigned char** out, unsigned long* out_size) {
  jpeg_compress_struct info;
  JpegError error;
  info.err = jpeg_std_error(&error.mgr);
  error.mgr.error_exit = OnJpegError;
  error.mgr.output_message = OnJpegMessage;
  // setjmp returns a second time, non-zero, when OnJpegError jumps here from inside a libjpeg
  // call; jpeg_destroy_compress then frees libjpeg's memory.
  if (setjmp(error.jump) != 0) {
    jpeg_destroy_compress(&info);
    return false;
  }
  jpeg_create_compress(&info);
  jpeg_mem_dest(&info, out, out_size);
  info.image_width = static_cast<JDIMENSION>(width);
  info.image_height = static_cast<JDIMENSION>(height);
  info.input_components = 3;
  info.in_color_space = JCS_RGB;
  // jpeg_set_defaults reads in_color_space, so the fields above must be set first.
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, quality, TRUE);
  jpeg_start_compress(&info, TRUE);
  while (info.next_scanline < info.image_height) {
    // Rows may be padded: row k starts k times stride bytes in, so width 100 with stride 304 puts
    // row 2 at byte 608.
    JSAMPROW row = const_cast<JSAMPROW>(rgb + static_cast<size_t>(info.next_scanline) *
                                                  static_cast<size_t>(stride));
    jpeg_write_scanlines(&info, &row, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  return true;
}

int WriteNewFile(const std::filesystem::path& path, const unsigned char* data, size_t size) {
  int fd = -1;
  do {
    // O_CREAT with O_EXCL fails with EEXIST on any existing name, a link included.
    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return errno;
  int rc = 0;
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      rc = errno;
      break;
    }
    data += n;
    size -= static_cast<size_t>(n);
  }
  // A failed close can still carry a write error; EINTR from close is not counted as a failure.
  if (::close(fd) != 0 && rc == 0 && errno != EINTR) rc = errno;
  // The file was created by this call with O_EXCL, so removing it deletes only this call's partial
  // output.
  if (rc != 0) ::unlink(path.c_str());
  return rc;
}

}  // namespace

int ConvertHeicToJpeg(const std::filesystem::path& heic, const std::filesystem::path& jpeg,
                      int quality) {
  std::error_code ec;
  // symlink_status does not follow links, so a link is refused even when it points to a regular
  // file; on a stat error ec is set and the status is not regular.
  if (!std::filesystem::is_regular_file(std::filesystem::symlink_status(heic, ec))) {
    return kInvalidParameter;
  }
  // Example: 0 or 150 becomes 90.
  if (quality < 1 || quality > 100) quality = 90;
  std::unique_ptr<heif_context, ContextDeleter> context(heif_context_alloc());
  if (!context) return kInvalidParameter;
  if (heif_context_read_from_file(context.get(), heic.c_str(), nullptr).code != heif_error_Ok) {
    return kInvalidParameter;
  }
  heif_image_handle* raw_handle = nullptr;
  if (heif_context_get_primary_image_handle(context.get(), &raw_handle).code != heif_error_Ok) {
    return kInvalidParameter;
  }
  std::unique_ptr<heif_image_handle, HandleDeleter> handle(raw_handle);
  heif_image* raw_image = nullptr;
  if (heif_decode_image(handle.get(), &raw_image, heif_colorspace_RGB, heif_chroma_interleaved_RGB,
                        nullptr)
          .code != heif_error_Ok) {
    return kInvalidParameter;
  }
  std::unique_ptr<heif_image, ImageDeleter> image(raw_image);
  int stride = 0;
  const uint8_t* rgb =
      heif_image_get_plane_readonly(image.get(), heif_channel_interleaved, &stride);
  const int width = heif_image_get_width(image.get(), heif_channel_interleaved);
  const int height = heif_image_get_height(image.get(), heif_channel_interleaved);
  // Every row the encoder reads must lie inside the plane libheif gave.
  if (rgb == nullptr || width <= 0 || height <= 0 || stride < width * 3) return kInvalidParameter;

  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  const bool encoded = EncodeJpeg(rgb, stride, width, height, quality, &buffer, &size);
  // The buffer is taken over before encoded is checked, so whatever pointer libjpeg left is freed
  // on every path.
  std::unique_ptr<unsigned char, decltype(&std::free)> owned(buffer, &std::free);
  if (!encoded || size == 0) return kInvalidParameter;
  return WriteNewFile(jpeg, owned.get(), size);
}

}  // namespace salvora
