// Entry point of Velmaris.
#include "app/Program.h"

int main(int argc, char** argv) { return vel::Program::Main(argc, argv); }
