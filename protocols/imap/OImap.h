#pragma once
// vel_imap: the IMAP client. OImapLettore turns bytes into responses (OImapToken, OImapRisposta);
// OImapClient connects (TLS, STARTTLS or plain), signs in, runs one command at a time with a
// masked trace, waits in IDLE, and works on folders and messages by uid. It has no thread of its
// own, never links Qt and never trusts a size or a nesting depth sent by the server.
#include "core/records/OImapSicurezza.h"
#include "protocols/imap/OImapClient.h"
#include "protocols/imap/OImapException.h"
#include "protocols/imap/OImapLettore.h"
#include "protocols/imap/OImapRecord.h"
#include "protocols/imap/OImapRisposta.h"
#include "protocols/imap/OImapToken.h"
#include "protocols/imap/OImapUtf7.h"
