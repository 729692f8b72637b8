// Small file systems made for a test: a tmpfs of a given size that can be
// filled up or turned read-only, unmounted and removed when it goes.
#pragma once
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

class TmpfsMount {
 public:
  // Mounts a tmpfs of `bytes` on a new directory under /tmp. When that is
  // impossible (not root, no mount permission) Ok() is false and Why() says
  // why; the test then skips.
  explicit TmpfsMount(long bytes) {
    char tmpl[] = "/tmp/mervik-mount-XXXXXX";
    if (!mkdtemp(tmpl)) {
      why_ = std::string("mkdtemp: ") + std::strerror(errno);
      return;
    }
    dir_ = tmpl;
    options_ = "size=" + std::to_string(bytes) + ",mode=0755";
    if (geteuid() != 0) {
      why_ = "mounting a tmpfs needs root";
      return;
    }
    if (mount("tmpfs", dir_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options_.c_str()) != 0) {
      why_ = std::string("mount -t tmpfs failed: ") + std::strerror(errno);
      return;
    }
    mounted_ = true;
    path = dir_ + "/";
  }

  ~TmpfsMount() {
    if (mounted_ && umount(dir_.c_str()) != 0) umount2(dir_.c_str(), MNT_DETACH);
    if (!dir_.empty()) rmdir(dir_.c_str());
  }

  TmpfsMount(const TmpfsMount&) = delete;
  TmpfsMount& operator=(const TmpfsMount&) = delete;

  bool Ok() const { return mounted_; }
  const std::string& Why() const { return why_; }

  // mount -o remount,ro: every later write fails with EROFS.
  bool RemountReadOnly() {
    return mount("tmpfs", dir_.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY | MS_NOSUID | MS_NODEV,
                 options_.c_str()) == 0;
  }

  long PageSize() const { return sysconf(_SC_PAGESIZE); }

  // Free blocks (pages on a tmpfs).
  long FreeBlocks() const {
    struct statvfs st;
    return statvfs(dir_.c_str(), &st) == 0 ? long(st.f_bavail) : -1;
  }

  // Fills the file system with `name` until it is full, then gives back
  // `free_pages` pages, so that exactly that much room is left. True when
  // the room left is what was asked.
  bool Fill(long free_pages, const std::string& name = "fill.bin") {
    std::string file = path + name;
    int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    std::vector<char> chunk(size_t(PageSize()), 'F');
    off_t length = 0;
    for (;;) {
      ssize_t w = write(fd, chunk.data(), chunk.size());
      if (w <= 0) break;
      length += w;
    }
    // Whole pages only: a part-filled last page counts as used.
    off_t keep = (length / PageSize() - free_pages) * PageSize();
    bool ok = keep >= 0 && ftruncate(fd, keep) == 0;
    close(fd);
    return ok && FreeBlocks() == free_pages;
  }

  std::string path;  // ends in "/"

 private:
  std::string dir_, why_, options_;
  bool mounted_ = false;
};

// Sets an environment variable (unsets it for a null value) for the
// lifetime of the object.
class ScopedEnv {
 public:
  ScopedEnv(const std::string& name, const std::string& value) : ScopedEnv(name, value.c_str()) {}
  ScopedEnv(const std::string& name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name.c_str())) {
      had_ = true;
      old_ = old;
    }
    if (value)
      setenv(name.c_str(), value, 1);
    else
      unsetenv(name.c_str());
  }
  ~ScopedEnv() {
    if (had_)
      setenv(name_.c_str(), old_.c_str(), 1);
    else
      unsetenv(name_.c_str());
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_, old_;
  bool had_ = false;
};

#define SKIP_UNLESS_MOUNTED(m) \
  if (!(m).Ok()) GTEST_SKIP() << "cannot make a test file system: " << (m).Why()
