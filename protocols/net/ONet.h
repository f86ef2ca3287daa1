#pragma once
// vel_net: the one network layer of the program. Line-protocol clients (IMAP, SMTP, POP3, NNTP,
// chat) talk through OConnessione + OLettoreRighe; web services through OSessioneHttp. It never touches
// Qt and never blocks without a way out: every blocking step takes an OLimite (the caller's
// std::stop_token and a deadline) and wakes at once when either fires.
//
// The pieces:
//   OLimite        { Token, Scadenza }; OLimite::Tra(60s, token); Rinnova(d) restarts an inactivity limit.
//   OConnessione   Connetti(host, port, limite)          TCP, IPv4/IPv6, first address that answers
//                  AvviaTls(host, convalida, limite)     TLS from the first byte or a STARTTLS upgrade
//                  Leggi / Scrivi / AttendiLettura / Chiudi
//   OAscoltoLoopback  a TCP listener on 127.0.0.1 (and ::1) only; Accetta(connessione, limite)
//   OUdp           one datagram peer: Invia / Ricevi, only that peer's datagrams are delivered
//   OSveglia       the one cancellable wait (poll + wake-up descriptor) the sockets share
//   OCertificato, OConvalida, OErroriCertificato         what the owner's validation callback sees;
//                  no callback = only a certificate without any policy error is accepted
//   OLettoreRighe  LeggiRiga(limite, max) / LeggiByte(n, limite) / InAttesa() / DopoDati hook.
//                  After a STARTTLS upgrade make a new reader: bytes buffered before it must not be
//                  trusted (a client refuses the upgrade when InAttesa() > 0).
//   traccia::      Inviata ("C: "), Ricevuta ("S: ", optional cut), Corpo (bodies by size), Maschera,
//                  Intestazione (HTTP header lines, credentials masked)
//   XOAuth2        the SASL XOAUTH2 initial response
//   OSessioneHttp  Esegui(richiesta, token): one session per service, connections kept open,
//                  the same certificate rule and owner callback as OConnessione, the same trace
//                  (credential headers "***", bodies by size); bodies streamed from and to files
//                  with progress; connect and whole-exchange time-outs; redirects; gzip/deflate/br
//   OHttp::Esegui  one request on a session of its own
//   OClienteHttp   the HTTP client a caller hands to a web-service operation: caps on time,
//                  redirects and body size, and the owner's certificate decision
//   IndirizzoPubblico  the address filter for URLs from outside (ORichiestaHttp::Indirizzi)
//
// Errors (every failure is one of these; none is reported as an answer); Genere() tells apart:
//   ONetException      IO          refused or reset connection, name lookup, read or write, a file
//                                  that cannot be read or written
//                      Chiusa      peer closed, connection no longer open
//                      Protocollo  over-long line, HTTP body over CorpoMassimo
//                      Http        HTTP transport failure, too many redirects
//                      Permanente  a request that cannot be sent: bad URL, method or header, an
//                                  address the filter refuses
//   ONetTempoScaduto   TempoScaduto  a deadline passed (OLimite, TempoConnessione, TempoLimite)
//   OTlsException      Tls         handshake failed or certificate refused; Errori() holds the flags
//   vel::OperazioneAnnullata       the caller's token fired (Annullato)
#include "protocols/net/OAscoltoLoopback.h"
#include "protocols/net/OCertificato.h"
#include "protocols/net/OClienteHttp.h"
#include "protocols/net/OConnessione.h"
#include "protocols/net/OHttp.h"
#include "protocols/net/OIndirizzi.h"
#include "protocols/net/OLettoreRighe.h"
#include "protocols/net/OLimite.h"
#include "protocols/net/ONetException.h"
#include "protocols/net/OSessioneHttp.h"
#include "protocols/net/OTraccia.h"
#include "protocols/net/OUdp.h"
#include "protocols/net/OXOAuth2.h"
