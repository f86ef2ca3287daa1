#pragma once
// The frame the linking windows share: one titled panel holding a column of sections, a status
// note, and the link jobs handed to the worker. The window only waits, closes on success or shows
// the service's text; closing it cancels a sign-in still waiting in the browser (it would link
// unseen minutes later).
#include <QDialog>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

class QLabel;
class QLineEdit;

namespace vel {
class VelWorker;
}

namespace vel::ui {

class CollegaFinestra : public QDialog {
 public:
  QLabel* NotaStato() const { return stato_; }
  int InCorso() const { return inCorso_; }

 protected:
  struct Aspetto {
    int Larghezza = 560;
    int Spaziatura = 18;      // between sections
    double NotaSezione = 12;  // a section note's font size
    bool StatoRosso = false;  // the status note red, else muted
    bool Blocca = false;      // the whole window disabled while a job runs
    std::string NomeLavoro;   // in the queue's log
  };
  CollegaFinestra(VelWorker& worker, const std::string& intestazione, Aspetto aspetto, QWidget* proprietario);
  ~CollegaFinestra() override;

  QWidget* Sezione(std::string_view titolo, std::string_view nota, std::initializer_list<QWidget*> controlli) const;
  static QLabel* Etichetta(std::string_view testo);
  static QLineEdit* Campo(const char* nome, std::string_view segnaposto = {});
  static QLineEdit* CampoPassword(const char* nome);
  // Example addresses for empty fields, in the interface language.
  static std::string EsempioGoogle();
  static std::string EsempioMicrosoft();
  static std::string EsempioServer();
  // The sections, the status note, then `coda` (a close button) when given.
  void Monta(std::initializer_list<QWidget*> sezioni, QWidget* coda = nullptr);
  // Runs a link: none on success (the window closes), else the text to show.
  void Lancia(std::function<std::optional<std::string>(std::stop_token)> lavoro, const std::string& attesa);
  void done(int r) override;
  // Disables what the window disables while a job runs (with Blocca: all of it).
  virtual void Occupato(bool occupato);

 private:
  VelWorker& worker_;
  std::string intestazione_;
  Aspetto aspetto_;
  std::stop_source annulla_;
  int inCorso_ = 0;
  std::shared_ptr<bool> vivo_ = std::make_shared<bool>(true);
  QWidget* pannello_ = nullptr;
  QLabel* stato_ = nullptr;
};

}  // namespace vel::ui
