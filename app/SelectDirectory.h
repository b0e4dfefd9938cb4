#pragma once

#include <QDialog>
#include <QString>

class QComboBox;
class QLineEdit;
class QListWidget;
class QListWidgetItem;

// The folder chooser. Each Execute opens a modal "Select Directory" dialog at
// the process's current folder; opening a folder in the dialog makes it the
// current folder, so the next chooser opens there. OK on a name that is not
// an existing folder asks before accepting it; an accepted folder is created
// together with its missing parents.
class TSelectDirectory {
public:
  // Owner: the window the dialog belongs to (may be null).
  explicit TSelectDirectory(QWidget* Owner = nullptr) : FOwner(Owner) {}

  // True when the user confirmed; Directory then holds the name box's text as
  // typed. Throws std::runtime_error("Unable to create directory") when an
  // empty name was confirmed; Directory is then left alone.
  bool Execute(QString& Directory);

private:
  QWidget* FOwner;
};

// The dialog behind TSelectDirectory. Its parts carry object names
// (nameEdit, folderList, fileList, driveCombo, okButton, cancelButton) so
// that it can be driven without a human.
class TSelectDirectoryDialog : public QDialog {
  Q_OBJECT

public:
  explicit TSelectDirectoryDialog(QWidget* Parent = nullptr);

  QString DirectoryName() const;

  void accept() override;

protected:
  bool eventFilter(QObject* Watched, QEvent* Event) override;
  void showEvent(QShowEvent* Event) override;

private:
  void BuildControls();
  void OpenFolder(const QString& Folder);
  void OpenFolderItem(const QListWidgetItem* Item);
  void ShowCurrentFolder();
  void FillFolderList();
  void FillFileList();
  void FillDriveBox();
  void SelectDriveOfCurrentFolder();
  bool ConfirmCreation();

  QLineEdit* FNameEdit = nullptr;
  QListWidget* FFolderList = nullptr;
  QListWidget* FFileList = nullptr;
  QComboBox* FDriveBox = nullptr;
};

// Creates Folder with its missing parents. A folder that cannot be created is
// not reported; only an empty name throws.
void ForceDirectories(const QString& Folder);
