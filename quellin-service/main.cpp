// quellin_service: the background service and its command-line verbs.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "quellin-service/host/service_parts.h"
#include "quellin-service/host/verbs.h"

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  const int code = quellin::run_program(args);
  if (quellin::abandoned_threads()) {
    // A thread of ours still runs: end without static destruction, which
    // it could otherwise see half done.
    std::fflush(nullptr);
    std::_Exit(code);
  }
  return code;
}
