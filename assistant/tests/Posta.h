/*
 * Gives the assistant's tests a mailbox and a short way to call tools on it. Mail composes the raw
 * message, Salva files it in the archive under one fixed account, and Chiama builds the call's
 * params, runs the handler and has LeggiRisultato unpack the reply. The handler's callbacks hold
 * the fixture's address and read its atomics when they are called, so a test can change consent or
 * an answer between two calls, and a handler must not outlive its fixture.
 */
#pragma once
// A real mail engine over a throwaway archive, a job queue, and a VelMcp bound to them whose
// consent switches and confirmations the test sets; tool calls come back as their text parts.
#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "assistant/OJsonTool.h"
#include "assistant/VelMcp.h"
#include "core/OBase64.h"
#include "core/VelWorker.h"
#include "engine/tests/Banco.h"
#include "tests/peers/Attese.h"

namespace vel::prova {

// Byte holds the raw content; Mail does the base64 encoding.
struct Parte {
  std::string Nome, Tipo, Byte;
};

// A message with a plain body and attachments.
inline std::string Mail(const std::string& oggetto, const std::string& corpo, const std::vector<Parte>& parti = {},
                        const std::string& data = "Mon, 21 Dec 2026 10:05:00 +0000") {
  // The Message-ID is a hash of subject and body, so two mails equal in both share it even when
  // their dates differ.
  std::string m = "From: Anna <anna@example.test>\r\nTo: io@prova.test\r\nSubject: " + oggetto + "\r\nDate: " + data +
                  "\r\nMessage-ID: <" + std::to_string(std::hash<std::string>()(oggetto + corpo)) +
                  "@prova.test>\r\nMIME-Version: 1.0\r\n";
  // The CR LF added here becomes part of a plain body and counts towards length limits. In a
  // multipart mail the last CR LF before a boundary belongs to the boundary.
  if (parti.empty()) return m + "Content-Type: text/plain; charset=utf-8\r\n\r\n" + corpo + "\r\n";
  m += "Content-Type: multipart/mixed; boundary=\"b0\"\r\n\r\n--b0\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n" +
       corpo + "\r\n";
  for (const auto& p : parti) {
    m += "--b0\r\nContent-Type: " + p.Tipo + "\r\nContent-Disposition: attachment; filename=\"" + p.Nome +
         "\"\r\nContent-Transfer-Encoding: base64\r\n\r\n";
    std::string b = base64::Codifica(p.Byte);
    // Base64 in mail is wrapped at 76 characters a line.
    for (size_t i = 0; i < b.size(); i += 76) m += b.substr(i, 76) + "\r\n";
  }
  return m + "--b0--\r\n";
}

// Parti counts the content parts of all types, so a test can tell that an image part is absent and
// not just empty.
struct Risultato {
  bool Errore = false;
  std::string Testo, Immagine, Tipo;
  size_t Parti = 0;
};

// Reads a tools/call result as the assistant does.
inline Risultato LeggiRisultato(const std::string& json) {
  Risultato r;
  OJsonTool t;
  auto radice = t.Parse(json);
  // Unreadable JSON becomes an error that carries the text, so the failing assertion shows it.
  if (!radice) return {true, "<unreadable: " + json + ">", {}, {}, 0};
  r.Errore = VelMcp::Testo(radice.get(), "isError") == "true";
  if (auto* c = VelMcp::Figlio(radice.get(), "content"); c && c->array) {
    r.Parti = c->array->size();
    for (const auto& p : *c->array) {
      if (VelMcp::Testo(&p, "type") == "text") r.Testo = VelMcp::Testo(&p, "text");
      if (VelMcp::Testo(&p, "type") == "image") {
        r.Immagine = VelMcp::Testo(&p, "data");
        r.Tipo = VelMcp::Testo(&p, "mimeType");
      }
    }
  }
  return r;
}

class PostaMcp {
 public:
  // banco is declared before posta and so exists when the reference is bound to the engine it
  // opens.
  PostaMcp() : posta(banco.Apri()) {
    mcp = Nuovo();
    mcp->CartellaScaricati = banco.dir / "Scaricati";
    std::filesystem::create_directories(mcp->CartellaScaricati);
  }
  // Runs before the members are destroyed, so the queue is disposed while the handler and the
  // engine still exist.
  ~PostaMcp() { coda.Dispose(); }

  // A handler over this engine whose switches and answers are the test's.
  std::unique_ptr<VelMcp> Nuovo() {
    auto m = std::make_unique<VelMcp>(
        VelMcp::Parti::Di(posta), coda,
        [this](const VelBozza&, const std::string&, const std::string&, bool) { return confermaInvio.load(); },
        [this](const std::vector<VelMcp::Definitivo>& d, const std::string&) {
          // The question is recorded before the answer is given, so a test can inspect it after a
          // refusal too.
          definitiviChiesti = int32_t(d.size());
          definitiviMostrati = d;
          return confermaDefinitiva.load();
        },
        [this] { return assistenti.load(); }, [this] { return assistenti.load() && invio.load(); });
    // mcp is still null when the constructor makes the first handler; later ones take over its
    // download folder.
    if (mcp) m->CartellaScaricati = mcp->CartellaScaricati;
    return m;
  }

  // uid grows before use, so each saved message gets a new one. The number returned is the
  // archive's id, which the tools expect.
  int32_t Salva(const std::string& cartella, const std::string& mail, OMailFlags flag = OMailFlags::Nessuno) {
    return posta.Archivio().Salva(Radice, {cartella}, mail, ++uid, flag, false, std::nullopt).Id;
  }
  std::string Chiave(const std::string& cartella) const { return Radice + "/" + cartella; }

  // One tools/call with the arguments as JSON text.
  Risultato Chiama(const std::string& strumento, const std::string& argomenti = "{}") {
    OJsonTool t;
    auto params = t.Parse("{\"name\":\"" + strumento + "\",\"arguments\":" + argomenti + "}");
    auto r = mcp->Chiama(params.get());
    // A protocol error has no result to unpack; its code and message go into the text so that it
    // cannot pass for a tool's answer.
    if (!r.Risultato) return {true, "<rpc error " + std::to_string(r.Codice) + ": " + r.Messaggio + ">", {}, {}, 0};
    return LeggiRisultato(*r.Risultato);
  }

  const std::string Radice = "io@prova.test";
  BancoPosta banco;
  VelPosta& posta;
  VelWorker coda{2};
  std::atomic<bool> assistenti{true}, invio{false}, confermaInvio{false}, confermaDefinitiva{false};
  std::atomic<int32_t> definitiviChiesti{0};
  std::vector<VelMcp::Definitivo> definitiviMostrati;  // what the last question showed
  std::unique_ptr<VelMcp> mcp;
  uint32_t uid = 0;
};

}  // namespace vel::prova
