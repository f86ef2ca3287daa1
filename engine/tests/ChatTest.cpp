// Mail chat on a real archive: chat mail and plain replies grouped, groups and their names, the
// cache and its stamps, started conversations, reading and marking.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "core/tests/TestUtil.h"
#include "engine/tests/Banco.h"
#include "protocols/imap/sync/OImapSync.h"

using namespace vel;
using vel::prova::BancoPosta;
namespace fs = std::filesystem;

namespace {

constexpr const char* kR = "io@prova.test";

class Chat : public ::testing::Test {
 public:
  void SetUp() override {
    p = &b.ApriConAccount(kR);
    p->Archivio().Cartella(kR, {"Inviata"});
    OImapSync::Stato s;
    s.Nome = "Inviata";
    s.Uso = "\\Sent";
    OImapSync::ScriviStato(p->Archivio().PercorsoAssoluto(std::string(kR) + "/Inviata") + "/.omailimap", s);
  }
  int32_t Mail(const std::string& cartella, const std::string& intestazioni, int minuto, const std::string& testo,
               OMailFlags f = OMailFlags::Nessuno) {
    std::string m = intestazioni + "Date: 1 Mar 2030 10:" + (minuto < 10 ? "0" : "") + std::to_string(minuto) +
                    ":00 +0000\r\n\r\n" + testo + "\r\n";
    return p->Archivio().Salva(kR, {cartella}, m, 0, f, false, {}).Id;
  }
  BancoPosta b;
  VelPosta* p = nullptr;
};

std::vector<std::string> Chiavi(const std::vector<VelChat>& c) {
  std::vector<std::string> out;
  for (const auto& x : c) out.push_back(x.Chiave);
  return out;
}

}  // namespace

TEST_F(Chat, ConversazioniGruppiERisposte) {
  Mail("INBOX",
       "From: Anna Rossi <Anna@X.example>\r\nTo: io@prova.test\r\nChat-Version: 1.0\r\nMessage-ID: <a1@x>\r\n"
       "Subject: Chat: ciao\r\n",
       1, "Ciao!");
  Mail(
      "Inviata",
      "From: io@prova.test\r\nTo: anna@x.example\r\nChat-Version: 1.0\r\nMessage-ID: <i1@p>\r\nIn-Reply-To: <a1@x>\r\n",
      2, "Ciao Anna\r\n\r\n-- \r\nfirma", OMailFlags::Letto);
  // An ordinary client's reply to a chat message joins the conversation; an unrelated mail does not.
  Mail("INBOX", "From: anna@x.example\r\nTo: io@prova.test\r\nMessage-ID: <a2@x>\r\nIn-Reply-To: <i1@p>\r\n", 3,
       "Risposta normale\r\n> Ciao Anna");
  Mail("INBOX", "From: altro@x.example\r\nTo: io@prova.test\r\nMessage-ID: <z@x>\r\nIn-Reply-To: <nessuno@x>\r\n", 4,
       "mail qualunque");
  // A group: named by its newest message that names it.
  Mail("INBOX",
       "From: bea@x.example\r\nTo: io@prova.test, carlo@x.example\r\nChat-Version: 1.0\r\nChat-Group-ID: G1\r\n"
       "Chat-Group-Name: Vecchio nome\r\nMessage-ID: <g1@x>\r\n",
       5, "primo");
  Mail("INBOX",
       "From: carlo@x.example\r\nTo: io@prova.test, bea@x.example\r\nCc: dario@x.example\r\nChat-Version: 1.0\r\n"
       "Chat-Group-ID: G1\r\nChat-Group-Name: Gita\r\nMessage-ID: <g2@x>\r\n",
       6, "secondo");
  Mail("INBOX",
       "From: bea@x.example\r\nTo: io@prova.test\r\nChat-Version: 1.0\r\nChat-Group-ID: G1\r\nMessage-ID: <g3@x>\r\n",
       7, "terzo");

  auto chat = p->Chat().Chat({});
  ASSERT_EQ(Chiavi(chat), (std::vector<std::string>{"g|G1", "acc1|anna@x.example"}));
  const VelChat& g = chat[0];
  EXPECT_EQ(g.Nome, "Gita");
  EXPECT_EQ(g.Gruppo, "G1");
  EXPECT_EQ(g.Partecipanti, (std::vector<std::string>{"bea@x.example", "io@prova.test"}));  // the newest's members
  EXPECT_EQ(g.DaLeggere, 3);
  EXPECT_EQ(g.Anteprima, "terzo");
  const VelChat& a = chat[1];
  EXPECT_EQ(a.Nome, "Anna Rossi");
  EXPECT_EQ(a.Partecipanti, std::vector<std::string>{"anna@x.example"});
  EXPECT_EQ(a.DaLeggere, 2);
  EXPECT_EQ(a.Anteprima, "Risposta normale");

  auto m = p->Chat().MessaggiChat("acc1|anna@x.example", {});
  ASSERT_EQ(m.size(), 3u);
  EXPECT_EQ(m[0].Da, "Anna Rossi");
  EXPECT_FALSE(m[0].Mio);
  EXPECT_TRUE(m[1].Mio);
  EXPECT_EQ(m[1].Testo, "Ciao Anna");  // the signature goes
  EXPECT_EQ(m[1].MessageId, "i1@p");
  EXPECT_TRUE(m[1].Letto);
  EXPECT_TRUE(p->Chat().MessaggiChat("acc1|nessuno@x.example", {}).empty());

  p->Chat().SegnaChatLetta("acc1|anna@x.example");
  EXPECT_EQ(p->Chat().Chat({})[1].DaLeggere, 0);
}

TEST_F(Chat, CacheTimbriEAvviate) {
  const int32_t id =
      Mail("INBOX", "From: a@x.example\r\nTo: io@prova.test\r\nChat-Version: 1.0\r\nMessage-ID: <c1@x>\r\n", 1, "uno");
  Mail("INBOX", "From: b@x.example\r\nTo: io@prova.test\r\nMessage-ID: <n1@x>\r\n", 2, "non chat");
  EXPECT_EQ(p->Chat().Chat({}).size(), 1u);
  const std::string cache = test::LeggiFile(p->Chat().FileChat());
  EXPECT_NE(cache.find("\tacc1|a@x.example\tacc1\t\t\ta@x.example\t\t\n"), std::string::npos) << cache;
  const auto righe = std::count(cache.begin(), cache.end(), '\n');
  EXPECT_EQ(righe, 2);  // the plain mail is remembered too, as no chat

  // The file changed on disk and its record got a new stamp: classified again.
  const std::string file =
      p->Archivio().PercorsoAssoluto(std::string(kR) + "/INBOX") + "/" + std::to_string(id) + ".eml";
  std::ofstream(file, std::ios::binary | std::ios::trunc)
      << "From: a@x.example\r\nTo: io@prova.test\r\nMessage-ID: <c1@x>\r\n\r\nora no\r\n";
  auto r = *p->Archivio().Tabella().Trova(id);
  r.ModificaTick += 1;
  p->Archivio().Tabella().Scrivi(r);
  EXPECT_TRUE(p->Chat().Chat({}).empty());

  // A deleted or damaged cache only costs a rescan at the next start.
  const std::string fileChat = p->Chat().FileChat();
  b.posta.reset();
  fs::remove(fileChat);
  p = &b.Apri();
  EXPECT_TRUE(p->Chat().Chat({}).empty());
  const std::string riscritto = test::LeggiFile(fileChat);
  EXPECT_EQ(std::count(riscritto.begin(), riscritto.end(), '\n'), 2);
  b.posta.reset();
  std::ofstream(fileChat, std::ios::binary | std::ios::trunc) << "x\ty\n1\t2\tcorta\n";
  p = &b.Apri();
  EXPECT_TRUE(p->Chat().Chat({}).empty());
  EXPECT_EQ(test::LeggiFile(fileChat).find("corta"), std::string::npos);

  // A started conversation: the lower-case key, listed first, until a scan finds its messages.
  const std::string k = p->Chat().NuovaChat("acc1", {" Nuovo@X.example ", ""}, std::nullopt);
  EXPECT_EQ(k, "acc1|nuovo@x.example");
  EXPECT_EQ(p->Chat().NuovaChat("acc1", {"nuovo@x.example"}, std::nullopt), k);
  ASSERT_EQ(p->Chat().Chat({}).size(), 1u);
  EXPECT_EQ(p->Chat().ChatDi(k)->Nome, "nuovo@x.example");
  const std::string gruppo = p->Chat().NuovaChat("acc1", {"a@x.example", "B@x.example"}, std::nullopt);
  EXPECT_EQ(gruppo.rfind("g|", 0), 0u);
  EXPECT_EQ(p->Chat().ChatDi(gruppo)->Nome, "a@x.example, b@x.example");
  EXPECT_THROW(p->Chat().NuovaChat("acc1", {" "}, std::nullopt), std::invalid_argument);
  Mail("Inviata", "From: io@prova.test\r\nTo: nuovo@x.example\r\nChat-Version: 1.0\r\nMessage-ID: <s1@p>\r\n", 3,
       "eccomi");
  auto chat = p->Chat().Chat({});
  ASSERT_EQ(chat.size(), 2u);
  EXPECT_EQ(chat[1].Chiave, k);  // now from its message
  EXPECT_TRUE(chat[1].Ultima);
}

// The cache damaged or removed while the program runs: read again, what it lost is rescanned and
// the file written whole again; the answer stays the same.
TEST_F(Chat, CacheRovinataDuranteLaCorsa) {
  for (int i = 0; i < 5; ++i)
    Mail("INBOX",
         "From: a" + std::to_string(i) + "@x.example\r\nTo: io@prova.test\r\nChat-Version: 1.0\r\nMessage-ID: <r" +
             std::to_string(i) + "@x>\r\n",
         i + 1, "ciao");
  // Last in the file: a group, whose members end its line.
  Mail("INBOX",
       "From: bea@x.example\r\nTo: io@prova.test, carlo@x.example\r\nChat-Version: 1.0\r\nChat-Group-ID: G1\r\n"
       "Message-ID: <g1@x>\r\n",
       9, "gruppo");
  const auto prima = p->Chat().Chat({});
  ASSERT_EQ(prima.size(), 6u);
  const std::string fileChat = p->Chat().FileChat();
  const std::string intero = test::LeggiFile(fileChat);
  struct Caso {
    const char* nome;
    std::function<void()> rovina;
  } casi[] = {
      {"tagliato a metà riga", [&] { fs::resize_file(fileChat, intero.size() / 2); }},
      {"tolto", [&] { fs::remove(fileChat); }},
      {"righe illeggibili",
       [&] { std::ofstream(fileChat, std::ios::binary | std::ios::trunc) << "x\ty\n1\t2\tcorta\n"; }},
  };
  for (const auto& c : casi) {
    SCOPED_TRACE(c.nome);
    c.rovina();
    EXPECT_EQ(p->Chat().Chat({}), prima);
    EXPECT_EQ(test::LeggiFile(fileChat), intero);
  }
  // Cut inside the group's members: the torn line is not taken for a whole one.
  ASSERT_TRUE(intero.ends_with(",carlo@x.example\n")) << intero;
  fs::resize_file(fileChat, intero.size() - 5);
  EXPECT_EQ(p->Chat().Chat({}), prima);
  EXPECT_EQ(test::LeggiFile(fileChat), intero);
}
