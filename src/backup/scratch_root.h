// The scratch root: a folder for large temporary data (the decrypted copy of an encrypted
// backup, the device engine's fresh backups), shared by both engines and the decryptor.
//
// It belongs to the user and to this running instance alone. The base is the user's cache
// folder ($XDG_CACHE_HOME, else ~/.cache; created as needed) when its volume has more than
// 15 GiB free; otherwise a per-user folder "salvora-scratch-<uid>" on the mounted real file
// system with the most free space where the user can create it (never a folder shared by
// name between users), with the cache folder as the last fallback. Inside the base each
// process makes its own folder "<pid>-<random hex>" with mode 0700, so that two instances
// (the window and salvora-cli, or two command lines) never share data; it is removed when
// the process ends normally, and a later run removes the folders of processes that are gone
// (a crash).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/file_system.h"

namespace salvora {

// The base inside the cache folder: <cache>/kCacheScratchFolder.
inline constexpr const char* kCacheScratchFolder = "TarnwickiOSRecovery/scratch";
// The per-user base on another volume: <mount point>/kVolumeScratchPrefix<uid>.
inline constexpr const char* kVolumeScratchPrefix = "salvora-scratch-";
inline constexpr uint64_t kScratchMinimumFree = uint64_t{15} << 30;

// The choice itself, from measured figures: `cache_folder` is the user's cache folder (empty
// when there is none), `cache_free` the free space of its volume (nullopt when it cannot be
// read), `volumes` the mounted real file systems, `uid` the user's id. Returns the candidate
// bases in order of preference: the first one that can be made the user's own folder is the
// base. The cache base comes first when its volume has more than kScratchMinimumFree free;
// otherwise the per-user folders of the volumes with more free space than the cache's
// volume (most first, the first on a tie; the volume that holds the cache folder is left
// out), then the cache base.
[[nodiscard]] std::vector<std::filesystem::path> ScratchRootCandidates(
    const std::filesystem::path& cache_folder, std::optional<uint64_t> cache_free,
    const std::vector<platform::MountedVolume>& volumes, uint32_t uid);

// The user's cache folder: $XDG_CACHE_HOME when it is an absolute path, else $HOME/.cache,
// else the home folder of the password database + "/.cache". Empty when none is known.
// Not created.
[[nodiscard]] std::filesystem::path UserCacheFolder();

// Makes `base` (created with missing parents) a folder of this user's own: true when it is a
// real folder (not a link) owned by the user, whose mode is then set to 0700.
[[nodiscard]] bool PrepareScratchBase(const std::filesystem::path& base);

// Removes the instance folders in `base` ("<pid>-<hex>") whose process no longer runs; other
// entries and the folders of running processes stay. Returns how many were removed.
int RemoveStaleScratchFolders(const std::filesystem::path& base);

// Creates a fresh instance folder "<pid>-<random hex>" in `base` with mode 0700. Returns its
// path, or an empty path when it cannot be created.
[[nodiscard]] std::filesystem::path CreateScratchInstance(const std::filesystem::path& base);

// The process-wide scratch root: this process's instance folder, determined and created the
// first time it is asked for (stale instance folders of the base are removed then) and kept
// until ReleaseScratchRoot. Empty only when no candidate can be used.
[[nodiscard]] const std::filesystem::path& ScratchRoot();

// Removes the instance folder ScratchRoot created, with everything in it, and forgets it (a
// later ScratchRoot makes a new one). Also run at the normal end of the process. A root set
// by SetScratchRootForTesting is never removed.
void ReleaseScratchRoot();

// Replaces the process-wide scratch root (tests keep their scratch data in a temp folder).
void SetScratchRootForTesting(const std::filesystem::path& root);

}  // namespace salvora
