#include "tests/support/temp_dir.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace fs = std::filesystem;

namespace ovk::test {

TTempDir::TTempDir() {
  std::string Base = fs::temp_directory_path().string() + "/ovk-test-XXXXXX";
  if (!mkdtemp(Base.data())) throw std::runtime_error("mkdtemp failed");
  FNative = Base;
}

TTempDir::~TTempDir() {
  std::error_code Ec;
  // Make read-only folders removable again.
  for (auto It = fs::recursive_directory_iterator(FNative, fs::directory_options::skip_permission_denied, Ec);
       !Ec && It != fs::recursive_directory_iterator(); It.increment(Ec)) {
    if (It->is_directory(Ec) && !It->is_symlink(Ec))
      fs::permissions(It->path(), fs::perms::owner_all, fs::perm_options::add, Ec);
  }
  fs::remove_all(FNative, Ec);
}

static std::string ToBackslashes(std::string S) {
  for (char &C : S)
    if (C == '/') C = '\\';
  return S;
}

std::string TTempDir::Path() const { return ToBackslashes(FNative); }
std::string TTempDir::PathOf(const std::string &aName) const { return ToBackslashes(NativeOf(aName)); }

int RunCommand(const std::string &aCommand) {
  int Rc = std::system(aCommand.c_str());
  if (Rc == -1) return -1;
  return WIFEXITED(Rc) ? WEXITSTATUS(Rc) : 128 + WTERMSIG(Rc);
}

std::string ReadNativeFile(const std::string &aNative) {
  std::ifstream In(aNative, std::ios::binary);
  std::ostringstream S;
  S << In.rdbuf();
  return S.str();
}

void WriteNativeFile(const std::string &aNative, const std::string &aData) {
  std::ofstream Out(aNative, std::ios::binary | std::ios::trunc);
  Out.write(aData.data(), static_cast<std::streamsize>(aData.size()));
  if (!Out) throw std::runtime_error("cannot write " + aNative);
}

std::string ShellQuote(const std::string &aText) {
  std::string R = "'";
  for (char C : aText) {
    if (C == '\'') R += "'\\''";
    else R += C;
  }
  return R + "'";
}

std::string ExternalFixturesDir() {
  const char *E = std::getenv("OVK_EXTERNAL_FIXTURES");
  if (!E || !*E) E = std::getenv("OVK_EXTERNAL_FIXTURES_DEFAULT");
  if (!E || !*E) return {};
  std::error_code Ec;
  return fs::is_directory(E, Ec) ? std::string(E) : std::string();
}

} // namespace ovk::test
