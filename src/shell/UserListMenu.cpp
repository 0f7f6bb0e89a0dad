/*
 * Builds the mute and volume menu for a line of the user list and carries out what is picked in
 * it. Attach has to find the list widget before a request can reach OnRequested, which turns the
 * position into a line and shows what MakeMenu returns. The entries keep a party's id, not its
 * pointer, and end in SetMuted or SetVolume, which write to the host's speaker preferences. On a
 * server FindList gives null, so no menu appears.
 */
#include "shell/UserListMenu.h"

#include <QAction>
#include <QActionGroup>
#include <QListWidget>
#include <QMenu>

#include "kit/KitText.h"
#include "kit/qt/QtListBox.h"
#include "modules/ListUsers.h"
#include "session/Host.h"
#include "session/Session.h"
#include "speech/SpeechIO.h"

CListUsers* CUserListMenu::FindList() const {
    CSession* session = m_host.IsServer() ? nullptr : m_findSession();
    if (session == nullptr) {
        return nullptr;
    }
    for (CParty* party : session->GetParties()) {
        if (party->IsKind(kKindListUsers)) {
            return dynamic_cast<CListUsers*>(party);
        }
    }
    return nullptr;
}

QListWidget* CUserListMenu::GetWidget() const {
    CListUsers* list = FindList();
    auto* box = list != nullptr ? dynamic_cast<plat::CQtListBox*>(list->GetList()) : nullptr;
    return box != nullptr ? box->GetWidget() : nullptr;
}

bool CUserListMenu::Attach() {
    QListWidget* widget = GetWidget();
    if (widget == nullptr) {
        return false;
    }
    widget->setContextMenuPolicy(Qt::CustomContextMenu);
    // Each call adds another connection, so attaching the same widget twice would open two menus
    // for one request.
    connect(widget, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { OnRequested(at); });
    return true;
}

void CUserListMenu::OnRequested(const QPoint& at) {
    QListWidget* widget = GetWidget();
    if (widget == nullptr) {
        return;
    }
    // A list reports the pointer's place in its viewport's coordinates. From the keyboard the
    // place is the current line's (or none at all): the menu is the selected line's then.
    QListWidgetItem* item = widget->itemAt(at);
    const int line = item != nullptr ? widget->row(item) : widget->currentRow();
    QMenu* menu = MakeMenu(line);
    if (menu == nullptr) {
        return;
    }
    // popup returns at once, while the menu is still open, so the menu has to delete itself when
    // it closes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(widget->viewport()->mapToGlobal(
        item != nullptr ? at : widget->visualItemRect(widget->item(line)).center()));
}

QMenu* CUserListMenu::MakeMenu(int line) {
    CListUsers* list = FindList();
    CParty* party = list != nullptr ? list->GetPartyAt(line) : nullptr;
    if (party == nullptr || party->IsLocal()) {
        return nullptr;  // the user's own avatar is never played here
    }
    const CSpeakerPrefs& prefs = m_host.GetSpeakerPrefs();
    auto* menu = new QMenu(QString::fromStdString(plat::KitShownText(party->GetNickName())));
    menu->setObjectName(QStringLiteral("speakerMenu"));
    QAction* mute = menu->addAction(QStringLiteral("&Mute"));
    mute->setObjectName(QStringLiteral("mute"));
    mute->setCheckable(true);
    // Set before toggled is connected, so that showing the present state does not run SetMuted.
    mute->setChecked(prefs.IsMuted(party->GetID()));
    const PartyID id = party->GetID();
    // Each entry finds its party again by id: the menu may outlive the party.
    auto partyOf = [this, id]() -> CParty* {
        CSession* session = m_host.IsServer() ? nullptr : m_findSession();
        return session != nullptr ? session->FindParty(id) : nullptr;
    };
    connect(mute, &QAction::toggled, this, [this, partyOf](bool on) {
        if (CParty* p = partyOf()) {
            SetMuted(p, on);
        }
    });
    QMenu* volume = menu->addMenu(QStringLiteral("&Volume"));
    volume->setObjectName(QStringLiteral("volume"));
    auto* group = new QActionGroup(volume);
    const int current = prefs.GetVolume(party->GetID());
    for (int percent : kVolumeSteps) {
        QAction* step = volume->addAction(QStringLiteral("%1 %").arg(percent));
        step->setCheckable(true);
        // A stored volume that is not one of the steps, such as 60, leaves every entry unchecked.
        step->setChecked(percent == current);
        step->setData(percent);
        // An action group is exclusive by default: checking one step unchecks the one before it.
        group->addAction(step);
        connect(step, &QAction::triggered, this, [this, partyOf, percent] {
            if (CParty* p = partyOf()) {
                SetVolume(p, percent);
            }
        });
    }
    return menu;
}

void CUserListMenu::SetMuted(CParty* party, bool muted) {
    // A failed save is only reported; the steps below still run, so the speaker is dropped and the
    // marks are redrawn all the same.
    if (!m_host.GetSpeakerPrefs().SetMuted(party->GetID(), muted)) {
        m_host.ShowStatus("Can't save the choice in " + m_host.GetSpeakerPrefs().GetPath());
    }
    CSession* session = party->GetSession();
    if (muted && session != nullptr) {
        // The loop does not stop at the first match: every speech module of the session has to
        // forget the speaker.
        for (CParty* other : session->GetParties()) {
            if (other->IsKind(kKindSpeechIO)) {
                if (auto* speech = dynamic_cast<CSpeechIO*>(other)) {
                    speech->ForgetSpeaker(party->GetID());
                }
            }
        }
    }
    if (CListUsers* list = FindList()) {
        list->RefreshMarks();
    }
}

void CUserListMenu::SetVolume(CParty* party, int percent) {
    // As with muting, a failed save is shown in the status and nothing is undone here.
    if (!m_host.GetSpeakerPrefs().SetVolume(party->GetID(), percent)) {
        m_host.ShowStatus("Can't save the choice in " + m_host.GetSpeakerPrefs().GetPath());
    }
}
