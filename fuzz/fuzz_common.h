// Shared set-up of the fuzz targets: a null host and a scratch directory.
#pragma once
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "globals.h"
#include "host/host.h"
#include "kit/screen.h"

inline const std::string& FuzzDir() {
  static std::string dir = [] {
    char tmpl[] = "/tmp/mervik-fuzz-XXXXXX";
    char* p = mkdtemp(tmpl);
    if (!p) std::abort();
    return std::string(p) + "/";
  }();
  return dir;
}

inline std::string FuzzWrite(const std::string& name, const uint8_t* data, size_t size) {
  std::string path = FuzzDir() + name;
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) std::abort();
  if (size) std::fwrite(data, 1, size, f);
  std::fclose(f);
  return path;
}

inline void FuzzInit() {
  static auto host = MakeNullHost();
  static bool done = [] {
    SetHost(host.get());
    KitInit();
    // An error log, if any, goes to the scratch directory, not the home.
    setenv("XDG_STATE_HOME", FuzzDir().c_str(), 1);
    return true;
  }();
  (void)done;
}
