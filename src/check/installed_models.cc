/*
 * Lists the models installed in a program folder: an entry named with the tool prefix followed by
 * a model name counts only if, links followed, it is the same file (device and inode) as the
 * program in that folder. Each model is described by its function-list and rc paths, whether they
 * open for reading, and the rc path its marker names. Names that are not printable text are set
 * apart as unusable. Both lists are sorted, then printed as text or JSON.
 */
#include "check/installed_models.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstring>
#include <memory>

#include "diag/json_writer.h"
#include "diag/text_escape.h"
#include "fixed/fixed_paths.h"
#include "fixed/limits.h"
#include "kvfiletool/path_parts.h"
#include "kvfiletool/settings_open.h"
#include "os/handles.h"

namespace {

std::string InFolder(const std::string& folder, std::string_view name) {
  std::string path = folder;
  // "bin" and "x" give "bin/x", "bin/" gives the same, and an empty folder gives "/x".
  if (path.empty() || path.back() != '/') path += '/';
  return path.append(name);
}

// The file `path` resolves to, symbolic links followed.
bool StatFollowing(const std::string& path, struct stat* pStat) {
  return ::stat(path.c_str(), pStat) == 0;
}

bool Readable(const std::string& path) {
  return OpenRegularFileForReading(path.c_str()) != nullptr;
}

std::optional<std::string> ReadMarker(const std::string& path) {
  const UniqueFile pFile = OpenRegularFileForReading(path.c_str());
  if (!pFile) return std::nullopt;
  // Anyone can plant a marker in the shared folder: no more than the tool
  // writes is ever read.
  std::array<char, kMaxPathLength + 1> buffer{};
  const size_t nRead = std::fread(buffer.data(), 1, buffer.size(), pFile.get());
  if (std::ferror(pFile.get()) != 0 || nRead > kMaxPathLength) return std::nullopt;
  return std::string(buffer.data(), nRead);
}

InstalledModel Describe(std::string model, std::string command) {
  InstalledModel found;
  found.funcList = FuncListPath(model);
  found.bFuncListReadable = Readable(found.funcList);
  found.rcFile = DefaultRcPath(model);
  found.bRcFileReadable = Readable(found.rcFile);
  found.marker = MarkerPath(model);
  found.markerRcFile = ReadMarker(found.marker);
  // The model is moved only after every path built from it.
  found.model = std::move(model);
  found.command = std::move(command);
  return found;
}

}  // namespace

ModelList FindInstalledModels(const std::string& binDir) {
  ModelList list;
  const UniqueFolder pFolder(::opendir(binDir.c_str()));
  if (!pFolder) {
    // bListed stays false, and failure holds the reason.
    list.failure = std::strerror(errno);
    return list;
  }
  list.bListed = true;
  struct stat tool {};
  // Without the program no command is one.
  if (!StatFollowing(InFolder(binDir, ProgramFromCommandFolder()), &tool)) return list;

  const std::string_view prefix = ToolPrefix();
  for (;;) {
    // errno is cleared before each call so that a null entry with errno set can be told apart from
    // the end of the folder.
    errno = 0;
    // readdir_r is deprecated; this stream is read by one caller only.
    // cppcheck-suppress readdirCalled
    const dirent* pEntry = ::readdir(pFolder.get());
    if (pEntry == nullptr) {
      if (errno != 0) {
        // A read error drops everything found so far.
        return {.bListed = false, .failure = std::strerror(errno), .models = {}, .unusable = {}};
      }
      break;
    }
    const std::string_view name(pEntry->d_name);
    if (!name.starts_with(prefix)) continue;
    const std::string_view model = name.substr(prefix.size());
    if (model.empty() || model.size() > kMaxModelNameLength) continue;
    std::string command = InFolder(binDir, name);
    struct stat entry {};
    if (!StatFollowing(command, &entry) || entry.st_dev != tool.st_dev ||
        entry.st_ino != tool.st_ino) {
      continue;
    }
    // A name that is not UTF-8 comes out of JSON as another name, and a
    // control character would act wherever the name is shown.
    if (!IsPrintableText(name)) {
      list.unusable.push_back(std::move(command));
      continue;
    }
    list.models.push_back(Describe(std::string(model), std::move(command)));
  }
  std::sort(list.models.begin(), list.models.end(),
            [](const InstalledModel& a, const InstalledModel& b) { return a.model < b.model; });
  std::sort(list.unusable.begin(), list.unusable.end());
  return list;
}

std::string OwnProgramFolder(std::string* pFailure) {
  std::array<char, PATH_MAX> buffer{};
  const ssize_t nLength = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
  if (nLength < 0) {
    *pFailure = std::strerror(errno);
    return {};
  }
  // readlink adds no terminator and truncates without an error, so a result that fills the whole
  // buffer may be cut and is refused.
  if (static_cast<size_t>(nLength) == buffer.size()) {
    *pFailure = std::strerror(ENAMETOOLONG);
    return {};
  }
  return DirectoryOf(std::string_view(buffer.data(), static_cast<size_t>(nLength)));
}

void PrintModelsText(FILE* pOut, std::span<const InstalledModel> models) {
  const auto file = [](const std::string& path, bool bReadable) {
    return ShownText(path) + (bReadable ? "" : " (cannot be read)");
  };
  for (const InstalledModel& m : models) {
    // An absent marker and one that could not be read or was too long both show as "no readable
    // marker".
    const std::string marker = m.markerRcFile ? "marker names " + ShownText(*m.markerRcFile)
                                              : std::string("no readable marker");
    std::fprintf(pOut, "%s: command %s, function list %s, rc file %s, %s\n",
                 ShownText(m.model).c_str(), ShownText(m.command).c_str(),
                 file(m.funcList, m.bFuncListReadable).c_str(),
                 file(m.rcFile, m.bRcFileReadable).c_str(), marker.c_str());
  }
}

void PrintModelsJson(FILE* pOut, std::span<const InstalledModel> models) {
  JsonWriter json(pOut);
  json.BeginArray(JsonWriter::Layout::kLines);
  for (const InstalledModel& m : models) {
    json.BeginObject(JsonWriter::Layout::kOneLine);
    json.StringField("model", m.model);
    json.StringField("command", m.command);
    json.StringField("function_list", m.funcList);
    json.BoolField("function_list_readable", m.bFuncListReadable);
    json.StringField("rc_file", m.rcFile);
    json.BoolField("rc_file_readable", m.bRcFileReadable);
    json.StringField("marker", m.marker);
    json.Key("marker_rc_file");
    if (m.markerRcFile) {
      json.String(*m.markerRcFile);
    } else {
      // A model with no marker rc file gets null rather than an empty string.
      json.Null();
    }
    json.End();
  }
  json.End();
  json.EndDocument();
}
