// The harness of the Avatar block writer: the file it wrote is loaded beside the file it was
// given, by the session loader, and compared with it, party by party and byte by byte.
#include <arpa/inet.h>

#include <string>
#include <vector>

#include "FuzzHarness.h"
#include "FuzzSupport.h"
#include "lang/AvatarBlockEditor.h"
#include "lang/SessionFile.h"
#include "os/Format.h"
#include "os/MessageBox.h"
#include "session/Host.h"
#include "session/Party.h"
#include "session/Session.h"
#include "support/TestHome.h"

namespace fuzz {

namespace {

// The message boxes shown while it is installed.
class CMessageList : public plat::CMessageSink {
public:
    CMessageList() : m_previous(plat::GetMessageSink()) { plat::SetMessageSink(this); }
    ~CMessageList() override { plat::SetMessageSink(m_previous); }
    CMessageList(const CMessageList&) = delete;
    CMessageList& operator=(const CMessageList&) = delete;
    void Show(const std::string& text) override { m_texts.push_back(text); }

    std::vector<std::string> m_texts;

private:
    plat::CMessageSink* m_previous;
};

struct Party {
    uint16_t kind = 0;
    bool local = false;
    std::string nickName;
    std::string touchURL;
    uint32_t stamp = 0;
    uint32_t serial = 0;
    uint32_t containerStamp = 0;
    uint32_t containerSerial = 0;

    bool operator==(const Party&) const = default;
};

struct Loaded {
    std::vector<Party> parties;
    std::vector<std::string> messages;
};

// What the session loader makes of text as a client's session file, with the background
// picture beside it.
Loaded Load(const CTestHome& home, const std::string& text) {
    home.WriteFile("sessions/client.mvl", text);
    const std::string path = home.Path() + "/sessions/client.mvl";
    Loaded loaded;
    CMessageList messages;
    CHost host;
    host.UseSessionDir(home.Path() + "/sessions");
    {
        CSession session;
        session.SetHost(&host);
        session.SetFilePath(path);
        session.LoadFile(path);
        for (CParty* party : session.GetParties()) {
            Party p;
            p.kind = party->GetKind();
            p.local = party->IsLocal();
            p.nickName = party->GetNickName();
            p.touchURL = party->GetTouchURL();
            p.stamp = ntohl(party->GetID().stamp);
            p.serial = ntohl(party->GetID().serial);
            p.containerStamp = ntohl(party->GetContainerID().stamp);
            p.containerSerial = ntohl(party->GetContainerID().serial);
            loaded.parties.push_back(p);
        }
    }
    loaded.messages = messages.m_texts;
    return loaded;
}

// True when the loader stopped, first, at something the writer leaves to a block's own reader:
// the background picture (its reader's boxes name no line), a party kind, or a word a module
// does not take ("missing } before" that word).
bool StoppedWhereOnlyABlocksReaderKnows(const Loaded& loaded) {
    if (loaded.messages.empty()) {
        return false;
    }
    const std::string& first = loaded.messages.front();
    if (first.find(", line ") == std::string::npos ||
        first.find("bitmap file didn't open") != std::string::npos ||
        first.find(": unknown party kind ") != std::string::npos ||
        first.find(": out of memory") != std::string::npos) {
        return true;
    }
    const std::string missing = ": missing } before ";
    const size_t at = first.rfind(missing);
    if (at == std::string::npos) {
        return false;
    }
    const std::string word = first.substr(at + missing.size());
    return !word.empty() && word != "end of file" &&
           ((word[0] >= 'a' && word[0] <= 'z') || (word[0] >= 'A' && word[0] <= 'Z'));
}

struct Token {
    int kind = TOK_NONE;
    std::string text;
    size_t begin = 0;
    size_t end = 0;
};

// Every token the lexer reads from text, with the bytes before each (and after the last).
void Lex(const std::string& text, std::vector<Token>& tokens, std::vector<std::string>& gaps) {
    CSessionFile file;
    file.SetShowErrors(false);
    file.OpenText("fuzz", text);
    size_t last = 0;
    while (!file.AtEnd()) {
        const int kind = file.NextToken();
        if (file.AtEnd() && kind == TOK_EOF && file.TokenBegin() == file.TokenEnd()) {
            break;
        }
        tokens.push_back(Token{kind, file.TokenText(), file.TokenBegin(), file.TokenEnd()});
        gaps.push_back(text.substr(last, file.TokenBegin() - last));
        last = file.TokenEnd();
    }
    gaps.push_back(text.substr(last));
}

bool IsBlank(const std::string& text) {
    return text.find_first_not_of(" \t\r\n") == std::string::npos;
}

// The bytes of after are those of before, but for the nickName string, numbers that now hold
// the new stamp or serial, and at most one nickName statement added on lines of its own.
void CheckSameBytesOutsideTheChanges(const std::string& before, const std::string& after,
                                     const CAvatarBlockEditor::Avatar& avatar) {
    std::vector<Token> old;
    std::vector<Token> now;
    std::vector<std::string> oldGaps;
    std::vector<std::string> nowGaps;
    Lex(before, old, oldGaps);
    Lex(after, now, nowGaps);
    size_t added = SIZE_MAX;  // the index in now of an added nickName statement
    if (now.size() == old.size() + 3) {
        for (size_t i = 0; i + 3 < now.size() && added == SIZE_MAX; ++i) {
            if (now[i].kind == TOK_KEYWORD && now[i].text == "nickName" &&
                now[i + 1].kind == TOK_STRING && now[i + 1].text == avatar.nickName &&
                now[i + 2].kind == TOK_SEMICOLON && now[i + 3].kind == TOK_RBRACE) {
                added = i;
            }
        }
        if (added == SIZE_MAX) {
            Fail("the writer added tokens that are no nickName statement");
        }
        // The statement and the blanks around it take the place of part of the old gap.
        const std::string& gap = oldGaps[added];
        const std::string region =
            after.substr(now[added].begin - nowGaps[added].size(),
                         now[added + 3].begin - now[added].begin + nowGaps[added].size());
        bool fits = false;
        for (size_t split = 0; split <= gap.size() && !fits; ++split) {
            if (region.size() < gap.size() || region.compare(0, split, gap, 0, split) != 0 ||
                region.compare(region.size() - (gap.size() - split), gap.size() - split, gap,
                               split) != 0) {
                continue;
            }
            const std::string middle = region.substr(split, region.size() - gap.size());
            const std::string statement =
                after.substr(now[added].begin, now[added + 2].end - now[added].begin);
            const size_t at = middle.find(statement);
            fits = at != std::string::npos && IsBlank(middle.substr(0, at)) &&
                   IsBlank(middle.substr(at + statement.size()));
        }
        if (!fits) {
            Fail("the added nickName statement changed the bytes around it");
        }
        now.erase(now.begin() + static_cast<std::ptrdiff_t>(added),
                  now.begin() + static_cast<std::ptrdiff_t>(added) + 3);
        nowGaps.erase(nowGaps.begin() + static_cast<std::ptrdiff_t>(added),
                      nowGaps.begin() + static_cast<std::ptrdiff_t>(added) + 4);
        nowGaps.insert(nowGaps.begin() + static_cast<std::ptrdiff_t>(added), gap);
    }
    if (now.size() != old.size()) {
        Fail("the written file has other tokens than the old one");
    }
    const std::string stamp = std::to_string(avatar.stamp);
    const std::string serial = std::to_string(avatar.serial);
    int nickNames = 0;
    for (size_t i = 0; i < old.size(); ++i) {
        if (oldGaps[i] != nowGaps[i]) {
            Fail("a byte between tokens changed");
        }
        const std::string oldBytes = before.substr(old[i].begin, old[i].end - old[i].begin);
        const std::string nowBytes = after.substr(now[i].begin, now[i].end - now[i].begin);
        if (oldBytes == nowBytes) {
            continue;
        }
        if (old[i].kind != now[i].kind) {
            Fail("a token changed its kind");
        }
        const bool newNumber =
            now[i].kind == TOK_INTEGER && (now[i].text == stamp || now[i].text == serial);
        const bool newNick = now[i].kind == TOK_STRING && now[i].text == avatar.nickName;
        if (newNick) {
            ++nickNames;
        }
        if (!newNumber && !newNick) {
            Fail("a token changed that holds neither the new nickname nor the new id");
        }
    }
    if (oldGaps.back() != nowGaps.back()) {
        Fail("the bytes after the last token changed");
    }
    if (nickNames > 1 || (nickNames == 1 && added != SIZE_MAX)) {
        Fail("more than one string was given the new nickname");
    }
}

const Party* OnlyLocalAvatar(const Loaded& loaded) {
    const Party* found = nullptr;
    for (const Party& party : loaded.parties) {
        if (party.kind == kKindAvatar && party.local) {
            if (found != nullptr) {
                return nullptr;
            }
            found = &party;
        }
    }
    return found;
}

}  // namespace

void AvatarBlockEditor(const uint8_t* data, size_t size) {
    Init();
    CInput input(data, size);
    const std::vector<uint8_t> nick = input.Bytes(input.Byte());
    CAvatarBlockEditor::Avatar avatar;
    avatar.nickName.assign(nick.begin(), nick.end());
    avatar.stamp = static_cast<uint32_t>(input.U16()) << 16;
    avatar.stamp |= input.U16();
    avatar.serial = static_cast<uint32_t>(input.U16()) << 16;
    avatar.serial |= input.U16();
    const std::vector<uint8_t> rest = input.Bytes(size);
    const std::string text(rest.begin(), rest.end());

    std::string result = "(untouched)";
    std::string why;
    const int messagesBefore = MessageCount();
    const bool written = CAvatarBlockEditor::Rewrite(text, avatar, result, why);
    if (MessageCount() != messagesBefore) {
        Fail("the writer showed a message box");
    }
    if (!written) {
        if (why.empty() || result != "(untouched)") {
            Fail("a refusal without a reason, or with the result changed");
        }
        return;
    }
    CheckSameBytesOutsideTheChanges(text, result, avatar);

    const CTestHome home("");
    home.WriteFile("sessions/background.bmp", TinyBitmap());
    const Loaded before = Load(home, text);
    const Loaded after = Load(home, result);
    const Party* oldAvatar = OnlyLocalAvatar(before);
    if (oldAvatar == nullptr) {
        if (StoppedWhereOnlyABlocksReaderKnows(before)) {
            return;  // the file loads no avatar for reasons the writer leaves to the readers
        }
        Fail("the writer wrote a file from which the loader reads no avatar, or two");
    }
    CAvatarBlockEditor::Avatar read;
    std::string readWhy;
    if (!CAvatarBlockEditor::Read(text, read, readWhy) || read.nickName != oldAvatar->nickName ||
        read.stamp != oldAvatar->stamp || read.serial != oldAvatar->serial) {
        Fail("the writer's reading of the old avatar is not the loader's");
    }
    // The loader reads the new file as the old one, but for the avatar's nickname and id and the
    // containers that named the avatar.
    std::vector<Party> expected = before.parties;
    for (Party& party : expected) {
        if (party.kind == kKindAvatar && party.local) {
            party.nickName = avatar.nickName;
            party.stamp = avatar.stamp;
            party.serial = avatar.serial;
        }
    }
    for (Party& party : expected) {
        if (party.containerStamp == oldAvatar->stamp &&
            party.containerSerial == oldAvatar->serial &&
            (oldAvatar->stamp != avatar.stamp || oldAvatar->serial != avatar.serial)) {
            party.containerStamp = avatar.stamp;
            party.containerSerial = avatar.serial;
        }
    }
    if (after.parties != expected) {
        Fail("the loader reads the written file otherwise than the old one with the new avatar");
    }
    if (after.messages.size() != before.messages.size()) {
        Fail("the loader says more or less about the written file than about the old one");
    }
}

}  // namespace fuzz
