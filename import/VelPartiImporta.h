#pragma once
// The engine's parts an import works with, taken one by one rather than the whole engine.
namespace vel {

class VelArchiviLocali;
class VelContatti;
class VelNucleoPosta;
class VelSincronizzazione;

struct VelPartiImporta {
  // The archive, the accounts and the change events.
  VelNucleoPosta& Nucleo;
  // An import runs while no cycle does.
  VelSincronizzazione& Sincronizzazione;
  // The Message-IDs already stored, and forgetting an import when its local archive goes.
  VelArchiviLocali& ArchiviLocali;
  // Where imported contacts go.
  VelContatti& Contatti;

  // Those of the engine's owner.
  template <class Proprietario>
  static VelPartiImporta Di(Proprietario& p) {
    return {p, p.Sincronizzazione(), p.ArchiviLocali(), p.Contatti()};
  }
};

}  // namespace vel
