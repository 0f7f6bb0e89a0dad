// CSplashWnd: the splash window, which is also the About box: the program icon, its name and
// version, what it is, three notice lines and an OK button. A modeless dialog without caption,
// with a thin border, sitting over the main view 20 by 20 dialog units from its top-left corner
// (moved up or left, as far as it must, when the view is too small for it there);
// OK and Escape hide it instead of closing it, so the About command can show it again.
// Ownership: owned by the main view (CMERVOXView), which deletes it before anything else when
// it goes. Threading: main thread only.
#pragma once

#include <QDialog>

class QPushButton;

class CSplashWnd : public QDialog {
public:
    static constexpr int kWidthDlu = 194;
    static constexpr int kHeightDlu = 184;
    static constexpr int kLeftDlu = 20;
    static constexpr int kTopDlu = 20;

    explicit CSplashWnd(QWidget* view);

    // Makes the controls and places the window over the view, hidden. False when it cannot.
    bool Create();
    // Makes every later Create fail (until called with false), so that tests can drive the
    // view's start-up without a splash window.
    static void SetCreateFails(bool fails);

    // The dialog's OK and Cancel (Escape) actions: both only hide the window.
    void accept() override;
    void reject() override;

    QPushButton* GetOkButton() const { return m_ok; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    // Follows the view's size while shown, and stays over the windows made in the view then.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Back at its place over the view, moved up or left only as far as it must be to fit in it.
    void KeepInsideView();

    static bool s_createFails;

    QPushButton* m_ok = nullptr;
};
