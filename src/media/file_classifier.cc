/*
 * Walks a manifest index, picks entries by text in their key, probes each candidate file once for
 * existence, type and size, and appends the typed ones as records to the caller's lists. Each walk
 * makes a Reporter over the index size and calls Step after each entry, so a non-zero callback
 * answer ends the walk at once and keeps the records already appended. SplitAppFiles and the two
 * sorts then work on the lists the walks filled.
 */
#include "media/file_classifier.h"

#include <algorithm>

#include "core/text.h"
#include "media/content_type.h"
#include "media/extension_lists.h"
#include "media/file_naming.h"

namespace salvora {
namespace {

constexpr std::string_view kCameraRollKey = "CameraRollDomain-Media/DCIM/";
constexpr std::string_view kPhotoStreamKey = "MediaDomain-Media/PhotoStreamsData/";
constexpr std::string_view kAttachmentKey = "/Attachments/";
constexpr std::string_view kWhatsAppKey = "net.whatsapp.WhatsApp";

// An empty part always holds, since find of an empty view returns 0.
bool Holds(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

// Counts the reports of one walk and makes them.
class Reporter {
 public:
  // Keeps a reference to the caller's WalkProgress, so that object must outlive the walk.
  Reporter(const WalkProgress& progress, size_t total) : progress_(progress), total_(total) {}

  // Reports the next step; the callback's answer (0 to go on).
  [[nodiscard]] int Step() {
    if (progress_.callback == nullptr) return 0;
    // reports_ counts only the steps made, so when a walk skips a step the last k passed is below
    // n; for example, 10 entries with one missing candidate end at k 9.
    ++reports_;
    return progress_.callback(progress_.userData, PerItemPercent(progress_.base, progress_.share,
                                                                 static_cast<int64_t>(reports_),
                                                                 static_cast<int64_t>(total_)));
  }

 private:
  const WalkProgress& progress_;
  size_t total_;
  size_t reports_ = 0;
};

FileRecord MakeFileRecord(const FileProbe& probe, std::u16string name, std::filesystem::path path) {
  FileRecord record;
  record.size = static_cast<uint32_t>(probe.size);  // the records keep the low 32 bits
  record.name = std::move(name);
  record.path = std::move(path);
  return record;
}

}  // namespace

bool IsWhatsAppSharedMediaKey(std::string_view key) {
  // Example: "AppDomainGroup-group.net.whatsapp.WhatsApp.shared-Message/Media/a.jpg" passes
  // because the domain is its prefix, the next byte is '-', and the rest is longer than
  // "Message/". The first size check also keeps key[domain.size()] inside the key.
  for (std::string_view domain : {kWhatsAppSharedDomain, kWhatsAppBusinessSharedDomain}) {
    // "<domain>-Message/" and at least one character of a path after it.
    if (!key.starts_with(domain) || key.size() <= domain.size() + 1) continue;
    std::string_view path = key.substr(domain.size() + 1);
    if (key[domain.size()] == '-' && path.starts_with(kWhatsAppSharedMediaFolder) &&
        path.size() > kWhatsAppSharedMediaFolder.size()) {
      return true;
    }
  }
  return false;
}

int ClassifyPhotos(const ManifestIndex& index, const ContentPathFn& contentPath,
                   const WalkProgress& progress, FileList& cameraRoll, FileList& photoStream) {
  Reporter reporter(progress, index.size());
  for (const ManifestEntry& entry : index) {
    FileList* list = nullptr;
    // The tests run in this order, so a key holding both texts goes to the camera roll.
    if (Holds(entry.key, kCameraRollKey)) {
      list = &cameraRoll;
    } else if (Holds(entry.key, kPhotoStreamKey)) {
      list = &photoStream;
    }
    if (list != nullptr) {
      std::filesystem::path path = contentPath(entry);
      FileProbe probe = ProbeFile(path);
      if (!probe.exists()) continue;  // a missing candidate makes no report
      // Existing files of no detected type are dropped but still reported; size does not matter
      // here.
      if (probe.typed())
        list->push_back(MakeFileRecord(probe, PhotoName(entry.key), std::move(path)));
    }
    if (int answer = reporter.Step(); answer != 0) return answer;
  }
  return 0;
}

int ClassifyMessageAttachments(const ManifestIndex& index, const ContentPathFn& contentPath,
                               const WalkProgress& progress, FileList& attachments) {
  Reporter reporter(progress, index.size());
  for (const ManifestEntry& entry : index) {
    if (Holds(entry.key, kAttachmentKey)) {
      std::filesystem::path path = contentPath(entry);
      FileProbe probe = ProbeFile(path);
      if (!probe.exists()) continue;  // a missing candidate makes no report
      if (probe.typed() && probe.size != 0) {
        attachments.push_back(
            MakeFileRecord(probe, DisplayName(entry.key, probe.type), std::move(path)));
      }
    }
    if (int answer = reporter.Step(); answer != 0) return answer;
  }
  return 0;
}

int ClassifyAppFiles(const ManifestIndex& index, const ContentPathFn& contentPath,
                     const WalkProgress& progress, AppFileList& appFiles,
                     FileList& whatsAppAttachments, AppFileRules rules) {
  Reporter reporter(progress, index.size());
  for (const ManifestEntry& entry : index) {
    // The shared containers' domains start "AppDomainGroup-", which the backup engine's app
    // key does not match, so their media are picked by their own rule.
    const bool sharedMedia = IsWhatsAppSharedMediaKey(entry.key);
    // The empty check matters: Holds with an empty appKey is true for every key, which would make
    // each entry an app-file candidate.
    if (sharedMedia || (!rules.appKey.empty() && Holds(entry.key, rules.appKey))) {
      std::filesystem::path path = contentPath(entry);
      FileProbe probe = ProbeFile(path);
      // When reportMissingFiles is set, a missing file falls through: its type is empty, so
      // nothing is appended, but Step still reports it.
      if (!probe.exists() && !rules.reportMissingFiles) continue;
      if (probe.typed()) {
        // Shared-container media keys land here without holding the WhatsApp text, and appKey
        // matches that do hold it land here too, so those never reach appFiles.
        if (sharedMedia || Holds(entry.key, kWhatsAppKey)) {
          if (probe.size != 0) {
            whatsAppAttachments.push_back(
                MakeFileRecord(probe, DisplayName(entry.key, probe.type), std::move(path)));
          }
        } else {
          // Unlike WhatsApp records, app files are kept at any size.
          AppFileRecord record;
          record.size = static_cast<uint32_t>(probe.size);
          record.appName = AppNameOfKey(entry.key);
          record.fileName = DisplayName(entry.key, probe.type);
          record.path = std::move(path);
          appFiles.push_back(std::move(record));
        }
      }
    }
    if (int answer = reporter.Step(); answer != 0) return answer;
  }
  return 0;
}

void SplitAppFiles(const AppFileList& appFiles, AppFileMap& appPhotos, AppFileMap& appVideos) {
  for (const AppFileRecord& record : appFiles) {
    // The extension after the last "." (the whole name when it has none), closed by "|" so
    // that "jp" does not match inside "*.jpg|".
    size_t dot = record.fileName.rfind(u'.');
    // Example: "Clip.MOV" gives "mov|", and a name with no dot such as "README" gives "readme|".
    std::string probe = AsciiLower(Utf16ToUtf8(
        dot == std::u16string::npos ? record.fileName : record.fileName.substr(dot + 1)));
    probe.push_back('|');
    AppFileMap* target = &appPhotos;
    // The image list is checked first, so an extension found in both lists, and any unknown one,
    // stays with the photos.
    if (kImageExtensions.find(probe) == std::string_view::npos &&
        (kVideoExtensions.find(probe) != std::string_view::npos ||
         kAudioExtensions.find(probe) != std::string_view::npos)) {
      target = &appVideos;
    }
    (*target)[record.appName].push_back(record);
  }
}

void SortFilesByName(FileList& files) {
  // Stable sorting keeps index order among names that CompareNoCase finds equal, such as "a.jpg"
  // and "A.jpg".
  std::stable_sort(files.begin(), files.end(), [](const FileRecord& a, const FileRecord& b) {
    return CompareNoCase(a.name, b.name) < 0;
  });
}

void SortAppFilesByFileName(AppFileList& files) {
  std::stable_sort(files.begin(), files.end(), [](const AppFileRecord& a, const AppFileRecord& b) {
    return CompareNoCase(a.fileName, b.fileName) < 0;
  });
}

}  // namespace salvora
