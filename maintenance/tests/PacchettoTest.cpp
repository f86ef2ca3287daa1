#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "core/tests/TestUtil.h"
#include "maintenance/OAggiornamento.h"
#include "maintenance/OAggiornamentoException.h"

namespace vel {
namespace {

namespace fs = std::filesystem;

// Archives made by Python's own writers, entry by entry as the case needs.
struct Archivi {
  test::CartellaTemporanea dir;
  std::string Percorso(const std::string& n) const { return dir.Percorso().string() + "/" + n; }
  // `voci`: Python expressions adding entries to `t` (tarfile) or `z` (zipfile).
  std::string Tar(const std::string& nome, const std::string& voci) const {
    Python(
        "import tarfile,io\n"
        "def f(t,n,d=b'x',m=0o644):\n"
        "    i=tarfile.TarInfo(n); i.size=len(d); i.mode=m; t.addfile(i,io.BytesIO(d))\n"
        "def l(t,n,b,k=tarfile.SYMTYPE):\n"
        "    i=tarfile.TarInfo(n); i.type=k; i.linkname=b; t.addfile(i)\n"
        "t=tarfile.open('" +
        Percorso(nome) + "','w:gz')\n" + voci + "\nt.close()\n");
    return Percorso(nome);
  }
  std::string Zip(const std::string& nome, const std::string& voci) const {
    Python(
        "import zipfile\n"
        "z=zipfile.ZipFile('" +
        Percorso(nome) +
        "','w',zipfile.ZIP_DEFLATED)\n"
        "def f(n,d=b'x',m=0o644):\n"
        "    i=zipfile.ZipInfo(n); i.external_attr=(0o100000|m)<<16; i.compress_type=zipfile.ZIP_DEFLATED; "
        "z.writestr(i,d)\n"
        "def l(n,b):\n"
        "    i=zipfile.ZipInfo(n); i.external_attr=(0o120777)<<16; z.writestr(i,b)\n" +
        voci + "\nz.close()\n");
    return Percorso(nome);
  }
  void Python(const std::string& codice) const {
    std::ofstream(Percorso("crea.py")) << codice;
    ASSERT_EQ(std::system(("python3 '" + Percorso("crea.py") + "'").c_str()), 0) << codice;
  }
};

std::string Errore(const std::string& archivio, const std::string& cartella) {
  try {
    OAggiornamento::Estrai(archivio, cartella);
    return "";
  } catch (const std::exception& e) {
    return e.what();
  }
}

TEST(Pacchetto, Collocazione) {
  const std::pair<const char*, const char*> casi[] = {
      {"Velmaris/a.txt", "Velmaris/a.txt"},
      {"./Velmaris/a.txt", "Velmaris/a.txt"},
      {"/Velmaris/a.txt", "Velmaris/a.txt"},
      {"Velmaris\\a.txt", "Velmaris/a.txt"},
      {"a/../b", "b"},
      {".", ""},
      {"a/./b//c", "a/b/c"},
  };
  for (auto [voce, atteso] : casi) EXPECT_EQ(OAggiornamento::Dentro("/r", voce), atteso) << voce;
  for (const char* fuori : {"../evil.txt", "a/../../b", "..", "/../x", "..\\x"}) {
    try {
      OAggiornamento::Dentro("/r", fuori);
      ADD_FAILURE() << fuori;
    } catch (const OAggiornamentoException& e) {
      EXPECT_EQ(std::string(e.what()), std::string("voce del pacchetto fuori dalla cartella: ") + fuori);
    }
  }
}

TEST(Pacchetto, EstrazioneSicura) {
  Archivi a;
  const std::string dest = a.Percorso("estratto");
  const std::string fuori = a.Percorso("fuori");
  fs::create_directories(fuori);
  struct Caso {
    std::string nome, voci;
    const char* errore;  // a part of the message; null: unpacked
  } casi[] = {
      {"salita.tar.gz", "f(t,'Velmaris/ok')\nf(t,'../evil.txt')", "fuori dalla cartella: ../evil.txt"},
      {"salita.zip", "f('../evil.txt')", "fuori dalla cartella: ../evil.txt"},
      {"collegamento.tar.gz", "l(t,'Velmaris/esce','../../fuori')", "fuori dalla cartella: Velmaris/esce"},
      {"assoluto.tar.gz", "l(t,'Velmaris/esce','/etc')", "fuori dalla cartella: Velmaris/esce"},
      {"collegamento.zip", "l('Velmaris/esce','../../fuori')", "fuori dalla cartella: Velmaris/esce"},
      {"attraverso.tar.gz", "l(t,'Velmaris/dentro','sotto')\nf(t,'Velmaris/sotto/x')\nf(t,'Velmaris/dentro/y')",
       nullptr},
  };
  for (const auto& c : casi) {
    std::string archivio = c.nome.ends_with(".zip") ? a.Zip(c.nome, c.voci) : a.Tar(c.nome, c.voci);
    std::string e = Errore(archivio, dest);
    if (c.errore) EXPECT_NE(e.find(c.errore), std::string::npos) << c.nome << ": " << e;
    else EXPECT_EQ(e, "") << c.nome;
    EXPECT_TRUE(fs::is_empty(fuori)) << c.nome;
    EXPECT_FALSE(fs::exists(a.Percorso("evil.txt"))) << c.nome;
  }
  // Written through an inside link: the file lands inside.
  EXPECT_TRUE(fs::exists(dest + "/Velmaris/sotto/y"));

  // A link planted earlier pointing out is not followed by a later file entry.
  a.Tar("piantato.tar.gz", "l(t,'Velmaris/p','.')\nf(t,'Velmaris/p/q')");
  EXPECT_EQ(Errore(a.Percorso("piantato.tar.gz"), dest), "");
  EXPECT_TRUE(fs::exists(dest + "/Velmaris/q"));
}

TEST(Pacchetto, ModiTipiEDueVolte) {
  Archivi a;
  const std::string dest = a.Percorso("estratto");
  a.Tar("p.tar.gz",
        "f(t,'Velmaris/velmaris',b'#!/bin/sh\\n',0o4755)\nf(t,'Velmaris/dati',b'd',0o666)\n"
        "l(t,'Velmaris/duro','Velmaris/dati',tarfile.LNKTYPE)\n"
        "i=tarfile.TarInfo('Velmaris/disp'); i.type=tarfile.CHRTYPE; t.addfile(i)\n"
        "i=tarfile.TarInfo('Velmaris/coda'); i.type=tarfile.FIFOTYPE; t.addfile(i)\n"
        "f(t,'Velmaris/Dati',b'D')");
  std::vector<int> visti;
  OAggiornamento::Estrai(a.Percorso("p.tar.gz"), dest, [&](int p) { visti.push_back(p); });
  struct stat st {};
  ASSERT_EQ(::stat((dest + "/Velmaris/velmaris").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0755u);  // +x kept, setuid dropped
  ASSERT_EQ(::stat((dest + "/Velmaris/dati").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0644u);
  EXPECT_FALSE(fs::exists(dest + "/Velmaris/duro"));
  EXPECT_FALSE(fs::exists(dest + "/Velmaris/disp"));
  EXPECT_FALSE(fs::exists(dest + "/Velmaris/coda"));
  EXPECT_EQ(test::LeggiFile(dest + "/Velmaris/Dati"), "D");  // a sibling differing in case is its own file
  EXPECT_EQ(test::LeggiFile(dest + "/Velmaris/dati"), "d");
  ASSERT_FALSE(visti.empty());
  EXPECT_EQ(visti.back(), 100);
  EXPECT_TRUE(std::is_sorted(visti.begin(), visti.end()));
  EXPECT_EQ(std::count(visti.begin(), visti.end(), 100), 1);

  // A second unpacking starts from nothing; the ZIP reader is chosen by the name in any case.
  a.Zip("P.ZIP", "f('Velmaris/nuovo',b'n',0o755)");
  OAggiornamento::Estrai(a.Percorso("P.ZIP"), dest);
  EXPECT_FALSE(fs::exists(dest + "/Velmaris/dati"));
  ASSERT_EQ(::stat((dest + "/Velmaris/nuovo").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0755u);
  // A damaged archive is an error, not an empty success.
  std::ofstream(a.Percorso("rotto.tar.gz")) << "non un archivio";
  EXPECT_NE(Errore(a.Percorso("rotto.tar.gz"), dest), "");
}

TEST(Pacchetto, BombaFermata) {
  Archivi a;
  // 64 MiB of zeros in a package of a few tens of KiB: beyond twenty times its size.
  a.Tar("bomba.tar.gz", "f(t,'Velmaris/zeri',bytes(64<<20))");
  EXPECT_NE(Errore(a.Percorso("bomba.tar.gz"), a.Percorso("estratto")).find("troppo grande"), std::string::npos);
}

}  // namespace
}  // namespace vel
