#include "assistant/VelMcpCatalogo.h"

namespace vel::mcp {

namespace {

std::vector<Proprieta> ProprietaBozza() {
  return {
      {"to", "string", nullptr, "recipients, comma separated (for a reply: empty to answer the sender)"},
      {"cc", "string"},
      {"subject", "string", nullptr, "for a reply: empty for Re: and the original subject"},
      {"body", "string", nullptr, "plain text (with draft_id: empty keeps the text of the draft)"},
      {"account", "string", nullptr, "sender address; empty for the account of the replied email or the first one"},
      {"reply_to_id", "integer", nullptr,
       "id of the email to reply to (threading, quote and signature as in Velmaris)"},
      {"reply_all", "boolean"},
      {"forward_id", "integer", nullptr, "id of an email to forward, with its attachments"},
      {"draft_id", "integer", nullptr,
       "id of a draft (Drafts folder) to continue: it is replaced by the new version, with its attachments"},
      {"attachments", "array", "string", "absolute paths of files on this computer to attach"},
  };
}

constexpr const char* kIdsDescrizione = "email ids from velmaris_list or velmaris_search";

}  // namespace

const std::vector<Voce>& Catalogo() {
  static const std::vector<Voce> c = {
      {"velmaris_folders",
       "List the email accounts and their folders, with the path to use in velmaris_list, the number of emails and "
       "of unread ones.",
       {}},
      {"velmaris_list",
       "The most recent emails of a folder: id, date, from, to, subject, read, attachments.",
       {{"folder", "string", nullptr, "folder path from velmaris_folders", true},
        {"limit", "integer", nullptr, "default 30, max 200"},
        {"unread_only", "boolean"}}},
      {"velmaris_search",
       "Search all accounts with the Velmaris index, most recent first. Words are searched everywhere; filters "
       "(Italian keywords): da:sender a:recipient oggetto:word corpo:word cartella:name account:name "
       "dopo:2026-01-31 prima:2026-12-31 ha:allegato non:letto, \"exact phrase\".",
       {{"query", "string", nullptr, nullptr, true}, {"limit", "integer", nullptr, "default 30, max 200"}}},
      {"velmaris_read",
       "Read an email: headers, plain text body and the list of attachments (numbered, for velmaris_attachment).",
       {{"id", "integer", nullptr, nullptr, true}}},
      {"velmaris_attachment",
       "Read an attachment of an email: text files as text, PDF as the text of each page, images as images. Other "
       "types (Word, Excel, zip...) can be saved to a file with save_to and opened from there.",
       {{"id", "integer", nullptr, "email id", true},
        {"attachment", "string", nullptr, "attachment number from velmaris_read (1, 2...) or its file name", true},
        {"save_to", "string", nullptr,
         "optional: absolute path of a file, or of an existing folder, where to save the attachment instead of "
         "reading it"}}},
      {"velmaris_draft",
       "Save an email as a draft in the Drafts folder of the account: the user reviews and sends it from Velmaris. "
       "Also with attachments, as a forward (forward_id), or as a new version of an existing draft (draft_id).",
       ProprietaBozza()},
      {"velmaris_delete",
       "Delete emails, drafts included: they go to the Trash of their account. Emails already in the Trash (or in "
       "an account without Trash) are deleted forever only with permanent=true.",
       {{"ids", "array", "integer", kIdsDescrizione, true},
        {"permanent", "boolean", nullptr, "needed to delete forever emails that are already in the Trash"}}},
      {"velmaris_move",
       "Move emails to another folder of the same account (path from velmaris_folders).",
       {{"ids", "array", "integer", kIdsDescrizione, true},
        {"folder", "string", nullptr, "destination folder path from velmaris_folders", true}}},
      {"velmaris_mark",
       "Mark emails as read or unread, and add or remove the star.",
       {{"ids", "array", "integer", kIdsDescrizione, true}, {"read", "boolean"}, {"starred", "boolean"}}},
      {"velmaris_send",
       "Send an email (also with attachments, a forward or an existing draft). Velmaris shows it to the user, who "
       "must confirm before it leaves; the answer says whether it was sent or refused.",
       ProprietaBozza()},
  };
  return c;
}

const Voce* Trova(std::string_view nome) {
  for (const auto& v : Catalogo())
    if (v.nome == nome) return &v;
  return nullptr;
}

}  // namespace vel::mcp
