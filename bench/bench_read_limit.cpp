// The machine's read limit as a whole process: reads FILES through the
// page cache with pread + memchr on THREADS threads and prints how many
// 1 MB blocks hold an ESC byte and the seconds the reading took inside the
// process. bench_processes runs it beside the search, so both sides pay a
// process's start and end.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <utility>
#include <vector>

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: bench_read_limit THREADS FILE...\n");
    return 2;
  }
  const int threads = std::max(1, std::atoi(argv[1]));
  constexpr off_t kBlock = 1 << 20;
  std::vector<std::pair<int, off_t>> blocks;
  for (int i = 2; i < argc; ++i) {
    const int fd = open(argv[i], O_RDONLY | O_CLOEXEC);
    struct stat st {};
    if (fd < 0 || fstat(fd, &st) != 0) {
      std::perror(argv[i]);
      return 1;
    }
    for (off_t at = 0; at < st.st_size; at += kBlock) blocks.emplace_back(fd, at);
  }
  std::atomic<size_t> next{0};
  std::atomic<long> found{0};
  auto work = [&] {
    std::vector<char> buf(kBlock);
    long local = 0;
    for (size_t i; (i = next++) < blocks.size();) {
      const ssize_t n = pread(blocks[i].first, buf.data(), kBlock, blocks[i].second);
      if (n > 0) local += std::memchr(buf.data(), '\x1b', size_t(n)) != nullptr;
    }
    found += local;
  };
  const auto start = std::chrono::steady_clock::now();
  std::vector<std::thread> pool;
  for (int t = 1; t < threads; ++t) pool.emplace_back(work);
  work();  // the calling thread reads too, as the search's does
  for (auto& t : pool) t.join();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("%ld %.6f\n", found.load(), seconds);
  return 0;
}
