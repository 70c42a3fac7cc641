// What a program that links the C++ runtime statically prints when an
// exception escapes, before it aborts.
//
// The runtime's default handler spells the exception's type out in source
// form, and for that links the runtime's whole name demangler: some 40 kB
// of code and over 200 relocations that every run loads and relocates, to
// be used at most once, by a run that is failing anyway. This handler says
// the same with the type's linkage name and aborts the same way.
//
// The runtime keeps the installed handler in one variable, whose default
// definition brings the demangler in. Defined here, that definition is not
// linked. A shared runtime keeps a variable of its own, so only the programs
// linked by kv_link_cxx_runtime_statically get this file.
#include <cxxabi.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <typeinfo>

namespace {

[[noreturn]] void ReportUncaughtException() noexcept {
  const std::type_info* pType = abi::__cxa_current_exception_type();
  if (pType == nullptr) {
    std::fputs("terminate called without an active exception\n", stderr);
    std::abort();
  }
  std::fprintf(stderr, "terminate called after throwing an instance of '%s'\n", pType->name());
  try {
    std::rethrow_exception(std::current_exception());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "  what():  %s\n", e.what());
  } catch (...) {  // not derived from std::exception: there is no text to show
  }
  std::abort();
}

}  // namespace

// The runtime's variable, by its linkage name (it is declared only in the
// runtime's own sources).
std::terminate_handler g_pTerminateHandler __asm__("_ZN10__cxxabiv119__terminate_handlerE") =
    ReportUncaughtException;
