/*
 * Writes JSON straight to the stream as calls arrive, keeping a stack of open containers with
 * their layout, closing bracket and element count. BeginValue derives each element's separator and
 * indentation from that top entry, so callers only name elements in order. Key sets bAfterKey_, so
 * the value after it takes no separator of its own.
 */
#include "diag/json_writer.h"

#include <charconv>

#include "diag/assert.h"
#include "diag/text_escape.h"

namespace {

void WriteText(FILE* pOut, std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), pOut);
}

}  // namespace

void JsonWriter::BeginObject(Layout layout) { Begin('{', '}', layout); }

void JsonWriter::BeginArray(Layout layout) { Begin('[', ']', layout); }

void JsonWriter::End() {
  KV_ASSERT(nDepth_ > 0 && !bAfterKey_);
  const Level& level = aLevel_[--nDepth_];
  // A lines container that holds elements closes on a line of its own, indented to its own depth;
  // an empty one closes right after its opening bracket, as "[]".
  if (level.layout == Layout::kLines && level.nCount > 0) {
    Put("\n");
    PutIndent(nDepth_);
  }
  Put(std::string_view(&level.cClose, 1));
}

void JsonWriter::Key(std::string_view name) {
  KV_ASSERT(nDepth_ > 0 && aLevel_[nDepth_ - 1].cClose == '}' && !bAfterKey_);
  BeginValue();
  Put("\"");
  Put(JsonEscaped(name));
  Put("\": ");
  bAfterKey_ = true;
}

void JsonWriter::String(std::string_view text) {
  BeginValue();
  Put("\"");
  Put(JsonEscaped(text));
  Put("\"");
}

void JsonWriter::Number(int64_t nValue) {
  BeginValue();
  // 24 characters hold INT64_MIN, the longest value at 20, so to_chars cannot run out of room.
  std::array<char, 24> szDigits{};
  const auto [pEnd, error] =
      std::to_chars(szDigits.data(), szDigits.data() + szDigits.size(), nValue);
  KV_ASSERT(error == std::errc());
  Put(std::string_view(szDigits.data(), static_cast<size_t>(pEnd - szDigits.data())));
}

void JsonWriter::Bool(bool bValue) {
  BeginValue();
  Put(bValue ? "true" : "false");
}

void JsonWriter::Null() {
  BeginValue();
  Put("null");
}

void JsonWriter::EndDocument() {
  KV_ASSERT(nDepth_ == 0);
  Put("\n");
}

// The separator before an element: none after its key, which had one.
void JsonWriter::BeginValue() {
  if (bAfterKey_) {
    bAfterKey_ = false;
    return;
  }
  // A top-level value sits in no container, so it takes no separator and is counted nowhere.
  if (nDepth_ == 0) return;
  Level& level = aLevel_[nDepth_ - 1];
  if (level.layout == Layout::kLines) {
    Put(level.nCount == 0 ? "\n" : ",\n");
    PutIndent(nDepth_);
  } else if (level.nCount > 0) {
    Put(", ");
  }
  ++level.nCount;
}

void JsonWriter::Begin(char cOpen, char cClose, Layout layout) {
  BeginValue();
  KV_ASSERT(nDepth_ < aLevel_.size());
  aLevel_[nDepth_++] = {layout, cClose, 0};
  Put(std::string_view(&cOpen, 1));
}

void JsonWriter::Put(std::string_view text) { WriteText(pOut_, text); }

void JsonWriter::PutIndent(size_t nDepth) {
  for (size_t i = 0; i < nDepth; ++i) Put("  ");
}
