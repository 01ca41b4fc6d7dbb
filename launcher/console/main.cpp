// ovk-launcher built without its window: the headless mode only.
#include <iostream>
#include <string>
#include <vector>

#include "launcher/headless_stream.h"

int main(int argc, char **argv) {
  std::vector<std::string> Args(argv + 1, argv + argc);
  if (!ovk::IsHeadlessCommandLine(Args)) {
    std::cerr << "ovk-launcher: this build has no window\n" << ovk::HeadlessUsageText("ovk-launcher");
    return ovk::HeadlessUsage;
  }
  return ovk::RunHeadless(Args, std::cout, std::cerr);
}
