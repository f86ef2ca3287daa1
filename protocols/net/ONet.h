#pragma once
// vel_net: the one network layer of the program. Line-protocol clients (IMAP, SMTP, POP3, NNTP,
// chat) talk through OConnessione + OLettoreRighe; web services through OHttp. It never touches
// Qt and never blocks without a way out: every blocking step takes an OLimite (the caller's
// std::stop_token and a deadline) and wakes at once when either fires.
//
// The pieces:
//   OLimite        { Token, Scadenza }; OLimite::Tra(60s, token); Rinnova(d) restarts an inactivity limit.
//   OConnessione   Connetti(host, port, limite)          TCP, IPv4/IPv6, first address that answers
//                  AvviaTls(host, convalida, limite)     TLS from the first byte or a STARTTLS upgrade
//                  Leggi / Scrivi / AttendiLettura / Chiudi
//   OCertificato, OConvalida, OErroriCertificato         what the owner's validation callback sees;
//                  no callback = only a certificate without any policy error is accepted
//   OLettoreRighe  LeggiRiga(limite, max) / LeggiByte(n, limite) / InAttesa() / DopoDati hook.
//                  After a STARTTLS upgrade make a new reader: bytes buffered before it must not be
//                  trusted (a client refuses the upgrade when InAttesa() > 0).
//   traccia::      Inviata ("C: "), Ricevuta ("S: ", optional cut), Corpo (bodies by size), Maschera
//   XOAuth2        the SASL XOAUTH2 initial response
//   OHttp::Esegui  method, headers, body, status, response headers, time-out, cancel, redirects,
//                  gzip/deflate/brotli
//
// Errors: ONetException (I/O, lookup, peer closed, over-long line, HTTP transport: its Genere()
// tells them apart), ONetTempoScaduto (deadline), OTlsException (handshake or certificate
// refused, with the policy flags), vel::OperazioneAnnullata (cancel).
#include "protocols/net/OCertificato.h"
#include "protocols/net/OConnessione.h"
#include "protocols/net/OHttp.h"
#include "protocols/net/OLettoreRighe.h"
#include "protocols/net/OLimite.h"
#include "protocols/net/ONetException.h"
#include "protocols/net/OTraccia.h"
#include "protocols/net/OXOAuth2.h"
