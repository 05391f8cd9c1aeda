// A stand-in decryptor for the supervision tests. It takes the real one's command line
// ([--manifest-into-output] BACKUP OUTPUT PASSWORD); the password is a script of commands
// separated by "|":
//   out:TEXT   writes TEXT to standard output in one write ("\n" in TEXT is a line feed)
//   sleep:MS   sleeps MS milliseconds
//   args       writes all its arguments, one per line, to OUTPUT/args.txt
//   touch:NAME creates the empty file OUTPUT/NAME
//   pid        writes its process id to OUTPUT/pid.txt
//   exit:N     ends with status N at once
// Unknown commands are ignored; the script's end is status 0.
#include <chrono>
#include <csignal>
#include <fstream>
#include <string>
#include <thread>

#include <unistd.h>

int main(int argc, char** argv) {
  if (argc != 4 && argc != 5) return 2;
  const int first = argc - 3;
  std::signal(SIGPIPE, SIG_IGN);
  const std::string output = argv[first + 1];
  std::string script = argv[first + 2];
  size_t start = 0;
  while (start <= script.size()) {
    size_t end = script.find('|', start);
    if (end == std::string::npos) end = script.size();
    std::string cmd = script.substr(start, end - start);
    start = end + 1;
    if (cmd.rfind("out:", 0) == 0) {
      std::string text = cmd.substr(4);
      for (size_t at; (at = text.find("\\n")) != std::string::npos;) text.replace(at, 2, "\n");
      (void)!::write(STDOUT_FILENO, text.data(), text.size());
    } else if (cmd.rfind("sleep:", 0) == 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(std::stol(cmd.substr(6))));
    } else if (cmd == "args") {
      std::ofstream args(output + "/args.txt");
      for (int i = 1; i < argc; ++i) args << argv[i] << "\n";
    } else if (cmd.rfind("exit:", 0) == 0) {
      return std::stoi(cmd.substr(5));
    } else if (cmd == "pid") {
      std::ofstream(output + "/pid.txt") << ::getpid() << "\n";
    } else if (cmd.rfind("touch:", 0) == 0) {
      std::ofstream(output + "/" + cmd.substr(6));
    }
  }
  return 0;
}
