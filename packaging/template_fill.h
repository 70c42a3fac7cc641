// Fills a text template at build time: each "@NAME@" (capital letters,
// digits and "_" between two "@") stands for a value the generator computes,
// as "@KV_MAN_OPTIONS@" does in the manual page. Any other "@" is text.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

struct TemplateValue {
  std::string_view name;  // NAME, without the "@"s
  std::string text;
};

// `text` with every placeholder replaced by its value, taken as it is (not
// searched for placeholders again). Nothing when a placeholder names no
// value or a value's placeholder does not occur: either way the template and
// its generator have drifted apart.
std::optional<std::string> FillTemplate(std::string_view text,
                                        std::span<const TemplateValue> values);
