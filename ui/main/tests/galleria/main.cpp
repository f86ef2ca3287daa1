// Window tests run on an offscreen Qt application.
#include "ui/kit/tests/ProveQt.h"

int main(int argc, char** argv) { return vel::test::AvviaProveQt(argc, argv); }
