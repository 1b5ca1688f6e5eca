/*
 * Runs the program on a heap-allocated state and turns an escaping VorlError into a message and
 * exit status 1.
 */
#include <cstdio>
#include <memory>

#include "host/memory.hpp"
#include "host/output.hpp"
#include "host/startup.hpp"

int main(int argc, char** argv) {
  heapInLargePages();
  auto S = std::make_unique<DrawState>();
  try {
    int status = vorlMain(*S, argc, argv);
    endOpenLine();
    return status;
  } catch (const VorlError& e) {
    printMessage(e.what());
    return 1;
  }
}
