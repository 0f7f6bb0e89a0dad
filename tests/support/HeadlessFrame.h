// CHeadlessFrame: an in-memory frame for a headless main view: it records every status line that
// reaches pane 0 while its status bar exists (m_statusReady), for the test to read.
// Ownership: owned by the test that made the main view; it must outlive the view.
// Threading: main thread only.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "kit/KitWindow.h"

namespace plat {

class CHeadlessFrame : public CKitFrame {
public:
    void SetStatusText(const std::string& text) override;
    // What pane 0 shows: the last status line, empty before the first.
    std::string GetStatusText() const;

    // False stands for a frame whose status bar does not exist yet: lines are dropped.
    void SetStatusReady(bool ready) { m_statusReady = ready; }
    // Every line shown, in order.
    const std::vector<std::string>& GetStatusLines() const { return m_statusLines; }
    void ClearStatusLines() { m_statusLines.clear(); }
    // Called with each line once it is recorded, inside the code that showed it (a test's hook).
    void SetStatusHook(std::function<void(const std::string&)> hook) {
        m_onStatus = std::move(hook);
    }

private:
    // False stands for a frame whose status bar does not exist yet: lines are dropped.
    bool m_statusReady = true;
    // Every line shown, in order.
    std::vector<std::string> m_statusLines;
    // Called with each line once it is recorded, inside the code that showed it (a test's hook).
    std::function<void(const std::string&)> m_onStatus;
};

}  // namespace plat
