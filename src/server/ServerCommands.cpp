/*
 * Turns the words of an operator's request into actions on the running host and one answer, a
 * success flag with text. The first word picks the command; who, kick and ban all start from the
 * same list of present members, and kick and ban remove members through one function that logs and
 * then refuses the connection. Bans and unbans change the list in memory first and write it out
 * after, so an answer that reports a failed write does not mean that the change was undone.
 */
#include "server/ServerCommands.h"

#include <arpa/inet.h>

#include <ctime>

#include "host/LogText.h"
#include "net/MySocket.h"
#include "os/Format.h"
#include "os/LocalTime.h"
#include "session/Host.h"
#include "session/LogEvents.h"
#include "session/Party.h"
#include "session/Session.h"

namespace {

constexpr const char* kRemoved = "Removed by the server's operator.";

ControlAnswer Ok(const std::string& text) {
    return ControlAnswer{true, text.empty() || text.back() == '\n' ? text : text + "\n"};
}

ControlAnswer Fail(const std::string& text) {
    return ControlAnswer{false, text + "\n"};
}

// Both halves go through ntohl and are printed in decimal: the bytes 00 00 00 05 and 00 00 00 02
// give "5.2". Kick compares its argument with this same text, so an id copied from the output of
// who matches.
std::string IdText(const PartyID& id) {
    return std::to_string(ntohl(id.stamp)) + "." + std::to_string(ntohl(id.serial));
}

std::string AddressText(uint32_t addrNet) {
    char text[INET_ADDRSTRLEN] = {};
    in_addr addr{};
    addr.s_addr = addrNet;
    inet_ntop(AF_INET, &addr, text, sizeof(text));
    return text;
}

// A member: an avatar some connection announced to a session.
struct Member {
    CSession* session;
    CParty* party;
    CMySocket* connection;
};

// Returns a list of its own, so callers can refuse connections without walking the host's lists
// meanwhile. Local and persistent parties, and those whose connection is absent or already
// closing, are left out.
std::vector<Member> Members(CHost& host) {
    std::vector<Member> members;
    for (CSession* session : host.GetSessions()) {
        for (CParty* party : session->GetParties()) {
            if (!party->IsLocal() && !party->IsPersistent() && party->GetConnection() != nullptr &&
                !party->GetConnection()->IsClosing()) {
                members.push_back(Member{session, party, party->GetConnection()});
            }
        }
    }
    return members;
}

ControlAnswer Who(CHost& host) {
    // The fingerprint first, for the operator to read out to users who check it.
    const std::string fingerprint = host.GetTlsFingerprint();
    std::string text = fingerprint.empty()
                           ? std::string()
                           : "TLS certificate fingerprint (SHA-256): " + fingerprint + "\n";
    text += "session\tnickname\tid\taddress\tsince\n";
    for (const Member& member : Members(host)) {
        const auto since = static_cast<std::time_t>(member.connection->GetAdmittedAt());
        text += LogText(member.session->GetOrigin().name) + "\t" +
                LogText(member.party->GetNickName()) + "\t" + IdText(member.party->GetID()) + "\t" +
                AddressText(member.connection->GetPeerAddr()) + "\t" +
                plat::FormatLocalTime("%Y-%m-%d %H:%M:%S", since) + "\n";
    }
    return Ok(text);
}

// Tells the member's connection why and closes it; one line in the event log.
void Remove(CHost& host, const Member& member, const std::string& why, const std::string& told) {
    // Logged before the refusal, since the line reads the names and the address through the
    // member's pointers. The log gets why; the peer gets told.
    host.LogEvent(plat::Format(
        "%d \"KICKED %s (%s) at %s from %s: %s\"", logevent::kOperatorKick,
        LogText(member.party->GetNickName()).c_str(), IdText(member.party->GetID()).c_str(),
        AddressText(member.connection->GetPeerAddr()).c_str(),
        LogText(member.session->GetOrigin().name).c_str(), LogText(why).c_str()));
    member.session->RefuseConnection(member.connection, told);
}

ControlAnswer Kick(CHost& host, const std::vector<std::string>& args) {
    if (args.size() < 2) {
        return Fail("usage: kick NICKNAME|ID [REASON]");
    }
    std::string reason;
    for (size_t i = 2; i < args.size(); ++i) {
        // Joins the remaining words with single spaces: "kick ann too loud" gives the reason "too
        // loud".
        reason += (reason.empty() ? "" : " ") + args[i];
    }
    const std::string wanted = NicknameKey(args[1]);
    std::vector<Member> found;
    // Every match is taken, so a nickname in use in two sessions is removed from both. An empty
    // key must not match, or it would pick each member whose own key is empty.
    for (const Member& member : Members(host)) {
        if (IdText(member.party->GetID()) == args[1] ||
            (!wanted.empty() && NicknameKey(member.party->GetNickName()) == wanted)) {
            found.push_back(member);
        }
    }
    if (found.empty()) {
        return Fail("unknown user: " + args[1]);
    }
    std::string text;
    for (const Member& member : found) {
        if (member.connection->IsClosing()) {
            continue;  // went with an earlier member of the same connection
        }
        text += "removed " + LogText(member.party->GetNickName()) + " (" +
                IdText(member.party->GetID()) + ") from " +
                LogText(member.session->GetOrigin().name) + "\n";
        Remove(host, member, reason.empty() ? "by the operator" : reason,
               reason.empty() ? std::string(kRemoved) : std::string(kRemoved) + "\n" + reason);
    }
    return Ok(text);
}

bool ParseMinutes(const std::string& text, int& minutes) {
    // At most seven digits, so the largest value, 9999999, fits an int. For "90" the loop goes 0,
    // 9, 90; a sign or a space is refused.
    if (text.empty() || text.size() > 7) {
        return false;
    }
    minutes = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') {
            return false;
        }
        minutes = minutes * 10 + (c - '0');
    }
    return true;
}

ControlAnswer Ban(CHost& host, const std::vector<std::string>& args) {
    CBanList::Network network;
    int minutes = 0;
    // The count is tested before args[1] is read. Minutes left out stay 0, which the answer words
    // as "for ever".
    if (args.size() < 2 || args.size() > 3 || !CBanList::ParseNetwork(args[1], network) ||
        (args.size() == 3 && !ParseMinutes(args[2], minutes))) {
        return Fail("usage: ban ADDRESS[/BITS] [MINUTES]");
    }
    const std::time_t now = std::time(nullptr);
    CBanList& bans = host.GetAccess().GetBans();
    if (!bans.Add(network, minutes, now)) {
        return Fail("too many bans");
    }
    // A failed save does not stop the command: the ban is already in the list, the members are
    // still removed, and only the final answer becomes a failure.
    const bool saved = bans.Save();
    const std::string net = CBanList::NetworkText(network);
    const std::string span =
        minutes > 0 ? plat::Format("for %d minutes", minutes) : std::string("for ever");
    host.LogEvent(
        plat::Format("%d \"BANNED %s %s\"", logevent::kOperatorBan, net.c_str(), span.c_str()));
    int removed = 0;
    for (const Member& member : Members(host)) {
        // The whole ban list is asked, not just the new network. The closing test is repeated
        // because the list was filtered before this loop began to refuse connections, so a
        // connection with two members is refused and counted once.
        if (!member.connection->IsClosing() &&
            bans.IsBanned(member.connection->GetPeerAddr(), now)) {
            Remove(host, member, "banned", CAccessRules::kBanned);
            ++removed;
        }
    }
    // Connections still asking to join go too.
    std::vector<CMySocket*> waiting;
    // Collected first, so that the listener's list is not being walked while its connections are
    // refused. These do not add to the removed count.
    for (CMySocket* connection : host.GetListener().GetConnections()) {
        if (!connection->IsClosing() && bans.IsBanned(connection->GetPeerAddr(), now)) {
            waiting.push_back(connection);
        }
    }
    for (CMySocket* connection : waiting) {
        host.GetListener().RefuseConnection(connection, CAccessRules::kBanned);
    }
    std::string text = "banned " + net + " " + span + plat::Format(", %d removed\n", removed);
    if (!saved) {
        return Fail(text + "but the bans could not be written");
    }
    return Ok(text);
}

ControlAnswer Unban(CHost& host, const std::vector<std::string>& args) {
    CBanList::Network network;
    if (args.size() != 2 || !CBanList::ParseNetwork(args[1], network)) {
        return Fail("usage: unban ADDRESS[/BITS]");
    }
    CBanList& bans = host.GetAccess().GetBans();
    const std::string net = CBanList::NetworkText(network);
    if (!bans.Remove(network)) {
        return Fail("no ban of " + net);
    }
    host.LogEvent(plat::Format("%d \"UNBANNED %s\"", logevent::kOperatorBan, net.c_str()));
    if (!bans.Save()) {
        return Fail("unbanned " + net + " but the bans could not be written");
    }
    return Ok("unbanned " + net);
}

ControlAnswer Reload(CHost& host) {
    std::string problem;
    CAccessRules& access = host.GetAccess();
    if (!access.Reload(std::time(nullptr), problem)) {
        return Fail(problem);
    }
    return Ok(plat::Format("reloaded: %zu sessions closed by a password",
                           access.GetPasswords().GetCount()));
}

}  // namespace

ControlAnswer RunServerCommand(CHost& host, const std::vector<std::string>& args) {
    const std::string command = args.empty() ? std::string() : args[0];
    if (command == "who" && args.size() == 1) {
        return Who(host);
    }
    if (command == "kick") {
        return Kick(host, args);
    }
    if (command == "ban") {
        return Ban(host, args);
    }
    if (command == "unban") {
        return Unban(host, args);
    }
    if (command == "bans" && args.size() == 1) {
        const std::string list = host.GetAccess().GetBans().ListText(std::time(nullptr));
        return Ok(list.empty() ? "no bans\n" : list);
    }
    if (command == "reload" && args.size() == 1) {
        return Reload(host);
    }
    // who, bans and reload with extra words also end here, as they ask for exactly one word; kick,
    // ban and unban check their own words and answer with their usage.
    return Fail("unknown command: give who, kick, ban, unban, bans or reload");
}
