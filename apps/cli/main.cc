// salvora-cli: the scan and export engine without the windows.
#include <cstdio>
#include <string>
#include <vector>

#include "backup/scratch_root.h"
#include "cli/commands.h"

namespace {

// Writes the whole command summary in one call; it goes to stdout only when help is asked for, and
// to stderr when the command line is wrong.
void PrintUsage(std::FILE* out) {
  std::fputs(
      "Usage: salvora-cli COMMAND [OPTIONS]\n"
      "\n"
      "Commands:\n"
      "  list [--root DIR] [--json]   the backups kept on this computer, newest first\n"
      "  scan SOURCE [--password PW | --password-file FILE] [--no-deleted] [--json]\n"
      "                               scan a backup folder (or \"device\": the connected\n"
      "                               device) and show what it holds, deleted records\n"
      "                               included unless --no-deleted\n"
      "  export SOURCE OUTDIR [--password PW | --password-file FILE]\n"
      "         [--only CATEGORY,...] [--deleted-only] [--no-deleted] [--since DATE]\n"
      "         [--until DATE] [--format html|jsonl] [--json]\n"
      "                               scan SOURCE and write its items into OUTDIR\n"
      "  chats SOURCE [--password PW | --password-file FILE] [--json]\n"
      "                               the QQ and WeChat chat stores of SOURCE: each account's\n"
      "                               conversations with their live and deleted messages\n"
      "  chats SOURCE [--password ...] --write ACCOUNT CHAT FILE\n"
      "                               write one conversation as text, deleted ones marked\n"
      "  carve DB [--table NAME] [--wal FILE] [--json]\n"
      "                               every row of a table of any SQLite file, live and\n"
      "                               carved from its free space and log\n"
      "  device info                  the connected device: name, class, version, encryption\n"
      "  device backup OUTDIR [--password PW | --password-file FILE]\n"
      "                               back the connected device up into OUTDIR\n"
      "  help                         this text\n",
      out);
}

// Dispatch is by exact, case-sensitive comparison of the first argument, so "Scan" is an unknown
// command; each command receives the remaining arguments unparsed, and its return value becomes
// the process's exit status.
int RunCommand(const std::string& command, const std::vector<std::string>& args) {
  using namespace salvora::cli;
  if (command == "list") return RunList(args);
  if (command == "scan") return RunScanCommand(args);
  if (command == "export") return RunExportCommand(args);
  if (command == "device") return RunDeviceCommand(args);
  if (command == "chats") return RunChatsCommand(args);
  if (command == "carve") return RunCarveCommand(args);
  if (command == "help" || command == "--help" || command == "-h") {
    PrintUsage(stdout);
    return kExitDone;
  }
  // An unknown command gets its name and the usage on stderr and returns the usage status, not the
  // done status.
  std::fprintf(stderr, "Unknown command \"%s\".\n\n", command.c_str());
  PrintUsage(stderr);
  return kExitUsage;
}

}  // namespace

int main(int argc, char** argv) {
  // With only the program name (argc of 1), no command runs and the usage status is returned.
  if (argc < 2) {
    PrintUsage(stderr);
    return salvora::cli::kExitUsage;
  }
  // argv[1] is the command and argv[2] up to argv[argc - 1] are its arguments: "salvora-cli scan X
  // --json" gives {"X", "--json"}, and a lone command gives an empty vector.
  int status = RunCommand(argv[1], std::vector<std::string>(argv + 2, argv + argc));
  // The commands' readers are gone by now: this run's scratch folder (decrypted copies, device
  // backups) goes with them. Several command lines may run at once, each with its own folder.
  salvora::ReleaseScratchRoot();
  // The command's own status is returned, after the scratch root has been released.
  return status;
}
