/*
 * Turns the phone paths that conversation records store for their attachments into manifest keys
 * and points each attachment at the backup file of the first key that resolves. Resolve makes two
 * passes over the records with the same key function: the first gathers every key asked for into a
 * hash map, then a single walk of the index records the first entry of each key, and the second
 * pass tries each attachment's keys in order. The two public overloads differ only in the key
 * function they pass.
 */
#include "backup/attachment_paths.h"

#include <unordered_map>

#include "platform/regular_file.h"

namespace salvora {
namespace {

constexpr std::string_view kMediaDomain = "MediaDomain-";
constexpr std::string_view kHomePrefix = "~/";
constexpr std::string_view kMobileHomePrefix = "/var/mobile/";
constexpr std::string_view kWhatsAppAppDomain = "AppDomain-net.whatsapp.WhatsApp-";
constexpr std::string_view kWhatsAppDocuments = "Documents/";
constexpr std::string_view kWhatsAppLibrary = "Library/";

// substr clamps to the text's length, so a text shorter than `start` simply compares unequal.
bool StartsWith(std::string_view text, std::string_view start) {
  return text.substr(0, start.size()) == start;
}

std::string Join(std::string_view a, std::string_view b, std::string_view c = {}) {
  std::string key;
  key.reserve(a.size() + b.size() + c.size());
  key.append(a).append(b).append(c);
  return key;
}

// Walks the records' attachments: `visit(MessageAttachment&)` for each.
template <typename Map, typename Visit>
void ForEachAttachment(Map& map, Visit visit) {
  for (auto& [key, list] : map) {
    for (auto& record : list) {
      for (MessageAttachment& attachment : record.attachments) visit(attachment);
    }
  }
}

// keysOf is called twice per attachment, and both calls must give the same keys in the same order
// for the lookups to match what was gathered.
template <typename Map, typename KeysOf>
void Resolve(const ManifestIndex& index, const ContentPathFn& contentPath, Map& map,
             KeysOf keysOf) {
  // The keys asked for, then one walk that finds the first entry of each.
  std::unordered_map<std::string, const ManifestEntry*> wanted;
  ForEachAttachment(map, [&](MessageAttachment& attachment) {
    for (std::string& key : keysOf(attachment.storedPath)) wanted.emplace(std::move(key), nullptr);
  });
  // Nothing asked for: the walk over a possibly huge index is skipped.
  if (wanted.empty()) return;
  for (const ManifestEntry& entry : index) {
    auto it = wanted.find(entry.key);
    // Only an empty slot is filled, so for a key listed twice the first entry in index order wins.
    if (it != wanted.end() && it->second == nullptr) it->second = &entry;
  }
  ForEachAttachment(map, [&](MessageAttachment& attachment) {
    // Cleared first, so an attachment none of whose keys resolve ends with an empty path rather
    // than a previous one.
    attachment.path.clear();
    for (const std::string& key : keysOf(attachment.storedPath)) {
      auto it = wanted.find(key);
      if (it == wanted.end() || it->second == nullptr) continue;
      std::filesystem::path content = contentPath(*it->second);
      // A listed entry whose content is missing or not a regular file does not stop the search;
      // the next key is tried.
      if (content.empty() || !platform::IsRegularFile(content)) continue;
      attachment.path = std::move(content);
      return;
    }
  });
}

}  // namespace

// Example: "~/Library/SMS/x.jpg" gives "Library/SMS/x.jpg" and the key
// "MediaDomain-Library/SMS/x.jpg"; a bare "~/" or "/var/mobile/" leaves nothing relative and gives
// no keys.
std::vector<std::string> MessageAttachmentKeys(std::string_view storedPath) {
  std::string_view relative;
  if (StartsWith(storedPath, kHomePrefix)) {
    relative = storedPath.substr(kHomePrefix.size());
  } else if (StartsWith(storedPath, kMobileHomePrefix)) {
    relative = storedPath.substr(kMobileHomePrefix.size());
  }
  if (relative.empty()) return {};
  return {Join(kMediaDomain, relative)};
}

std::vector<std::string> WhatsAppAttachmentKeys(std::string_view storedPath) {
  if (storedPath.empty()) return {};
  // The returned order is the order Resolve tries them; the two shared-group keys join the domain,
  // a dash and the shared folder name before the stored path.
  const std::string sharedFolder = Join("-", kWhatsAppSharedMediaFolder);
  return {Join(kWhatsAppSharedDomain, sharedFolder, storedPath),
          Join(kWhatsAppBusinessSharedDomain, sharedFolder, storedPath),
          Join(kWhatsAppAppDomain, storedPath),
          Join(kWhatsAppAppDomain, kWhatsAppLibrary, storedPath),
          Join(kWhatsAppAppDomain, kWhatsAppDocuments, storedPath)};
}

void ResolveAttachmentPaths(const ManifestIndex& index, const ContentPathFn& contentPath,
                            MessageMap& conversations) {
  Resolve(index, contentPath, conversations, MessageAttachmentKeys);
}

void ResolveAttachmentPaths(const ManifestIndex& index, const ContentPathFn& contentPath,
                            ChatMap& chats) {
  Resolve(index, contentPath, chats, WhatsAppAttachmentKeys);
}

}  // namespace salvora
