// Small file systems made for a test: a tmpfs of a given size that can be
// filled up or turned read-only, unmounted and removed when it goes.
#pragma once
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "run_tool.h"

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

// An ext4 file system in an image file, loop-mounted, that can lose power:
// the image is copied as the disk holds it at that moment (what the kernel
// keeps only in memory is lost), and the copy, its journal replayed, is
// mounted in its place.
class Ext4Image {
 public:
  // An image of `bytes` in `dir`, mounted on dir + "disk/". When that is
  // impossible (not root, no loop devices, no mkfs.ext4) Ok() is false and
  // Why() says why.
  Ext4Image(const std::string& dir, long bytes) : image_(dir + "disk.ext4"), mount_(dir + "disk") {
    if (geteuid() != 0) {
      why_ = "loop-mounting an image needs root";
      return;
    }
    std::string out;
    if (truncate(image_, bytes) || RunTool({"mkfs.ext4", "-q", "-F", image_}, &out) != 0) {
      why_ = "mkfs.ext4 failed (apt-get install e2fsprogs): " + out;
      return;
    }
    std::filesystem::create_directories(mount_);
    if (!Mount(&out)) {
      why_ = "mount -o loop failed: " + out;
      return;
    }
    path = mount_ + "/";
  }
  ~Ext4Image() {
    if (mounted_) Unmount();
  }
  Ext4Image(const Ext4Image&) = delete;
  Ext4Image& operator=(const Ext4Image&) = delete;

  bool Ok() const { return mounted_; }
  const std::string& Why() const { return why_; }

  // The power goes: the disk's bytes as they are now. Call while every
  // writer stands still.
  void CutPower() {
    std::filesystem::copy_file(image_, image_ + ".cut", std::filesystem::copy_options::overwrite_existing);
  }

  // The machine starts again on the disk CutPower kept, once the writers are
  // gone: mounting replays the journal; then e2fsck -fn must find nothing.
  // Returns "" or what went wrong.
  std::string StartAgain() {
    if (!Unmount()) return "cannot unmount " + mount_;
    std::filesystem::rename(image_ + ".cut", image_);
    std::string out;
    if (!Mount(&out)) return "the image left by the power cut does not mount: " + out;
    if (!Unmount()) return "cannot unmount " + mount_;
    if (RunTool({"e2fsck", "-fn", image_}, &out) != 0) return "e2fsck -fn finds damage:\n" + out;
    if (!Mount(&out)) return "cannot mount the image again: " + out;
    return "";
  }

  std::string path;  // the mount point, ends in "/"

 private:
  static int truncate(const std::string& file, long bytes) {
    const int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const int r = fd < 0 ? -1 : ftruncate(fd, bytes);
    if (fd >= 0) close(fd);
    return r;
  }
  bool Mount(std::string* out) {
    mounted_ = RunTool({"mount", "-o", "loop", image_, mount_}, out) == 0;
    return mounted_;
  }
  // A process just killed may still hold the file system for a moment.
  bool Unmount() {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (umount(mount_.c_str()) != 0) {
      if (errno != EBUSY || std::chrono::steady_clock::now() > until) return false;
      usleep(5000);
    }
    mounted_ = false;
    return true;
  }

  std::string image_, mount_, why_;
  bool mounted_ = false;
};

#define SKIP_UNLESS_MOUNTED(m) \
  if (!(m).Ok()) GTEST_SKIP() << "cannot make a test file system: " << (m).Why()
