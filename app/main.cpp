// Entry point of Velmaris.
#include "app/VelProgramma.h"

int main(int argc, char** argv) { return vel::VelProgramma::Main(argc, argv); }
