// The running program's own file on POSIX (Linux): the /proc/self/exe link.
#include <unistd.h>

#include "platform/files.h"

namespace ovk {

std::string GetExecutableFileName() {
  std::string Buffer(4096, '\0');
  for (;;) {
    const ssize_t N = ::readlink("/proc/self/exe", Buffer.data(), Buffer.size());
    if (N <= 0) return {};
    if (static_cast<size_t>(N) < Buffer.size()) {
      Buffer.resize(static_cast<size_t>(N));
      return NativeToPath(Buffer);
    }
    if (Buffer.size() >= (1u << 20)) return {};
    Buffer.resize(Buffer.size() * 2);
  }
}

} // namespace ovk
