// Pieces shared by the export dialog, the export engines and the formats.
#pragma once
#include <exception>
#include <string>

#include "globals.h"

// FormatTextRecord appended to out, with the category line's number text
// given (it is the same for every record of an export).
void AppendTextRecord(std::string& out, const std::string& category_text, const RecordText& rec);

// Runs `undo` when the scope is left by a run-time error, not otherwise.
template <class F>
class OnUnwind {
 public:
  explicit OnUnwind(F undo) : undo_(std::move(undo)) {}
  ~OnUnwind() {
    if (std::uncaught_exceptions() > count_) undo_();
  }
  OnUnwind(const OnUnwind&) = delete;
  OnUnwind& operator=(const OnUnwind&) = delete;

 private:
  F undo_;
  int count_ = std::uncaught_exceptions();
};
