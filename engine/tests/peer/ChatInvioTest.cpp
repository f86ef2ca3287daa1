// Writing in a mail chat through the real send path into aiosmtpd: the chat headers, the last ten
// references, and no send delay.
#include <gtest/gtest.h>

#include "engine/tests/peer/Spedizione.h"

using namespace vel;

namespace {

class ChatInvio : public prova::Spedizione {};

}  // namespace

TEST_F(ChatInvio, RispostaConRiferimentiSenzaRitardo) {
  VelPosta& p = *b.posta;
  // The minutes are padded to two digits, giving 10:01 to 10:12, so m12 is the newest message of
  // the chat.
  for (int i = 1; i <= 12; ++i)
    p.Archivio().Salva("testuser@prova.test", {"INBOX"},
                       "From: Anna <anna@x.example>\r\nTo: testuser@prova.test\r\nChat-Version: 1.0\r\nMessage-ID: <m" +
                           std::to_string(i) + "@x>\r\nDate: 1 Mar 2030 10:" + (i < 10 ? "0" : "") + std::to_string(i) +
                           ":00 +0000\r\n\r\nmessaggio " + std::to_string(i) + "\r\n",
                       0, OMailFlags::Nessuno, false, {});
  // An ordinary mail would wait 30 seconds in the outbox with this preference. The chat message
  // must come back as Inviato and already be in the spool.
  prova::Preferisci(p, [](VelPreferenzePosta& v) { v.RitardoInvioSecondi = 30; });
  // A chat is addressed by the account id and the other person's address, joined by a bar.
  const std::string chiave = account.Id.value_or("") + "|anna@x.example";
  const auto esito = p.Chat().ScriviInChatAsync(chiave, "ciao", {});
  EXPECT_EQ(esito.Esito, VelEsitoInvio::Inviato) << esito;
  const auto spool = smtp.Spool();
  ASSERT_EQ(spool.size(), 1u);
  const auto m = OMailMessage::AnalizzaIntestazioni(spool[0]);
  EXPECT_NE(spool[0].find("Chat-Version: 1.0\r\n"), std::string::npos);
  ASSERT_EQ(m.A.size(), 1u);
  EXPECT_EQ(m.A[0].Indirizzo, "anna@x.example");
  ASSERT_TRUE(m.InRispostaA);
  EXPECT_NE(m.InRispostaA->find("m12@x"), std::string::npos);
  // Twelve messages are stored and ten references kept: m1 and m2 fall out, the list starts at m3,
  // and the reply points to m12.
  ASSERT_EQ(m.Riferimenti.size(), 10u);
  EXPECT_EQ(m.Riferimenti.front(), "m3@x");
  EXPECT_THROW(p.Chat().ScriviInChatAsync("acc-x|nessuno@x.example", "x", {}), std::invalid_argument);
}
