#pragma once
// A disk that takes no more than a few bytes of any file, for as long as the object
// lives: writes past the limit fail as they do on a full file system. It works through
// the file-size limit of the process, so no privileges and no special mount are needed.

#include <csignal>
#include <sys/resource.h>

namespace testutil {

class DiskFull {
public:
  explicit DiskFull(rlim_t bytes = 16) {
    previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
    getrlimit(RLIMIT_FSIZE, &previous_);
    rlimit limited = previous_;
    limited.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limited);
  }
  ~DiskFull() {
    setrlimit(RLIMIT_FSIZE, &previous_);
    std::signal(SIGXFSZ, previousHandler_);
  }
  DiskFull(const DiskFull &) = delete;
  DiskFull &operator=(const DiskFull &) = delete;

private:
  rlimit previous_{};
  void (*previousHandler_)(int) = nullptr;
};

} // namespace testutil
