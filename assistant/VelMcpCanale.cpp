/*
 * Links an assistant to Velmaris over a local channel. In the running program, Avvia opens the
 * channel and Servi answers each connection with a VelMcp from the factory. Esegui is the other
 * end, a bridge on stdin and stdout: PontePigro answers by itself until the first tools/call the
 * user's settings allow, then connects, starting Velmaris if needed, and passes the lines through
 * from there on. Both ends derive the channel's name from the archive folder, which is how they
 * meet.
 */
#include "assistant/VelMcpCanale.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>

#include "assistant/OJsonBuilder.h"
#include "core/OLog.h"
#include "core/OTesto.h"
#include "core/VelInfo.h"
#include "core/VelLog.h"
#include "core/VelPaths.h"
#include "core/records/VelJson.h"
#include "core/records/VelSettings.h"

extern char** environ;

namespace vel {

namespace {

// The same words as kSpenti in VelMcp.cpp, so the bridge and the program refuse alike; change both
// together.
constexpr std::string_view kSpenti =
    "Velmaris does not allow AI assistants right now. The user can switch them on in Velmaris: Settings, AI "
    "assistants.";
constexpr std::string_view kNonAperto =
    "Velmaris is not open and could not be started: ask the user to open Velmaris, then try again.";

// The answer to a line past the reader's bound, which is dropped unread; the next line is read on.
std::string TroppoLunga() {
  // The id is null because the request's own id was never read.
  return OJsonRpc::Errore(
      "null", -32600,
      "invalid request: a line over " + std::to_string(OLettoreRigheFd::kMassimoPredefinito) + " bytes");
}

// The next line; a line past the bound is answered and skipped.
std::optional<std::string> Riga(OLettoreRigheFd& lettore, OScrittoreRighe& scrittore) {
  lettore.SaltaTroppoLunghe = true;
  for (;;) {
    auto riga = lettore.LeggiRiga();
    // No line and no overlong mark means the input has ended, and the caller stops on it.
    if (riga || !lettore.TroppoLunga()) return riga;
    scrittore.ScriviRiga(TroppoLunga());
  }
}

// The mutex guards both the server and the factory.
struct Canale {
  std::mutex m;
  std::unique_ptr<OCanaleLocaleServer> server;
  VelMcpCanale::Fabbrica fabbrica;
};

Canale& Stato() {
  static Canale c;
  return c;
}

// Returns a copy, so the factory runs without the lock held.
VelMcpCanale::Fabbrica FabbricaCorrente() {
  std::lock_guard lk(Stato().m);
  return Stato().fabbrica;
}

}  // namespace

void VelMcpCanale::Avvia(const std::filesystem::path& cartellaArchivio, Fabbrica fabbrica) {
  auto& s = Stato();
  std::lock_guard lk(s.m);
  // While a channel is open, a second call does nothing and the first factory stays.
  if (s.server) return;
  try {
    s.fabbrica = std::move(fabbrica);
    // The lock is held until the server is stored, so a connection arriving meanwhile waits in
    // FabbricaCorrente and then gets this factory.
    s.server = std::make_unique<OCanaleLocaleServer>(OCanaleLocale::NomeCanale("Velmaris", cartellaArchivio),
                                                     &VelMcpCanale::Servi);
    OLog::Log("MCP: canale aperto per gli assistenti AI");
  } catch (const std::exception& e) {
    // A channel that cannot open does not stop the program, and with no server stored a later
    // Avvia can try again.
    s.server.reset();
    VelLog::Errore("MCP: canale non aperto", e);
  }
}

bool VelMcpCanale::Aperto() {
  std::lock_guard lk(Stato().m);
  return Stato().server != nullptr;
}

void VelMcpCanale::Ferma() {
  std::unique_ptr<OCanaleLocaleServer> server;
  {
    std::lock_guard lk(Stato().m);
    server = std::move(Stato().server);
  }
  if (server) server->Dispose();  // outside the lock: the connections' handlers may read the factory
}

// Each connection has its own VelMcp, so client names do not mix. The handler holds a bare pointer
// to it, so mcp must stay declared before rpc and outlive it.
void VelMcpCanale::Servi(OLettoreRigheFd& lettore, OScrittoreRighe& scrittore) {
  auto fabbrica = FabbricaCorrente();
  std::unique_ptr<VelMcp> mcp = fabbrica ? fabbrica() : nullptr;
  OJsonRpc::Gestore gestore = &VelMcpCanale::NonPronto;
  if (mcp)
    gestore = [m = mcp.get()](OJsonRpc& s, const std::string& metodo, const OJsonTool::Jnode* p, OJsonTool& t) {
      return m->Gestisci(s, metodo, p, t);
    };
  OJsonRpc rpc([&] { return Riga(lettore, scrittore); }, [&scrittore](std::string_view t) { scrittore.Scrivi(t); },
               std::move(gestore));
  rpc.Servi();
}

// Stands in when the factory is missing or gives nothing. Initialize still succeeds, so that the
// client receives the instructions, but the tool list is empty.
OJsonRpc::Risposta VelMcpCanale::NonPronto(OJsonRpc&, const std::string& metodo, const OJsonTool::Jnode*, OJsonTool&) {
  if (metodo == "initialize") {
    OJsonBuilder b;
    b.buffer += "{";
    b.addStringObject("protocolVersion", VelMcp::kVersioneProtocollo);
    OJsonBuilder::addRawObject(b.buffer, "capabilities", "{\"tools\":{\"listChanged\":false}}");
    b.addStartObjectName("serverInfo");
    b.addStringObject("name", "velmaris");
    b.addStringObject("version", VelInfo::Versione());
    b.addEndObject();
    b.addStringObject("instructions",
                      "Velmaris is not open or still loading its mail: ask the user to open Velmaris, then reconnect "
                      "this server.");
    b.addEndJson();
    return OJsonRpc::Risposta::Ok(b.ToString());
  }
  if (metodo == "ping" || metodo.starts_with("notifications/")) return OJsonRpc::Risposta::Ok("{}");
  if (metodo == "tools/list") return OJsonRpc::Risposta::Ok("{\"tools\":[]}");
  return OJsonRpc::Risposta::Errore(-32603, "Velmaris is not open: ask the user to open it.");
}

// ---- the bridge ----

VelMcpCanale::Consensi VelMcpCanale::LeggiConsensi() {
  // Read from disk at each use, because the bridge is a separate process: a switch changed in
  // Velmaris counts from the next request.
  try {
    const auto percorso = VelPaths::CartellaConfig() / "settings.json";
    std::error_code ec;
    if (!std::filesystem::exists(percorso, ec)) return {};
    auto s = VelJson::Leggi<VelSettings>(json::LeggiTestoFile(percorso.string()));
    if (!s) return {};
    return {s->AssistentiAi(), s->AssistentiAiInvio()};
  } catch (...) {
    return {};  // unreadable: nothing is allowed, and the file is left as it is
  }
}

std::string VelMcpCanale::NomeCanaleDalleImpostazioni() {
  std::string archivio;
  try {
    const auto percorso = VelPaths::CartellaConfig() / "settings.json";
    std::error_code ec;
    if (std::filesystem::exists(percorso, ec))
      if (auto s = VelJson::Leggi<VelSettings>(json::LeggiTestoFile(percorso.string())))
        archivio = s->CartellaArchivio().value_or("");
  } catch (...) {
  }
  // Must give the name that Avvia builds. With no readable settings the text stays empty, which
  // stands for the default archive folder.
  return OCanaleLocale::NomeCanale("Velmaris", VelPaths::CartellaArchivio(archivio));
}

// The callbacks capture this, so the object must not be copied or moved once built.
VelMcpCanale::PontePigro::PontePigro(OLettoreRigheFd& ingresso, OScrittoreRighe& uscita, std::string nomeCanale)
    : ingresso_(ingresso),
      uscita_(uscita),
      nomeCanale_(std::move(nomeCanale)),
      locale_([this] { return Riga(ingresso_, uscita_); }, [this](std::string_view t) { uscita_.Scrivi(t); },
              [this](OJsonRpc& s, const std::string& m, const OJsonTool::Jnode* p, OJsonTool& t) {
                return Locale(s, m, p, t);
              }) {}

// Gives "" for a line that is not a JSON object, such as a batch starting with "[", or that does
// not parse; such a line goes to the local handler.
std::string VelMcpCanale::PontePigro::Metodo(std::string_view riga) {
  std::string_view t = testo::Trim(riga);
  if (t.empty() || t[0] != '{') return "";
  OJsonTool lettore;
  auto radice = lettore.Parse(t);
  return radice ? VelMcp::Testo(radice.get(), "method") : "";
}

int VelMcpCanale::PontePigro::Servi() {
  while (auto riga = Riga(ingresso_, uscita_)) {
    if (testo::Trim(*riga).empty()) continue;
    const std::string metodo = Metodo(*riga);
    // Kept as received, to be replayed to Velmaris in Collega.
    if (metodo == "initialize") inizio_ = *riga;
    // The consent is tested first, so with assistants off a call never starts Velmaris.
    if (metodo == "tools/call" && LeggiConsensi().AssistentiAi) {
      if (auto canale = Collega()) {
        // This line is already taken from the input, so it must be passed on by hand before Ponte
        // copies the rest.
        canale->Scrittore().ScriviRiga(*riga);
        canale->Ponte(ingresso_, uscita_, 1000, [this] { uscita_.ScriviRiga(TroppoLunga()); });
        canale->Dispose();
        // Once the link ends the bridge ends too; it does not go back to answering locally.
        return 0;
      }
    }
    // A call that could not connect also lands here and is told that Velmaris is not open. The
    // next call tries to connect again.
    if (auto risposta = locale_.Elabora(*riga)) locale_.Scrivi(*risposta);
  }
  return 0;
}

std::unique_ptr<OCanaleLocale> VelMcpCanale::PontePigro::Collega() {
  auto canale = OCanaleLocale::Connetti(nomeCanale_, 1500);
  // Velmaris is started at most once per bridge, even if that fails; later calls only try to
  // connect.
  if (!canale && !avviato_) {
    avviato_ = true;
    if (Avvio && Avvio()) {
      auto ora = [this] {
        if (OrologioMs) return OrologioMs();
        return int64_t(
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
                .count());
      };
      const int64_t inizio = ora();
      while (!canale && ora() - inizio < AttesaAvvioMs) canale = OCanaleLocale::Connetti(nomeCanale_, 2000);
    }
  }
  if (!canale) return nullptr;
  try {
    // The client's own initialize tells Velmaris its name; a minimal one serves if none was sent.
    canale->Scrittore().ScriviRiga(inizio_.value_or(R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{}})"));
    // The answer is read and dropped here: the client already had one from the bridge, and a
    // second for the same id would confuse it.
    if (!canale->Lettore().LeggiRiga()) {
      canale->Dispose();
      return nullptr;
    }
    canale->Scrittore().ScriviRiga(R"({"jsonrpc":"2.0","method":"notifications/initialized"})");
  } catch (const std::exception&) {
    canale->Dispose();
    return nullptr;
  }
  return canale;
}

OJsonRpc::Risposta VelMcpCanale::PontePigro::Locale(OJsonRpc&, const std::string& metodo,
                                                    const OJsonTool::Jnode* params, OJsonTool&) {
  if (metodo == "initialize") {
    std::string versione = VelMcp::Testo(params, "protocolVersion");
    return OJsonRpc::Risposta::Ok(VelMcp::RispostaInizio(versione.empty() ? VelMcp::kVersioneProtocollo : versione));
  }
  if (metodo == "ping" || metodo.starts_with("notifications/")) return OJsonRpc::Risposta::Ok("{}");
  if (metodo == "tools/list") {
    auto c = LeggiConsensi();
    // Tools are listed even while Velmaris is closed, so that the client can make the call that
    // starts it. Sending is offered only with both consents.
    return OJsonRpc::Risposta::Ok("{\"tools\":" + VelMcp::ElencoStrumenti(c.AssistentiAi && c.AssistentiAiInvio) + "}");
  }
  if (metodo == "tools/call")
    return OJsonRpc::Risposta::Ok(VelMcp::Contenuto(LeggiConsensi().AssistentiAi ? kNonAperto : kSpenti, true));
  return OJsonRpc::Risposta::Errore(-32601, "Method not found: " + metodo);
}

// Returns 0 when the input or the link ends and 1 when an exception stops the bridge.
int VelMcpCanale::Esegui() {
  ::signal(SIGPIPE, SIG_IGN);  // a closed output ends the bridge through a failed write
  OLettoreRigheFd ingresso(STDIN_FILENO);
  OScrittoreRighe uscita(STDOUT_FILENO);
  try {
    PontePigro ponte(ingresso, uscita, NomeCanaleDalleImpostazioni());
    return ponte.Servi();
  } catch (const std::exception&) {
    return 1;
  }
}

bool VelMcpCanale::AvviaVelmaris() {
  char percorso[4096];
  ssize_t n = ::readlink("/proc/self/exe", percorso, sizeof percorso - 1);
  if (n <= 0) return false;
  // readlink adds no terminator; the byte held back from its size leaves room for this one.
  percorso[n] = '\0';
  posix_spawn_file_actions_t azioni;
  posix_spawnattr_t attr;
  posix_spawn_file_actions_init(&azioni);
  posix_spawnattr_init(&attr);
  // Its own session, and stdio away from the assistant's pipes.
  for (int fd : {0, 1, 2}) posix_spawn_file_actions_addopen(&azioni, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
  char* argv[] = {percorso, nullptr};
  pid_t pid = 0;
  int err = ::posix_spawn(&pid, percorso, &azioni, &attr, argv, environ);
  posix_spawn_file_actions_destroy(&azioni);
  posix_spawnattr_destroy(&attr);
  if (err != 0) {
    // Goes to stderr, since stdout carries the protocol.
    std::string riga = std::string("Velmaris: avvio non riuscito: ") + std::strerror(err) + "\n";
    (void)!::write(STDERR_FILENO, riga.data(), riga.size());
    return false;
  }
  // The detached thread collects the child's exit, so no zombie is left while the bridge runs.
  // True means only that the process was created; Collega waits for its channel.
  std::thread([pid] { ::waitpid(pid, nullptr, 0); }).detach();
  return true;
}

}  // namespace vel
