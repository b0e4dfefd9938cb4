#include "app/SelectDirectory.h"

#include "app/CentreOnScreen.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QCompleter>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSplitter>
#include <QTreeView>
#include <QHeaderView>
#include <QStandardPaths>
#include <QStorageInfo>
#include <QUrl>

#include <filesystem>
#include <stdexcept>
#include <system_error>

namespace {

bool FolderExists(const QString& Name) {
  return !Name.isEmpty() && QFileInfo(Name).isDir();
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

TSelectDirectoryDialog::TSelectDirectoryDialog(QWidget* Parent)
    : QFileDialog(Parent, QStringLiteral("Select Directory"), QDir::currentPath()) {
  setOption(QFileDialog::DontUseNativeDialog);
  setFileMode(QFileDialog::Directory);
  setOption(QFileDialog::ShowDirsOnly);
  setLabelText(QFileDialog::FileName, QStringLiteral("Directory &Name:"));
  PutNameBox();
  NameParts();
  ShowPlaces();
  connect(this, &QFileDialog::directoryEntered, this, &TSelectDirectoryDialog::OpenedFolder);
  FNameEdit->setText(QDir::toNativeSeparators(QDir::currentPath()));
  // Only folders are listed, so the file type row has nothing to offer.
  findChild<QWidget*>(QStringLiteral("fileTypeLabel"))->hide();
  findChild<QWidget*>(QStringLiteral("fileTypeCombo"))->hide();
  resize(720, 440);
  findChild<QSplitter*>(QStringLiteral("splitter"))->setSizes({150, 570});
  findChild<QTreeView*>(QStringLiteral("treeView"))->header()->resizeSection(0, 220);
}

// Qt's own name box follows the list's selection and quotes several names;
// this chooser's name box shows the open folder and takes any text, so it
// stands in the same place and Qt's is hidden.
void TSelectDirectoryDialog::PutNameBox() {
  auto* QtNameEdit = findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
  auto* Grid = qobject_cast<QGridLayout*>(layout());
  int Row = 0, Column = 0, RowSpan = 1, ColumnSpan = 1;
  Grid->getItemPosition(Grid->indexOf(QtNameEdit), &Row, &Column, &RowSpan, &ColumnSpan);
  QtNameEdit->hide();
  FNameEdit = new QLineEdit(this);
  FNameEdit->setObjectName(QStringLiteral("nameEdit"));
  Grid->addWidget(FNameEdit, Row, Column, RowSpan, ColumnSpan);
  findChild<QLabel*>(QStringLiteral("fileNameLabel"))->setBuddy(FNameEdit);

  auto* Folders = new QFileSystemModel(FNameEdit);
  Folders->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot | QDir::Drives);
  Folders->setRootPath(QString());
  auto* Completer = new QCompleter(Folders, FNameEdit);
  Completer->setCaseSensitivity(Qt::CaseSensitive);
  FNameEdit->setCompleter(Completer);
}

void TSelectDirectoryDialog::NameParts() {
  FNameEdit->setAccessibleName(QStringLiteral("Folder name"));
  auto* Buttons = findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
  for (QAbstractButton* Button : Buttons->buttons())
    Button->setObjectName(Buttons->buttonRole(Button) == QDialogButtonBox::AcceptRole ? QStringLiteral("okButton")
                                                                                         : QStringLiteral("cancelButton"));
  findChild<QAbstractItemView*>(QStringLiteral("listView"))->setObjectName(QStringLiteral("folderList"));
  findChild<QAbstractItemView*>(QStringLiteral("folderList"))->setAccessibleName(QStringLiteral("Folders"));
  findChild<QAbstractItemView*>(QStringLiteral("treeView"))->setAccessibleName(QStringLiteral("Folders"));
  findChild<QAbstractItemView*>(QStringLiteral("sidebar"))->setAccessibleName(QStringLiteral("Places"));
  findChild<QComboBox*>(QStringLiteral("lookInCombo"))->setAccessibleName(QStringLiteral("Look in"));
}

void TSelectDirectoryDialog::showEvent(QShowEvent* Event) {
  QFileDialog::showEvent(Event);
  // Here rather than before showing: the layout settles the size only now.
  CentreOnScreen(*this);
  FNameEdit->setFocus();
  FNameEdit->selectAll();
}

// Home, the music folder and every mounted file system, each once.
void TSelectDirectoryDialog::ShowPlaces() {
  QStringList Places{QDir::homePath()};
  const QString Music = QStandardPaths::writableLocation(QStandardPaths::MusicLocation);
  if (FolderExists(Music)) Places << Music;
  QStringList Volumes;
  for (const QStorageInfo& Volume : QStorageInfo::mountedVolumes())
    if (Volume.isValid() && Volume.isReady()) Volumes << Volume.rootPath();
  Volumes.sort();
  Places << Volumes;
  Places.removeDuplicates();
  QList<QUrl> Urls;
  for (const QString& Place : Places) Urls << QUrl::fromLocalFile(Place);
  setSidebarUrls(Urls);
}

QString TSelectDirectoryDialog::DirectoryName() const {
  return FNameEdit->text();
}

// Opening a folder moves the process's current folder there, on purpose: the
// next chooser opens where this one was left, and a relative name in the
// name box means a folder in the one shown.
void TSelectDirectoryDialog::OpenedFolder(const QString& Folder) {
  if (!QDir::setCurrent(Folder)) return;
  FNameEdit->setText(QDir::toNativeSeparators(QDir::currentPath()));
}

// The name box's text is the answer as typed; Qt's own checks and path
// resolution are bypassed.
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
