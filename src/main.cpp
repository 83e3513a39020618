#include "frame/program.h"

int main(int argc, char** argv) { zembrix::runTracker(argc, argv); }
