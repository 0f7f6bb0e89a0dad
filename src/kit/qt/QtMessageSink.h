// The client's message boxes: a modal Qt box captioned "MERVOX" with a warning icon and one OK
// button, its text shown as plain text (remote text is never taken for markup). While the box
// runs its own loop a plat::CModalScope is held, so the idle hook stays out of it.
// Ownership: owned by the client's entry, installed with plat::SetMessageSink for the life of
// the application. Threading: main thread.
#pragma once

#include <string>

#include "os/MessageBox.h"

class QWidget;

namespace plat {

class CQtMessageSink : public CMessageSink {
public:
    // parent: the window the boxes are centred on, or null.
    explicit CQtMessageSink(QWidget* parent = nullptr) : m_parent(parent) {}

    void Show(const std::string& text) override;

private:
    QWidget* m_parent;
};

}  // namespace plat
