#include "packaging/template_fill.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

// Bash is full of "@" ("${words[@]}", "$@"); only "@NAME@" is replaced, and
// a template and a generator that do not match stop the build.
TEST(TemplateFill, ReplacesNamedPlaceholdersAndRefusesDrift) {
  const std::vector<TemplateValue> values{{"KV_A", "x"}, {"KV_B2", "@KV_A@ y"}};
  static const struct {
    const char* pszText;
    std::optional<std::string> filled;
  } cases[] = {
      {"@KV_A@ @KV_B2@", "x @KV_A@ y"},
      {"@KV_A@@KV_B2@@KV_A@\n", "x@KV_A@ yx\n"},
      {"${a[@]} \"$@\" @@ a@b.c @KV_A@ @kv_a@ @KV_B2@ @", "${a[@]} \"$@\" @@ a@b.c x @kv_a@ @KV_A@ y @"},
      {"@KV_A@ @KV_B2@ @KV_C@", std::nullopt},
      {"@KV_A@ only", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FillTemplate(c.pszText, values), c.filled) << c.pszText;
  }
  EXPECT_EQ(FillTemplate("no placeholder @", {}), "no placeholder @");
}

}  // namespace
