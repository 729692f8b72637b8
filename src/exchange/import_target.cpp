#include "exchange/import_target.h"

#include <algorithm>

#include "host/run_error.h"

namespace {

constexpr size_t kFlushBytes = 256 * 1024;

// value filled up with blanks or cut to width, as FitField, without a copy.
void AppendField(std::string& out, const std::string& value, size_t width) {
  const size_t n = std::min(value.size(), width);
  out.append(value, 0, n);
  out.append(width - n, ' ');
}

}  // namespace

PairAppender::PairAppender(const std::string& dir, int category)
    : pair_(dir, category),
      keyword_start_(pair_.keywords.Length()),
      text_start_(pair_.texts.Length()),
      streaming_(keyword_start_ % kKeywordLength == 0 &&
                 text_start_ == keyword_start_ / kKeywordLength * kTextRecordLength) {
  // Appending at the end of both files keeps record n of one with record n
  // of the other only while both hold whole records; a damaged pair goes
  // through the store's careful write, one record at a time.
  if (!streaming_) return;
  keyword_out_.emplace(pair_.keywords.Path(), TextWriter::kAppend);
  text_out_.emplace(pair_.texts.Path(), TextWriter::kAppend);
}

PairAppender::~PairAppender() {
  try {
    Finish();
  } catch (const RunError&) {
    // The error that unwinds is the one reported; Finish has cut back.
  }
}

void PairAppender::Append(const RecordText& rec) {
  if (!pair_.IsOpen()) throw RunError(52, "import target closed");
  if (!streaming_) {
    pair_.Append(rec);
    ++appended_;
    return;
  }
  if (texts_.size() >= kFlushBytes) WritePending();
  AppendField(keywords_, rec.keyword, kKeywordLength);
  for (int i = 1; i <= kLines; ++i) AppendField(texts_, rec.lines[i], kLineLength);
  ++appended_;
}

void PairAppender::WritePending() {
  try {
    keyword_out_->Raw(keywords_);
    text_out_->Raw(texts_);
  } catch (const RunError&) {
    CutBack();
    throw;
  }
  keywords_.clear();
  texts_.clear();
}

void PairAppender::Finish() {
  if (!pair_.IsOpen()) return;
  if (streaming_) {
    WritePending();
    try {
      keyword_out_->Commit();
      text_out_->Commit();
    } catch (const RunError&) {
      CutBack();
      throw;
    }
  }
  pair_.Close();
}

// After a failed write both files keep the records they both hold whole and
// nothing of the others.
void PairAppender::CutBack() {
  keyword_out_.reset();
  text_out_.reset();
  keywords_.clear();
  texts_.clear();
  int64_t whole = 0;
  try {
    whole = std::min((pair_.keywords.Length() - keyword_start_) / kKeywordLength,
                     (pair_.texts.Length() - text_start_) / kTextRecordLength);
    whole = std::clamp<int64_t>(whole, 0, appended_);
    pair_.keywords.Truncate(keyword_start_ + whole * kKeywordLength);
    pair_.texts.Truncate(text_start_ + whole * kTextRecordLength);
  } catch (const RunError&) {
  }
  lost_ = appended_ - whole;
  appended_ = whole;
  streaming_ = false;
  try {
    pair_.Close();
  } catch (const RunError&) {
  }
}
