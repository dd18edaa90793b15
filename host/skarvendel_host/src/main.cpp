// skarvendel_host: the 3D host of the classic game core.
#include "runner.hpp"

int main(int argc, char** argv) { return skarvendel_host::host_main(argc, argv); }
