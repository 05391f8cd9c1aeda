// tool [--manifest-into-output] BACKUP_FOLDER OUTPUT_FOLDER PASSWORD: decrypts an encrypted
// backup (backup_decryptor.h). Without the option the decrypted Manifest.db is written into
// the backup folder, as the three-argument form always did; the engine passes the option so
// that the backup folder stays untouched.
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "decryptor/backup_decryptor.h"

int main(int argc, char** argv) {
  namespace d = salvora::decryptor;
  d::BackupDecryptor::Options options;
  int first = 1;
  // The option is recognised only in the five-argument form, so a three-argument call whose
  // backup folder happens to carry the option's name keeps its old meaning.
  if (argc == 5 && std::strcmp(argv[1], d::kManifestIntoOutputOption) == 0) first = 2;
  if (argc - first != 3) {
    std::fputs("Usage: tool [--manifest-into-output] BACKUP_FOLDER OUTPUT_FOLDER PASSWORD\n",
               stderr);
    return d::kExitCannotRun;
  }
  const std::filesystem::path output(argv[first + 1]);
  if (first == 2) options.manifestFolder = output;
  // The caller may stop reading our output and leave us to finish: a closed pipe must not
  // end the run half-way.
  std::signal(SIGPIPE, SIG_IGN);
  d::BackupDecryptor decryptor(stdout, stderr, options);
  return decryptor.Run(std::filesystem::path(argv[first]), output, std::string(argv[first + 2]));
}
