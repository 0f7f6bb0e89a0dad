// Helpers of the host tests: a temporary home for a host whose module file name lies in it, a
// main window and frame that record the status lines they are given, and reading the event log.
#pragma once

#include <QTemporaryDir>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kit/KitWindow.h"
#include "os/ModuleFile.h"

// The whole content of a file; empty when it cannot be read.
inline std::string ReadFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// The time stamp and blank that begin every line of the event log, as a regular expression.
inline const std::string kLogStamp =
    "(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) [0-3][0-9] [0-2][0-9]:[0-5][0-9]:[0-6][0-9] "
    "[0-9][0-9] ";

class CRecordingFrame : public plat::CKitFrame {
public:
    void SetStatusText(const std::string& text) override {
        if (m_hasStatusBar) {
            m_lines.push_back(text);
        }
    }
    bool m_hasStatusBar = true;
    std::vector<std::string> m_lines;
};

class CRecordingWindow : public plat::CKitWindow {
public:
    explicit CRecordingWindow(plat::CKitFrame* frame) : m_frame(frame) {}
    bool HasSystemWindow() const override { return m_hasSystemWindow; }
    plat::CKitFrame* GetParentFrame() const override { return m_frame; }
    bool m_hasSystemWindow = true;
    plat::CKitFrame* m_frame;
};

// A test whose program lives in a fresh temporary directory, under the name "mervox".
class HostHomeTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        m_home = m_dir.path().toStdString();
        plat::SetProgramPath(m_home + "/mervox");
    }
    void TearDown() override { plat::SetProgramPath(""); }

    void WriteFile(const std::string& name, const std::string& content) {
        std::ofstream(m_home + "/" + name, std::ios::binary) << content;
    }

    QTemporaryDir m_dir;
    std::string m_home;
};
