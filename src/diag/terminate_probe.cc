// A program that ends the two ways the terminate handler reports, linked
// like the tool: "plain" calls std::terminate with no exception active,
// anything else lets an exception escape main.
#include <exception>
#include <stdexcept>
#include <string_view>

// NOLINTNEXTLINE(bugprone-exception-escape): the escape is what it is for
int main(int argc, char** argv) {
  if (argc == 2 && std::string_view(argv[1]) == "plain") std::terminate();
  throw std::runtime_error("nothing caught this");
}
