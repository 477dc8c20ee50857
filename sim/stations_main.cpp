/*
 * Program entry: passes the arguments to stationsMain and returns its exit code.
 */
#include "sim/stations_app.h"

int main(int argc, char** argv) {
  return txfile::sim::stationsMain(argc, argv);
}
