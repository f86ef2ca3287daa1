#include "protocols/autoconfig/OMailAutoconfig.h"

#include <unicode/uidna.h>

#include <exception>
#include <future>
#include <mutex>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "core/OAnnullamento.h"
#include "core/OCharset.h"
#include "core/ONumeri.h"
#include "core/OTesto.h"
#include "protocols/net/ONetException.h"

namespace vel::autoconfig {

namespace {

using dns::ODns;

std::string_view SenzaPuntiFinali(std::string_view s) {
  while (!s.empty() && s.back() == '.') s.remove_suffix(1);
  return s;
}

std::string TestoFiglio(const pugi::xml_node& n, const char* nome) { return n.child(nome).text().get(); }

// A port outside 1-65535, or no number at all, counts as missing.
int32_t Porta(const pugi::xml_node& server, int32_t predefinita) {
  if (!server) return predefinita;
  auto n = numeri::LeggiInt32(testo::Trim(TestoFiglio(server, "port")));
  return n && *n >= 1 && *n <= 65535 ? *n : predefinita;
}

// The first element of that name anywhere below, in document order, walked without recursion.
pugi::xml_node Trova(const pugi::xml_node& radice, const char* nome) {
  for (auto n = radice.first_child(); n;) {
    if (n.type() == pugi::node_element && std::string_view(n.name()) == nome) return n;
    if (n.first_child()) {
      n = n.first_child();
      continue;
    }
    while (n && !n.next_sibling() && n != radice) n = n.parent();
    if (!n || n == radice) break;
    n = n.next_sibling();
  }
  return {};
}

// The charset parameter of a Content-Type field; empty when it names none.
std::string CharsetDi(std::string_view tipo) {
  for (auto parte : testo::Dividi(tipo, ';')) {
    parte = testo::Trim(parte);
    if (!testo::IniziaIgnoraCase(parte, "charset=")) continue;
    auto v = testo::Trim(parte.substr(8));
    if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
    return std::string(v);
  }
  return {};
}

std::string TestoCorpo(const net::ORispostaHttp& r) {
  auto charset = CharsetDi(r.Intestazione("Content-Type"));
  if (!charset.empty())
    if (auto t = OCharset::Decodifica(r.Corpo, charset)) return *t;
  return OCharset::Decodifica(r.Corpo, "UTF-8").value_or(std::string());
}

// What every lookup shares; read-only but for the progress callback's lock.
struct Ricerca {
  const net::OClienteHttp& http;
  std::string indirizzo;
  std::string dominio;
  const OMailAutoconfig::Configurazione& config;
  OMailAutoconfig::Progresso progresso;
  std::mutex mutexProgresso;
  std::stop_token token;  // the linked source's: governs the documents

  void Avanza(const std::string& testo) {
    if (!progresso) return;
    std::lock_guard lk(mutexProgresso);
    progresso(testo);
  }

  // One document: none on any failure of the exchange or a non-2xx answer.
  std::optional<OMailParametri> Prova(const std::string& url, const std::string& fonte) {
    Avanza(fonte);
    net::OClienteHttp cliente = http;
    cliente.RedirectSoloHttps = true;
    cliente.TempoLimite = std::min<std::chrono::milliseconds>(cliente.TempoLimite, OMailAutoconfig::kTempoDocumento);
    cliente.CorpoMassimo = std::min(cliente.CorpoMassimo, OMailAutoconfig::kDocumentoMassimo);
    net::ORichiestaHttp richiesta;
    richiesta.Url = url;
    richiesta.MaxRedirect = 5;  // the client's own cap holds too
    net::ORispostaHttp risposta;
    try {
      risposta = cliente.Esegui(richiesta, token);
    } catch (const ONetException&) {
      return std::nullopt;
    } catch (const ONetTempoScaduto&) {
      return std::nullopt;
    } catch (const OTlsException&) {
      return std::nullopt;
    } catch (const OperazioneAnnullata&) {
      return std::nullopt;
    }
    if (risposta.Stato < 200 || risposta.Stato >= 300) return std::nullopt;
    return OMailAutoconfig::Analizza(TestoCorpo(risposta), indirizzo, fonte);
  }

  std::string Ispdb(const std::string& dominio) const { return config.BaseIspdb + "/v1.1/" + dominio; }
};

// A DNS lookup's failures of the link, the name or a cancellation leave it without an outcome.
template <class F>
std::optional<OMailParametri> SenzaGuastiDns(F&& f) {
  try {
    return f();
  } catch (const ONetException&) {
  } catch (const ONetTempoScaduto&) {
  } catch (const std::system_error&) {
  } catch (const std::invalid_argument&) {
  } catch (const OperazioneAnnullata&) {
  }
  return std::nullopt;
}

std::optional<OMailParametri> CercaMx(Ricerca& r, const OMailAutoconfig::FunzioneMx& mx) {
  r.Avanza("MX del dominio");
  std::optional<std::string> base;
  for (const auto& voce : mx(r.dominio)) {
    auto b = OMailAutoconfig::DominioBase(voce.Server);
    if (b && *b != r.dominio) {
      base = b;
      break;
    }
  }
  if (!base || !ODns::NomeHost(*base)) return std::nullopt;
  auto trovati = r.Prova(r.Ispdb(*base), "ISPDB del server di posta (" + *base + ")");
  if (!trovati) return std::nullopt;
  auto fonte = "MX -> ISPDB " + *base;
  if (OMailAutoconfig::Microsoft(*base, r.config)) return OMailAutoconfig::Microsoft365(r.indirizzo, fonte, r.config);
  trovati->Fonte = fonte;
  return trovati;
}

// The first record of the sorted list; one without a usable port counts as none.
std::optional<dns::ODnsSrv> PrimoSrv(const OMailAutoconfig::FunzioneSrv& srv, const std::string& nome) {
  auto voci = srv(nome);
  if (voci.empty() || voci.front().Porta < 1 || voci.front().Porta > 65535 || voci.front().Destinazione.empty())
    return std::nullopt;
  return voci.front();
}

std::optional<OMailParametri> CercaSrv(Ricerca& r, const OMailAutoconfig::FunzioneSrv& srv) {
  r.Avanza("SRV del dominio");
  auto imap = PrimoSrv(srv, "_imaps._tcp." + r.dominio);
  bool imaps = imap.has_value();
  if (!imap) imap = PrimoSrv(srv, "_imap._tcp." + r.dominio);
  if (!imap) return std::nullopt;
  auto smtp = PrimoSrv(srv, "_submissions._tcp." + r.dominio);
  bool submissions = smtp.has_value();
  if (!smtp) smtp = PrimoSrv(srv, "_submission._tcp." + r.dominio);
  OMailParametri p;
  p.ServerImap = imap->Destinazione;
  p.PortaImap = imap->Porta;
  p.SicurezzaImap = imaps ? OImapSicurezza::Tls : OImapSicurezza::StartTls;
  p.ServerSmtp = smtp ? smtp->Destinazione : "";
  p.PortaSmtp = smtp ? smtp->Porta : 465;
  p.SicurezzaSmtp = smtp && !submissions ? OImapSicurezza::StartTls : OImapSicurezza::Tls;
  p.Utente = r.indirizzo;
  p.Fonte = "SRV del dominio";
  return p;
}

std::optional<OMailParametri> CercaAutodiscover(Ricerca& r, const OMailAutoconfig::FunzioneSrv& srv,
                                                const OMailAutoconfig::FunzioneCname& cname,
                                                const OMailAutoconfig::FunzioneTxt& txt) {
  r.Avanza("Autodiscover del dominio");
  if (auto alias = cname("autodiscover." + r.dominio); alias && OMailAutoconfig::Microsoft(*alias, r.config))
    return OMailAutoconfig::Microsoft365(r.indirizzo, "Autodiscover (CNAME)", r.config);
  auto voci = srv("_autodiscover._tcp." + r.dominio);
  if (!voci.empty()) {
    auto destinazione = std::string(SenzaPuntiFinali(voci.front().Destinazione));
    if (OMailAutoconfig::Microsoft(destinazione, r.config))
      return OMailAutoconfig::Microsoft365(r.indirizzo, "Autodiscover (SRV)", r.config);
    OMailParametri p;
    p.ServerImap = p.ServerSmtp = destinazione;
    p.PortaImap = 993;
    p.SicurezzaImap = OImapSicurezza::Tls;
    p.PortaSmtp = 587;
    p.SicurezzaSmtp = OImapSicurezza::StartTls;
    p.Utente = r.indirizzo;
    p.Fonte = "Autodiscover (SRV)";
    p.Fornitore = "Microsoft Exchange";
    return p;
  }
  r.Avanza("SPF del dominio");
  for (const auto& t : txt(r.dominio)) {
    if (!testo::IniziaIgnoraCase(t, "v=spf1")) continue;
    if (testo::TrovaIgnoraCase(t, r.config.SpfMicrosoft) != std::string_view::npos)
      return OMailAutoconfig::Microsoft365(r.indirizzo, "SPF del dominio", r.config);
  }
  return std::nullopt;
}

}  // namespace

std::vector<dns::ODnsMx> OMailAutoconfig::DnsDiSistema::MxAsync(const std::string& nome) const {
  return ODns::MxAsync(nome, server_, token_, limite_);
}
std::vector<dns::ODnsSrv> OMailAutoconfig::DnsDiSistema::SrvAsync(const std::string& nome) const {
  return ODns::SrvAsync(nome, server_, token_, limite_);
}
std::optional<std::string> OMailAutoconfig::DnsDiSistema::CnameAsync(const std::string& nome) const {
  return ODns::CnameAsync(nome, server_, token_, limite_);
}
std::vector<std::string> OMailAutoconfig::DnsDiSistema::TxtAsync(const std::string& nome) const {
  return ODns::TxtAsync(nome, server_, token_, limite_);
}

std::optional<std::string> OMailAutoconfig::Dominio(std::string_view indirizzo) {
  auto chiocciola = indirizzo.rfind('@');
  if (chiocciola == std::string_view::npos || chiocciola == 0 || chiocciola + 1 == indirizzo.size())
    return std::nullopt;
  auto dominio = testo::Minuscolo(testo::Trim(indirizzo.substr(chiocciola + 1)));
  if (dominio.empty() || dominio.size() > 253) return std::nullopt;
  UErrorCode stato = U_ZERO_ERROR;
  UIDNA* idna = uidna_openUTS46(UIDNA_NONTRANSITIONAL_TO_ASCII | UIDNA_CHECK_BIDI | UIDNA_USE_STD3_RULES, &stato);
  if (U_FAILURE(stato)) return std::nullopt;
  char buf[256];
  UIDNAInfo info = UIDNA_INFO_INITIALIZER;
  int32_t n = uidna_nameToASCII_UTF8(idna, dominio.data(), int32_t(dominio.size()), buf, sizeof buf, &info, &stato);
  uidna_close(idna);
  if (U_FAILURE(stato) || info.errors != 0 || n <= 0 || n >= int32_t(sizeof buf)) return std::nullopt;
  std::string ascii(buf, size_t(n));
  // A host name: at least two labels of letters, digits and inner hyphens.
  auto etichette = testo::Dividi(ascii, '.');
  if (etichette.size() < 2 || etichette.back().find_first_not_of("0123456789") == std::string_view::npos)
    return std::nullopt;
  for (auto e : etichette) {
    if (e.empty() || e.size() > 63 || e.front() == '-' || e.back() == '-') return std::nullopt;
    for (char c : e)
      if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-')) return std::nullopt;
  }
  return ascii;
}

std::optional<OMailParametri> OMailAutoconfig::CercaAsync(const net::OClienteHttp& http, const std::string& indirizzo,
                                                          FunzioneMx mx, FunzioneSrv srv, Progresso progresso,
                                                          std::stop_token token, FunzioneCname cname, FunzioneTxt txt,
                                                          const Configurazione& config) {
  auto dominio = Dominio(indirizzo);
  if (!dominio) return std::nullopt;
  DnsDiSistema sistema(token);
  if (!mx) mx = [sistema](const std::string& n) { return sistema.MxAsync(n); };
  if (!srv) srv = [sistema](const std::string& n) { return sistema.SrvAsync(n); };
  if (!cname) cname = [sistema](const std::string& n) { return sistema.CnameAsync(n); };
  if (!txt) txt = [sistema](const std::string& n) { return sistema.TxtAsync(n); };

  std::stop_source collegato;
  std::stop_callback inoltro(token, [&collegato] { collegato.request_stop(); });
  Ricerca r{http, indirizzo, *dominio, config, std::move(progresso), {}, collegato.get_token()};

  using Lookup = std::function<std::optional<OMailParametri>()>;
  const std::vector<Lookup> lookup = {
      [&] { return r.Prova("https://autoconfig." + r.dominio + "/mail/config-v1.1.xml", "autoconfig del dominio"); },
      [&] {
        return r.Prova("https://" + r.dominio + "/.well-known/autoconfig/mail/config-v1.1.xml",
                       "well-known del dominio");
      },
      [&] { return r.Prova(r.Ispdb(r.dominio), "ISPDB di Mozilla"); },
      [&] { return SenzaGuastiDns([&] { return CercaMx(r, mx); }); },
      [&] { return SenzaGuastiDns([&] { return CercaSrv(r, srv); }); },
      [&] { return SenzaGuastiDns([&] { return CercaAutodiscover(r, srv, cname, txt); }); },
  };
  std::vector<std::future<std::optional<OMailParametri>>> esiti;
  std::vector<std::thread> fili;
  // Every thread started is joined on every path, before anything it uses goes away.
  struct Attesa {
    std::stop_source& collegato;
    std::vector<std::thread>& fili;
    ~Attesa() {
      collegato.request_stop();
      for (auto& f : fili) f.join();
    }
  } attesa{collegato, fili};
  for (const auto& l : lookup) {
    std::packaged_task<std::optional<OMailParametri>()> compito(l);
    esiti.push_back(compito.get_future());
    fili.emplace_back(std::move(compito));
  }
  for (auto& esito : esiti) {
    auto trovato = esito.get();  // another kind of error ends the search, after every thread is joined
    if (trovato) return trovato;
  }
  return std::nullopt;
}

std::optional<OMailParametri> OMailAutoconfig::Analizza(std::string_view xml, const std::string& indirizzo,
                                                        const std::string& fonte) {
  pugi::xml_document doc;
  // Neither DOCTYPE nor entities beyond XML's own five are ever expanded.
  auto esito = doc.load_buffer(xml.data(), xml.size(), pugi::parse_default, pugi::encoding_utf8);
  if (!esito) return std::nullopt;
  auto fornitore = Trova(doc, "emailProvider");
  if (!fornitore) return std::nullopt;
  auto in = MigliorServer(fornitore, "incomingServer", "imap");
  if (!in) return std::nullopt;
  auto out = MigliorServer(fornitore, "outgoingServer", "smtp");

  OMailParametri p;
  p.ServerImap = TestoFiglio(in, "hostname");
  p.PortaImap = Porta(in, 993);
  p.SicurezzaImap = Sicurezza(TestoFiglio(in, "socketType"));
  p.ServerSmtp = out ? TestoFiglio(out, "hostname") : "";
  p.PortaSmtp = Porta(out, 465);
  p.SicurezzaSmtp = Sicurezza(out ? TestoFiglio(out, "socketType") : "");
  auto at = indirizzo.find('@');
  std::string locale = at == std::string::npos || at == 0 ? indirizzo : indirizzo.substr(0, at);
  std::string dominio = at == std::string::npos || at == 0 ? "" : indirizzo.substr(at + 1);
  if (auto utente = in.child("username")) {
    std::string u = utente.text().get();
    u = testo::Sostituisci(u, "%EMAILADDRESS%", indirizzo);
    u = testo::Sostituisci(u, "%EMAILLOCALPART%", locale);
    p.Utente = testo::Sostituisci(u, "%EMAILDOMAIN%", dominio);
  } else {
    p.Utente = indirizzo;
  }
  p.Fonte = fonte;
  if (auto nome = fornitore.child("displayName")) p.Fornitore = nome.text().get();
  for (auto a : in.children("authentication"))
    if (testo::UgualeIgnoraCase(testo::Trim(a.text().get()), "OAuth2")) p.OAuth2 = true;
  return p;
}

pugi::xml_node OMailAutoconfig::MigliorServer(const pugi::xml_node& fornitore, const char* elemento, const char* tipo) {
  pugi::xml_node migliore;
  int pesoMigliore = 3;
  for (auto s : fornitore.children(elemento)) {
    if (std::string_view(s.attribute("type").value()) != tipo) continue;
    int peso = Peso(TestoFiglio(s, "socketType"));
    if (peso < pesoMigliore) {
      migliore = s;
      pesoMigliore = peso;
    }
  }
  return migliore;
}

int OMailAutoconfig::Peso(std::string_view tipoSocket) {
  auto t = testo::Maiuscolo(tipoSocket);
  return t == "SSL" ? 0 : t == "STARTTLS" ? 1 : 2;
}

OImapSicurezza OMailAutoconfig::Sicurezza(std::string_view tipoSocket) {
  auto t = testo::Maiuscolo(tipoSocket);
  if (t == "STARTTLS") return OImapSicurezza::StartTls;
  if (t == "PLAIN") return OImapSicurezza::Nessuna;
  return OImapSicurezza::Tls;
}

bool OMailAutoconfig::Microsoft(std::string_view host, const Configurazione& config) {
  auto h = testo::Minuscolo(SenzaPuntiFinali(host));
  auto sotto = [&](const std::string& dominio) {
    return h.size() > dominio.size() && h.compare(h.size() - dominio.size(), dominio.size(), dominio) == 0 &&
           h[h.size() - dominio.size() - 1] == '.';
  };
  return h == config.DominioMicrosoft || sotto(config.DominioMicrosoft) || sotto(config.DominioOffice365);
}

OMailParametri OMailAutoconfig::Microsoft365(const std::string& indirizzo, const std::string& fonte,
                                             const Configurazione& config) {
  OMailParametri p;
  p.ServerImap = config.ImapMicrosoft365;
  p.PortaImap = 993;
  p.SicurezzaImap = OImapSicurezza::Tls;
  p.ServerSmtp = config.SmtpMicrosoft365;
  p.PortaSmtp = 587;
  p.SicurezzaSmtp = OImapSicurezza::StartTls;
  p.Utente = indirizzo;
  p.Fonte = fonte;
  p.Fornitore = "Microsoft 365";
  p.OAuth2 = true;
  return p;
}

std::optional<std::string> OMailAutoconfig::DominioBase(std::string_view host) {
  auto h = testo::Minuscolo(SenzaPuntiFinali(host));
  auto etichette = testo::Dividi(h, '.');
  if (etichette.size() < 2) return std::nullopt;
  size_t n = etichette.size();
  static constexpr std::string_view kSecondoLivello[] = {"co", "com", "org", "net", "ac", "gov"};
  bool tre = false;
  if (n >= 3 && etichette[n - 1].size() == 2)
    for (auto s : kSecondoLivello) tre = tre || etichette[n - 2] == s;
  std::string r;
  for (size_t i = n - (tre ? 3 : 2); i < n; ++i) {
    if (!r.empty()) r += '.';
    r += etichette[i];
  }
  return r;
}

}  // namespace vel::autoconfig
