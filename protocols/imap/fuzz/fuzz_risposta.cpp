// Server bytes through the reader, the tokenizer and the response accessors: never a crash, never a hang.
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>

#include "protocols/imap/OImap.h"
#include "protocols/net/ONetException.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* dati, size_t n) {
  int sp[2];
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, sp) != 0) return 0;
  // Small inputs fit the socket buffer: write all, then read it back as responses.
  size_t k = 0;
  while (k < n) {
    ssize_t r = write(sp[1], dati + k, n - k);
    if (r <= 0) break;
    k += size_t(r);
  }
  close(sp[1]);
  vel::net::OConnessione c;
  c.Adotta(sp[0]);
  vel::OImapLettore l(c);
  try {
    for (int i = 0; i < 1000; ++i) {
      vel::OImapRisposta r(l.LeggiConLiteralAsync(vel::net::OLimite::Tra(std::chrono::seconds(1))));
      (void)r.Stato();
      (void)r.Condizione();
      (void)r.Testo();
      (void)r.Codice();
      for (const auto& t : r.Elementi) (void)t.ToString();
      (void)vel::OImapClient::EventoIdle(r);
      if (r.Elementi.size() >= 3 && r.Elementi[2].Tipo == vel::OImapToken::kLista)
        (void)vel::OImapClient::LeggiStatus("INBOX", r.Elementi[2].Elementi);
      (void)vel::OImapUtf7::Decodifica(r.Riga);
      (void)vel::OImapClient::EspandiInsieme(r.Riga);
    }
  } catch (const vel::ONetException&) {
  }
  return 0;
}
