/*
 * Hands the arguments to the application; its return becomes the exit status.
 */
#include "app/txfile_app.h"

int main(int argc, char** argv) {
  return txfile::CTxfileApp::run(argc, argv);
}
