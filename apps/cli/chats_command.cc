// salvora-cli chats SOURCE [--password PW | --password-file FILE] [--json]
// salvora-cli chats SOURCE [--password PW | --password-file FILE] --write ACCOUNT CHAT FILE
//
// The QQ and WeChat chat stores of a backup (or of the connected device), which no category of
// the windows shows: every account with each conversation's live and deleted message counts,
// or one conversation written as text. The stores are carved page by page, so the deleted
// messages still present in the files are found too.
#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/json_writer.h"
#include "cli/scan_runner.h"
#include "core/result_codes.h"
#include "core/text.h"

namespace salvora::cli {
namespace {

// Printed after every usage error, and alone when no SOURCE is given.
constexpr const char* kUsage =
    "Usage: salvora-cli chats SOURCE [--password PW | --password-file FILE] [--json]\n"
    "       salvora-cli chats SOURCE [--password PW | --password-file FILE]\n"
    "                     --write ACCOUNT CHAT FILE\n"
    "SOURCE is a backup folder, or \"device\" for the connected device. ACCOUNT is a QQ\n"
    "account or a WeChat user (\"User1\", ...) as the list shows it; \"qq:\" or \"wechat:\"\n"
    "before it picks the app when both have that name.\n";

// Message tallies of one conversation, filled by CountOf from each record's isDeleted flag.
struct Counts {
  size_t live = 0;
  size_t deleted = 0;
};

// Any nonzero isDeleted counts as deleted. For example, flags 0, 1 and 2 give live 1 and deleted
// 2, and an empty list gives 0 and 0.
Counts CountOf(const ChatStoreList& records) {
  Counts counts;
  for (const ChatStoreRecord& r : records) (r.isDeleted != 0 ? counts.deleted : counts.live)++;
  return counts;
}

// Wraps the name in double quotes as it stands; quotes inside the name are not escaped, so this is
// for terminal text only.
std::string Quoted(const std::u16string& text) { return "\"" + Utf16ToUtf8(text) + "\""; }

// One block per account, in the map's order. An account without conversations still gets a line,
// because an unreadable store is listed empty rather than failing the read.
void PrintText(const char* app, const char* accountWord, const ChatStoreAccounts& accounts) {
  for (const auto& [account, conversations] : accounts) {
    if (conversations.empty()) {
      std::printf(
          "%s %s %s: no conversation found (the database is missing, damaged or "
          "empty)\n",
          app, accountWord, Quoted(account).c_str());
      continue;
    }
    std::printf("%s %s %s: %zu conversation(s)\n", app, accountWord, Quoted(account).c_str(),
                conversations.size());
    for (const auto& [name, records] : conversations) {
      const Counts counts = CountOf(records);
      // Names are padded to 32 columns; a longer name pushes its counts to the right instead of
      // being cut.
      std::printf("  %-32s %6zu live %6zu deleted\n", Utf16ToUtf8(name).c_str(), counts.live,
                  counts.deleted);
    }
  }
}

// Builds a JSON array with one object per account, each holding its conversations' names and
// counts. The first-element flags place the commas, so there is never a trailing one; an empty map
// gives "[]".
std::string JsonAccounts(const ChatStoreAccounts& accounts) {
  std::string out = "[";
  bool firstAccount = true;
  for (const auto& [account, conversations] : accounts) {
    out += firstAccount ? "" : ", ";
    firstAccount = false;
    out += "{\"account\": " + JsonString(Utf16ToUtf8(account)) + ", \"conversations\": [";
    bool first = true;
    for (const auto& [name, records] : conversations) {
      const Counts counts = CountOf(records);
      out += first ? "" : ", ";
      first = false;
      out += "{\"name\": " + JsonString(Utf16ToUtf8(name)) +
             ", \"live\": " + std::to_string(counts.live) +
             ", \"deleted\": " + std::to_string(counts.deleted) + "}";
    }
    out += "]}";
  }
  return out + "]";
}

// Says `message` on standard error, and in JSON on standard output when asked; returns
// `status`.
int Fail(bool json, int status, int code, const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  // With --json the failure is also one object on standard output, so a reader of standard output
  // gets the code as well. The plain sentence always goes to standard error.
  if (json) std::printf("{\"result\": %d, \"error\": %s}\n", code, JsonString(message).c_str());
  return status;
}

enum class App { kQQ, kWeChat };

// Finds the app of `name` ("qq:" or "wechat:" may pick it). Returns false with `error` set.
bool ResolveAccount(std::string name, const ChatStoreAccounts& qq, const ChatStoreAccounts& wechat,
                    App& app, std::u16string& account, std::string& error) {
  std::optional<App> wanted;
  // rfind with position 0 is a starts-with test and is case-sensitive. The prefix is removed
  // before lookup, so "qq:bob" looks up "bob".
  if (name.rfind("qq:", 0) == 0) {
    wanted = App::kQQ;
    name.erase(0, 3);
  } else if (name.rfind("wechat:", 0) == 0) {
    wanted = App::kWeChat;
    name.erase(0, 7);
  }
  account = Utf8ToUtf16(name);
  // A prefix rules out the other app. With no prefix, `wanted` is empty and compares unequal to
  // both apps, so both maps are searched.
  const bool inQQ = qq.count(account) != 0 && wanted != App::kWeChat;
  const bool inWeChat = wechat.count(account) != 0 && wanted != App::kQQ;
  // Without a prefix, a name present in both maps is refused rather than guessed.
  if (inQQ && inWeChat) {
    error = "The name \"" + name + "\" is both a QQ account and a WeChat user; write \"qq:" + name +
            "\" or \"wechat:" + name + "\".";
    return false;
  }
  if (!inQQ && !inWeChat) {
    if (qq.empty() && wechat.empty()) {
      error =
          "The source holds no QQ or WeChat chat store, so there is no account \"" + name + "\".";
    } else {
      error = "There is no " +
              std::string(wanted == App::kQQ       ? "QQ account"
                          : wanted == App::kWeChat ? "WeChat user"
                                                   : "QQ account or WeChat user") +
              " \"" + name + "\"; run the command without --write to list them.";
    }
    return false;
  }
  // Exactly one of inQQ and inWeChat is true here, so this picks the app that holds the account.
  app = inQQ ? App::kQQ : App::kWeChat;
  return true;
}

}  // namespace

int RunChatsCommand(const std::vector<std::string>& args) {
  ScanRequest request;
  bool json = false;
  bool haveSource = false;
  // The three words after --write are copied while parsing; a later --write replaces an earlier
  // one.
  std::optional<std::vector<std::string>> write;  // ACCOUNT CHAT FILE
  for (size_t i = 0; i < args.size(); ++i) {
    std::string error;
    if (ParsePasswordOption(args, i, request.password, error)) {
      if (!error.empty()) {
        std::fprintf(stderr, "%s\n%s", error.c_str(), kUsage);
        return kExitUsage;
      }
    } else if (args[i] == "--json") {
      json = true;
    } else if (args[i] == "--write") {
      // Fewer than three words after --write is a usage error. For example, with five arguments
      // and --write at index 1, indices 2 to 4 exist and 1+3=4 passes.
      if (i + 3 >= args.size()) {
        std::fprintf(stderr, "--write needs an account, a conversation and a file.\n%s", kUsage);
        return kExitUsage;
      }
      write = std::vector<std::string>(args.begin() + static_cast<long>(i) + 1,
                                       args.begin() + static_cast<long>(i) + 4);
      i += 3;
    } else if (!args[i].empty() && args[i][0] == '-') {
      std::fprintf(stderr, "Unknown option \"%s\".\n%s", args[i].c_str(), kUsage);
      return kExitUsage;
    } else if (!haveSource) {
      request.source = args[i];
      haveSource = true;
    } else {
      std::fprintf(stderr, "Only one source can be read at a time.\n%s", kUsage);
      return kExitUsage;
    }
  }
  if (!haveSource) {
    std::fputs(kUsage, stderr);
    return kExitUsage;
  }
  // The literal word "device" selects the connected device, never a folder of that name.
  request.device = request.source == "device";

  OpenedSource source;
  OpenSource(request, source);
  // Even when no engine could be opened, the source is closed, and any warning from closing is
  // appended to the failure sentence.
  if (!source.engine) {
    std::string warning = source.Close();
    if (!warning.empty()) source.message += "\n" + warning;
    return Fail(json, source.exitStatus, kInvalidParameter, source.message);
  }

  ChatStoreAccounts qq;
  ChatStoreAccounts wechat;
  // WeChat is read only after QQ returned kOk, so a stop during QQ leaves `wechat` empty.
  int result = source.engine->ReadQQ(qq);
  if (result == kOk) result = source.engine->ReadWeChat(wechat);
  source.FinishProgress();
  const std::string sourceText =
      request.device ? "the connected device" : "\"" + request.source.string() + "\"";

  // The engines end the reading early only for a stop (a store that cannot be read is listed
  // empty); the stores read until then are still listed.
  const int status = result == kOk                                      ? kExitDone
                     : result == kStopped || result == kStoppedSilently ? kExitStopped
                                                                        : kExitSourceUnopenable;
  // This sentence is used for the listing's closing note and for the write refusal when the read
  // failed rather than stopped.
  const std::string ended =
      status == kExitStopped
          ? "Reading the chat stores was stopped; the stores read so far are listed."
          : "The chat stores could not be read (error " + std::to_string(result) + ").";

  // Nothing is written unless both stores were read to the end, since a stopped or failed read may
  // hold only part of a conversation.
  if (write) {
    if (status != kExitDone) {
      std::string warning = source.Close();
      return Fail(json, status, result,
                  (status == kExitStopped
                       ? std::string("Reading the chat stores was stopped; nothing was written.")
                       : ended) +
                      (warning.empty() ? std::string() : "\n" + warning));
    }
    const std::string& accountName = (*write)[0];
    const std::u16string chat = Utf8ToUtf16((*write)[1]);
    const std::filesystem::path file = (*write)[2];
    App app = App::kQQ;
    std::u16string account;
    std::string error;
    if (!ResolveAccount(accountName, qq, wechat, app, account, error)) {
      (void)source.Close();
      return Fail(json, kExitUsage, kInvalidParameter, error);
    }
    // at() finds the account, because ResolveAccount succeeded in this same map.
    const ChatStoreMap& conversations = (app == App::kQQ ? qq : wechat).at(account);
    auto found = conversations.find(chat);
    if (found == conversations.end()) {
      (void)source.Close();
      return Fail(json, kExitUsage, kInvalidParameter,
                  std::string(app == App::kQQ ? "QQ account " : "WeChat user ") + Quoted(account) +
                      " has no conversation \"" + (*write)[1] +
                      "\"; run the command without --write to list them.");
    }
    const int written = app == App::kQQ
                            ? source.engine->WriteQQChat(account, chat, file, nullptr, nullptr)
                            : source.engine->WriteWeChatChat(account, chat, file, nullptr, nullptr);
    // The source is closed before the write result is reported, and its warning is printed whether
    // or not the write worked.
    std::string warning = source.Close();
    if (!warning.empty()) std::fprintf(stderr, "%s\n", warning.c_str());
    if (written != kOk) {
      return Fail(json, kExitSourceUnopenable, written,
                  "The file \"" + file.string() +
                      "\" cannot be written (its folder cannot be created, it is not writable, "
                      "or the disk is full; error " +
                      std::to_string(written) + ").");
    }
    // The message counts come from the conversation as it was read in memory, not from the file
    // that was written.
    const Counts counts = CountOf(found->second);
    if (json) {
      std::printf("{\"result\": 0, \"file\": %s, \"live\": %zu, \"deleted\": %zu}\n",
                  JsonString(file.string()).c_str(), counts.live, counts.deleted);
    } else {
      std::printf("Wrote %zu message(s), %zu of them deleted, to %s\n",
                  counts.live + counts.deleted, counts.deleted, file.string().c_str());
    }
    return kExitDone;
  }

  // The JSON listing always carries `result`, so a stopped read still lists the stores read so
  // far, with code 2-style stop results visible.
  if (json) {
    std::printf("{\"result\": %d, \"qq\": %s, \"wechat\": %s}\n", result, JsonAccounts(qq).c_str(),
                JsonAccounts(wechat).c_str());
  } else if (qq.empty() && wechat.empty()) {
    // sourceText already holds the quotes around the folder name.
    std::printf("%s holds no QQ or WeChat chat store.\n",
                request.device ? "The connected device" : ("The backup " + sourceText).c_str());
  } else {
    std::printf("Chat stores of %s (deleted: carved from free space and free pages)\n",
                sourceText.c_str());
    PrintText("QQ", "account", qq);
    PrintText("WeChat", "user", wechat);
  }
  // The source is closed only after the listing is printed. The stop or failure note and any
  // closing warning follow the listing on standard error.
  std::string warning = source.Close();
  if (status != kExitDone) std::fprintf(stderr, "%s\n", ended.c_str());
  if (!warning.empty()) std::fprintf(stderr, "%s\n", warning.c_str());
  // kExitDone after a full read, kExitStopped after a stop, kExitSourceUnopenable for any other
  // error code.
  return status;
}

}  // namespace salvora::cli
