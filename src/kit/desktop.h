// The desktop: the question before the window closes, and what Ctrl+C copies.
#pragma once
#include <functional>
#include <string>

// While one lives, the window's close request first calls `ask` (at the next
// key read); true ends the program, false goes on. Signals never ask; a close
// request while the question is open is dropped, and so is the rest of a
// paste. Nested ones hide the outer one.
class KitAskBeforeClose {
 public:
  explicit KitAskBeforeClose(std::function<bool()> ask);
  ~KitAskBeforeClose();
  KitAskBeforeClose(const KitAskBeforeClose&) = delete;
  KitAskBeforeClose& operator=(const KitAskBeforeClose&) = delete;
 private:
  std::function<bool()> outer_;
};
// While one lives, Ctrl+C puts `text()` (UTF-8) on the desktop's clipboard
// (nothing when it is empty); without one Ctrl+C does nothing.
class KitCopyFrom {
 public:
  explicit KitCopyFrom(std::function<std::string()> text);
  ~KitCopyFrom();
  KitCopyFrom(const KitCopyFrom&) = delete;
  KitCopyFrom& operator=(const KitCopyFrom&) = delete;
 private:
  std::function<std::string()> outer_;
};
