// Widgets need one QApplication for the whole test program; it lives from
// before the first test to after the last.
#include <QApplication>

#include <gtest/gtest.h>

#include <memory>

namespace {

class TQtApplication : public testing::Environment {
public:
  void SetUp() override { FApplication = std::make_unique<QApplication>(FArgc, FArgv); }
  void TearDown() override { FApplication.reset(); }

private:
  int FArgc = 1;
  char FName[10] = "app_tests";
  char* FArgv[2] = {FName, nullptr};
  std::unique_ptr<QApplication> FApplication;
};

// GoogleTest takes ownership of the environment.
[[maybe_unused]] testing::Environment* const Registered = testing::AddGlobalTestEnvironment(new TQtApplication);

}  // namespace
