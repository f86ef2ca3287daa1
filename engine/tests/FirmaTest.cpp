// HTML signatures: cleaning, images and HTML files turned into signatures, and the HTML
// alternative built around the plain signature block.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "core/tests/TestUtil.h"
#include "engine/messaggi/VelFirma.h"

using namespace vel;
namespace fs = std::filesystem;

TEST(FirmaHtml, Pulisci) {
  // Each case pairs an input with the exact text left after cleaning. Only the content of the body
  // is kept, forms go with what they enclose, event attributes disappear, and a script address
  // becomes # while its element stays. An attribute rewritten this way comes out in double quotes.
  struct {
    const char* html;
    const char* atteso;
  } casi[] = {
      {"<html><head><title>t</title></head><body class=x><p>Io</p></body></html>", "<p>Io</p>"},
      {"<p>a</p><SCRIPT>alert(1)</script ><p>b</p>", "<p>a</p><p>b</p>"},
      {"<style>p{}</style><iframe src=x></iframe>ok", "ok"},
      {"<script>mai chiuso <b>resta</b>", "mai chiuso <b>resta</b>"},  // an opener without end tag: only the tag goes
      {"<a href=\"javascript:alert(1)\" onclick=\"x()\">l</a>", "<a href=\"#\">l</a>"},
      {"<img src='JavaScript:x' onerror=y>", "<img src=\"#\">"},
      {"<meta http-equiv=refresh><link rel=x><form action=y>z</form>", ""},
      {"<p onmouseover='a'>t</p>", "<p>t</p>"},
  };
  for (const auto& c : casi) EXPECT_EQ(VelFirma::Pulisci(c.html), c.atteso) << c.html;
}

// A megabyte of openers that are never closed. If each one searched the rest of the text for its
// end tag, the work would grow with the square of the size and the test would take visibly long.
TEST(FirmaHtml, UnMegaDiTagAnnidatiSenzaBlocchi) {
  std::string html;
  while (html.size() < (1u << 20)) html += "<div><script><b onclick=x>";
  const std::string pulito = VelFirma::Pulisci(html);
  EXPECT_EQ(pulito.find("script"), std::string::npos);
  EXPECT_EQ(pulito.find("onclick"), std::string::npos);
  // The second input mixes closed scripts with style openers that have no end, so finding one kind
  // of end tag quickly does not help with the other.
  std::string chiusi;
  while (chiusi.size() < (1u << 20)) chiusi += "<script>x</script><style>";
  EXPECT_EQ(VelFirma::Pulisci(chiusi).find("<script"), std::string::npos);
}

TEST(FirmaHtml, DaImmagineEDaFileHtml) {
  test::CartellaTemporanea t;
  const fs::path d = t.Percorso();
  test::ScriviFile(d / "grande.png", std::string(600'000, 'x'));
  test::ScriviFile(d / "logo piccolo.png", "PNG");
  test::ScriviFile(d / "doc.txt", "x");
  // The functions return a pair: first holds the signature when it worked, second the message for
  // the user when it did not.
  EXPECT_EQ(VelFirma::DaImmagine((d / "grande.png").string()).second,
            "Il file è troppo grande per una firma (massimo 512 KB): ogni mail lo porterebbe con sé.");
  EXPECT_EQ(VelFirma::DaImmagine((d / "doc.txt").string()).second,
            "Per la firma serve un'immagine png, jpg, gif o webp.");
  // UE5H is the base64 of the three bytes PNG. The file is no real picture, so the type comes from
  // the extension; the alternative text is the file name without it.
  EXPECT_EQ(VelFirma::DaImmagine((d / "logo piccolo.png").string()).first,
            "<img src=\"data:image/png;base64,UE5H\" alt=\"logo piccolo\">");

  // Four references: a relative one with an encoded space and an absolute one in the same folder
  // are embedded, while the oversized picture and the web address keep their src as written.
  test::ScriviFile(d / "firma.html",
                   "<html><body><p>Io</p><img src=\"logo%20piccolo.png\"><img src=\"grande.png\">"
                   "<img src=\"https://x.it/a.png\"><img src=\"" +
                       (d / "logo piccolo.png").string() + "\"></body></html>");
  auto f = VelFirma::DaFileHtml((d / "firma.html").string());
  ASSERT_TRUE(f.first) << f.second.value_or("");
  EXPECT_EQ(*f.first,
            "<p>Io</p><img src=\"data:image/png;base64,UE5H\"><img src=\"grande.png\">"
            "<img src=\"https://x.it/a.png\"><img src=\"data:image/png;base64,UE5H\">");
  // Once the script is removed only blanks are left, which counts as an empty file and gives an
  // error instead of an empty signature.
  test::ScriviFile(d / "vuota.html", "<script>x</script>  ");
  EXPECT_EQ(VelFirma::DaFileHtml((d / "vuota.html").string()).second,
            "Il file HTML non contiene niente da usare come firma.");
  test::ScriviFile(d / "grande.html", std::string(600'000, ' ') + "<b>ok</b>");
  EXPECT_EQ(VelFirma::DaFileHtml((d / "grande.html").string()).first, "<b>ok</b>");  // 600 KB of HTML is fine
  // Opening a FIFO that has no writer would block, so the file has to be recognised as not regular
  // before it is read. It is reported like a file that is not there.
  ASSERT_EQ(::mkfifo((d / "tubo.png").c_str(), 0600), 0);
  EXPECT_EQ(VelFirma::DaImmagine((d / "tubo.png").string()).second,
            "Allegato non trovato: " + (d / "tubo.png").string());  // never read from a FIFO
}

TEST(FirmaHtml, ComponiAlternativaHtml) {
  // The plain signature block is found at the end of the text even with a line break after it, and
  // the HTML signature takes its place. The rest of the text is converted to HTML.
  auto c = VelFirma::Componi("ciao  a te\r\n> uno\n>> due\n\n-- \nIo\n", "\n\n-- \nIo",
                             "<b>Io</b><img src=\"data:image/PNG;base64,UE5H\">"
                             "<img src=\"data:image/gif;base64,R0lG\">");
  ASSERT_TRUE(c.Riuscito);
  ASSERT_EQ(c.Immagini.size(), 2u);
  EXPECT_TRUE(c.Immagini[0].ContentId.starts_with("firma1.")) << c.Immagini[0].ContentId;
  EXPECT_TRUE(c.Immagini[1].ContentId.starts_with("firma2."));
  EXPECT_TRUE(c.Immagini[0].ContentId.ends_with("@velmaris"));
  // The type was written image/PNG in the signature and comes out in lower case.
  EXPECT_EQ(c.Immagini[0].Tipo, "image/png");
  EXPECT_EQ(c.Immagini[0].Dati, "PNG");
  const std::string q = "<blockquote style=\"margin:0 0 0 .8ex; border-left:2px solid #ccc; padding-left:1ex;\">";
  // Quote depth becomes nested blockquotes: the line with >> opens a second one inside the first,
  // and both are closed before the next unquoted line. Of two spaces the second becomes &nbsp;,
  // since HTML would collapse them.
  EXPECT_NE(c.Html.find("ciao &nbsp;a te<br>" + q + "uno<br>" + q + "due<br></blockquote></blockquote><br>"),
            std::string::npos)
      << c.Html;
  EXPECT_NE(c.Html.find("<div class=\"velmaris-firma\">-- <br><b>Io</b><img src=\"cid:firma1."), std::string::npos);
  // If the user deleted the signature from the text there is no place to put the HTML one, so
  // Componi reports failure. A blank HTML signature does the same.
  EXPECT_FALSE(VelFirma::Componi("firma tolta", "\n\n-- \nIo", "<b>Io</b>").Riuscito);
  EXPECT_FALSE(VelFirma::Componi("x\n\n-- \nIo", "\n\n-- \nIo", "  ").Riuscito);
}

TEST(FirmaHtml, ImmagineAlLimite) {
  test::CartellaTemporanea t;
  // The limit is 512 * 1024 = 524,288 bytes and is inclusive: that size is accepted and one byte
  // more is refused.
  test::ScriviFile(t.Percorso() / "giusta.png", std::string(524'288, 'x'));
  test::ScriviFile(t.Percorso() / "troppo.png", std::string(524'289, 'x'));
  EXPECT_TRUE(VelFirma::DaImmagine((t.Percorso() / "giusta.png").string()).first);
  EXPECT_EQ(VelFirma::DaImmagine((t.Percorso() / "troppo.png").string()).second,
            "Il file è troppo grande per una firma (massimo 512 KB): ogni mail lo porterebbe con sé.");
}

// A signature file pulls in only the pictures beneath its own folder: never another local file.
TEST(FirmaHtml, DaFileHtmlSoloImmaginiDellaSuaCartella) {
  test::CartellaTemporanea t;
  const fs::path d = t.Percorso();
  fs::create_directories(d / "firma" / "img");
  test::ScriviFile(d / "segreto.png", "SEGRETO");
  test::ScriviFile(d / "firma" / "img" / "logo.png", "PNG");
  // The link lies inside the signature's folder but its target does not. Comparing the path as
  // written would let it through, so the real location has to decide.
  fs::create_symlink(d / "segreto.png", d / "firma" / "collegato.png");
  // Only the first of the five references stays within the folder. The others leave it by a parent
  // step, an absolute path, a link, and a path that goes down into img before climbing out.
  test::ScriviFile(d / "firma" / "f.html", "<img src=\"img/logo.png\"><img src=\"../segreto.png\"><img src=\"" +
                                               (d / "segreto.png").string() +
                                               "\"><img src=\"collegato.png\"><img src=\"img/../../segreto.png\">");
  auto f = VelFirma::DaFileHtml((d / "firma" / "f.html").string());
  ASSERT_TRUE(f.first) << f.second.value_or("");
  // References that are refused stay in the text as they were written; they are neither embedded
  // nor removed, and the file as a whole is still accepted.
  EXPECT_EQ(*f.first, "<img src=\"data:image/png;base64,UE5H\"><img src=\"../segreto.png\"><img src=\"" +
                          (d / "segreto.png").string() +
                          "\"><img src=\"collegato.png\"><img src=\"img/../../segreto.png\">");
  EXPECT_EQ(f.first->find("U0VHUkVUTw"), std::string::npos);  // base64 of the secret never appears
}
