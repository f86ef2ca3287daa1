#pragma once
// The rows the message list shows, as a flat model; the delegate reads the records directly.
// A large folder's rows are known by their order alone and read a page at a time as the view
// looks at them: only what is on screen, and what scrolling reached lately, is ever built.
#include <QAbstractListModel>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "engine/elenchi/VelViste.h"

namespace vel::ui {

class ModelloRighe : public QAbstractListModel {
 public:
  enum Ruolo {
    RuoloId = Qt::UserRole + 1,
    RuoloLetto,
    RuoloContrassegnata,
    RuoloAllegati,
    RuoloNelFilo,
    RuoloDa,
    RuoloA,
    RuoloEtichette,
  };
  using QAbstractListModel::QAbstractListModel;
  // Reads the rows of those ids, in that order.
  using Lettore = std::function<std::vector<RigaMessaggio>(const std::vector<int32_t>&)>;
  static constexpr size_t kPagina = 128;

  int rowCount(const QModelIndex& genitore = {}) const override;
  QVariant data(const QModelIndex& i, int ruolo) const override;
  Qt::ItemFlags flags(const QModelIndex& i) const override;

  // Replaces every row (one reset).
  void Imposta(std::vector<RigaMessaggio> righe);
  // Rows known by their order, read through `leggi` when looked at (one reset). `nuove`: rows
  // already changed on screen that the archive may not hold yet, shown in place of what it reads.
  // `aParte`: the view's reads run on threads of their own, never making it wait long.
  void ImpostaPigre(std::vector<VoceElenco> ordine, Lettore leggi,
                    std::unordered_map<int32_t, RigaMessaggio> nuove = {}, bool aParte = false);
  bool Pigre() const { return pigre_ != nullptr; }
  // Every row: a list read as looked at is read whole here, and stays so.
  const std::vector<RigaMessaggio>& Righe() const;
  const RigaMessaggio* Riga(int riga) const;
  int32_t IdDi(int riga) const;
  std::vector<int32_t> Ids() const;
  // The row of a message id, or -1.
  int Posizione(int32_t id) const;
  // New contents for rows by position (ascending), announced as one changed range: the view keeps
  // its selection and scrolling.
  void Sostituisci(std::vector<std::pair<size_t, RigaMessaggio>> nuove);

 private:
  // A page being read on a thread of its own: the view never waits on the archive, which a walk
  // over every record may hold for a while.
  struct InLettura {
    std::mutex M;
    bool Pronta = false;
    bool Fallita = false;  // the archive refused: the page is asked again when next looked at
    std::vector<RigaMessaggio> Righe;
  };
  struct StatoPigro {
    std::vector<VoceElenco> Ordine;
    std::unordered_map<size_t, std::shared_ptr<InLettura>> InArrivo;
    bool APart = false;
    Lettore Leggi;
    std::unordered_map<int32_t, RigaMessaggio> Nuove;
    // Pages read, the most recently used first; a row handed out stays valid while its page does.
    std::list<std::pair<size_t, std::vector<RigaMessaggio>>> Pagine;
  };
  static constexpr size_t kPagineTenute = 64;
  const std::vector<RigaMessaggio>* Pagina(size_t numero) const;
  // The page for painting: read now if the archive answers at once, else rows with what the
  // order knows, and the page announced once its reading is done.
  const RigaMessaggio* RigaPerVista(int riga) const;
  const std::vector<RigaMessaggio>& Completa(size_t numero, std::vector<RigaMessaggio> righe) const;
  void Raccogli();
  mutable std::vector<RigaMessaggio> provvisoria_;
  mutable std::vector<RigaMessaggio> righe_;
  mutable std::unique_ptr<StatoPigro> pigre_;
};

}  // namespace vel::ui
