/*
 * Runs the tool with the real system host and returns KestrupMain's exit code.
 */
#include "Kestrup.h"

int main(int argc, char** argv) {
  SystemHost host;
  return KestrupMain(argc, argv, host);
}
