#pragma once
// The process entry: the modes, the preparation of the process (log, handlers, settings, interface
// language), the single-instance lock on the archive, and the shutdown in order.
namespace vel {

struct VelProgramma {
  // The process's exit code.
  static int Main(int argc, char** argv);
};

}  // namespace vel
