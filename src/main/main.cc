/*
 * Hands the command line to runMain, whose result becomes the exit status.
 */
#include "main/run.h"

int main(int argc, char** argv) {
  return mirelight::runMain(argc, argv);
}
