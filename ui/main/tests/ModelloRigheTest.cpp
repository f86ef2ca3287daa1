// The message list's model read a page at a time as the view looks at it, against the same rows
// given whole.
#include <gtest/gtest.h>

#include <QTest>
#include <atomic>
#include <map>
#include <mutex>
#include <stdexcept>

#include "ui/main/ModelloRighe.h"

namespace vel::ui {
namespace {

std::vector<RigaMessaggio> Righe(int n) {
  std::vector<RigaMessaggio> v;
  for (int i = 0; i < n; ++i) {
    RigaMessaggio r;
    r.Id = 3 * i + 7;
    r.Data = ODataOra{int64_t(638'000'000'000'000'000) - int64_t(i % 50) * 600'000'000, ODataOraTipo::Locale};
    r.Da = "Persona " + std::to_string(i);
    r.A = "Dest " + std::to_string(i);
    r.Oggetto = "oggetto " + std::to_string(i);
    r.Letto = i % 3 != 0;
    r.Contrassegnata = i % 7 == 0;
    r.Allegati = i % 5 == 0;
    if (i % 11 == 0) r.Etichette = {"lavoro"};
    v.push_back(r);
  }
  return v;
}

// The list's order of `righe`, and each row by its id.
std::vector<VoceElenco> OrdineDi(const std::vector<RigaMessaggio>& righe, std::map<int32_t, RigaMessaggio>& perId) {
  std::vector<VoceElenco> ordine;
  for (const auto& r : righe) {
    perId[r.Id] = r;
    ordine.push_back({r.Data.Ticks, r.Id, r.Letto});
  }
  return ordine;
}

struct Coppia {
  std::vector<RigaMessaggio> tutte;
  std::map<int32_t, RigaMessaggio> perId;
  ModelloRighe intere, pigre;
  int letture = 0;
  size_t piuGrande = 0;
  explicit Coppia(int n) : tutte(Righe(n)) {
    const std::vector<VoceElenco> ordine = OrdineDi(tutte, perId);
    intere.Imposta(tutte);
    pigre.ImpostaPigre(ordine, [this](const std::vector<int32_t>& ids) {
      ++letture;
      piuGrande = std::max(piuGrande, ids.size());
      std::vector<RigaMessaggio> out;
      for (int32_t id : ids) out.push_back(perId.at(id));
      return out;
    });
  }
  void Uguali(int riga) {
    const QModelIndex a = intere.index(riga), b = pigre.index(riga);
    for (int ruolo : {int(Qt::DisplayRole), int(ModelloRighe::RuoloId), int(ModelloRighe::RuoloLetto),
                      int(ModelloRighe::RuoloContrassegnata), int(ModelloRighe::RuoloAllegati),
                      int(ModelloRighe::RuoloDa), int(ModelloRighe::RuoloA), int(ModelloRighe::RuoloEtichette)})
      EXPECT_EQ(pigre.data(b, ruolo), intere.data(a, ruolo)) << "row " << riga << " role " << ruolo;
    EXPECT_EQ(pigre.flags(b), intere.flags(a));
  }
};

TEST(ModelloRighe, PagineLetteQuandoGuardateComeLeRigheIntere) {
  Coppia c(1000);
  EXPECT_EQ(c.pigre.rowCount(), 1000);
  EXPECT_TRUE(c.pigre.Pigre());
  EXPECT_EQ(c.letture, 0) << "nothing read before the view looks";
  EXPECT_EQ(c.pigre.Ids(), c.intere.Ids());
  EXPECT_EQ(c.pigre.Posizione(c.tutte[700].Id), 700);
  EXPECT_EQ(c.pigre.Posizione(-5), -1);
  EXPECT_EQ(c.letture, 0) << "ids and positions read no row";
  for (int riga : {0, 1, 127, 128, 500, 999}) c.Uguali(riga);
  EXPECT_EQ(c.letture, 4) << "pages 0, 1, 3 and 7 and nothing more";
  EXPECT_EQ(c.piuGrande, ModelloRighe::kPagina);
  EXPECT_FALSE(c.pigre.Riga(1000));
  EXPECT_FALSE(c.pigre.Riga(-1));
  EXPECT_EQ(c.pigre.flags(c.pigre.index(1000)), Qt::NoItemFlags);
}

TEST(ModelloRighe, UnaRigaCambiataSulPostoRestaCambiataQuandoLaPaginaTorna) {
  Coppia c(ModelloRighe::kPagina * 80);
  RigaMessaggio nuova = c.tutte[130];
  nuova.Letto = !nuova.Letto;
  nuova.Etichette = {"casa"};
  c.Uguali(130);
  c.intere.Sostituisci({{130, nuova}});
  c.pigre.Sostituisci({{130, nuova}});
  c.Uguali(130);
  // Every page looked at: the one of row 130 left memory and is read again.
  for (int riga = 0; riga < c.pigre.rowCount(); riga += int(ModelloRighe::kPagina)) (void)c.pigre.Riga(riga);
  const int prima = c.letture;
  c.Uguali(130);
  EXPECT_EQ(c.letture, prima + 1);
  EXPECT_EQ(c.pigre.Riga(130)->Etichette, std::vector<std::string>{"casa"});
}

TEST(ModelloRighe, LeRigheChiesteTutteSonoLeRigheIntere) {
  Coppia c(300);
  c.Uguali(5);
  EXPECT_EQ(c.pigre.Righe(), c.intere.Righe());
  EXPECT_FALSE(c.pigre.Pigre());
  EXPECT_EQ(c.pigre.rowCount(), 300);
  c.Uguali(299);
}

// Rows read apart from the view: with the archive held (a walk over every record), the view gets
// at once what the order knows, and the rows themselves as soon as the archive lets them go.
TEST(ModelloRighe, ConLArchivioOccupatoLaVistaNonAspetta) {
  const auto tutte = Righe(300);
  std::map<int32_t, RigaMessaggio> perId;
  const std::vector<VoceElenco> ordine = OrdineDi(tutte, perId);
  std::mutex occupato;
  occupato.lock();
  ModelloRighe m;
  m.ImpostaPigre(
      ordine,
      [&](const std::vector<int32_t>& ids) {
        std::lock_guard g(occupato);
        std::vector<RigaMessaggio> out;
        for (int32_t id : ids) out.push_back(perId.at(id));
        return out;
      },
      {}, true);
  int annunci = 0;
  QObject::connect(&m, &QAbstractItemModel::dataChanged, [&] { ++annunci; });
  EXPECT_EQ(m.data(m.index(5), ModelloRighe::RuoloId).toInt(), tutte[5].Id);
  EXPECT_EQ(m.data(m.index(5), ModelloRighe::RuoloLetto).toBool(), tutte[5].Letto);
  EXPECT_EQ(m.data(m.index(5), ModelloRighe::RuoloDa).toString(), "");
  occupato.unlock();
  EXPECT_TRUE(QTest::qWaitFor([&] { return annunci > 0; }, 10000));
  EXPECT_EQ(m.data(m.index(5), ModelloRighe::RuoloDa).toString(), "Persona 5");
  EXPECT_EQ(m.data(m.index(127), ModelloRighe::RuoloDa).toString(), "Persona 127");
}

// A read the archive refuses (closed, a file gone) leaves the rows with what the order knows, and
// the page is asked again when next looked at: a refused read ends neither the program nor the list.
TEST(ModelloRighe, UnaLetturaRifiutataSiRichiedeAlProssimoSguardo) {
  const auto tutte = Righe(300);
  std::map<int32_t, RigaMessaggio> perId;
  const std::vector<VoceElenco> ordine = OrdineDi(tutte, perId);
  std::atomic<bool> rifiuta{true};
  std::atomic<int> letture{0};
  ModelloRighe m;
  m.ImpostaPigre(
      ordine,
      [&](const std::vector<int32_t>& ids) {
        ++letture;
        if (rifiuta) throw std::runtime_error("archivio chiuso");
        std::vector<RigaMessaggio> out;
        for (int32_t id : ids) out.push_back(perId.at(id));
        return out;
      },
      {}, true);
  EXPECT_EQ(m.data(m.index(5), ModelloRighe::RuoloId).toInt(), tutte[5].Id);
  EXPECT_EQ(m.data(m.index(5), ModelloRighe::RuoloDa).toString(), "");
  EXPECT_EQ(m.data(m.index(6), ModelloRighe::RuoloLetto).toBool(), tutte[6].Letto);
  EXPECT_EQ(letture, 1);  // one page, one read, however many of its rows are painted
  QTest::qWait(100);
  rifiuta = false;
  EXPECT_TRUE(
      QTest::qWaitFor([&] { return m.data(m.index(5), ModelloRighe::RuoloDa).toString() == "Persona 5"; }, 10000));
  EXPECT_EQ(m.data(m.index(6), ModelloRighe::RuoloDa).toString(), "Persona 6");
}

}  // namespace
}  // namespace vel::ui
