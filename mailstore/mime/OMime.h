#pragma once
// The MIME half of the mail library: reads Internet messages into header fields, part trees and a
// parsed message, and composes outgoing ones. It never throws on outside data (warnings instead),
// never copies the message bytes while splitting them into parts (a parsed message keeps one copy
// of its own), and never runs std::regex on message text.
#include "mailstore/mime/OHtmlText.h"
#include "mailstore/mime/OMailAddress.h"
#include "mailstore/mime/OMailChat.h"
#include "mailstore/mime/OMailComposer.h"
#include "mailstore/mime/OMailControlli.h"
#include "mailstore/mime/OMailDate.h"
#include "mailstore/mime/OMailDisiscrizione.h"
#include "mailstore/mime/OMailMessage.h"
#include "mailstore/mime/OMimeCharset.h"
#include "mailstore/mime/OMimeDecoder.h"
#include "mailstore/mime/OMimeHeaders.h"
#include "mailstore/mime/OMimeParser.h"
