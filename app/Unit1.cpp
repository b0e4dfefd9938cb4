#include "app/Unit1.h"

#include "app/Accessibility.h"
#include "app/CentreOnScreen.h"
#include "app/ErrorBox.h"
#include "tags/TodaysTagReader.h"

#include <QCloseEvent>
#include <QEventLoopLocker>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMenuBar>
#include <QPalette>
#include <QRadioButton>
#include <QShortcut>

#include <functional>
#include <utility>

using namespace corvane;

namespace {

// Text heights of the window's fonts, in logical pixels: 8 points and the
// bold 12 points of the start button, at 96 dots per inch.
constexpr int TextPixels = 11;
constexpr int StartButtonPixels = 16;

template <class T>
T* Place(T* Control, int Left, int Top, int Width, int Height) {
  Control->setGeometry(Left, Top, Width, Height);
  return Control;
}

// Labels are as wide as their text needs (never narrower than the layout
// width), as captions are never to be cut off.
QLabel* PlaceLabel(QLabel* Label, int Left, int Top, int Width, int Height) {
  Place(Label, Left, Top, std::max(Width, Label->sizeHint().width()), Height);
  return Label;
}

}  // namespace

QFont WindowFont(int PixelSize, bool Bold) {
  QFont Font;
  // Liberation Sans has the widths of the font the layout was drawn for;
  // the others follow in order of how close their widths come.
  Font.setFamilies({QStringLiteral("Liberation Sans"), QStringLiteral("Arimo"), QStringLiteral("Arial"),
                    QStringLiteral("Nimbus Sans"), QStringLiteral("DejaVu Sans Condensed"),
                    QStringLiteral("Sans Serif")});
  Font.setStyleHint(QFont::SansSerif);
  Font.setPixelSize(PixelSize);
  Font.setBold(Bold);
  return Font;
}

TForm1::TForm1(QWidget* Parent)
    : QWidget(Parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint),
      FindFile1(&FPump),
      TodaysTags(MakeTodaysTagReader()),
      SelectDirectory1(this) {
  // Before any control exists: assistive tools may ask about each as it is made.
  InstallAccessibleInterfaces();
  setObjectName(QStringLiteral("Form1"));
  setWindowTitle(QStringLiteral("Corvane 1.1 - by its developers"));
  setFont(WindowFont(TextPixels));
  setFixedSize(ClientWidth, ClientHeight);
  // The bar goes above the client area, which keeps its size: the window grows by the bar.
  Menus = CreateMenuBar(*this);
  setFixedSize(ClientWidth, ClientTop() + ClientHeight);
  CreateOptionControls();
  CreateRunControls();
  SetTabOrder();
  DescribeForAssistiveTools();
  FollowPaletteInCentralEdit();
  FindFile1.SetFileMask("*.mp3");
  // The collector uses only each file's name and folder.
  FindFile1.ReportFileDetails = false;
  ConnectHandlers();
  CentreOnScreen(*this);
  FormCreate();
}

TForm1::~TForm1() {
  FormDestroy();
}

int TForm1::ClientTop() const {
  return Menus.Bar->height();
}

void TForm1::CreateOptionControls() {
  GroupBox1 = Place(new QGroupBox(QStringLiteral("Options"), this), 8, ClientTop() + 8, 325, 249);
  Label1 = PlaceLabel(new QLabel(QStringLiteral("Root folder:"), GroupBox1), 12, 20, 55, 13);
  rootfolderEdit = Place(new QLineEdit(GroupBox1), 12, 36, 273, 19);
  Button1 = Place(new QPushButton(QStringLiteral("..."), GroupBox1), 288, 36, 25, 19);
  CheckBox1 = Place(new QCheckBox(QStringLiteral("Save playlist to every folder"), GroupBox1), 16, 64, 161, 17);
  CheckBox2 = Place(new QCheckBox(QStringLiteral("Save playlist to central folder"), GroupBox1), 16, 88, 173, 17);
  onefolderEdit = Place(new QLineEdit(GroupBox1), 36, 108, 249, 19);
  Button2 = Place(new QPushButton(QStringLiteral("..."), GroupBox1), 288, 108, 25, 19);
  RadioGroup1 = Place(new TRadioGroup(GroupBox1), 16, 140, 297, 69);
  RadioGroup1->SetItems({QStringLiteral("Use ID3 tags to name playlists"),
                         QStringLiteral("Use folder names to name playlists")});
  RadioGroup1->SetItemIndex(0);
  CheckBox3 = Place(new QCheckBox(QStringLiteral("Write even if playlist exists"), GroupBox1), 16, 220, 161, 17);

  // Central saving starts off, so its edit and button start disabled.
  onefolderEdit->setEnabled(false);
  Button2->setEnabled(false);
}

void TForm1::CreateRunControls() {
  GroupBox2 = Place(new QGroupBox(QStringLiteral("Make playlist"), this), 8, ClientTop() + 268, 325, 105);
  Button3 = Place(new QPushButton(QStringLiteral("Start"), GroupBox2), 16, 28, 75, 61);
  Button3->setFont(WindowFont(StartButtonPixels, true));
  Label3 = PlaceLabel(new QLabel(QStringLiteral("Number of mp3's processed:"), GroupBox2), 116, 28, 134, 13);
  Label4 = PlaceLabel(new QLabel(QStringLiteral("Number of playlists made:"), GroupBox2), 116, 44, 120, 13);

  // The counters and the status line change text during a run; they reach
  // to the group's right edge so that any text they get fits.
  const int RightEdge = GroupBox2->width() - 4;
  nromp3label = Place(new QLabel(GroupBox2), 259, 28, RightEdge - 259, 13);
  nroplaylabel = Place(new QLabel(GroupBox2), 256, 44, RightEdge - 256, 13);
  Label2 = Place(new QLabel(QStringLiteral("Working"), GroupBox2), 116, 60, RightEdge - 116, 13);

  WaitingGradient1 = Place(new TWaitingGradient(GroupBox2), 188, 63, 37, 10);
  WaitingGradient1->SetBandWidth(50);
  WaitingGradient1->SetColors(Qt::red, QColor(128, 0, 0));
  WaitingGradient1->setEnabled(false);
  WaitingGradient1->hide();
}

void TForm1::SetTabOrder() {
  QWidget* const Order[] = {rootfolderEdit, Button1,   CheckBox1, CheckBox2, onefolderEdit, Button2,
                            RadioGroup1->Item(0), RadioGroup1->Item(1), CheckBox3, Button3};
  for (std::size_t I = 1; I < std::size(Order); ++I) setTabOrder(Order[I - 1], Order[I]);
}

void TForm1::DescribeForAssistiveTools() {
  Label1->setBuddy(rootfolderEdit);
  rootfolderEdit->setAccessibleName(QStringLiteral("Root folder"));
  onefolderEdit->setAccessibleName(QStringLiteral("Central playlist folder"));
  for (auto [Button, Text] : {std::pair{Button1, QStringLiteral("Choose the root folder")},
                              std::pair{Button2, QStringLiteral("Choose the central folder")}}) {
    Button->setAccessibleName(Text);
    Button->setToolTip(Text);
  }
  RadioGroup1->setAccessibleName(QStringLiteral("Playlist names"));
  DescribeCounter(nromp3label, Label3);
  DescribeCounter(nroplaylabel, Label4);
  WaitingGradient1->setAccessibleName(QStringLiteral("Run in progress"));
}

// The disabled central edit shows the window's own face instead of an input
// field, in the palette's colours so that its text stays readable on any
// theme. The enabled edit keeps the palette's input colours untouched.
void TForm1::FollowPaletteInCentralEdit() {
  // Built from the window's palette each time: the edit has not yet taken on
  // a new theme when the window hears of it.
  QPalette Edit = palette();
  Edit.setColor(QPalette::Disabled, QPalette::Base, Edit.color(QPalette::Active, QPalette::Window));
  Edit.setColor(QPalette::Disabled, QPalette::Text, Edit.color(QPalette::Active, QPalette::WindowText));
  onefolderEdit->setPalette(Edit);
}

void TForm1::CloseAfterTheBox() {
  FCloseAfterTheBox = true;
}

bool TForm1::event(QEvent* Event) {
  // Queued: the box is still being taken down, and its caller (a run's
  // Start, which keeps the program running) has yet to return.
  if (Event->type() == QEvent::WindowUnblocked && std::exchange(FCloseAfterTheBox, false))
    QMetaObject::invokeMethod(this, [this] { close(); }, Qt::QueuedConnection);
  return QWidget::event(Event);
}

void TForm1::changeEvent(QEvent* Event) {
  QWidget::changeEvent(Event);
  if (Event->type() == QEvent::PaletteChange) FollowPaletteInCentralEdit();
}

// Enter presses the focused push button, as Space does; elsewhere it does nothing.
void TForm1::keyPressEvent(QKeyEvent* Event) {
  const bool EnterKey = Event->key() == Qt::Key_Return || Event->key() == Qt::Key_Enter;
  auto* Focused = qobject_cast<QPushButton*>(focusWidget());
  const bool Plain = (Event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
  if (EnterKey && Plain && Focused && Focused->isEnabled()) {
    Focused->click();
    return;
  }
  QWidget::keyPressEvent(Event);
}

void TForm1::ConnectHandlers() {
  // Ctrl+Q closes the window exactly as its close box does. Spelled out:
  // some desktops' standard Quit keys are empty or different.
  auto* Quit = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q), this);
  connect(Quit, &QShortcut::activated, this, &QWidget::close);
  // Either close, sent before a box could be seen, would be dropped once
  // the box blocks the window: it is done when the box is answered.
  FEarlyClose = std::make_unique<TEarlyCloseFilter>(*this, Quit->key(), [this] { CloseAfterTheBox(); });
  connect(CheckBox2, &QCheckBox::toggled, this, [this] { Guarded([this] { CheckBox2Click(); }); });
  connect(Button1, &QPushButton::clicked, this, [this] { Guarded([this] { Button1Click(); }); });
  connect(Button2, &QPushButton::clicked, this, [this] { Guarded([this] { Button2Click(); }); });
  connect(Button3, &QPushButton::clicked, this, [this] {
    // Closing the window during a run must not end the program before the
    // run's finishing steps are done and any error they raise is answered.
    const QEventLoopLocker KeepRunning;
    Guarded([this] { Button3Click(); });
  });
  // Not guarded: an error while handling a file must end the search.
  FindFile1.OnFileFound = std::bind_front(&TForm1::FindFile1FileFound, this);
}

void TForm1::closeEvent(QCloseEvent* Event) {
  // A search in progress sees this and stops.
  FPump.Terminate();
  Event->accept();
}

void TForm1::FormCreate() {
  FRun = std::make_unique<TRunPresenter>(FindFile1, Id3v1Tag1, *TodaysTags, FRunWindow);
}

void TForm1::FormDestroy() {
  FRun.reset();
}

void TForm1::CheckBox2Click() {
  const bool Central = CheckBox2->isChecked();
  onefolderEdit->setEnabled(Central);
  Button2->setEnabled(Central);
}

void TForm1::ChooseFolderInto(QLineEdit* Edit) {
  QString Folder;
  if (SelectDirectory1.Execute(Folder)) Edit->setText(Folder);
}

void TForm1::Button1Click() {
  ChooseFolderInto(rootfolderEdit);
}

void TForm1::Button2Click() {
  ChooseFolderInto(onefolderEdit);
}

void TForm1::Button3Click() {
  FRun->StartOrCancel();
}

void TForm1::FindFile1FileFound(TFindFile&, const std::string& LongFileName, const std::string&,
                                const std::string& Path, TFileType, TDateTime, TDateTime, TDateTime, std::uint32_t) {
  FRun->FileFound(LongFileName, Path);
}
