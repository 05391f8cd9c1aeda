/*
 * Implements the local-backup engine by forwarding every operation to a backup reader that it
 * holds by plain pointer and never frees. Attach sets or replaces that reader, and a null pointer
 * detaches it; until a reader is attached, each operation returns kInvalidParameter. The
 * recover-deleted switch is the only setting the engine keeps itself: it is pushed to the reader
 * at Attach and at every change. The progress callback is not kept, so it reaches only the reader
 * attached when it is set.
 */
#include "backup/local_buckup_recovery.h"

#include "backup/backup_reader.h"
#include "core/result_codes.h"

namespace salvora {

// Always succeeds; the reader must outlive the engine or be detached with Attach(nullptr) first,
// since every forwarder dereferences the stored pointer.
int CLocalBuckupRecovery::Attach(BackupReader* reader) {
  reader_ = reader;
  // Re-applies the stored switch, so a reader shared with another engine follows this one once
  // attached here.
  if (reader_ != nullptr) reader_->SetRecoverDeleted(recover_deleted_);
  return kOk;
}

void CLocalBuckupRecovery::SetRecoverDeleted(bool on) {
  // Kept even with no reader, so a later Attach still applies it; true until switched off.
  recover_deleted_ = on;
  if (reader_ != nullptr) reader_->SetRecoverDeleted(on);
}

// Returns kOk even with no reader, and the callback is then lost: a later Attach does not pass it
// on, so this must be called after Attach.
int CLocalBuckupRecovery::SetProgressCallback(ProgressCallback callback, void* userData) {
  if (reader_ != nullptr) reader_->SetProgressCallback(callback, userData);
  return kOk;
}

// With no reader, kInvalidParameter; otherwise the reader's own result, unchanged, as for every
// forwarder below.
int CLocalBuckupRecovery::Open(const std::u16string& password) {
  return reader_ != nullptr ? reader_->Open(password) : kInvalidParameter;
}
int CLocalBuckupRecovery::ReadMessages(MessageMap& conversations) {
  return reader_ != nullptr ? reader_->ReadMessages(conversations) : kInvalidParameter;
}
int CLocalBuckupRecovery::ReadMessageAttachments(FileList& attachments) {
  return reader_ != nullptr ? reader_->ReadMessageAttachments(attachments) : kInvalidParameter;
}
int CLocalBuckupRecovery::ReadContacts(ContactList& contacts) {
  return reader_ != nullptr ? reader_->ReadContacts(contacts) : kInvalidParameter;
}
int CLocalBuckupRecovery::ReadNotes(NoteList& notes) {
  return reader_ != nullptr ? reader_->ReadNotes(notes) : kInvalidParameter;
}
int CLocalBuckupRecovery::ReadCallHistory(CallList& calls) {
  return reader_ != nullptr ? reader_->ReadCallHistory(calls) : kInvalidParameter;
}
int CLocalBuckupRecovery::ReadPhotos(FileList& cameraRoll, FileList& photoStream) {
  return reader_ != nullptr ? reader_->ReadPhotos(cameraRoll, photoStream) : kInvalidParameter;
}
int CLocalBuckupRecovery::ReadWhatsAppAttachments(FileList& attachments) {
  return reader_ != nullptr ? reader_->ReadWhatsAppAttachments(attachments) : kInvalidParameter;
}
int CLocalBuckupRecovery::ReadAppFiles(AppFileList& appFiles) {
  return reader_ != nullptr ? reader_->ReadAppFiles(appFiles) : kInvalidParameter;
}
int CLocalBuckupRecovery::ReadWhatsApp(ChatMap& chats) {
  return reader_ != nullptr ? reader_->ReadWhatsApp(chats) : kInvalidParameter;
}
CategoryStatus CLocalBuckupRecovery::Status(CategoryId category) const {
  // Status has no error code to return, so without a reader it answers with a value-initialised
  // CategoryStatus.
  return reader_ != nullptr ? reader_->Status(category) : CategoryStatus{};
}
int CLocalBuckupRecovery::ReadQQ(ChatStoreAccounts& accounts) {
  return reader_ != nullptr ? reader_->ReadQQ(accounts) : kInvalidParameter;
}
int CLocalBuckupRecovery::ReadWeChat(ChatStoreAccounts& users) {
  return reader_ != nullptr ? reader_->ReadWeChat(users) : kInvalidParameter;
}
int CLocalBuckupRecovery::MakePreviewCopy(const std::filesystem::path& source,
                                          std::filesystem::path& copy, ProgressCallback callback,
                                          void* userData) {
  // This callback goes to the reader for this one call only; it is a separate parameter from the
  // one set by SetProgressCallback.
  return reader_ != nullptr ? reader_->MakePreviewCopy(source, copy, callback, userData)
                            : kInvalidParameter;
}
int CLocalBuckupRecovery::CopyOut(const std::filesystem::path& source,
                                  const std::filesystem::path& destination,
                                  CopyProgressCallback callback, void* userData) {
  return reader_ != nullptr ? reader_->CopyOut(source, destination, callback, userData)
                            : kInvalidParameter;
}
int CLocalBuckupRecovery::CopyMessageDatabase(const std::filesystem::path& destination) {
  return reader_ != nullptr ? reader_->CopyMessageDatabase(destination) : kInvalidParameter;
}
int CLocalBuckupRecovery::CopyAddressBookDatabase(const std::filesystem::path& destination) {
  return reader_ != nullptr ? reader_->CopyAddressBookDatabase(destination) : kInvalidParameter;
}
int CLocalBuckupRecovery::WriteWhatsAppChat(int32_t chatId,
                                            const std::filesystem::path& destination,
                                            CopyProgressCallback callback, void* userData) {
  return reader_ != nullptr ? reader_->WriteWhatsAppChat(chatId, destination, callback, userData)
                            : kInvalidParameter;
}

int CLocalBuckupRecovery::WriteQQChat(const std::u16string& account, const std::u16string& chat,
                                      const std::filesystem::path& destination,
                                      CopyProgressCallback callback, void* userData) {
  return reader_ != nullptr ? reader_->WriteQQChat(account, chat, destination, callback, userData)
                            : kInvalidParameter;
}
int CLocalBuckupRecovery::WriteWeChatChat(const std::u16string& account, const std::u16string& chat,
                                          const std::filesystem::path& destination,
                                          CopyProgressCallback callback, void* userData) {
  return reader_ != nullptr
             ? reader_->WriteWeChatChat(account, chat, destination, callback, userData)
             : kInvalidParameter;
}

// The new engine starts without a reader, so every operation fails with kInvalidParameter until
// Attach is called.
std::unique_ptr<IPhoneRecoveryParse> CreateLocalBackupEngine() {
  return std::make_unique<CLocalBuckupRecovery>();
}

}  // namespace salvora
