// CGoToUrlDlg: the "Go To URL" dialog of the Open Location command: a label "URL", a one-line
// field (identifier 1000) that scrolls sideways, OK (the default) and Cancel. m_url is written
// into the field when the dialog opens and read back from it when the user presses OK.
// Ownership: made on the stack by the command that runs it, with the main view as its parent;
// it lives only while the command runs. Threading: main thread only.
#pragma once

#include <QDialog>
#include <string>

class QLineEdit;
class QPushButton;

class CGoToUrlDlg : public QDialog {
public:
    static constexpr int kUrlEditId = 1000;

    explicit CGoToUrlDlg(QWidget* parent);

    // Runs the dialog in its own loop (the idle hook stays out of it). True when the user
    // pressed OK; m_url then holds the field's text, otherwise it is left as it was.
    bool DoModal();

    QLineEdit* GetUrlEdit() const { return m_edit; }

    // The location the field starts with, and after an OK what the user typed.
    const std::string& GetUrl() const { return m_url; }
    void SetUrl(const std::string& url) { m_url = url; }

private:
    std::string m_url;
    QLineEdit* m_edit = nullptr;
    QPushButton* m_ok = nullptr;
    QPushButton* m_cancel = nullptr;
};
