#include "app/SelectDirectory.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QStorageInfo>

#include <filesystem>
#include <stdexcept>
#include <system_error>

namespace {

const QString ParentEntry = QStringLiteral("..");

bool FolderExists(const QString& Name) {
  return !Name.isEmpty() && QFileInfo(Name).isDir();
}

QLabel* BuddyLabel(const QString& Text, QWidget* Buddy, QWidget* Parent) {
  auto* Label = new QLabel(Text, Parent);
  Label->setBuddy(Buddy);
  return Label;
}

}  // namespace

void ForceDirectories(const QString& Folder) {
  if (Folder.isEmpty()) throw std::runtime_error("Unable to create directory");
  std::error_code Ignored;
  std::filesystem::create_directories(std::filesystem::path(QFile::encodeName(Folder).toStdString()), Ignored);
}

bool TSelectDirectory::Execute(QString& Directory) {
  TSelectDirectoryDialog Dialog(FOwner);
  if (Dialog.exec() != QDialog::Accepted) return false;
  const QString Chosen = Dialog.DirectoryName();
  ForceDirectories(Chosen);
  Directory = Chosen;
  return true;
}

TSelectDirectoryDialog::TSelectDirectoryDialog(QWidget* Parent) : QDialog(Parent) {
  setWindowTitle(QStringLiteral("Select Directory"));
  setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
  BuildControls();
  FillDriveBox();
  ShowCurrentFolder();
}

void TSelectDirectoryDialog::BuildControls() {
  FNameEdit = new QLineEdit(this);
  FNameEdit->setObjectName(QStringLiteral("nameEdit"));
  FFolderList = new QListWidget(this);
  FFolderList->setObjectName(QStringLiteral("folderList"));
  FFileList = new QListWidget(this);
  FFileList->setObjectName(QStringLiteral("fileList"));
  FFileList->setEnabled(false);  // shown for orientation only
  FDriveBox = new QComboBox(this);
  FDriveBox->setObjectName(QStringLiteral("driveCombo"));

  auto* Buttons = new QDialogButtonBox(Qt::Vertical, this);
  QPushButton* Ok = Buttons->addButton(QDialogButtonBox::Ok);
  Ok->setObjectName(QStringLiteral("okButton"));
  Ok->setDefault(true);
  QPushButton* Cancel = Buttons->addButton(QDialogButtonBox::Cancel);
  Cancel->setObjectName(QStringLiteral("cancelButton"));
  connect(Buttons, &QDialogButtonBox::accepted, this, &TSelectDirectoryDialog::accept);
  connect(Buttons, &QDialogButtonBox::rejected, this, &TSelectDirectoryDialog::reject);

  auto* Grid = new QGridLayout(this);
  Grid->addWidget(BuddyLabel(QStringLiteral("Directory &Name:"), FNameEdit, this), 0, 0, 1, 2);
  Grid->addWidget(FNameEdit, 1, 0, 1, 2);
  Grid->addWidget(BuddyLabel(QStringLiteral("&Directories:"), FFolderList, this), 2, 0);
  Grid->addWidget(BuddyLabel(QStringLiteral("&Files: (*.*)"), FFileList, this), 2, 1);
  Grid->addWidget(FFolderList, 3, 0);
  Grid->addWidget(FFileList, 3, 1);
  Grid->addWidget(BuddyLabel(QStringLiteral("D&rives:"), FDriveBox, this), 4, 0);
  Grid->addWidget(FDriveBox, 5, 0, 1, 2);
  Grid->addWidget(Buttons, 1, 2, 5, 1, Qt::AlignTop);
  resize(440, 320);

  connect(FFolderList, &QListWidget::itemDoubleClicked, this,
          [this](QListWidgetItem* Item) { OpenFolderItem(Item); });
  FFolderList->installEventFilter(this);
  connect(FDriveBox, &QComboBox::activated, this,
          [this](int Index) { OpenFolder(FDriveBox->itemData(Index).toString()); });
}

QString TSelectDirectoryDialog::DirectoryName() const {
  return FNameEdit->text();
}

// Enter in the folder list opens the selected folder instead of pressing OK.
bool TSelectDirectoryDialog::eventFilter(QObject* Watched, QEvent* Event) {
  if (Watched == FFolderList && Event->type() == QEvent::KeyPress) {
    const int Key = static_cast<QKeyEvent*>(Event)->key();
    if ((Key == Qt::Key_Return || Key == Qt::Key_Enter) && FFolderList->currentItem()) {
      OpenFolderItem(FFolderList->currentItem());
      return true;
    }
  }
  return QDialog::eventFilter(Watched, Event);
}

void TSelectDirectoryDialog::showEvent(QShowEvent* Event) {
  QDialog::showEvent(Event);
  if (const QScreen* Screen = screen()) {
    QRect Frame = frameGeometry();
    Frame.moveCenter(Screen->availableGeometry().center());
    move(Frame.topLeft());
  }
}

void TSelectDirectoryDialog::accept() {
  if (!FolderExists(DirectoryName()) && !ConfirmCreation()) return;
  QDialog::accept();
}

bool TSelectDirectoryDialog::ConfirmCreation() {
  QMessageBox Box(QMessageBox::Question, QStringLiteral("Confirm"),
                  QStringLiteral("The specified directory does not exist. Create it?"), QMessageBox::NoButton,
                  this);
  QPushButton* Yes = Box.addButton(QStringLiteral("&Yes"), QMessageBox::YesRole);
  Yes->setObjectName(QStringLiteral("yesButton"));
  QPushButton* No = Box.addButton(QStringLiteral("&No"), QMessageBox::NoRole);
  No->setObjectName(QStringLiteral("noButton"));
  Box.setDefaultButton(Yes);
  Box.setEscapeButton(No);
  Box.exec();
  return Box.clickedButton() == Yes;
}

void TSelectDirectoryDialog::OpenFolderItem(const QListWidgetItem* Item) {
  if (!Item) return;
  OpenFolder(QDir::current().absoluteFilePath(Item->text()));
}

// Opening a folder moves the process's current folder there, on purpose: the
// next chooser opens where this one was left.
void TSelectDirectoryDialog::OpenFolder(const QString& Folder) {
  if (Folder.isEmpty() || !QDir::setCurrent(Folder)) return;
  ShowCurrentFolder();
}

void TSelectDirectoryDialog::ShowCurrentFolder() {
  FNameEdit->setText(QDir::toNativeSeparators(QDir::currentPath()));
  FillFolderList();
  FillFileList();
  SelectDriveOfCurrentFolder();
}

void TSelectDirectoryDialog::FillFolderList() {
  FFolderList->clear();
  const QDir Current = QDir::current();
  if (!Current.isRoot()) FFolderList->addItem(ParentEntry);
  FFolderList->addItems(Current.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase));
}

void TSelectDirectoryDialog::FillFileList() {
  FFileList->clear();
  FFileList->addItems(QDir::current().entryList(QDir::Files, QDir::Name | QDir::IgnoreCase));
}

void TSelectDirectoryDialog::FillDriveBox() {
  FDriveBox->clear();
  QStringList Roots;
  for (const QStorageInfo& Volume : QStorageInfo::mountedVolumes())
    if (Volume.isValid() && Volume.isReady() && !Roots.contains(Volume.rootPath())) Roots << Volume.rootPath();
  Roots.sort();
  for (const QString& Root : Roots) FDriveBox->addItem(QDir::toNativeSeparators(Root), Root);
}

// The drive box shows the mount that holds the open folder: the longest
// mount root that is a prefix of it.
void TSelectDirectoryDialog::SelectDriveOfCurrentFolder() {
  const QString Current = QDir::currentPath();
  int Best = -1;
  qsizetype BestLength = -1;
  for (int I = 0; I < FDriveBox->count(); ++I) {
    const QString Root = FDriveBox->itemData(I).toString();
    const bool Holds = Current == Root || Current.startsWith(Root.endsWith('/') ? Root : Root + '/');
    if (Holds && Root.size() > BestLength) {
      Best = I;
      BestLength = Root.size();
    }
  }
  FDriveBox->setCurrentIndex(Best);
}
