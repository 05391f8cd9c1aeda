// Where the files sent in conversations lie in a backup.
//
// The conversation databases name each attachment by the path it has on the phone; the backup
// keeps the file under the manifest key of that path ("<domain>-<relative path>").
//
// Messages: attachment.filename "~/Library/SMS/Attachments/ab/11/<guid>/IMG_0001.HEIC" is kept
// under "MediaDomain-Library/SMS/Attachments/ab/11/<guid>/IMG_0001.HEIC". Older phones store
// the absolute path "/var/mobile/Library/SMS/...", which gives the same key.
//
// WhatsApp: ZMEDIALOCALPATH "Media/<jid>/a/b/<uuid>.jpg" is looked for under these keys, the
// first one the backup holds winning:
//   "AppDomainGroup-group.net.whatsapp.WhatsApp.shared-Message/" + path     (current versions)
//   "AppDomainGroup-group.net.whatsapp.WhatsAppSMB.shared-Message/" + path  (WhatsApp Business)
//   "AppDomain-net.whatsapp.WhatsApp-" + path                               (older versions,
//   "AppDomain-net.whatsapp.WhatsApp-Library/" + path                        in the app's own
//   "AppDomain-net.whatsapp.WhatsApp-Documents/" + path                      domain)
//
// A key only picks a manifest entry; the file's location comes from the entry's id through the
// engine's content rule (the backup layout), so a stored path can never name a file outside
// the backup. The index is walked once per call (a manifest can hold half a million entries),
// looking each key up in a hash map of the keys the attachments ask for.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/manifest_entry.h"
#include "core/records.h"
#include "media/file_classifier.h"

namespace salvora {

// The manifest keys that may hold a Messages attachment stored as `storedPath`, in the order
// they are tried; none for a path of another form.
[[nodiscard]] std::vector<std::string> MessageAttachmentKeys(std::string_view storedPath);

// The same for a WhatsApp media file.
[[nodiscard]] std::vector<std::string> WhatsAppAttachmentKeys(std::string_view storedPath);

// Sets `path` of every attachment in the maps to the content of the first of its keys that
// the index lists (the first entry of a key wins) and whose content is a regular file (links
// followed); an attachment found nowhere gets an empty path. `contentPath` gives an entry's
// content (backup/backup_layout.h FilePathOfId in the engine's layout).
void ResolveAttachmentPaths(const ManifestIndex& index, const ContentPathFn& contentPath,
                            MessageMap& conversations);
void ResolveAttachmentPaths(const ManifestIndex& index, const ContentPathFn& contentPath,
                            ChatMap& chats);

}  // namespace salvora
