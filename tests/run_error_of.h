// The error number a piece of work raises, 0 when it raises none.
#pragma once
#include <functional>

#include "base/run_error.h"

inline int RunErrorOf(const std::function<void()>& work) {
  try {
    work();
  } catch (const RunError& e) {
    return e.number;
  }
  return 0;
}
