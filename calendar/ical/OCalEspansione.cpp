#include "calendar/ical/OCalEspansione.h"

#include <algorithm>
#include <set>
#include <string>
#include <unordered_map>

#include "calendar/ical/ORecurrence.h"

namespace vel {

namespace {

constexpr int64_t kMargine = 2 * kTicksPerGiorno;

int64_t Somma(int64_t a, int64_t b) { return std::clamp<int64_t>(a + b, 0, kTicksMassimi); }

bool Annullato(const OCalEvento& e) { return e.Stato && *e.Stato == "CANCELLED"; }

// A DATE in a timed series stands for that day at the series' time, in the series' form.
OCalTempo NellaForma(const OCalTempo& t, const OCalTempo& inizio) {
  if (!t.SoloData || inizio.SoloData) return t;
  OCalTempo r = inizio;
  r.Muro = t.Muro.Data().Aggiungi(inizio.Muro.OraDelGiorno());
  return r;
}

ODataOraOffset Istante(const OCalTempo& t, bool tuttoIlGiorno, const OCalFusi& fusi) {
  if (!tuttoIlGiorno) return t.Assoluto(&fusi);
  OCalTempo giorno;
  giorno.Muro = t.Muro.Data();
  giorno.SoloData = true;
  return giorno.Assoluto(nullptr);
}

struct Candidato {
  OCalTempo Tempo;  // the start in its own form
  ODurata Durata;
};

}  // namespace

void OCalEspansione::Aggiungi(std::vector<OCalOccorrenza>& lista, const std::shared_ptr<const OCalEvento>& evento,
                              ODataOraOffset inizio, ODurata durata, ODataOra muroGiorni, ODataOra muro,
                              ODataOraOffset da, ODataOraOffset a) {
  const int64_t s = inizio.UtcTicks(), f = Somma(s, durata.Ticks);
  if (!Incontra(s, durata.Ticks <= 0 ? s : f, da, a)) return;
  OCalOccorrenza o;
  o.Evento = evento;
  o.Inizio = inizio;
  o.Fine = {inizio.Ticks + (f - s), inizio.OffsetMinuti};
  o.TuttoIlGiorno = evento->Inizio.SoloData;
  o.Muro = muro;
  if (o.TuttoIlGiorno) {
    o.GiornoInizio = muroGiorni.Data();
    o.GiornoFine = ODataOra{Somma(muroGiorni.Data().Ticks, durata.Ticks - 1)}.Data();
  } else {
    o.GiornoInizio = ODataOra{s, ODataOraTipo::Utc}.Locale().Data();
    o.GiornoFine = ODataOra{f, ODataOraTipo::Utc}.Locale().Aggiungi({durata.Ticks > 0 ? -1 : 0}).Data();
  }
  o.GiornoInizio.Tipo = o.GiornoFine.Tipo = ODataOraTipo::NonSpecificato;
  lista.push_back(std::move(o));
}

int OCalEspansione::ConfrontaOccorrenze(const OCalOccorrenza& a, size_t ia, const OCalOccorrenza& b, size_t ib,
                                        const OConfrontoCultura& cultura) {
  if (a.Inizio.UtcTicks() != b.Inizio.UtcTicks()) return a.Inizio.UtcTicks() < b.Inizio.UtcTicks() ? -1 : 1;
  if (int c = cultura.Confronta(a.Evento->Titolo, b.Evento->Titolo)) return c;
  return ia < ib ? -1 : ia > ib ? 1 : 0;
}

std::vector<OCalOccorrenza> OCalEspansione::Occorrenze(const std::vector<std::shared_ptr<const OCalEvento>>& eventi,
                                                       const OCalFusi& fusi, ODataOraOffset da, ODataOraOffset a,
                                                       int64_t cap) {
  std::vector<OCalOccorrenza> lista;
  std::vector<std::vector<size_t>> gruppi;
  std::unordered_map<std::string, size_t> perUid;
  for (size_t i = 0; i < eventi.size(); ++i) {
    auto [it, nuovo] = perUid.emplace(eventi[i]->Uid, gruppi.size());
    if (nuovo) gruppi.emplace_back();
    gruppi[it->second].push_back(i);
  }

  for (const auto& gruppo : gruppi) {
    std::shared_ptr<const OCalEvento> master;
    std::vector<std::shared_ptr<const OCalEvento>> sostituti;
    std::set<int64_t> sostituiti;
    for (size_t i : gruppo) {
      const auto& e = eventi[i];
      if (e->IdRicorrenza) {
        sostituti.push_back(e);
        sostituiti.insert(e->IdRicorrenza->Assoluto(&fusi).UtcTicks());
      } else if (!master) {
        master = e;
      }
    }

    if (master && !Annullato(*master)) {
      const OCalEvento& m = *master;
      const ODurata durata = m.DurataOccorrenza(&fusi);
      const int64_t lunghezza = std::max<int64_t>(durata.Ticks, 0);
      std::set<int64_t> escluse;
      for (const auto& x : m.Escluse) escluse.insert(NellaForma(x, m.Inizio).Assoluto(&fusi).UtcTicks());

      const int64_t minimo = Somma(da.UtcTicks(), -kMargine - lunghezza);
      std::vector<Candidato> candidati;
      if (m.Regola) {
        std::optional<ODataOra> fine;
        if (const auto& u = m.Regola->Fino) {
          if (u->Utc && !m.Inizio.SoloData && m.Inizio.Tzid) {
            // The UNTIL instant on the series' zone clock.
            fine = u->Muro.Aggiungi(ODurata::Secondi(fusi.Scarto(*m.Inizio.Tzid, u->Muro)));
          } else if (u->SoloData) {
            fine = u->Muro.Aggiungi({kTicksPerGiorno - 1});
          } else if (u->Utc) {
            fine = ODataOra{u->Muro.Ticks, ODataOraTipo::Utc}.Locale();
          } else {
            fine = u->Muro;
          }
          fine->Tipo = ODataOraTipo::NonSpecificato;
        }
        const ODataOra limite{Somma(a.UtcTicks(), kMargine + lunghezza)};
        for (ODataOra t : ORecurrence::Espandi(*m.Regola, m.Inizio.Muro, limite, cap, fine, ODataOra{minimo})) {
          OCalTempo c = m.Inizio;
          c.Muro = t;
          candidati.push_back({std::move(c), durata});
        }
      } else {
        candidati.push_back({m.Inizio, durata});
      }
      // Extra dates stand in their own form (UTC, zoned, floating); periods with their own length.
      for (const auto& x : m.Aggiunte) candidati.push_back({NellaForma(x, m.Inizio), durata});
      for (const auto& p : m.Periodi) {
        ODurata d = p.Durata;
        if (p.Fine)
          d = {std::max<int64_t>(p.Fine->Assoluto(&fusi).UtcTicks() - p.Inizio.Assoluto(&fusi).UtcTicks(), 0)};
        candidati.push_back({p.Inizio, d});
      }

      std::set<int64_t> visti;
      for (const auto& c : candidati) {
        const ODataOraOffset istante = Istante(c.Tempo, m.Inizio.SoloData, fusi);
        const int64_t utc = istante.UtcTicks();
        if (!visti.insert(utc).second) continue;
        if (utc < minimo || escluse.count(utc)) continue;
        const int64_t chiave = m.Inizio.SoloData ? c.Tempo.Assoluto(&fusi).UtcTicks() : utc;
        if (sostituiti.count(chiave)) continue;
        Aggiungi(lista, master, istante, c.Durata, c.Tempo.Muro, c.Tempo.Muro, da, a);
      }
    }

    for (const auto& s : sostituti) {
      if (Annullato(*s)) continue;
      Aggiungi(lista, s, Istante(s->Inizio, s->Inizio.SoloData, fusi), s->DurataOccorrenza(&fusi), s->Inizio.Muro,
               s->IdRicorrenza->Muro, da, a);
    }
  }

  // The order of ConfrontaOccorrenze, on plain keys: each distinct event's title ranked once, and
  // only when two events start at one instant (the titles' order matters nowhere else).
  struct Chiave {
    int64_t utc;
    int rango;
    size_t indice;
    bool operator<(const Chiave& c) const {
      if (utc != c.utc) return utc < c.utc;
      if (rango != c.rango) return rango < c.rango;
      return indice < c.indice;
    }
  };
  std::vector<Chiave> chiavi;
  chiavi.reserve(lista.size());
  for (size_t i = 0; i < lista.size(); ++i) chiavi.push_back({lista[i].Inizio.UtcTicks(), 0, i});
  std::sort(chiavi.begin(), chiavi.end());
  bool pari = false;
  for (size_t i = 1; i < chiavi.size() && !pari; ++i)
    pari = chiavi[i].utc == chiavi[i - 1].utc && lista[chiavi[i].indice].Evento != lista[chiavi[i - 1].indice].Evento;
  if (pari) {
    std::vector<const OCalEvento*> distinti;
    std::unordered_map<const OCalEvento*, int> rango;
    for (const auto& o : lista)
      if (rango.emplace(o.Evento.get(), 0).second) distinti.push_back(o.Evento.get());
    const OConfrontoCultura cultura;
    std::stable_sort(distinti.begin(), distinti.end(), [&](const OCalEvento* x, const OCalEvento* y) {
      return cultura.Confronta(x->Titolo, y->Titolo) < 0;
    });
    for (size_t i = 0, r = 0; i < distinti.size(); ++i) {
      if (i > 0 && cultura.Confronta(distinti[i - 1]->Titolo, distinti[i]->Titolo) != 0) ++r;
      rango[distinti[i]] = int(r);
    }
    for (auto& k : chiavi) k.rango = rango[lista[k.indice].Evento.get()];
    std::sort(chiavi.begin(), chiavi.end());
  }
  std::vector<OCalOccorrenza> ordinata;
  ordinata.reserve(lista.size());
  for (const auto& k : chiavi) ordinata.push_back(std::move(lista[k.indice]));
  return ordinata;
}

}  // namespace vel
