/*
 * Builds a small modal password prompt and hands the typed text to the caller. The constructor
 * lays out the controls, DoModal runs the event loop and reports whether OK ended it, and the
 * caller then reads the checkbox and takes the password. Taking it empties the field, so it can be
 * read once per entry.
 */
#include "shell/PasswordDlg.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "os/ModalScope.h"

CPasswordDlg::CPasswordDlg(QWidget* parent, const std::string& reason, const std::string& where)
    : QDialog(parent) {
    setWindowTitle(QStringLiteral("Password"));
    setObjectName(QStringLiteral("Password"));
    auto* layout = new QVBoxLayout(this);
    auto* label = new QLabel(this);
    // Plain text: the server's words and the location are never read as markup.
    label->setTextFormat(Qt::PlainText);
    label->setText(QString::fromStdString(reason) + QStringLiteral("\n") +
                   QStringLiteral("The password of ") + QString::fromStdString(where) +
                   QStringLiteral(":"));
    layout->addWidget(label);
    m_edit = new QLineEdit(this);
    m_edit->setObjectName(QString::number(kPasswordEditId));
    m_edit->setEchoMode(QLineEdit::Password);
    m_edit->setAccessibleName(QStringLiteral("Password"));
    label->setBuddy(m_edit);
    layout->addWidget(m_edit);
    m_remember = new QCheckBox(QStringLiteral("Remember password"), this);
    m_remember->setObjectName(QString::number(kRememberId));
    layout->addWidget(m_remember);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("1"));
    buttons->button(QDialogButtonBox::Cancel)->setObjectName(QStringLiteral("2"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}

CPasswordDlg::~CPasswordDlg() {
    // Covers the cancelled case too, where nobody calls TakePassword and the typed text would
    // otherwise stay in the field until Qt destroys it.
    m_edit->clear();
}

bool CPasswordDlg::DoModal() {
    m_edit->setFocus();
    int result = QDialog::Rejected;
    {
        // The inner block ends the modal scope as soon as exec returns, before the result is
        // evaluated.
        plat::CModalScope modal;
        result = exec();
    }
    return result == QDialog::Accepted;
}

std::string CPasswordDlg::TakePassword() {
    // The text has to be copied out before the clear below; a second call returns an empty string.
    const std::string password = m_edit->text().toStdString();
    m_edit->clear();
    return password;
}

bool CPasswordDlg::GetRemember() const {
    return m_remember->isChecked();
}
