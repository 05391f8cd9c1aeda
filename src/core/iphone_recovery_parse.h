// The engine interface through which a scan reads one source (a backup folder or a
// connected device) and through which preview and export copy its files afterwards.
//
// A scan calls, on one worker thread: SetProgressCallback, Open, then ReadPhotos,
// ReadMessages, ReadMessageAttachments, ReadContacts, ReadCallHistory, ReadNotes,
// ReadAppFiles, ReadWhatsApp, ReadWhatsAppAttachments. Every read needs a successful Open;
// ReadWhatsAppAttachments hands over what ReadAppFiles collected. A result of 2 (stopped)
// ends the scan; any other result lets it go on. MakePreviewCopy, CopyOut and the two
// database copies are used after the scan on other threads and do not touch the progress
// state. Results are the codes of core/result_codes.h, SQLite codes and errno values.
//
// Deleted records: with recovery on (SetRecoverDeleted, on in both engines until switched
// off) the five database categories also list the records that deletion left in their
// databases (carved from the database file as the source holds it and from its "-wal", never
// from the copy the live rows are read from) and the ones the phone keeps in a "Recently
// Deleted" place, each with isDeleted 1, and Status(category).deletion says what that
// recovery found. With recovery off no deleted record is listed and the deletion report stays
// empty (examined false). WriteWhatsAppChat follows the same setting, so that a written chat
// holds what the scan listed.
//
// ReadQQ, ReadWeChat and the chat writers serve the QQ and WeChat chat stores, whose messages
// (deleted ones included) are carved from the database files page by page. A scan does not
// call them, so no category of the windows shows these stores; the command line's "chats"
// does. An engine without chat stores answers kInvalidParameter and changes nothing.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "core/category_status.h"
#include "core/progress.h"
#include "core/records.h"
#include "core/result_codes.h"

namespace salvora {

class BackupReader;  // the long-lived reader of backup folders (backup/backup_reader.h)

class IPhoneRecoveryParse {
 public:
  virtual ~IPhoneRecoveryParse() = default;

  // The local engine keeps `reader` (not owned); the device engine ignores it and resets its
  // own state. Returns 0.
  virtual int Attach(BackupReader* reader) = 0;
  // Stores the callback and its user data. Returns 0.
  virtual int SetProgressCallback(ProgressCallback callback, void* userData) = 0;
  // No operation; returns 0.
  virtual int Reserved(int /*unused*/) { return 0; }
  // True for the local-backup engine, false for the device engine.
  [[nodiscard]] virtual bool IsLocalBackup(int unused) = 0;
  // Switches the recovery of deleted records on or off for the reads that follow (see above).
  // Set it before a scan starts or between reads, never while a read runs. An engine without
  // such a recovery ignores it.
  virtual void SetRecoverDeleted(bool /*on*/) {}

  // Prepares the source and reads its manifest. `password` is empty for a plain backup.
  [[nodiscard]] virtual int Open(const std::u16string& password) = 0;
  [[nodiscard]] virtual int ReadMessages(MessageMap& conversations) = 0;
  [[nodiscard]] virtual int ReadMessageAttachments(FileList& attachments) = 0;
  [[nodiscard]] virtual int ReadContacts(ContactList& contacts) = 0;
  [[nodiscard]] virtual int ReadNotes(NoteList& notes) = 0;
  [[nodiscard]] virtual int ReadCallHistory(CallList& calls) = 0;
  [[nodiscard]] virtual int ReadPhotos(FileList& cameraRoll, FileList& photoStream) = 0;
  // Replaces `attachments` with the WhatsApp files found so far.
  [[nodiscard]] virtual int ReadWhatsAppAttachments(FileList& attachments) = 0;
  [[nodiscard]] virtual int ReadAppFiles(AppFileList& appFiles) = 0;
  // The QQ chat stores: every manifest entry whose key ends with "/QQ.db" is read, keyed by
  // its account folder name (records/chat_stores.h). The engine replaces its own map of them,
  // reports progressBase + the database's number after each database and then advances
  // progressBase by progressSpan; `accounts` receives every account read (keys inserted or
  // replaced). Returns 0 or the callback's non-zero answer (the accounts read so far are still
  // handed over); a database that cannot be read is listed with what could be read.
  [[nodiscard]] virtual int ReadQQ(ChatStoreAccounts& /*accounts*/) { return kInvalidParameter; }
  // The same for the WeChat chat stores, "/MM.sqlite", keyed "User1", "User2", ... in manifest
  // order.
  [[nodiscard]] virtual int ReadWeChat(ChatStoreAccounts& /*users*/) { return kInvalidParameter; }
  [[nodiscard]] virtual int ReadWhatsApp(ChatMap& chats) = 0;
  // Why a database category (Messages, Contacts, CallHistory, Notes, WhatsApp) holds what the
  // last read of it found (core/category_status.h): absent, unreadable or unsupported with
  // SQLite's message, else ok; with the extractor's deletion report when the recovery of
  // deleted records ran. Open resets every category to ok. The file categories stay ok
  // here; the scan session calls one without files absent. Asked on the scan's thread after
  // the category's operation, or after the scan.
  [[nodiscard]] virtual CategoryStatus Status(CategoryId /*category*/) const { return {}; }

  // Copies a media file to the work folder's scratch file for its kind ("tmp.jpg",
  // "tmp.wav", "tmp.avi") and sets `copy` to it; `copy` stays empty for other kinds.
  [[nodiscard]] virtual int MakePreviewCopy(const std::filesystem::path& source,
                                            std::filesystem::path& copy,
                                            ProgressCallback callback, void* userData) = 0;
  // Copies `source` to `destination` (creating its folder) in 64 KiB chunks, reporting each.
  [[nodiscard]] virtual int CopyOut(const std::filesystem::path& source,
                                    const std::filesystem::path& destination,
                                    CopyProgressCallback callback, void* userData) = 0;
  // Byte copies of the source's messages and address-book databases. Return 0.
  virtual int CopyMessageDatabase(const std::filesystem::path& destination) = 0;
  virtual int CopyAddressBookDatabase(const std::filesystem::path& destination) = 0;
  // Writes one WhatsApp conversation of the engine's own reading as UTF-8 text.
  [[nodiscard]] virtual int WriteWhatsAppChat(int32_t chatId,
                                              const std::filesystem::path& destination,
                                              CopyProgressCallback callback, void* userData) = 0;
  // Writes conversation `chat` of QQ account `account` as UTF-8 text, one line per message,
  // deleted ones marked (records/chat_stores.h gives the layout), from the engine's own map of
  // the last ReadQQ, or from the account's database when that map lacks it. Returns 0;
  // kInvalidParameter (87) for an unknown account or conversation (no file is written) or a
  // destination that cannot be created; an errno of a failed write; the callback's answer.
  [[nodiscard]] virtual int WriteQQChat(const std::u16string& /*account*/,
                                        const std::u16string& /*chat*/,
                                        const std::filesystem::path& /*destination*/,
                                        CopyProgressCallback /*callback*/, void* /*userData*/) {
    return kInvalidParameter;
  }
  // The same for a WeChat conversation; `account` is "User1", "User2", ...
  [[nodiscard]] virtual int WriteWeChatChat(const std::u16string& /*account*/,
                                            const std::u16string& /*chat*/,
                                            const std::filesystem::path& /*destination*/,
                                            CopyProgressCallback /*callback*/, void* /*userData*/) {
    return kInvalidParameter;
  }
};

}  // namespace salvora
