#pragma once

#include "app/ApplicationPump.h"
#include "app/EarlyCloseFilter.h"
#include "app/FormRunWindow.h"
#include "app/MenuBar.h"
#include "app/RadioGroup.h"
#include "app/SelectDirectory.h"
#include "app/WaitingGradient.h"
#include "findfile/SsFindFile.h"
#include "id3/Id3v1Tag.h"
#include "playlist/RunPresenter.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QWidget>

#include <cstdint>
#include <memory>
#include <string>

// The main window. The run reaches its controls only through
// TFormRunWindow; they are public for that view and for tests.
class TForm1 : public QWidget {
  Q_OBJECT

  // Declared first: FindFile1 keeps a pointer to it.
  TApplicationPump FPump;

public:
  explicit TForm1(QWidget* Parent = nullptr);
  ~TForm1() override;

  // The client area: the window as its controls know it, below the menu bar.
  static constexpr int ClientWidth = 344;
  static constexpr int ClientHeight = 381;
  // Where the client area starts: the menu bar's height.
  int ClientTop() const;

  TMenuBar Menus;

  QGroupBox* GroupBox1 = nullptr;
  QLabel* Label1 = nullptr;
  QLineEdit* rootfolderEdit = nullptr;
  QPushButton* Button1 = nullptr;
  QCheckBox* CheckBox1 = nullptr;
  QCheckBox* CheckBox2 = nullptr;
  QLineEdit* onefolderEdit = nullptr;
  QPushButton* Button2 = nullptr;
  TRadioGroup* RadioGroup1 = nullptr;
  QCheckBox* CheckBox3 = nullptr;
  QGroupBox* GroupBox2 = nullptr;
  QPushButton* Button3 = nullptr;
  QLabel* Label3 = nullptr;
  QLabel* nromp3label = nullptr;
  QLabel* Label4 = nullptr;
  QLabel* nroplaylabel = nullptr;
  QLabel* Label2 = nullptr;
  TWaitingGradient* WaitingGradient1 = nullptr;

  corvane::TFindFile FindFile1;
  corvane::TId3v1Tag Id3v1Tag1;
  // Today's rules read every tag format, as corvane-cli does.
  std::unique_ptr<corvane::TTagReader> TodaysTags;
  TSelectDirectory SelectDirectory1;

  // What the finder sees of the application: pumping and termination.
  TApplicationPump& Pump() { return FPump; }
  // The run behind the Start button, with its line list (between FormCreate and FormDestroy).
  corvane::TRunPresenter& Run() { return *FRun; }

  void FormCreate();
  void FormDestroy();
  void CheckBox2Click();
  void Button1Click();
  void Button2Click();
  void Button3Click();
  // Closes the window once no box blocks it any more: for a close the user
  // sent before the box that blocks it now could be seen.
  void CloseAfterTheBox();

  void FindFile1FileFound(corvane::TFindFile& Sender, const std::string& LongFileName, const std::string& ShortFileName,
                          const std::string& Path, corvane::TFileType FileAttributes, corvane::TDateTime CreationTime,
                          corvane::TDateTime LastWriteTime, corvane::TDateTime LastAccessTime, std::uint32_t FileSize);

protected:
  bool event(QEvent* Event) override;
  void changeEvent(QEvent* Event) override;
  void closeEvent(QCloseEvent* Event) override;
  void keyPressEvent(QKeyEvent* Event) override;

private:
  void CreateOptionControls();
  void CreateRunControls();
  void SetTabOrder();
  void DescribeForAssistiveTools();
  void FollowPaletteInCentralEdit();
  void ConnectHandlers();
  void ChooseFolderInto(QLineEdit* Edit);

  TFormRunWindow FRunWindow{*this};
  std::unique_ptr<corvane::TRunPresenter> FRun;
  std::unique_ptr<TEarlyCloseFilter> FEarlyClose;
  bool FCloseAfterTheBox = false;
};

// The window's font: a sans-serif whose widths fit the fixed geometry.
QFont WindowFont(int PixelSize, bool Bold = false);
