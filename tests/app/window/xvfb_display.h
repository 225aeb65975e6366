#pragma once
// A private X display for the window tests: an Xvfb server started by the test process itself
// (it picks a free display number, so parallel test processes never meet), and the one
// QApplication of the process on it. Nothing is needed from the machine's own display.

#include <gtest/gtest.h>
#include <sys/types.h>

#include <memory>

class QApplication;

namespace tarvento::test {

class XvfbDisplay : public ::testing::Environment {
  public:
    XvfbDisplay(int& argc, char** argv);
    ~XvfbDisplay() override;

    // Starts Xvfb, points DISPLAY at it and creates the QApplication. Throws when Xvfb does not
    // come up.
    void SetUp() override;
    void TearDown() override;

  private:
    int& argc_;
    char** argv_;
    pid_t server_ = -1;
    std::unique_ptr<QApplication> application_;
};

}  // namespace tarvento::test
