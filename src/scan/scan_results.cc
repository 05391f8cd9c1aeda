/*
 * Answers the counting questions about the containers a scan fills. Clear resets every container
 * by assigning a default-built object. Count gives the number a category's tree node shows.
 * Records gives a database category's records and how many of them carry the deleted mark. The
 * helpers below sum file lists over the app maps and sum deleted marks over record lists and maps
 * of lists.
 */
#include "scan/scan_results.h"

namespace salvora {

namespace {

// Sums the file lists of every app into one total.
uint32_t Files(const AppFileMap& apps) {
  size_t n = 0;
  for (const auto& [name, list] : apps) n += list.size();
  return static_cast<uint32_t>(n);
}

template <typename List>
void CountList(const List& list, ScanResults::RecordCounts& counts) {
  // Any record type with an isDeleted field fits; only a non-zero value counts as deleted.
  counts.records += list.size();
  for (const auto& record : list) counts.deleted += record.isDeleted != 0 ? 1 : 0;
}

template <typename Map>
void CountMap(const Map& map, ScanResults::RecordCounts& counts) {
  // Only the lists behind the keys are counted, so a conversation itself adds nothing to either
  // total.
  for (const auto& [key, list] : map) CountList(list, counts);
}

}  // namespace

void ScanResults::Clear() { *this = ScanResults{}; }

uint32_t ScanResults::Count(CategoryId category) const {
  size_t n = 0;
  switch (category) {
    case CategoryId::CameraRoll:
      n = cameraRoll.size();
      break;
    case CategoryId::PhotoStream:
      n = photoStream.size();
      break;
    case CategoryId::AppPhotos:
      // An app category returns here, with its files summed over all apps rather than the number
      // of apps.
      return Files(appPhotos);
    case CategoryId::AppVideos:
      return Files(appVideos);
    case CategoryId::Messages:
      n = messageRows.size();
      break;
    case CategoryId::MessageAttachments:
      n = messageAttachments.size();
      break;
    case CategoryId::Contacts:
      n = contacts.size();
      break;
    case CategoryId::CallHistory:
      n = calls.size();
      break;
    case CategoryId::Notes:
      n = notes.size();
      break;
    case CategoryId::WhatsApp:
      n = whatsAppRows.size();
      break;
    case CategoryId::WhatsAppAttachments:
      n = whatsAppAttachments.size();
      break;
  }
  // A value that matches no case leaves n at 0.
  return static_cast<uint32_t>(n);
}

ScanResults::RecordCounts ScanResults::Records(CategoryId category) const {
  RecordCounts counts;
  switch (category) {
    case CategoryId::Messages:
      CountMap(messages, counts);
      break;
    case CategoryId::Contacts:
      CountList(contacts, counts);
      break;
    case CategoryId::CallHistory:
      CountList(calls, counts);
      break;
    case CategoryId::Notes:
      CountList(notes, counts);
      break;
    case CategoryId::WhatsApp:
      CountMap(whatsApp, counts);
      break;
    default:
      break;
  }
  return counts;
}

}  // namespace salvora
