#include <cstdio>

int main(int, char **) {
  std::fprintf(stderr, "usage: vel10mon-cli <command> ...\n");
  return 2;
}
