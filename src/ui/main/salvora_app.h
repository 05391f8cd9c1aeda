// The desktop program's life: one instance per user session, the main window, the message
// loop and the clean-up at the end.
#pragma once

namespace salvora::ui {

// The name of the single-instance lock.
inline constexpr char kInstanceLockName[] = "Global\\Tarnwick_iOS_Recovery_2021_For_Windows";

// Runs the program. `salvora [BACKUP_FOLDER]`: a folder given on the command line is opened
// as the folder button of the backup list would open it. A second start raises the running
// window (handing it the folder) and ends; when the running instance has no window yet it
// says "Free Salvora is running.". Returns the exit code, 0 on every ordinary path.
int RunSalvora(int argc, char** argv);

}  // namespace salvora::ui
