// CPasswordDlg: asks for a session's password when the server wants one: what the server said
// ("Password required." or "Wrong password."), the session and host, a masked field (identifier
// 1000), "Remember password" (identifier 1001), OK (the default) and Cancel.
// Ownership: made on the stack by the view while it asks, with the view as its parent.
// Threading: main thread only.
#pragma once

#include <QDialog>
#include <string>

class QCheckBox;
class QLineEdit;

class CPasswordDlg : public QDialog {
public:
    static constexpr int kPasswordEditId = 1000;
    static constexpr int kRememberId = 1001;

    // reason: the server's words; where: "SESSION on HOST".
    CPasswordDlg(QWidget* parent, const std::string& reason, const std::string& where);
    ~CPasswordDlg() override;

    // Runs the dialog in its own loop. True when the user pressed OK; the password and the
    // choice to remember it can then be read.
    bool DoModal();
    // The password typed; the field is cleared once read.
    std::string TakePassword();
    bool GetRemember() const;

    QLineEdit* GetPasswordEdit() const { return m_edit; }
    QCheckBox* GetRememberBox() const { return m_remember; }

private:
    QLineEdit* m_edit = nullptr;
    QCheckBox* m_remember = nullptr;
};
