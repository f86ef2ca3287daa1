#include "calendar/ical/ORecurrence.h"

#include <algorithm>

namespace vel {

namespace {

using Passo = ORecurrence::Filtro::Passo;

constexpr int64_t kSecondiGiorno = 86400;
// A period keeps at most this many starts when BYSETPOS needs all of them at once.
constexpr size_t kCandidatiMassimi = size_t(1) << 20;
const int64_t kGiornoFine = dataora::GiorniDa(9999, 12, 31) + 1;  // first day past the calendar

Passo PassoDa(const std::string& f) {
  if (f == "YEARLY") return Passo::Anno;
  if (f == "MONTHLY") return Passo::Mese;
  if (f == "WEEKLY") return Passo::Settimana;
  if (f == "DAILY") return Passo::Giorno;
  if (f == "HOURLY") return Passo::Ora;
  if (f == "MINUTELY") return Passo::Minuto;
  if (f == "SECONDLY") return Passo::Secondo;
  return Passo::Nessuno;
}

int GiornoSettimana(int64_t g) { return int((g + 1) % 7); }  // 0 = Sunday

int64_t InizioSettimana(int64_t g, int wkst) { return g - (GiornoSettimana(g) - wkst + 7) % 7; }

// Week 1 is the first week (from the week start day) with four days in the year: the one holding 4 January.
int64_t PrimaSettimana(int anno, int wkst) { return InizioSettimana(dataora::GiorniDa(anno, 1, 4), wkst); }

std::vector<int> Ordinati(std::vector<int> v, int massimo) {
  std::erase_if(v, [&](int x) { return x < 0 || x > massimo; });
  std::sort(v.begin(), v.end());
  v.erase(std::unique(v.begin(), v.end()), v.end());
  return v;
}

bool Contiene(const std::vector<int>& v, int x) { return std::binary_search(v.begin(), v.end(), x); }

// The first unit at or after `bersaglio` on the grid unita + k * passo.
int64_t Allinea(int64_t unita, int64_t passo, int64_t bersaglio) {
  if (bersaglio <= unita) return unita + passo;
  return unita + ((bersaglio - unita + passo - 1) / passo) * passo;
}

}  // namespace

ORecurrence::Filtro::Filtro(const ORecurrenceRule& r, const std::vector<int>& mesi,
                            const std::vector<int>& giorniDelMese, const std::vector<OGiornoRegola>& giorni)
    : Frequenza(PassoDa(r.Frequenza)), InizioSettimana(r.InizioSettimana) {
  for (int m : mesi)
    if (m >= 1 && m <= 12) Mesi[size_t(m)] = ConMesi = true;
  for (int d : giorniDelMese) {
    if (d >= 1 && d <= 31) GiorniMese[size_t(d)] = ConGiorniMese = true;
    if (d <= -1 && d >= -31) GiorniMeseDallaFine[size_t(-d)] = ConGiorniMese = true;
  }
  for (int d : r.GiorniDellAnno) {
    if (d >= 1 && d <= 366) GiorniAnno[size_t(d)] = ConGiorniAnno = true;
    if (d <= -1 && d >= -366) GiorniAnnoDallaFine[size_t(-d)] = ConGiorniAnno = true;
  }
  for (int w : r.Settimane) {
    if (w >= 1 && w <= 53) Settimane[size_t(w)] = ConSettimane = true;
    if (w <= -1 && w >= -53) SettimaneDallaFine[size_t(-w)] = ConSettimane = true;
  }
  // Ordinals count only for monthly and yearly rules.
  const bool ordinali = Frequenza == Passo::Anno || Frequenza == Passo::Mese;
  for (const auto& g : giorni) {
    if (g.Giorno < 0 || g.Giorno > 6) continue;
    ConGiorni = true;
    if (g.Ordinale == 0 || !ordinali) Giorni[size_t(g.Giorno)] = true;
    else GiorniOrdinali.push_back(g);
  }
  Ore = Ordinati(r.Ore, 23);
  Minuti = Ordinati(r.Minuti, 59);
  Secondi = Ordinati(r.Secondi, 59);  // a leap second has no clock time here
}

bool ORecurrence::Filtro::Passa(int64_t giorno) const {
  int y, m, d;
  dataora::DataDaGiorni(giorno, y, m, d);
  if (!MesePassa(m)) return false;
  const int nelMese = dataora::GiorniNelMese(y, m);
  if (ConGiorniMese && !GiorniMese[size_t(d)] && !GiorniMeseDallaFine[size_t(nelMese - d + 1)]) return false;
  const int64_t primoAnno = dataora::GiorniDa(y, 1, 1);
  const int nellAnno = dataora::Bisestile(y) ? 366 : 365;
  const int ga = int(giorno - primoAnno) + 1;
  if (ConGiorniAnno && !GiorniAnno[size_t(ga)] && !GiorniAnnoDallaFine[size_t(nellAnno - ga + 1)]) return false;
  if (ConSettimane) {
    int anno = y;
    if (giorno < PrimaSettimana(y, InizioSettimana)) --anno;
    else if (giorno >= PrimaSettimana(y + 1, InizioSettimana)) ++anno;
    const int64_t prima = PrimaSettimana(anno, InizioSettimana);
    const int n = int((giorno - prima) / 7) + 1;
    const int quante = int((PrimaSettimana(anno + 1, InizioSettimana) - prima) / 7);
    if (!Settimane[size_t(n)] && !SettimaneDallaFine[size_t(quante - n + 1)]) return false;
  }
  if (ConGiorni) {
    const int wd = GiornoSettimana(giorno);
    if (!Giorni[size_t(wd)]) {
      const bool nelMeseConta = Frequenza == Passo::Mese || ConMesi;
      const int pos = nelMeseConta ? d : ga, tot = nelMeseConta ? nelMese : nellAnno;
      const int k = (pos - 1) / 7 + 1, K = (tot - pos) / 7 + k;
      bool ok = false;
      for (const auto& g : GiorniOrdinali)
        if (g.Giorno == wd && (g.Ordinale > 0 ? g.Ordinale == k : k == K + g.Ordinale + 1)) ok = true;
      if (!ok) return false;
    }
  }
  return true;
}

bool ORecurrence::Passa(ODataOra giorno, const ORecurrenceRule& regola, const std::vector<int>& mesi,
                        const std::vector<int>& giorniDelMese, const std::vector<OGiornoRegola>& giorni) {
  return Filtro(regola, mesi, giorniDelMese, giorni).Passa(giorno.Ticks / kTicksPerGiorno);
}

ORecurrence::Espansione ORecurrence::Espandi(const ORecurrenceRule& r, ODataOra inizio, ODataOra limite,
                                             int64_t massimo, std::optional<ODataOra> fine,
                                             std::optional<ODataOra> da) {
  std::vector<int> mesi = r.Mesi, giorniMese = r.GiorniDelMese;
  std::vector<OGiornoRegola> giorni = r.GiorniSettimana;
  if (r.GiorniDellAnno.empty() && giorniMese.empty() && giorni.empty() && r.Settimane.empty()) {
    const std::string& f = r.Frequenza;
    if (f == "YEARLY") {
      if (mesi.empty()) mesi.push_back(inizio.Mese());
      giorniMese.push_back(inizio.Giorno());
    } else if (f == "MONTHLY") {
      giorniMese.push_back(inizio.Giorno());
    } else if (f == "WEEKLY") {
      giorni.push_back({0, inizio.GiornoSettimana()});
    }
  }
  Espansione e(Filtro(r, mesi, giorniMese, giorni));
  e.massimo_ = massimo;
  if (r.Conteggio) e.conteggio_ = *r.Conteggio;
  e.inizioSec_ = inizio.Ticks / kTicksPerSecondo;
  e.frazione_ = inizio.Ticks % kTicksPerSecondo;
  e.limiteSec_ = limite.Ticks;
  if (!fine && r.Fino) fine = r.Fino->SoloData ? r.Fino->Muro.Aggiungi({kTicksPerGiorno - 1}) : r.Fino->Muro;
  e.fineSec_ = fine ? fine->Ticks : kTicksMassimi;
  e.oraInizio_ = inizio.Ora();
  e.minutoInizio_ = inizio.Minuto();
  e.secondoInizio_ = inizio.Secondo();
  e.posizioni_ = r.Posizioni;
  std::sort(e.posizioni_.begin(), e.posizioni_.end());
  e.posizioni_.erase(std::unique(e.posizioni_.begin(), e.posizioni_.end()), e.posizioni_.end());

  const Filtro& fl = e.filtro_;
  const int64_t intervallo = std::max(r.Intervallo, 1);
  auto unitaDi = [&](ODataOra t) -> int64_t {
    const int64_t g = t.Ticks / kTicksPerGiorno, s = t.Ticks / kTicksPerSecondo;
    switch (fl.Frequenza) {
      case Passo::Anno: return t.Anno();
      case Passo::Mese: return int64_t(t.Anno()) * 12 + t.Mese() - 1;
      case Passo::Settimana: return InizioSettimana(g, fl.InizioSettimana);
      case Passo::Giorno: return g;
      case Passo::Ora: return s / 3600;
      case Passo::Minuto: return s / 60;
      default: return s;
    }
  };
  e.unita_ = unitaDi(inizio);
  e.passo_ = fl.Frequenza == Passo::Settimana ? 7 * intervallo : intervallo;
  e.vuotiMassimi_ = fl.Frequenza == Passo::Anno ? 400 : 5000;
  if (fl.Frequenza == Passo::Nessuno) e.massimo_ = std::min<int64_t>(massimo, 1);
  // Whole periods before the first one that can reach `da` produce nothing asked for.
  if (!e.conteggio_ && da && *da > inizio && fl.Frequenza != Passo::Nessuno) {
    const int64_t salto = (unitaDi(*da) - e.unita_) / e.passo_ - 1;
    if (salto > 0) e.unita_ += salto * e.passo_;
  }
  return e;
}

bool ORecurrence::Espansione::Candidati() {
  const Filtro& f = filtro_;
  while (!finito_) {
    periodo_.clear();
    indice_ = 0;
    int64_t primoGiorno, giorni = 1;
    int64_t prossima = unita_ + passo_;
    switch (f.Frequenza) {
      case Passo::Anno:
        if (unita_ < 1 || unita_ > 9999) return finito_ = true, false;
        primoGiorno = dataora::GiorniDa(int(unita_), 1, 1);
        giorni = (dataora::Bisestile(int(unita_)) ? 366 : 365);
        break;
      case Passo::Mese: {
        const int y = int(unita_ / 12), m = int(unita_ % 12) + 1;
        if (y < 1 || y > 9999) return finito_ = true, false;
        primoGiorno = dataora::GiorniDa(y, m, 1);
        giorni = dataora::GiorniNelMese(y, m);
        break;
      }
      case Passo::Settimana: primoGiorno = unita_, giorni = 7; break;
      case Passo::Giorno: primoGiorno = unita_; break;
      case Passo::Ora: primoGiorno = unita_ / 24; break;
      case Passo::Minuto: primoGiorno = unita_ / 1440; break;
      case Passo::Secondo: primoGiorno = unita_ / kSecondiGiorno; break;
      default: return finito_ = true, false;
    }
    if (primoGiorno >= kGiornoFine) return finito_ = true, false;
    int64_t primoSec;
    switch (f.Frequenza) {
      case Passo::Ora: primoSec = unita_ * 3600; break;
      case Passo::Minuto: primoSec = unita_ * 60; break;
      case Passo::Secondo: primoSec = unita_; break;
      default: primoSec = std::max<int64_t>(primoGiorno, 0) * kSecondiGiorno;
    }
    if (primoSec * kTicksPerSecondo + frazione_ >= limiteSec_) return finito_ = true, false;

    // Without BYSETPOS the period's starts are needed only until the walk can end.
    const int64_t servono = massimo_ - prodotti_;
    size_t primaDellInizio = 0;
    bool basta = false;
    auto aggiungi = [&](int64_t sec) {
      const int64_t t = sec * kTicksPerSecondo + frazione_;
      periodo_.push_back(sec);
      if (t <= inizioSec_ * kTicksPerSecondo + frazione_) ++primaDellInizio;
      if (posizioni_.empty()) {
        if (t >= limiteSec_ || t > fineSec_ || int64_t(periodo_.size() - primaDellInizio) >= servono) basta = true;
      } else if (periodo_.size() >= kCandidatiMassimi) {
        basta = true;
      }
    };
    auto tempi = [&](int64_t base, bool ore, bool minuti) {
      const std::vector<int> h1{oraInizio_}, m1{minutoInizio_}, s1{secondoInizio_};
      const auto& H = !ore ? std::vector<int>{0} : (f.Ore.empty() ? h1 : f.Ore);
      const auto& M = !minuti ? std::vector<int>{0} : (f.Minuti.empty() ? m1 : f.Minuti);
      const auto& S = f.Secondi.empty() ? s1 : f.Secondi;
      for (int h : H)
        for (int m : M)
          for (int s : S) {
            if (basta) return;
            aggiungi(base + h * 3600 + m * 60 + s);
          }
    };

    if (f.Frequenza <= Passo::Giorno) {
      for (int64_t g = std::max<int64_t>(primoGiorno, 0); g < primoGiorno + giorni && g < kGiornoFine && !basta;) {
        int y, m, d;
        dataora::DataDaGiorni(g, y, m, d);
        if (!f.MesePassa(m)) {
          g += dataora::GiorniNelMese(y, m) - d + 1;
          continue;
        }
        if (f.Passa(g)) tempi(g * kSecondiGiorno, true, true);
        ++g;
      }
    } else {
      // A sub-daily period whose day, hour or minute fails moves on to the next that can pass.
      const int64_t sec = primoSec;
      const int h = int(sec / 3600 % 24), mi = int(sec / 60 % 60), s = int(sec % 60);
      const int64_t perUnita = f.Frequenza == Passo::Ora ? 3600 : f.Frequenza == Passo::Minuto ? 60 : 1;
      if (!f.Passa(primoGiorno)) {
        prossima = Allinea(unita_, passo_, (primoGiorno + 1) * kSecondiGiorno / perUnita);
      } else if (!f.Ore.empty() && !Contiene(f.Ore, h)) {
        if (f.Frequenza != Passo::Ora) prossima = Allinea(unita_, passo_, (sec / 3600 + 1) * 3600 / perUnita);
      } else if (!f.Minuti.empty() && !Contiene(f.Minuti, mi) && f.Frequenza != Passo::Ora) {
        if (f.Frequenza == Passo::Secondo) prossima = Allinea(unita_, passo_, (sec / 60 + 1) * 60);
      } else if (f.Frequenza == Passo::Ora) {
        tempi(sec, false, true);
      } else if (f.Frequenza == Passo::Minuto) {
        tempi(sec, false, false);
      } else if (f.Secondi.empty() || Contiene(f.Secondi, s)) {
        aggiungi(sec);
      }
    }
    unita_ = prossima;

    if (!posizioni_.empty() && !periodo_.empty()) {
      const int64_t n = int64_t(periodo_.size());
      std::vector<int64_t> scelti;
      for (int p : posizioni_) {
        if (p > 0 && p <= n) scelti.push_back(periodo_[size_t(p - 1)]);
        else if (p < 0 && -int64_t(p) <= n) scelti.push_back(periodo_[size_t(n + p)]);
      }
      std::sort(scelti.begin(), scelti.end());
      scelti.erase(std::unique(scelti.begin(), scelti.end()), scelti.end());
      periodo_ = std::move(scelti);
    }
    if (periodo_.empty()) {
      if (++vuoti_ >= vuotiMassimi_) return finito_ = true, false;
      continue;
    }
    vuoti_ = 0;
    return true;
  }
  return false;
}

std::optional<ODataOra> ORecurrence::Espansione::Prossimo() {
  const int64_t inizio = inizioSec_ * kTicksPerSecondo + frazione_;
  if (!inizioDato_) {
    inizioDato_ = true;
    if (massimo_ < 1 || inizio >= limiteSec_ || fineSec_ < inizio) {
      finito_ = true;
      return std::nullopt;
    }
    prodotti_ = 1;
    if (prodotti_ >= massimo_ || (conteggio_ && *conteggio_ <= 1)) finito_ = true;
    return ODataOra{inizio};
  }
  while (!finito_) {
    while (indice_ < periodo_.size()) {
      const int64_t t = periodo_[indice_++] * kTicksPerSecondo + frazione_;
      if (t <= inizio) continue;
      if (t >= limiteSec_ || t > fineSec_) {
        finito_ = true;
        return std::nullopt;
      }
      ++prodotti_;
      if (prodotti_ >= massimo_ || (conteggio_ && prodotti_ >= *conteggio_)) finito_ = true;
      return ODataOra{t};
    }
    if (!Candidati()) return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace vel
