// The backup reader's QQ and WeChat chat stores: the walks of ReadQQ and ReadWeChat over the
// current backup's manifest and the conversation writers. The walk and the text layout are
// shared with the device engine (records/chat_stores.h).
#include "backup/backup_reader.h"
#include "records/chat_stores.h"

namespace salvora {
namespace {

// A chat database lies where any other file of the backup lies; unsafe ids give no path.
ChatStorePathOf PathIn(const BackupLayout& layout) {
  return [&layout](const ManifestEntry& entry) { return FilePathOfId(layout, entry.fileId); };
}

}  // namespace

int BackupReader::ReadQQ(ChatStoreAccounts& accounts) {
  return ReadChatStores(ChatStoreApp::kQQ, index_, PathIn(layout_), progress_, qq_accounts_,
                        accounts);
}

int BackupReader::ReadWeChat(ChatStoreAccounts& users) {
  return ReadChatStores(ChatStoreApp::kWeChat, index_, PathIn(layout_), progress_, wechat_users_,
                        users);
}

int BackupReader::WriteQQChat(const std::u16string& account, const std::u16string& chat,
                              const std::filesystem::path& destination,
                              CopyProgressCallback callback, void* userData) {
  return WriteChatStoreConversation(ChatStoreApp::kQQ, index_, PathIn(layout_), qq_accounts_,
                                    account, chat, destination, callback, userData);
}

int BackupReader::WriteWeChatChat(const std::u16string& account, const std::u16string& chat,
                                  const std::filesystem::path& destination,
                                  CopyProgressCallback callback, void* userData) {
  return WriteChatStoreConversation(ChatStoreApp::kWeChat, index_, PathIn(layout_), wechat_users_,
                                    account, chat, destination, callback, userData);
}

}  // namespace salvora
