// The password dialog: what the server said and where, a masked field, "Remember password";
// OK hands over what was typed (and clears the field), Cancel nothing.
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include "shell/PasswordDlg.h"

namespace {

// Answers two modal dialogs from zero-delay timers, one with OK and one with Cancel. Each timer is
// queued before DoModal, which returns only once a button has closed the dialog, so the typing
// must already be waiting for its event loop.
TEST(PasswordDialog, MasksThePasswordAndHandsItOverWithTheChoiceToRememberIt) {
    CPasswordDlg dialog(nullptr, "Wrong password.", "<b>lobby.mvl</b> on host");
    EXPECT_EQ(dialog.GetPasswordEdit()->echoMode(), QLineEdit::Password);
    EXPECT_EQ(dialog.GetRememberBox()->text(), QStringLiteral("Remember password"));
    EXPECT_FALSE(dialog.GetRemember());
    const QLabel* label = dialog.findChild<QLabel*>();
    ASSERT_NE(label, nullptr);
    // text() returns the raw string whatever the format, so this check is what shows that the bold
    // markup in the location reaches the user as plain characters.
    EXPECT_EQ(label->textFormat(), Qt::PlainText);
    EXPECT_TRUE(label->text().contains(QStringLiteral("Wrong password.")));
    EXPECT_TRUE(label->text().contains(QStringLiteral("<b>lobby.mvl</b> on host")));

    QTimer::singleShot(0, &dialog, [&] {
        QTest::keyClicks(dialog.GetPasswordEdit(), QStringLiteral("s3cret pass"));
        dialog.GetRememberBox()->setChecked(true);
        dialog.findChild<QPushButton*>(QStringLiteral("1"))->click();
    });
    ASSERT_TRUE(dialog.DoModal());
    EXPECT_TRUE(dialog.GetRemember());
    // TakePassword empties the field as it hands the text over, so the check for an empty field
    // has to come after it.
    EXPECT_EQ(dialog.TakePassword(), "s3cret pass");
    EXPECT_TRUE(dialog.GetPasswordEdit()->text().isEmpty());

    CPasswordDlg cancelled(nullptr, "Password required.", "lobby.mvl on host");
    QTimer::singleShot(0, &cancelled, [&] {
        QTest::keyClicks(cancelled.GetPasswordEdit(), QStringLiteral("x"));
        cancelled.findChild<QPushButton*>(QStringLiteral("2"))->click();
    });
    EXPECT_FALSE(cancelled.DoModal());
}

}  // namespace
