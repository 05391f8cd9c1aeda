#include "records/chat_stores.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <system_error>

#include "core/result_codes.h"
#include "core/text.h"
#include "records/qq_extractor.h"
#include "records/wechat_extractor.h"

namespace salvora {
namespace {

constexpr std::string_view kQQDatabase = "/QQ.db";
constexpr std::string_view kWeChatDatabase = "/MM.sqlite";
// The account name was held in a buffer of 256 bytes: 255 and the terminating zero.
constexpr size_t kAccountNameBytes = 255;

bool EndsWith(std::string_view text, std::string_view end) {
  return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

// At most `limit` bytes of `text`, never ending inside a UTF-8 sequence.
std::string_view CutUtf8(std::string_view text, size_t limit) {
  if (text.size() <= limit) return text;
  size_t cut = limit;
  // A continuation byte (10xxxxxx) at the cut belongs to a character that would be split.
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  return text.substr(0, cut);
}

std::u16string WeChatKey(int number) { return U("User" + std::to_string(number)); }

// Runs the extractor of `app` on one database; its map, whatever the result.
ChatStoreMap ReadDatabase(ChatStoreApp app, const std::filesystem::path& path) {
  ChatStoreMap conversations;
  if (!path.empty()) {
    // A database that cannot be read keeps the conversations read before the failure, if any.
    if (app == ChatStoreApp::kQQ) {
      (void)QQExtractor().Run(path, conversations);
    } else {
      (void)WeChatExtractor().Run(path, conversations);
    }
  }
  return conversations;
}

// Calls `visit(entry, key)` for each chat database of `app` in index order; stops when it
// returns false.
template <typename Visit>
void ForEachDatabase(ChatStoreApp app, const ManifestIndex& index, Visit visit) {
  int wechatNumber = 0;
  for (const ManifestEntry& entry : index) {
    std::u16string key;
    if (app == ChatStoreApp::kQQ) {
      if (!QQAccountOfKey(entry.key, key)) continue;
    } else {
      if (!IsWeChatDatabaseKey(entry.key)) continue;
      key = WeChatKey(++wechatNumber);
    }
    if (!visit(entry, key)) return;
  }
}

// Appends `text` with every line break (LF, CR LF, CR) written as LF and two blanks.
void AppendIndented(std::string& line, std::u16string_view text) {
  size_t start = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != u'\n' && text[i] != u'\r') continue;
    AppendUtf16AsUtf8(line, text.substr(start, i - start));
    line += "\n  ";
    if (text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') ++i;
    start = i + 1;
  }
  AppendUtf16AsUtf8(line, text.substr(start));
}

// Writes all of `bytes`. Returns 0 or errno.
int WriteAll(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    done += static_cast<size_t>(n);
  }
  return 0;
}

}  // namespace

bool QQAccountOfKey(std::string_view key, std::u16string& account) {
  if (!EndsWith(key, kQQDatabase)) return false;
  std::string_view before = key.substr(0, key.size() - kQQDatabase.size());
  // The component right before "/QQ.db": after the previous "/", or the whole text before it.
  const size_t slash = before.rfind('/');
  if (slash != std::string_view::npos) before.remove_prefix(slash + 1);
  account = Utf8ToUtf16(CutUtf8(before, kAccountNameBytes));
  return true;
}

bool IsWeChatDatabaseKey(std::string_view key) { return EndsWith(key, kWeChatDatabase); }

int ReadChatStores(ChatStoreApp app, const ManifestIndex& index, const ChatStorePathOf& pathOf,
                   ProgressState& progress, ChatStoreAccounts& kept, ChatStoreAccounts& out) {
  kept.clear();
  int answer = kOk;
  int number = 0;
  ForEachDatabase(app, index, [&](const ManifestEntry& entry, const std::u16string& key) {
    kept[key] = ReadDatabase(app, pathOf(entry));
    answer = progress.Report(progress.progressBase + ++number);
    return answer == kOk;
  });
  if (answer == kOk) answer = progress.Advance(progress.progressSpan);
  for (const auto& [key, conversations] : kept) out[key] = conversations;
  return answer;
}

bool ReadChatStoreAccount(ChatStoreApp app, const ManifestIndex& index,
                          const ChatStorePathOf& pathOf, const std::u16string& account,
                          ChatStoreAccounts& kept) {
  bool found = false;
  ForEachDatabase(app, index, [&](const ManifestEntry& entry, const std::u16string& key) {
    if (key != account) return true;
    // The walk stores the last database of a repeated QQ account; so does this.
    kept[key] = ReadDatabase(app, pathOf(entry));
    found = true;
    return app == ChatStoreApp::kQQ;
  });
  return found;
}

std::string ChatStoreLine(const ChatStoreRecord& record, std::u16string_view conversation) {
  std::string line;
  line.reserve(record.text.size() + conversation.size() + 40);
  if (record.date.empty()) {
    line += "(no date)";
  } else {
    AppendUtf16AsUtf8(line, record.date);
  }
  line += ' ';
  if (record.isFromMe != 0) {
    line += "Me";
  } else {
    AppendIndented(line, conversation);
  }
  line += ": ";
  AppendIndented(line, record.text);
  if (record.isDeleted != 0) line += " [deleted]";
  line += '\n';
  return line;
}

int WriteChatStoreConversation(ChatStoreApp app, const ManifestIndex& index,
                               const ChatStorePathOf& pathOf, ChatStoreAccounts& kept,
                               const std::u16string& account, const std::u16string& chat,
                               const std::filesystem::path& destination,
                               CopyProgressCallback callback, void* userData) {
  auto found = kept.find(account);
  if (found == kept.end()) {
    if (!ReadChatStoreAccount(app, index, pathOf, account, kept)) return kInvalidParameter;
    found = kept.find(account);
  }
  auto conversation = found->second.find(chat);
  if (conversation == found->second.end()) return kInvalidParameter;
  const ChatStoreList& records = conversation->second;

  auto report = [&](int percent, int code) {
    return callback != nullptr ? callback(userData, percent, code, destination) : 0;
  };
  std::error_code ec;
  if (destination.has_parent_path()) {
    std::filesystem::create_directories(destination.parent_path(), ec);
  }
  const int fd = ::open(destination.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) {
    (void)report(100, kInvalidParameter);
    return kInvalidParameter;
  }
  int code = kOk;
  const size_t count = records.size();
  for (size_t i = 0; i < count && code == kOk; ++i) {
    code = WriteAll(fd, ChatStoreLine(records[i], chat));
    if (code != kOk) {
      (void)report(100, code);
      break;
    }
    code = report(static_cast<int>((i + 1) * 100 / count), kOk);
  }
  if (::close(fd) != 0 && code == kOk) {
    code = errno;
    (void)report(100, code);
  }
  // An incomplete conversation must not look like a whole one.
  if (code != kOk) std::filesystem::remove(destination, ec);
  return code;
}

}  // namespace salvora
