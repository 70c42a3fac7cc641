// The one writer of the JSON documents the tool and the checker print. A
// container is laid out one of two ways: an element a line, indented by
// two blanks a level, the closing bracket on a line of its own (an empty
// one stays "[]" or "{}"); or on one line, elements joined by ", ". Keys
// are followed by ": ". Strings are escaped by JsonEscaped, so a document
// is valid UTF-8 whatever the text it carries.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string_view>

class JsonWriter {
 public:
  enum class Layout { kLines, kOneLine };

  // Writes to `pOut` as it goes; only writes (FinishOutput tells whether it
  // all arrived).
  explicit JsonWriter(FILE* pOut) : pOut_(pOut) {}
  JsonWriter(const JsonWriter&) = delete;
  JsonWriter& operator=(const JsonWriter&) = delete;

  void BeginObject(Layout layout);
  void BeginArray(Layout layout);
  // Closes the innermost open container.
  void End();

  // Inside an object: the key of the value that follows.
  void Key(std::string_view name);

  void String(std::string_view text);
  void Number(int64_t nValue);
  void Bool(bool bValue);
  void Null();

  // Inside an object: a key and its value, the common case. Named by the
  // value's type, so that a string literal never picks the bool one.
  void StringField(std::string_view name, std::string_view text) {
    Key(name);
    String(text);
  }
  void NumberField(std::string_view name, int64_t nValue) {
    Key(name);
    Number(nValue);
  }
  void BoolField(std::string_view name, bool bValue) {
    Key(name);
    Bool(bValue);
  }

  // The newline after the outermost container, which ends the document.
  void EndDocument();

 private:
  struct Level {
    Layout layout = Layout::kLines;
    char cClose = ']';
    size_t nCount = 0;
  };

  void BeginValue();
  void Begin(char cOpen, char cClose, Layout layout);
  void Put(std::string_view text);
  void PutIndent(size_t nDepth);

  FILE* pOut_;
  // Deep enough for every document printed; a deeper one is a programming
  // error, caught by KV_ASSERT.
  std::array<Level, 4> aLevel_{};
  size_t nDepth_ = 0;
  bool bAfterKey_ = false;
};
