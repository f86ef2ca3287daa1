#pragma once
// The process entry: the modes, the preparation of the process (log, handlers, settings, interface
// language), the single-instance lock on the archive, the interface, and the shutdown in order.
namespace vel {

struct Program {
  // The process's exit code.
  static int Main(int argc, char** argv);
  // Starts this executable again with "--riavvio" and ends the run at once.
  static void Riavvia();
};

}  // namespace vel
