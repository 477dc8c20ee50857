/*
 * Runs txfile-host by passing the arguments to hostMain and returning its status.
 */
#include "sim/host_app.h"

int main(int argc, char** argv) {
  return txfile::sim::hostMain(argc, argv);
}
