/*
 * Picks and creates this process's private scratch folder. ScratchRoot measures the user's cache
 * folder, asks ScratchRootCandidates for ordered bases, and tries each one in turn:
 * PrepareScratchBase, then RemoveStaleScratchFolders, then CreateScratchInstance. The first
 * instance made is stored in g_root under g_mutex and is removed at exit through an atexit hook.
 * ReleaseScratchRoot deletes only a root this code created; SetScratchRootForTesting installs a
 * root that is never deleted.
 */
#include "backup/scratch_root.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <random>
#include <system_error>

#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

namespace salvora {
namespace {

namespace fs = std::filesystem;

std::mutex g_mutex;
// Allocated on first use and never deleted, so RemoveRootAtExit can still read it while the
// process exits.
fs::path* g_root = nullptr;
bool g_root_is_ours = false;  // made by ScratchRoot, so removed at the end
// Keeps the atexit registration to one, even when the root is released and later recreated.
bool g_exit_hook = false;

// True when `folder` lies on or below `mount_point`, compared component by component.
bool IsBelow(const fs::path& folder, const fs::path& mount_point) {
  auto f = folder.begin();
  for (auto m = mount_point.begin(); m != mount_point.end(); ++m, ++f) {
    // "/mnt/data/" iterates as "/", "mnt", "data", "". Skipping the empty part lets "/mnt/data/x"
    // still match.
    if (m->empty()) continue;  // a trailing separator
    if (f == folder.end() || *f != *m) return false;
  }
  return true;
}

// The deepest mount point that holds `folder`; empty when none does.
fs::path VolumeOf(const fs::path& folder, const std::vector<platform::MountedVolume>& volumes) {
  fs::path best;
  size_t best_depth = 0;
  for (const auto& v : volumes) {
    if (!IsBelow(folder, v.mount_point)) continue;
    size_t depth = static_cast<size_t>(std::distance(v.mount_point.begin(), v.mount_point.end()));
    // Deepest wins. For "/home/u/.cache", mount "/" has depth 1 and "/home" has depth 2, so
    // "/home" is chosen.
    if (best.empty() || depth > best_depth) {
      best = v.mount_point;
      best_depth = depth;
    }
  }
  return best;
}

// The pid of an instance folder's name "<pid>-<hex>", or 0 when the name is not one.
pid_t InstancePid(const std::string& name) {
  size_t dash = name.find('-');
  // Rejects a leading dash, no dash, more than 9 pid digits (so the value fits pid_t), and nothing
  // after the dash. "1234-0a1b" gives 1234; "12-" gives 0.
  if (dash == 0 || dash == std::string::npos || dash > 9 || dash + 1 == name.size()) return 0;
  pid_t pid = 0;
  for (size_t i = 0; i < dash; ++i) {
    if (name[i] < '0' || name[i] > '9') return 0;
    pid = pid * 10 + (name[i] - '0');
  }
  for (size_t i = dash + 1; i < name.size(); ++i) {
    char c = name[i];
    // Only lowercase hex is accepted, matching the "%08x" suffix CreateScratchInstance writes.
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return 0;
  }
  return pid;
}

// The nearest folder at or above `p` that exists (for measuring a folder not yet created).
fs::path NearestExisting(fs::path p) {
  std::error_code ec;
  while (!p.empty() && !fs::exists(p, ec)) {
    fs::path parent = p.parent_path();
    // The parent of "/" is "/" itself, so the walk stops at the root.
    if (parent == p) break;
    p = parent;
  }
  return p;
}

void RemoveRootAtExit() { ReleaseScratchRoot(); }

}  // namespace

std::vector<fs::path> ScratchRootCandidates(const fs::path& cache_folder,
                                            std::optional<uint64_t> cache_free,
                                            const std::vector<platform::MountedVolume>& volumes,
                                            uint32_t uid) {
  std::vector<fs::path> candidates;
  const fs::path cache_base =
      cache_folder.empty() ? fs::path() : cache_folder / kCacheScratchFolder;
  // Strictly more than the minimum. The cache base is then the only candidate.
  if (!cache_base.empty() && cache_free && *cache_free > kScratchMinimumFree) {
    candidates.push_back(cache_base);
    return candidates;
  }
  // When the cache's free space is unknown, the floor is 0 and any volume with free space
  // qualifies.
  const uint64_t floor = cache_free.value_or(0);
  const fs::path cache_volume = cache_folder.empty() ? fs::path() : VolumeOf(cache_folder, volumes);
  std::vector<platform::MountedVolume> by_space;
  for (const auto& v : volumes) {
    // The cache's own volume offers no more space than the cache base, which is appended last.
    // Example: the cache on "/" with 10 GiB, "/data" 40 GiB and "/mnt" 20 GiB gives "/data/…",
    // then "/mnt/…", then the cache base.
    if (v.free_bytes > floor && (cache_volume.empty() || v.mount_point != cache_volume)) {
      by_space.push_back(v);
    }
  }
  std::stable_sort(by_space.begin(), by_space.end(),
                   [](const auto& a, const auto& b) { return a.free_bytes > b.free_bytes; });
  for (const auto& v : by_space) {
    candidates.push_back(v.mount_point / (kVolumeScratchPrefix + std::to_string(uid)));
  }
  if (!cache_base.empty()) candidates.push_back(cache_base);
  return candidates;
}

fs::path UserCacheFolder() {
  const char* xdg = std::getenv("XDG_CACHE_HOME");
  // A relative value is ignored and the next source is tried.
  if (xdg != nullptr && xdg[0] == '/') return fs::path(xdg);
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] == '/') return fs::path(home) / ".cache";
  if (const passwd* pw = ::getpwuid(::getuid());
      pw != nullptr && pw->pw_dir != nullptr && pw->pw_dir[0] == '/') {
    return fs::path(pw->pw_dir) / ".cache";
  }
  return {};
}

bool PrepareScratchBase(const fs::path& base) {
  std::error_code ec;
  // Errors are ignored here; a failed mkdir below reports them.
  fs::create_directories(base.parent_path(), ec);
  // mkdir with 0700 from the start: the folder is never open to others, even briefly.
  if (::mkdir(base.c_str(), 0700) != 0 && errno != EEXIST) return false;
  struct stat st {};
  // lstat does not follow a symbolic link, so a link under this name is refused rather than
  // trusted.
  if (::lstat(base.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid()) {
    return false;  // a link, a file, or a folder someone else made under this name
  }
  return (st.st_mode & 07777) == 0700 || ::chmod(base.c_str(), 0700) == 0;
}

int RemoveStaleScratchFolders(const fs::path& base) {
  int removed = 0;
  std::error_code ec;
  // Iteration stops at the first error. A base that cannot be listed removes nothing.
  for (fs::directory_iterator it(base, ec), end; !ec && it != end; it.increment(ec)) {
    pid_t pid = InstancePid(it->path().filename().string());
    if (pid <= 0 || pid == ::getpid()) continue;
    // EPERM means the process exists under another user: not ours to judge.
    if (::kill(pid, 0) == 0 || errno != ESRCH) continue;
    std::error_code rm_ec;
    if (fs::remove_all(it->path(), rm_ec) > 0 && !rm_ec) ++removed;
  }
  return removed;
}

fs::path CreateScratchInstance(const fs::path& base) {
  std::random_device rd;
  // Only a name collision (EEXIST) is retried, up to 8 times; any other mkdir failure ends the
  // attempt.
  for (int attempt = 0; attempt < 8; ++attempt) {
    char suffix[9];
    // 8 hex digits plus the terminating NUL fill suffix[9].
    std::snprintf(suffix, sizeof suffix, "%08x", static_cast<unsigned>(rd()));
    fs::path instance = base / (std::to_string(::getpid()) + "-" + suffix);
    if (::mkdir(instance.c_str(), 0700) == 0) return instance;
    if (errno != EEXIST) break;
  }
  return {};
}

const fs::path& ScratchRoot() {
  std::lock_guard lock(g_mutex);
  if (g_root == nullptr) g_root = new fs::path;
  // The root is chosen once; later calls return the same path.
  if (!g_root->empty()) return *g_root;
  const fs::path cache = UserCacheFolder();
  std::optional<uint64_t> free =
      cache.empty() ? std::nullopt : platform::FreeBytes(NearestExisting(cache));
  for (const auto& base : ScratchRootCandidates(cache, free, platform::RealFileSystems(),
                                                static_cast<uint32_t>(::getuid()))) {
    if (!PrepareScratchBase(base)) continue;
    (void)RemoveStaleScratchFolders(base);
    fs::path instance = CreateScratchInstance(base);
    // When no instance can be made in this base, the next candidate is tried.
    if (instance.empty()) continue;
    *g_root = instance;
    g_root_is_ours = true;
    if (!g_exit_hook) {
      g_exit_hook = true;
      std::atexit(RemoveRootAtExit);
    }
    break;
  }
  return *g_root;
}

void ReleaseScratchRoot() {
  std::lock_guard lock(g_mutex);
  // A testing root or a never-created root is left untouched.
  if (g_root == nullptr || !g_root_is_ours || g_root->empty()) return;
  std::error_code ec;
  fs::remove_all(*g_root, ec);
  // Clearing the path makes the next ScratchRoot call build a fresh instance.
  g_root->clear();
  g_root_is_ours = false;
}

void SetScratchRootForTesting(const fs::path& root) {
  std::lock_guard lock(g_mutex);
  if (g_root == nullptr) g_root = new fs::path;
  *g_root = root;
  g_root_is_ours = false;
  std::error_code ec;
  // Errors are ignored; the root is used as given.
  fs::create_directories(root, ec);
}

}  // namespace salvora
