#include "ui/kit/VelTasti.h"

#include <QKeySequence>

#include "core/OTranslate.h"
#include "ui/kit/OAva.h"

namespace vel::ui {

namespace {
Qt::KeyboardModifiers Normale(Qt::KeyboardModifiers m) {
  m &= Qt::ControlModifier | Qt::MetaModifier | Qt::AltModifier | Qt::ShiftModifier;
  if (m & (Qt::ControlModifier | Qt::MetaModifier)) {
    m &= ~(Qt::ControlModifier | Qt::MetaModifier);
    m |= Qt::ControlModifier;
  }
  return m;
}
Qt::Key Tasto(Qt::Key k) { return k == Qt::Key_Enter ? Qt::Key_Return : k; }
}  // namespace

const std::array<VelTasto, 22>& VelTasti::Elenco() {
  static const std::array<VelTasto, 22> elenco = [] {
    const std::string posta = T("DovePosta", "Posta"), scrittura = T("DoveScrittura", "Scrittura"),
                      lettura = T("DoveLettura", "Lettura"), calendario = T("DoveCalendario", "Calendario");
    return std::array<VelTasto, 22>{{
        {Nuovo, T("TastoNuovo", "Nuovo messaggio"), posta},
        {Rispondi, T("Rispondi", "Rispondi"), posta},
        {RispondiTutti, T("RispondiTutti", "Rispondi a tutti"), posta},
        {Inoltra, T("Inoltra", "Inoltra"), posta},
        {Cerca, T("TastoCerca", "Cerca"), posta},
        {Annulla, T("TastoAnnulla", "Annulla l'ultima operazione sulle mail"), posta},
        {Ricevi, T("TastoRicevi", "Ricevi la posta"), posta},
        {Apri, T("TastoApri", "Apri la mail in una finestra"), posta},
        {Elimina, T("TastoElimina", "Elimina (nel Cestino)"), posta},
        {Letto, T("TastoLetto", "Segna come letta / non letta"), posta},
        {DaLeggere, T("DaLeggereSuggerimento", "Mostra solo le mail da leggere"), posta},
        {VelGesto{Qt::Key_1, Qt::NoModifier}, T("TastoEtichetta", "Metti / togli l'etichetta 1–9"), posta},
        {NessunaEtichetta, T("TastoNessunaEtichetta", "Togli tutte le etichette"), posta},
        {Impostazioni, T("Impostazioni", "Impostazioni"), posta},
        {Invia, T("TastoInvia", "Invia (scrittura) · Salva (evento)"), scrittura},
        {SalvaBozza, T("SalvaBozza", "Salva bozza"), scrittura},
        {Chiudi, T("Chiudi", "Chiudi"), scrittura},
        {Copia, T("Copia", "Copia"), lettura},
        {SelezionaTutto, T("SelezionaTutto", "Seleziona tutto"), lettura},
        {Precedente, T("TastoPrecedente", "Periodo precedente"), calendario},
        {Successivo, T("TastoSuccessivo", "Periodo successivo"), calendario},
        {Oggi, T("Oggi", "Oggi"), calendario},
    }};
  }();
  return elenco;
}

bool VelTasti::Premuto(const VelGesto& g, Qt::Key tasto, Qt::KeyboardModifiers mod) {
  return Tasto(tasto) == Tasto(g.Tasto) && Normale(mod) == Normale(g.Modificatori);
}

bool VelTasti::Premuto(const VelGesto& g, const QKeyEvent& e) { return Premuto(g, Qt::Key(e.key()), e.modifiers()); }

std::string VelTasti::Testo(const VelGesto& g) {
  std::string out;
  auto parte = [&](const std::string& p) {
    if (!out.empty()) out += "+";
    out += p;
  };
  if (g.Modificatori & Qt::ControlModifier) parte("Ctrl");
  if (g.Modificatori & Qt::MetaModifier) parte("Win");
  if (g.Modificatori & Qt::AltModifier) parte("Alt");
  if (g.Modificatori & Qt::ShiftModifier) parte(OTranslate::T("TastoMaiuscolo", "Maiusc"));
  switch (g.Tasto) {
    case Qt::Key_Return:
    case Qt::Key_Enter: parte(OTranslate::T("TastoInvio", "Invio")); break;
    case Qt::Key_Escape: parte("Esc"); break;
    case Qt::Key_Left: parte("←"); break;
    case Qt::Key_Right: parte("→"); break;
    case Qt::Key_Delete: parte(OTranslate::T("TastoCanc", "Canc")); break;
    case Qt::Key_Comma: parte(","); break;
    default:
      if (g.Tasto >= Qt::Key_0 && g.Tasto <= Qt::Key_9) parte(std::string(1, char('0' + (g.Tasto - Qt::Key_0))));
      else parte(QKeySequence(g.Tasto).toString(QKeySequence::PortableText).toStdString());
  }
  return out;
}

std::optional<int> VelTasti::NumeroEtichetta(const QKeyEvent& e) {
  if (e.modifiers() & (Qt::AltModifier | Qt::ControlModifier | Qt::MetaModifier)) return std::nullopt;
  if (e.modifiers() & Qt::KeypadModifier) {
    if (e.key() >= Qt::Key_0 && e.key() <= Qt::Key_9) return e.key() - Qt::Key_0;
    return std::nullopt;
  }
  // X keycodes of the main digit row: 10 ("1") to 18 ("9"), 19 ("0"), whatever the layout.
  const quint32 codice = e.nativeScanCode();
  if (codice >= 10 && codice <= 19) return codice == 19 ? 0 : int(codice - 9);
  if (codice == 0 && e.key() >= Qt::Key_0 && e.key() <= Qt::Key_9) return e.key() - Qt::Key_0;
  return std::nullopt;
}

}  // namespace vel::ui
