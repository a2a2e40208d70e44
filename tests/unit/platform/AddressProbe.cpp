// Prints what the platform service chooses from this system's interface list, one
// "v4 <result> <text>" and one "v6 <result> <text>" line.

#include <cstdio>

#include "lum/LumQnx.h"

int main() {
  LumQnx lum;
  char v4[32] = {0};
  char v6[64] = {0};
  int v4Result = lum.getLocalHost(v4, sizeof v4);
  int v6Result = lum.getLocalHost6(v6, sizeof v6);
  std::printf("v4 %d %s\nv6 %d %s\n", v4Result, v4, v6Result, v6);
  return 0;
}
