#include <memory>

#include "host/startup.hpp"

int main(int argc, char** argv) {
  auto S = std::make_unique<DrawState>();
  return vorlMain(*S, argc, argv);
}
