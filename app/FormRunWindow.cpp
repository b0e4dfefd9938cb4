#include "app/FormRunWindow.h"

#include "app/ErrorBox.h"
#include "app/Unit1.h"
#include "playlist/CollectionRules.h"

#include <QGuiApplication>
#include <QMenu>

using namespace corvane;

namespace {

std::string ToCore(const QString& Text) {
  return Text.toLocal8Bit().toStdString();
}

QString FromCore(const std::string& Text) {
  return QString::fromLocal8Bit(Text.data(), static_cast<qsizetype>(Text.size()));
}

} // namespace

TFormRunWindow::TFormRunWindow(TForm1& Form) : FForm(Form) {
  FSinceCounters.start();
}

TRunOptions TFormRunWindow::Options() const {
  TRunOptions Options;
  Options.SaveToEveryFolder = FForm.CheckBox1->isChecked();
  if (FForm.CheckBox2->isChecked()) Options.CentralFolder = ToCore(FForm.onefolderEdit->text());
  Options.WriteEvenIfExists = FForm.CheckBox3->isChecked();
  // The first radio item names by tags; the radio index goes no further.
  Options.Naming = FForm.RadioGroup1->ItemIndex() == 0 ? TNaming::ByTags : TNaming::ByFolder;
  Options.RootFolder = ToCore(FForm.rootfolderEdit->text());
  // The four options mean under today's rules what they mean to corvane-cli.
  UseCollectionRules(Options, FForm.Menus.Chosen());
  return Options;
}

void TFormRunWindow::ShowMessage(const std::string& Text) {
  ::ShowMessage(FromCore(Text));
}

void TFormRunWindow::ShowProgress(int Mp3Count, int PlaylistCount) {
  FMp3Count = Mp3Count;
  FPlaylistCount = PlaylistCount;
  FCountersPending = true;
  // A call 20 ms after the last repaint only stores its numbers; one at 60 ms shows them.
  if (FSinceCounters.hasExpired(CounterIntervalMs)) ShowCounters();
}

void TFormRunWindow::ShowCounters() {
  FForm.nromp3label->setText(QString::number(FMp3Count));
  FForm.nroplaylabel->setText(QString::number(FPlaylistCount));
  FCountersPending = false;
  FSinceCounters.restart();
}

// The file counter keeps what the walk last showed; only the playlist
// counter takes the new value.
void TFormRunWindow::ShowPlaylistCount(int PlaylistCount) {
  // With 100 on screen and 120 held back, the file counter moves to 120 before the playlist
  // counter changes.
  if (FCountersPending) ShowCounters();
  FPlaylistCount = PlaylistCount;
  FForm.nroplaylabel->setText(QString::number(PlaylistCount));
}

void TFormRunWindow::ShowFinalCounts(int Mp3Count, int PlaylistCount) {
  FMp3Count = Mp3Count;
  FPlaylistCount = PlaylistCount;
  ShowCounters();
}

void TFormRunWindow::ShowStatus(const std::string& Text) {
  FForm.Label2->setVisible(true);
  FForm.Label2->setText(FromCore(Text));
}

void TFormRunWindow::ShowBusy(bool Busy) {
  FForm.WaitingGradient1->setVisible(Busy);
  FForm.WaitingGradient1->setEnabled(Busy);
}

void TFormRunWindow::LockOptions() {
  const std::initializer_list<QWidget*> InLockingOrder = {FForm.Button1,   FForm.Button2,       FForm.rootfolderEdit,
                                                           FForm.CheckBox1, FForm.CheckBox2,     FForm.onefolderEdit,
                                                           FForm.GroupBox1, FForm.CheckBox3};
  for (QWidget* Control : InLockingOrder) Control->setEnabled(false);
  FForm.Menus.Rules->menuAction()->setEnabled(false);
}

void TFormRunWindow::UnlockOptions() {
  const bool Central = FForm.CheckBox2->isChecked();
  FForm.rootfolderEdit->setEnabled(true);
  FForm.Button1->setEnabled(true);
  FForm.CheckBox1->setEnabled(true);
  FForm.CheckBox2->setEnabled(true);
  FForm.Button2->setEnabled(Central);
  FForm.onefolderEdit->setEnabled(Central);
  FForm.GroupBox1->setEnabled(true);
  FForm.CheckBox3->setEnabled(true);
  FForm.Menus.Rules->menuAction()->setEnabled(true);
}

// The walk's pump may not have run since the input came (it runs at most
// every few milliseconds, and a loaded machine may give the process none),
// and the window system may still hold input it has not passed on. Sync
// handles what is queued, asks the window system for the rest, and
// handles that too.
void TFormRunWindow::HandleWaitingInput() {
  QGuiApplication::sync();
}

void TFormRunWindow::SetButtonCaption(const std::string& Caption) {
  FForm.Button3->setText(FromCore(Caption));
}
