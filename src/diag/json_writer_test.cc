/*
 * Checks JsonWriter's exact text for each layout, nesting and escape, and that closing too often
 * or closing right after a key aborts with the failed condition named. Written runs a script on a
 * fresh writer over an in-memory stream, then adds EndDocument's newline.
 */
#include "diag/json_writer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>

#include "testing/memory_stream.h"

namespace {

using Layout = JsonWriter::Layout;

std::string Written(const std::function<void(JsonWriter&)>& write) {
  kvtest::MemoryOutput out;
  JsonWriter json(out.Get());
  write(json);
  json.EndDocument();
  return out.Text();
}

TEST(JsonWriter, LaysOutEachContainerAsAskedAndEmptyOnesClosed) {
  static const struct {
    const char* pszName;
    std::function<void(JsonWriter&)> write;
    const char* pszExpected;
  } cases[] = {
      {"empty lines array",
       [](JsonWriter& j) {
         j.BeginArray(Layout::kLines);
         j.End();
       },
       "[]\n"},
      {"empty one-line object",
       [](JsonWriter& j) {
         j.BeginObject(Layout::kOneLine);
         j.End();
       },
       "{}\n"},
      {"lines of one-line objects",
       [](JsonWriter& j) {
         j.BeginArray(Layout::kLines);
         // INT64_MIN and 4294967295 test the widest values; each one-line object takes its own
         // indented line in the lines array, with a comma after every one but the last.
         for (const int64_t n : {INT64_MIN, int64_t{0}, int64_t{4294967295}}) {
           j.BeginObject(Layout::kOneLine);
           j.Key("n");
           j.Number(n);
           j.Key("b");
           j.Bool(n == 0);
           j.Key("z");
           j.Null();
           j.End();
         }
         j.End();
       },
       "[\n  {\"n\": -9223372036854775808, \"b\": false, \"z\": null},\n"
       "  {\"n\": 0, \"b\": true, \"z\": null},\n"
       "  {\"n\": 4294967295, \"b\": false, \"z\": null}\n]\n"},
      {"nested lines, one-line arrays inside",
       [](JsonWriter& j) {
         j.BeginObject(Layout::kLines);
         j.Key("a");
         j.String("x");
         j.Key("rows");
         j.BeginArray(Layout::kLines);
         j.BeginArray(Layout::kOneLine);
         j.String("p");
         j.String("q");
         j.End();
         // An empty one-line array stays "[]" and, as the last element, ends the lines array with
         // no comma.
         j.BeginArray(Layout::kOneLine);
         j.End();
         j.End();
         j.End();
       },
       "{\n  \"a\": \"x\",\n  \"rows\": [\n    [\"p\", \"q\"],\n    []\n  ]\n}\n"},
      {"keys and strings escaped",
       [](JsonWriter& j) {
         j.BeginObject(Layout::kOneLine);
         j.Key("k\"");
         j.String(std::string("a\\\n\x01\xff", 5));
         j.End();
       },
       "{\"k\\\"\": \"a\\\\\\n\\u0001\\u00ff\"}\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszName);
    EXPECT_EQ(Written(c.write), c.pszExpected);
  }
}

TEST(JsonWriterDeathTest, AContainerClosedTwiceOrAValueWithoutItsKeyStops) {
  EXPECT_DEATH(Written([](JsonWriter& j) {
                 j.BeginArray(Layout::kLines);
                 j.End();
                 j.End();
               }),
               "nDepth_ > 0");
  // End right after Key fails the !bAfterKey_ part of End's assertion, and the death message names
  // that text.
  EXPECT_DEATH(Written([](JsonWriter& j) {
                 j.BeginObject(Layout::kLines);
                 j.Key("k");
                 j.End();
               }),
               "bAfterKey_");
}

}  // namespace
