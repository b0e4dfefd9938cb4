#pragma once

#include <QFileDialog>
#include <QString>

class QLineEdit;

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

// The dialog behind TSelectDirectory: Qt's own file dialog (never the
// desktop's, whose rules differ) in folder mode, with places, a new-folder
// button, completion of typed paths and hidden folders on request. Its name
// box shows the open folder and accepts any text; the folder list, name box and OK and Cancel buttons carry object
// names (folderList, nameEdit, okButton, cancelButton) so that it can be
// driven without a human.
class TSelectDirectoryDialog : public QFileDialog {
  Q_OBJECT

public:
  explicit TSelectDirectoryDialog(QWidget* Parent = nullptr);

  QString DirectoryName() const;

  void accept() override;

protected:
  void showEvent(QShowEvent* Event) override;

private:
  void PutNameBox();
  void NameParts();
  void ShowPlaces();
  void OpenedFolder(const QString& Folder);
  bool ConfirmCreation();

  QLineEdit* FNameEdit = nullptr;
};

// Creates Folder with its missing parents. A folder that cannot be created is
// not reported; only an empty name throws.
void ForceDirectories(const QString& Folder);
