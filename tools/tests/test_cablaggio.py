#!/usr/bin/env python3
"""tools/cablaggio.py over the real engine (no call chain comes back, no part handed a later one by
its type) and over a small engine of two parts where each fault is put in turn."""
import os
import subprocess
import sys
import tempfile
import unittest

RADICE = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "..")
SCRIPT = os.path.join(RADICE, "tools", "cablaggio.py")

PROTOCOLLI = """class VelProtocolli {
 private:
  VelAccountFinto finto_;
};
"""
SERVER = """class IVelAccountServer {
 public:
  virtual ~IVelAccountServer() = default;
  virtual void SincronizzaAsync(const VelAccount& account) = 0;
};
"""
FINTO_H = """class VelAccountFinto : public IVelAccountServer {
 public:
  VelAccountFinto(VelNucleoPosta& nucleo);
 private:
  VelNucleoPosta& nucleo_;
};
"""
POSTA_H = """class VelPosta : public VelNucleoPosta, private IVelRitorno {
 public:
  VelPosta();

 private:
  void Torna() override { {TORNA} }
  VelUno uno_;
  VelDue due_;
};
"""
RITORNO_H = """class IVelRitorno {
 public:
  virtual ~IVelRitorno() = default;
  virtual void Torna() = 0;
};
"""
UNO_H = """class VelUno {
 public:
  VelUno(VelNucleoPosta& nucleo, {UNO_PRENDE});
 private:
  VelNucleoPosta& nucleo_;
  {UNO_CAMPO}
};
"""
DUE_H = """class VelDue {
 public:
  VelDue(VelNucleoPosta& nucleo, VelUno& uno);
 private:
  VelNucleoPosta& nucleo_;
  VelUno& uno_;
};
"""
UNO_CPP = """VelUno::VelUno(VelNucleoPosta& nucleo, {UNO_PRENDE}) : nucleo_(nucleo) {}

void VelUno::Fai() {
  {UNO_CHIAMA}
}
"""
DUE_CPP = """VelDue::VelDue(VelNucleoPosta& nucleo, VelUno& uno) : nucleo_(nucleo), uno_(uno) {}

void VelDue::Fai() {
  uno_.Fai();
}
"""
POSTA_CPP = """VelPosta::VelPosta()
    : VelNucleoPosta(),
      uno_(*this, {UNO_RICEVE}),
      due_(*this, uno_) {}
"""


def esegui(file):
    with tempfile.TemporaryDirectory() as d:
        for nome, testo in file.items():
            percorso = os.path.join(d, "engine", nome)
            os.makedirs(os.path.dirname(percorso), exist_ok=True)
            with open(percorso, "w", encoding="utf-8") as f:
                f.write(testo)
        return subprocess.run([sys.executable, SCRIPT, d, "--verifica"], capture_output=True, text=True)


def motore(uno_prende="IVelRitorno& ritorno", uno_campo="IVelRitorno& ritorno_;", uno_riceve="*this",
           uno_chiama="ritorno_.Torna();", torna="due_.Conta();"):
    def f(t):
        return (t.replace("{UNO_PRENDE}", uno_prende).replace("{UNO_CAMPO}", uno_campo)
                .replace("{UNO_RICEVE}", uno_riceve).replace("{UNO_CHIAMA}", uno_chiama).replace("{TORNA}", torna))
    return {
        "VelProtocolli.h": PROTOCOLLI, "IVelAccountServer.h": SERVER, "VelAccountFinto.h": FINTO_H,
        "VelPosta.h": f(POSTA_H), "IVelRitorno.h": RITORNO_H, "VelUno.h": f(UNO_H), "VelDue.h": DUE_H,
        "comuni/VelUno.cpp": f(UNO_CPP), "VelDue.cpp": DUE_CPP, "VelPosta.cpp": f(POSTA_CPP),
    }


class Cablaggio(unittest.TestCase):
    def test_il_motore_vero(self):
        r = subprocess.run([sys.executable, SCRIPT, RADICE, "--verifica"], capture_output=True, text=True)
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        self.assertIn("protocolli_ -> ", r.stdout)
        self.assertIn("nessuna catena di chiamate torna", r.stdout)

    def test_casi(self):
        casi = [
            # (what changes, fails, what the output says)
            ({}, False, "uno_ -> due_  (via VelPosta: IVelRitorno)"),
            ({}, False, "nessuna catena di chiamate torna"),
            # The owner's answer calls back into the part that asked: a chain comes back.
            ({"torna": "due_.Fai();"}, True, "VelDue::Fai"),
            ({"torna": "due_.Fai();"}, True, "VelUno::Fai"),
            # A part handed the later one by its own type.
            ({"uno_prende": "VelDue& due", "uno_campo": "VelDue& due_;", "uno_riceve": "due_",
              "uno_chiama": "due_.Conta();"}, True, "uno_ riceve parti costruite dopo: due_"),
        ]
        for cambio, fallisce, detto in casi:
            with self.subTest(cambio=cambio, detto=detto):
                r = esegui(motore(**cambio))
                self.assertEqual(r.returncode != 0, fallisce, r.stdout + r.stderr)
                self.assertIn(detto, r.stdout)


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]])
