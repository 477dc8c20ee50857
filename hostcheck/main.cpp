/*
 * Entry point: hands the command line to the host check and returns its exit status.
 */
#include "hostcheck/check_runner.h"

int main(int argc, char** argv) {
  return txfile::hostCheckMain(argc, argv);
}
