#pragma once
// The process entry: the modes, the preparation of the process (log, handlers, settings, interface
// language), the single-instance lock on the archive, the interface, and the shutdown in order.
namespace vel {

struct Program {
  // The process's exit code.
  static int Main(int argc, char** argv);
  // A booked restore completed before anything is opened, when no other instance uses the
  // archive (else it stays booked); its outcome is kept in App::S().Ripristinato.
  static void Ripristina(bool riavvio);
  // A booked archive move checked and accepted (App::S().Spostamento, the new folder created) or
  // refused (the booking removed, App::S().SpostamentoFallito); postponed while the archive is in use.
  static void PreparaSpostamento(bool riavvio);
  // Starts this executable again with "--riavvio" and ends the run at once.
  static void Riavvia();
};

}  // namespace vel
