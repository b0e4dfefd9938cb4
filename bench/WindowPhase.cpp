// The whole run through the real window, on the display the environment
// gives (an X server, or Qt's offscreen platform), timed from the Start
// click to the window back at idle. A fast timer measures on the side how
// promptly the window handles input during the walk and how far its file
// counter trails the work.
#include "bench/Phases.h"

#include "app/Unit1.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <array>
#include <iostream>

using namespace corvane;

namespace {

constexpr int ProbeIntervalMs = 5;

// Times at which the walk reported its most recent files, so that a counter
// value can be turned into "how long ago was the first file it does not yet
// show". Fixed size, so it weighs the same for every tree size.
class TReportTimes {
public:
  void Record(long Count, double When) { FTimes[static_cast<std::size_t>(Count) % FTimes.size()] = When; }
  // When file number Count was reported; the oldest time kept when it is
  // older than that, which makes the lag found a lower bound.
  double TimeOf(long Count, long Newest) const {
    const long Oldest = std::max(1L, Newest - static_cast<long>(FTimes.size()) + 1);
    return FTimes[static_cast<std::size_t>(std::max(Count, Oldest)) % FTimes.size()];
  }

private:
  std::array<double, 16384> FTimes{};
};

// Runs on every firing of the probe timer while the walk is under way. A
// firing can only happen when the walk pumps events, so the largest gap
// between firings is the longest a Cancel click or a close would have waited.
class TResponsivenessProbe {
public:
  TResponsivenessProbe(const QLabel& Counter, const long& Walked, const TReportTimes& Times)
      : FCounter(Counter), FWalked(Walked), FTimes(Times) {}

  void Begin(double Now) {
    FRunning = true;
    FLastFiring = FLastChange = Now;
    FLastText = FCounter.text();
  }

  void Fire(double Now) {
    if (!FRunning) return;
    ++Firings;
    MaxGap = std::max(MaxGap, Now - FLastFiring);
    FLastFiring = Now;
    const QString Text = FCounter.text();
    if (Text != FLastText) {
      FLastText = Text;
      FLastChange = Now;
    }
    MaxUnchanged = std::max(MaxUnchanged, Now - FLastChange);
    const long Shown = Text.toLong();
    if (FWalked > Shown) {
      MaxBehind = std::max(MaxBehind, FWalked - Shown);
      MaxLag = std::max(MaxLag, Now - FTimes.TimeOf(Shown + 1, FWalked));
    }
  }

  // The stretch after the last firing counts too: nothing was handled in it.
  void End(double Now) {
    MaxGap = std::max(MaxGap, Now - FLastFiring);
    FRunning = false;
  }

  int Firings = 0;
  double MaxGap = 0;
  double MaxUnchanged = 0;
  double MaxLag = 0;
  long MaxBehind = 0;

private:
  const QLabel& FCounter;
  const long& FWalked;
  const TReportTimes& FTimes;
  bool FRunning = false;
  double FLastFiring = 0;
  double FLastChange = 0;
  QString FLastText;
};

void SetBenchOptions(TForm1& Form, const TPhaseInput& Input) {
  Form.rootfolderEdit->setText(QString::fromLocal8Bit(Input.Root));
  Form.CheckBox1->setChecked(true);
  Form.CheckBox2->setChecked(true);
  Form.onefolderEdit->setText(QString::fromLocal8Bit(Input.Central));
  Form.CheckBox3->setChecked(true);
  Form.RadioGroup1->SetItemIndex(0);
}

// Counts the files the finder reports before the window's own handler sees
// them: the true progress the counter is compared with.
void CountReportedFiles(TForm1& Form, long& Walked, TReportTimes& Times) {
  TFileFoundEvent Original = Form.FindFile1.OnFileFound;
  Form.FindFile1.OnFileFound = [Original, &Walked, &Times](auto&&... Event) {
    Times.Record(++Walked, NowSeconds());
    if (Original) Original(Event...);
  };
}

void WaitUntilExposed(TForm1& Form) {
  QElapsedTimer Waited;
  Waited.start();
  while (!(Form.windowHandle() && Form.windowHandle()->isExposed()) && Waited.elapsed() < 5000)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  // Let the first paint finish, so it is not charged to the run.
  QCoreApplication::processEvents();
}

bool AtIdle(const TForm1& Form) {
  return Form.Button3->text() == QLatin1String("Start") && Form.Label2->text() == QLatin1String("Finished");
}

// After the click returns the window may still owe its final texts or paint;
// idle is when it shows "Start" and "Finished" with nothing left to handle.
void WaitForIdle(const TForm1& Form) {
  QElapsedTimer Waited;
  Waited.start();
  QCoreApplication::processEvents();
  while (!AtIdle(Form) && Waited.elapsed() < 5000) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

} // namespace

TFigures RunWindowPhase(const TPhaseInput& Input) {
  int Argc = 1;
  char Name[] = "corvane_bench";
  char* Argv[] = {Name, nullptr};
  QApplication App(Argc, Argv);
  QApplication::setApplicationName(QStringLiteral("Corvane"));

  TForm1 Form;
  SetBenchOptions(Form, Input);
  if (Input.Workers >= 0) Form.Run().Engine().ReadAheadWorkers = Input.Workers;
  long Walked = 0;
  TReportTimes Times;
  CountReportedFiles(Form, Walked, Times);
  Form.show();
  WaitUntilExposed(Form);

  TResponsivenessProbe Probe(*Form.nromp3label, Walked, Times);
  QTimer ProbeTimer;
  ProbeTimer.setTimerType(Qt::PreciseTimer);
  ProbeTimer.setInterval(ProbeIntervalMs);
  QObject::connect(&ProbeTimer, &QTimer::timeout, [&Probe] { Probe.Fire(NowSeconds()); });

  double Seconds = 0, Cpu = 0, Waits = 0;
  // The click is delivered from the event loop, as a user's would be.
  QTimer::singleShot(0, &App, [&] {
    ProbeTimer.start();
    const double Start = NowSeconds(), CpuStart = CpuSeconds(), WaitsStart = ThreadWaits();
    Probe.Begin(Start);
    Form.Button3->click();
    WaitForIdle(Form);
    const double End = NowSeconds();
    Probe.End(End);
    ProbeTimer.stop();
    Seconds = End - Start;
    Cpu = CpuSeconds() - CpuStart;
    Waits = ThreadWaits() - WaitsStart;
    QCoreApplication::exit(0);
  });
  QApplication::exec();
  std::cout << "platform " << QGuiApplication::platformName().toStdString() << "\n";

  if (!AtIdle(Form))
    std::cerr << "window: not back at idle; Button3 \"" << Form.Button3->text().toStdString() << "\", Label2 \""
              << Form.Label2->text().toStdString() << "\"\n";
  const double Ms = 1000;
  return {{"files", Form.nromp3label->text().toDouble()},
          {"folders", Form.nroplaylabel->text().toDouble()},
          {"seconds", Seconds},
          {"cpu_seconds", Cpu},
          {"finished", AtIdle(Form) ? 1 : 0},
          {"run_thread_waits", Waits},
          {"files_reported", static_cast<double>(Walked)},
          {"probe_interval_ms", ProbeIntervalMs},
          {"probe_firings", Probe.Firings},
          {"max_input_wait_ms", Probe.MaxGap * Ms},
          {"max_counter_unchanged_ms", Probe.MaxUnchanged * Ms},
          {"max_counter_lag_ms", Probe.MaxLag * Ms},
          {"max_counter_behind_files", static_cast<double>(Probe.MaxBehind)},
          {"peak_rss_kb", PeakRssKb()}};
}
