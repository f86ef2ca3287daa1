// The main window's commands reach a real dovecot: a mail marked read, a star, a move and a
// delete into the server's Trash (no question asked), each pushed 2 s after the commands.
#include <gtest/gtest.h>

#include <QItemSelectionModel>
#include <QTest>

#include "protocols/imap/OImapClient.h"
#include "protocols/imap/sync/tests/peer/Banco.h"
#include "protocols/imap/tests/peer/Dovecot.h"
#include "ui/kit/VelDialoghi.h"
#include "ui/main/ElencoVista.h"
#include "ui/main/ModelloRighe.h"
#include "ui/main/tests/BancoFinestra.h"
#include "ui/windows/tests/ProveFinestre.h"

namespace vel::ui {
namespace {

using prova::Finche;

// Gives commands in the window, by key press and by direct call, and reads their effect back
// through a second IMAP client on the same server. Folder and mails are stored before the account
// is saved, so the first sync finds them. The first three commands touch one mail each, so every
// result can be traced to its own command. Local effects are checked at once, server effects by
// polling, since the push comes later. The delete comes last and reuses the starred mail, which is
// still in the inbox.
TEST(ComandiServer, LettaStellaSpostataEliminataSulServer) {
  prova::Dovecot server;
  ASSERT_TRUE(server.Pronto) << server.Log();
  OImapClient altro;
  altro.ConnettiAsync("127.0.0.1", server.Imap, OImapSicurezza::Nessuna, {});
  altro.LoginAsync("testuser", "testpass", {});
  altro.CreaCartellaAsync("Archivio", {});
  for (const char* id : {"A", "B", "C"})
    altro.AggiungiMessaggioAsync("INBOX", prova::Byte(prova::Messaggio(id)), OMailFlags::Nessuno, {});

  prova::BancoFinestra b;
  // Turned off so that the read flag expected on the first mail comes from the M key and not from
  // selecting its row.
  b.impostazioni.SegnaLettoAllApertura(false);
  MainWindow& w = b.Apri();
  ASSERT_TRUE(b.posta);
  VelAccount a;
  a.Indirizzo = "testuser@prova.test";
  a.Nome = "Prova";
  a.ServerImap = std::string("127.0.0.1");
  a.PortaImap = server.Imap;
  a.Utente = std::string("testuser");
  a.Sicurezza = OImapSicurezza::Nessuna;
  b.posta->GestioneAccount().Salva(a, std::string("testpass"));
  // Null when no row has that subject. The pointer leads into the model's rows, so it is looked up
  // anew for each use.
  auto riga = [&](const std::string& oggetto) -> const RigaMessaggio* {
    for (const auto& r : w.Righe()->Righe())
      if (r.Oggetto == oggetto) return &r;
    return nullptr;
  };
  ASSERT_TRUE(Finche([&] { return riga("prova A parolaA") && riga("prova C parolaC"); })) << "the inbox is received";
  b.Quieta();
  // Goes from subject to id, from id to position, and from there to the model index.
  // ClearAndSelect drops the earlier selection, so a key acts on this mail alone; the focus is
  // there for the key press that follows.
  auto seleziona = [&](const std::string& oggetto) {
    auto i = w.Righe()->index(w.Righe()->Posizione(riga(oggetto)->Id));
    w.Elenco()->selectionModel()->setCurrentIndex(i, QItemSelectionModel::ClearAndSelect);
    w.Elenco()->setFocus();
    b.Quieta();
  };

  seleziona("prova A parolaA");
  QTest::keyClick(w.Elenco(), Qt::Key_M);
  b.Quieta();
  w.InvertiStella(*riga("prova B parolaB"));
  b.Quieta();
  w.SpostaMail({riga("prova C parolaC")->Id}, b.posta->Archivio().Cartella("testuser@prova.test", {"Archivio"}));
  b.Quieta();
  // Checked before the polls below, which give the timer time to run out.
  EXPECT_TRUE(w.TimerAzioni().isActive()) << "pushed 2 s after the last command";

  // Selects the folder first, because a UID has meaning only within its own folder. IMAP UIDs
  // start at 1, so 0 can stand for "not found".
  auto uid = [&](const std::string& cartella, const char* parola) -> uint32_t {
    altro.SelezionaAsync(cartella, true, {});
    auto u = altro.CercaUidAsync(std::string("SUBJECT ") + parola, {});
    return u.empty() ? 0 : u.front();
  };
  // Relies on uid() having left the folder selected for the status request. A missing mail gives
  // false, which lets the caller keep polling, and count() guards at() against throwing.
  auto ha = [&](const std::string& cartella, const char* parola, OMailFlags f) {
    uint32_t u = uid(cartella, parola);
    if (!u) return false;
    auto s = altro.StatoMessaggiAsync(std::to_string(u), 0, {});
    return s.count(u) && Ha(s.at(u).Flag, f);
  };
  EXPECT_TRUE(Finche([&] { return ha("INBOX", "parolaA", OMailFlags::Letto); }));
  EXPECT_TRUE(Finche([&] { return ha("INBOX", "parolaB", OMailFlags::Contrassegnato); }));
  // Present in one folder and gone from the other: a mere copy would fail the second half.
  EXPECT_TRUE(Finche([&] { return uid("Archivio", "parolaC") != 0 && uid("INBOX", "parolaC") == 0; }));

  // The server has a Trash: a delete moves there and asks nothing.
  b.Quieta();
  seleziona("prova B parolaB");
  QTest::keyClick(w.Elenco(), Qt::Key_Delete);
  b.Quieta();
  for (auto* x : QApplication::topLevelWidgets())
    EXPECT_FALSE(dynamic_cast<VelDialogo*>(x) && x->isVisible()) << "no question for a delete into the Trash";
  // The row leaves the list before the server is asked, so this needs no polling.
  EXPECT_EQ(riga("prova B parolaB"), nullptr);
  EXPECT_EQ(w.BarraStato()->text().toStdString(), "Mail nel Cestino");
  EXPECT_TRUE(Finche([&] { return uid("Trash", "parolaB") != 0 && uid("INBOX", "parolaB") == 0; }));
}

}  // namespace
}  // namespace vel::ui
