// Permission checks as a user meets them. Tests run as root in CI, and root
// passes every permission check, so the steps that must be refused run in a
// child process that has become the unprivileged user "nobody".
#pragma once
#include <grp.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace unprivileged {

constexpr uid_t kNobody = 65534;

inline bool IsRoot() { return ::geteuid() == 0; }

// Runs `body` in a child process without root's privileges and answers its
// result (0 for success; 100 when the privileges could not be dropped; 128 +
// the signal when it died). Without root the child is already unprivileged.
inline int Run(const std::function<int()>& body) {
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid < 0) return 101;
  if (pid == 0) {
    if (IsRoot() && (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0))
      ::_exit(100);
    const int result = body();
    std::fflush(nullptr);
    ::_exit(result);  // no exit handlers: the parent's test run owns them
  }
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid) return 102;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Runs the program at `program` (this one, found before the fork) again as
// the unprivileged user with `args` and the environment variable `name` set
// to `value`: a fresh process, so none of this one's threads is missing in it.
inline int RunProgram(const std::string& program, const std::vector<std::string>& args,
                      const char* name, const std::string& value) {
  return Run([&] {
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::setenv(name, value.c_str(), 1);
    ::execv(program.c_str(), argv.data());
    return 127;
  });
}

// The running program's own path.
inline std::string SelfPath() {
  char path[4096];
  const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
  return n > 0 ? std::string(path, static_cast<size_t>(n)) : std::string();
}

// True when any user may run the program at `path`: every folder above it
// may be entered and the file read and run by others.
inline bool OthersMayRun(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || (st.st_mode & (S_IROTH | S_IXOTH)) != (S_IROTH | S_IXOTH)) return false;
  for (size_t slash = path.rfind('/'); slash != std::string::npos && slash > 0; slash = path.rfind('/', slash - 1))
    if (::stat(path.substr(0, slash).c_str(), &st) != 0 || !(st.st_mode & S_IXOTH)) return false;
  return true;
}

// This program, runnable by the unprivileged user: itself, or (when it lives
// where others may not go, as a build under /root) a copy in `folder`.
inline std::string SelfForOthers(const std::string& folder) {
  const std::string self = SelfPath();
  if (OthersMayRun(self)) return self;
  const std::string copy = folder + "/self-copy";
  const std::string command = "cp '" + self + "' '" + copy + "' && chmod 755 '" + copy + "'";
  return std::system(command.c_str()) == 0 ? copy : self;
}

// Gives `path` to the user the child runs as, with `mode`.
inline bool Hand(const std::string& path, mode_t mode) {
  if (IsRoot() && ::chown(path.c_str(), kNobody, kNobody) != 0) return false;
  return ::chmod(path.c_str(), mode) == 0;
}

// A fresh folder under /tmp that the child's user can enter (and write to
// with `mode` 0777); "" on failure.
inline std::string Folder(mode_t mode) {
  char name[] = "/tmp/rowlark-permXXXXXX";
  if (!::mkdtemp(name)) return "";
  if (::chmod(name, mode) != 0) return "";
  return name;
}

}  // namespace unprivileged
