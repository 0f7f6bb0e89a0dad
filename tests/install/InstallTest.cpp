// The programs as an installation holds them (cmake --install into a prefix of the build tree),
// and the Debian package, as a user or an administrator meets them: the installed files, the
// installed server on a fresh state directory, the installed client making its home on first
// start, the package's contents and dependencies and what lintian says of it, the desktop entry,
// the systemd unit, and the link handler that run.sh registers, started by xdg-open.
#include <arpa/inet.h>
#include <pwd.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QStringList>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "host/ProgramHome.h"
#include "support/TestHome.h"
#include "support/TestPeer.h"

namespace {

const std::string kPrefix = MERVOX_TEST_PREFIX;
const QString kServer = QString::fromStdString(kPrefix + "/bin/mervox-server");
const QString kClient = QString::fromStdString(kPrefix + "/bin/mervox");
const PartyID kPeerSession = TestID(5, 1);

std::string Read(const std::string& path) {
    QFile file(QString::fromStdString(path));
    return file.open(QIODevice::ReadOnly) ? file.readAll().toStdString() : std::string();
}

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

struct Finished {
    int code = -1;
    std::string out;
    std::string err;
};

// Runs a program to its end; code -1 when it could not be run or did not end in time.
Finished RunToEnd(const QString& program, const QStringList& args) {
    QProcess process;
    process.start(program, args);
    Finished result;
    if (process.waitForFinished(30000) && process.exitStatus() == QProcess::NormalExit) {
        result.code = process.exitCode();
    }
    result.out = process.readAllStandardOutput().toStdString();
    result.err = process.readAllStandardError().toStdString();
    return result;
}

// A shared library that a program names itself (not one that another library brings), and
// where the dynamic linker finds it on this system (empty: not found).
struct Library {
    std::string name;
    std::string path;
};

std::vector<Library> LinkedLibraries(const QString& program) {
    const Finished dynamic = RunToEnd("readelf", {"-d", program});
    const Finished loaded = RunToEnd("ldd", {program});
    std::vector<Library> libraries;
    const std::regex needed(R"(\(NEEDED\)\s+Shared library: \[([^\]]+)\])");
    const std::regex resolved(R"(\t(\S+) => (/\S+) )");
    for (std::sregex_iterator it(dynamic.out.begin(), dynamic.out.end(), needed), end; it != end;
         ++it) {
        Library library{(*it)[1].str(), std::string()};
        for (std::sregex_iterator at(loaded.out.begin(), loaded.out.end(), resolved); at != end;
             ++at) {
            if ((*at)[1].str() == library.name) {
                library.path = (*at)[2].str();
            }
        }
        libraries.push_back(library);
    }
    return libraries;
}

// The installed package that holds a file, by the file's path or, where /lib is /usr/lib, by its
// other spelling; empty when none does.
std::string OwningPackage(const std::string& path) {
    std::vector<std::string> spellings = {path};
    if (path.rfind("/usr/", 0) == 0) {
        spellings.push_back(path.substr(4));
    } else {
        spellings.push_back("/usr" + path);
    }
    for (const std::string& spelling : spellings) {
        const Finished owner = RunToEnd("dpkg", {"-S", QString::fromStdString(spelling)});
        if (owner.code == 0) {
            return owner.out.substr(0, owner.out.find_first_of(":,"));
        }
    }
    return std::string();
}

// The environment of an installed program started by a user without MERVOX_HOME, whose data
// directory is dataDir.
QProcessEnvironment UserEnvironment(const QString& dataDir) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("MERVOX_HOME");
    env.insert("XDG_DATA_HOME", dataDir);
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("SDL_AUDIODRIVER", "dummy");
    return env;
}

// The installed server, started on a state directory with a free port.
class InstalledServer : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }
    void TearDown() override {
        for (QProcess* process : {&m_client, &m_server}) {
            if (process->state() != QProcess::NotRunning) {
                process->kill();
                process->waitForFinished(5000);
            }
        }
    }

    // Starts the server on <temporary>/state and waits until it accepts connections.
    void StartServer() {
        m_port = CTestHome::FreePort();
        ASSERT_NE(m_port, 0);
        m_server.setProcessEnvironment(UserEnvironment(m_dir.path() + "/data"));
        m_server.start(kServer, {"--home", QString::fromStdString(State()), "--port",
                                 QString::number(m_port)});
        ASSERT_TRUE(m_server.waitForStarted(5000));
        bool up = false;
        for (int i = 0; i < 200 && !up && m_server.state() == QProcess::Running; ++i) {
            CTestPeer probe;
            up = probe.Connect(m_port, "127.0.0.1", 200);
            if (!up) {
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
        }
        ASSERT_TRUE(up) << m_server.readAllStandardError().toStdString();
    }

    // Connects a peer, asks for the session and announces an avatar; true when admitted.
    bool Join(CTestPeer& peer, const std::string& session, const PartyID& avatar,
              const std::string& nick) {
        TestPacket answer;
        return peer.Connect(m_port) && peer.SendConnectRequest(session, kPeerSession) &&
               peer.Receive(answer) && answer.Type() == CTestPeer::kConnectAccepted &&
               peer.SendAvatar(kPeerSession, avatar, nick);
    }

    std::string State() const { return m_dir.path().toStdString() + "/state"; }

    QTemporaryDir m_dir;
    uint16_t m_port = 0;
    QProcess m_server;
    QProcess m_client;
};

TEST(Installation, EveryFileInItsPlace) {
    const char* files[] = {
        "bin/mervox",
        "bin/mervox-server",
        "share/mervox/server-home/mervox-server.INI",
        "share/mervox/server-home/sessions/default.mvl",
        "share/mervox/server-home/sessions/lobby.mvl",
        "share/mervox/client-home/mervox.INI",
        "share/mervox/client-home/sessions/client.mvl",
        "share/mervox/client-home/sessions/background.bmp",
        "share/applications/mervox.desktop",
        "share/icons/hicolor/scalable/apps/mervox.svg",
        "share/icons/hicolor/48x48/apps/mervox.png",
        "share/man/man1/mervox.1.gz",
        "share/man/man8/mervox-server.8.gz",
        "share/doc/mervox/copyright",
        "share/doc/mervox/changelog.gz",
        "lib/systemd/system/mervox-server.service",
    };
    for (const char* file : files) {
        EXPECT_TRUE(QFile::exists(QString::fromStdString(kPrefix + "/" + file))) << file;
    }
    // The desktop entry starts the client from the PATH with the location and makes it the
    // handler of mervox:// links.
    const std::string entry = Read(kPrefix + "/share/applications/mervox.desktop");
    for (const char* line : {"\nExec=mervox %u\n", "\nIcon=mervox\n",
                             "\nMimeType=x-scheme-handler/mervox;x-scheme-handler/mervoxs;\n"}) {
        EXPECT_TRUE(Contains(entry, line)) << line << " in\n" << entry;
    }
    // One main category (Network), so the menus list the program once.
    EXPECT_TRUE(Contains(entry, "\nCategories=Network;Chat;\n")) << entry;
    if (!QStandardPaths::findExecutable("desktop-file-validate").isEmpty()) {
        const Finished valid =
            RunToEnd("desktop-file-validate",
                     {QString::fromStdString(kPrefix + "/share/applications/mervox.desktop")});
        EXPECT_EQ(valid.code, 0) << valid.out << valid.err;
        EXPECT_EQ(valid.out + valid.err, "") << "hints and warnings too";
    }
    // The manual pages are compressed without a name or time inside (gzip -n), and read back
    // as the pages of the source tree.
    for (const char* page : {"man1/mervox.1", "man8/mervox-server.8"}) {
        const std::string gzipped = Read(kPrefix + "/share/man/" + page + ".gz");
        ASSERT_GE(gzipped.size(), 10u) << page;
        EXPECT_EQ(gzipped.substr(0, 2), "\x1f\x8b") << page;
        EXPECT_EQ(gzipped.substr(4, 4), std::string(4, '\0')) << page << ": a time stamp";
        EXPECT_EQ(static_cast<unsigned char>(gzipped[3]) & 0x08, 0) << page << ": a file name";
        const Finished unpacked = RunToEnd(
            "gzip", {"-dc", QString::fromStdString(kPrefix + "/share/man/" + page + ".gz")});
        const std::string name = std::string(page).substr(5);
        EXPECT_EQ(unpacked.out, Read(std::string(MERVOX_SOURCE_DIR) + "/resources/" + name));
    }
    // The theme's 48-pixel picture is a PNG of 48 x 48 pixels (width and height in its header).
    const std::string png = Read(kPrefix + "/share/icons/hicolor/48x48/apps/mervox.png");
    ASSERT_GE(png.size(), 24u);
    EXPECT_EQ(png.substr(1, 3), "PNG");
    EXPECT_EQ(png.substr(16, 8), std::string("\0\0\0\x30\0\0\0\x30", 8));
}

TEST(Installation, ServerAnswersVersionAndHelp) {
    const Finished version = RunToEnd(kServer, {"--version"});
    EXPECT_EQ(version.code, 0);
    EXPECT_EQ(version.out, std::string("mervox-server ") + MERVOX_VERSION + "\n");
    const Finished help = RunToEnd(kServer, {"--help"});
    EXPECT_EQ(help.code, 0);
    EXPECT_TRUE(Contains(help.out, "usage: mervox-server [--home DIR] [--port N]")) << help.out;
    EXPECT_EQ(help.err, "");
    const Finished clientVersion = RunToEnd(kClient, {"--version"});
    EXPECT_EQ(clientVersion.code, 0);
    EXPECT_EQ(clientVersion.out, std::string("mervox ") + MERVOX_VERSION + "\n");
}

TEST_F(InstalledServer, MakesItsHomeOnAFreshStateDirectoryAndAdmitsPeers) {
    ASSERT_NO_FATAL_FAILURE(StartServer());
    // Both sessions of the installed template are served.
    CTestPeer ann;
    ASSERT_TRUE(Join(ann, "default.mvl", TestID(30, 1), "ann"));
    CTestPeer bob;
    ASSERT_TRUE(Join(bob, "default.mvl", TestID(30, 2), "bob"));
    TestPacket added;
    ASSERT_TRUE(ann.ReceiveType(CTestPeer::kPartyAdded, added));
    EXPECT_EQ(added.AddedNick(), "bob");
    CTestPeer cid;
    EXPECT_TRUE(Join(cid, "lobby.mvl", TestID(30, 3), "cid"));

    EXPECT_TRUE(QFile::exists(QString::fromStdString(State() + "/mervox-server.INI")));
    m_server.terminate();
    ASSERT_TRUE(m_server.waitForFinished(10000));
    EXPECT_EQ(m_server.exitCode(), 0);
    const std::string log = Read(State() + "/LOGFILE.LOG");
    EXPECT_TRUE(Contains(log, "1 \"SERVER STARTED\"")) << log;
    EXPECT_TRUE(Contains(log, "5 \"PARTY bob ADDED to default.mvl\"")) << log;
    EXPECT_TRUE(Contains(log, "2 \"SERVER STOPPED\"")) << log;
}

TEST_F(InstalledServer, LeavesAHomeThatHoldsAnythingAsItIs) {
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(State())));
    ASSERT_TRUE(QFile(QString::fromStdString(State() + "/notes.txt")).open(QIODevice::WriteOnly));
    m_server.setProcessEnvironment(UserEnvironment(m_dir.path() + "/data"));
    m_server.start(kServer, {"--home", QString::fromStdString(State())});
    ASSERT_TRUE(m_server.waitForFinished(20000));
    EXPECT_EQ(m_server.exitCode(), 1);
    EXPECT_EQ(m_server.readAllStandardError().toStdString(),
              "Directory error: check .ini file...exiting.\n");
    EXPECT_FALSE(QFile::exists(QString::fromStdString(State() + "/mervox-server.INI")));
    EXPECT_FALSE(QFile::exists(QString::fromStdString(State() + "/sessions")));
}

TEST_F(InstalledServer, ClientMakesItsHomeOnFirstStartAndJoins) {
    ASSERT_NO_FATAL_FAILURE(StartServer());
    CTestPeer watcher;
    ASSERT_TRUE(Join(watcher, "default.mvl", TestID(31, 1), "watcher"));

    const QString data = m_dir.path() + "/data";
    m_client.setProcessEnvironment(UserEnvironment(data));
    m_client.start(kClient, {QString("mervox://127.0.0.1:%1/default.mvl").arg(m_port)});
    ASSERT_TRUE(m_client.waitForStarted(5000));

    // The client's avatar joins under the login name.
    const passwd* user = getpwuid(geteuid());
    ASSERT_NE(user, nullptr);
    const std::string nick = CProgramHome::CleanNickname(user->pw_name);
    TestPacket added;
    ASSERT_TRUE(watcher.ReceiveType(CTestPeer::kPartyAdded, added, 30000))
        << m_client.readAllStandardError().toStdString();
    EXPECT_EQ(added.AddedKind(), CTestPeer::kKindAvatar);
    EXPECT_EQ(added.AddedNick(), nick);

    // Its home is the one below the user's data directory, made from the template, and the
    // avatar it announced is the one its new session file names.
    const std::string home = data.toStdString() + "/mervox/client";
    EXPECT_TRUE(QFile::exists(QString::fromStdString(home + "/mervox.INI")));
    EXPECT_TRUE(QFile::exists(QString::fromStdString(home + "/sessions/background.bmp")));
    const std::string session = Read(home + "/sessions/client.mvl");
    EXPECT_TRUE(Contains(session, "nickName \"" + nick + "\";")) << session;
    std::smatch id;
    ASSERT_TRUE(std::regex_search(session, id, std::regex(R"(partyID \{0, ([0-9]+), ([0-9]+)\})")))
        << session;
    const PartyID announced = added.AddedID();
    EXPECT_EQ(std::to_string(ntohl(announced.stamp)), id[1].str());
    EXPECT_EQ(std::to_string(ntohl(announced.serial)), id[2].str());
}

// The package CPack made: its name, its files, and dependencies that name packages of this
// system.
class DebianPackage : public ::testing::Test {
protected:
    void SetUp() override {
        if (QStandardPaths::findExecutable("dpkg-deb").isEmpty() ||
            QStandardPaths::findExecutable("dpkg").isEmpty()) {
            GTEST_SKIP() << "dpkg-deb is not installed";
        }
        const Finished arch = RunToEnd("dpkg", {"--print-architecture"});
        ASSERT_EQ(arch.code, 0);
        m_name = std::string("mervox_") + MERVOX_VERSION + "_" +
                 arch.out.substr(0, arch.out.find('\n')) + ".deb";
        const QStringList debs = QDir(MERVOX_TEST_PACKAGE_DIR).entryList({"*.deb"}, QDir::Files);
        ASSERT_EQ(debs, QStringList{QString::fromStdString(m_name)});
        m_path = QString(MERVOX_TEST_PACKAGE_DIR "/") + debs.front();
    }

    std::string m_name;
    QString m_path;
};

TEST_F(DebianPackage, HoldsTheInstalledFilesBelowUsr) {
    const Finished list = RunToEnd("dpkg-deb", {"-c", m_path});
    ASSERT_EQ(list.code, 0) << list.err;
    for (const char* file :
         {"./usr/bin/mervox", "./usr/bin/mervox-server",
          "./usr/lib/systemd/system/mervox-server.service",
          "./usr/share/mervox/server-home/sessions/default.mvl",
          "./usr/share/mervox/client-home/sessions/client.mvl",
          "./usr/share/applications/mervox.desktop",
          "./usr/share/icons/hicolor/48x48/apps/mervox.png",
          "./usr/share/icons/hicolor/scalable/apps/mervox.svg", "./usr/share/man/man1/mervox.1.gz",
          "./usr/share/man/man8/mervox-server.8.gz", "./usr/share/doc/mervox/copyright",
          "./usr/share/doc/mervox/changelog.gz"}) {
        EXPECT_TRUE(Contains(list.out, std::string(" ") + file + "\n")) << file;
    }
    EXPECT_FALSE(Contains(list.out, "/usr/local/")) << list.out;
    EXPECT_FALSE(Contains(list.out, "LOGFILE.LOG")) << list.out;

    // The unit names the server where the package puts it.
    QTemporaryDir tree;
    ASSERT_EQ(RunToEnd("dpkg-deb", {"-x", m_path, tree.path()}).code, 0);
    const std::string unit =
        Read(tree.path().toStdString() + "/usr/lib/systemd/system/mervox-server.service");
    EXPECT_TRUE(Contains(unit, "\nExecStart=/usr/bin/mervox-server --home /var/lib/mervox\n"))
        << unit;
}

TEST_F(DebianPackage, DependsOnTheRunTimeLibrariesOfThisSystem) {
    const Finished fields = RunToEnd("dpkg-deb", {"-f", m_path, "Package", "Version", "Depends"});
    ASSERT_EQ(fields.code, 0) << fields.err;
    EXPECT_TRUE(Contains(fields.out, "Package: mervox\n")) << fields.out;
    EXPECT_TRUE(Contains(fields.out, std::string("Version: ") + MERVOX_VERSION + "\n"))
        << fields.out;
    const std::string depends = fields.out.substr(fields.out.find("Depends: ") + 9);
    for (const char* library : {"libqt6core6", "libqt6gui6", "libqt6widgets6", "libsdl2-2.0-0",
                                "libgsm1", "libsodium23", "libspeexdsp1"}) {
        EXPECT_TRUE(Contains(depends, std::string(library) + " (")) << library << ": " << depends;
    }
    // Every package named is one that this system, which built the programs, has installed.
    const std::regex name(R"((?:^|, )([a-z0-9][a-z0-9.+-]+))");
    std::vector<std::string> named;
    for (std::sregex_iterator it(depends.begin(), depends.end(), name), end; it != end; ++it) {
        const std::string package = (*it)[1].str();
        named.push_back(package);
        const Finished query =
            RunToEnd("dpkg-query", {"-W", "-f", "${Status}", QString::fromStdString(package)});
        EXPECT_TRUE(Contains(query.out, "install ok installed")) << package << query.err;
    }

    // And every library that the packaged programs link comes from a package named there.
    if (QStandardPaths::findExecutable("readelf").isEmpty() ||
        QStandardPaths::findExecutable("ldd").isEmpty() ||
        QStandardPaths::findExecutable("dpkg").isEmpty()) {
        GTEST_SKIP() << "readelf, ldd or dpkg is not installed";
    }
    QTemporaryDir tree;
    ASSERT_EQ(RunToEnd("dpkg-deb", {"-x", m_path, tree.path()}).code, 0);
    for (const char* program : {"/usr/bin/mervox", "/usr/bin/mervox-server"}) {
        const std::vector<Library> libraries = LinkedLibraries(tree.path() + program);
        EXPECT_FALSE(libraries.empty()) << program;
        for (const Library& library : libraries) {
            ASSERT_FALSE(library.path.empty())
                << program << " links " << library.name << ", which this system does not have";
            const std::string package = OwningPackage(library.path);
            ASSERT_FALSE(package.empty()) << library.path << " belongs to no package";
            EXPECT_NE(std::find(named.begin(), named.end(), package), named.end())
                << program << " links " << library.name << " of " << package
                << "; Depends: " << depends;
        }
    }
}

// Debian's own checks of the package find no error and no warning: what stays is overridden
// inside the package, for a reason README gives.
TEST_F(DebianPackage, LintianFindsNoErrorOrWarning) {
    if (QStandardPaths::findExecutable("lintian").isEmpty()) {
        GTEST_SKIP() << "lintian is not installed";
    }
    QProcess lintian;
    lintian.setProcessChannelMode(QProcess::MergedChannels);
    lintian.start("lintian", {"--fail-on", "error,warning", m_path});
    ASSERT_TRUE(lintian.waitForFinished(110000));
    const std::string said = lintian.readAll().toStdString();
    EXPECT_EQ(lintian.exitCode(), 0) << said;
    const std::regex tag(R"((^|\n)[EW]: )");
    EXPECT_FALSE(std::regex_search(said, tag)) << said;
}

TEST(SystemdUnit, HoldsTheServiceSettingsAndVerifies) {
    const std::string unitPath = kPrefix + "/lib/systemd/system/mervox-server.service";
    const std::string unit = Read(unitPath);
    for (const char* line : {"Type=simple", "DynamicUser=yes", "StateDirectory=mervox",
                             "ProtectSystem=strict", "NoNewPrivileges=yes", "Restart=on-failure"}) {
        EXPECT_TRUE(Contains(unit, std::string("\n") + line + "\n")) << line;
    }
    EXPECT_TRUE(
        Contains(unit, "\nExecStart=" + kPrefix + "/bin/mervox-server --home /var/lib/mervox\n"))
        << unit;

    if (QStandardPaths::findExecutable("systemd-analyze").isEmpty()) {
        GTEST_SKIP() << "systemd-analyze is not installed";
    }
    QProcess verify;
    // Its man page is looked up below the prefix.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("MANPATH", QString::fromStdString(kPrefix + "/share/man"));
    verify.setProcessEnvironment(env);
    verify.setProcessChannelMode(QProcess::MergedChannels);
    verify.start("systemd-analyze", {"verify", QString::fromStdString(unitPath)});
    ASSERT_TRUE(verify.waitForFinished(60000));
    // A setting systemd cannot read is only warned about: the unit passes when nothing is said.
    EXPECT_EQ(verify.exitCode(), 0);
    EXPECT_EQ(verify.readAll().toStdString(), "");
}

// The link handler that run.sh registers: xdg-open (of xdg-utils, as Debian 12 has it) starts
// the client of the build with its home, both given as they are whatever characters they hold,
// and the entry has a name of its own, beside the package's mervox.desktop; an entry of that
// name left by an earlier run.sh is taken away, another program's is not.
TEST(LinkHandler, XdgOpenStartsTheBuildsClientWithItsHome) {
    if (QStandardPaths::findExecutable("xdg-open").isEmpty() ||
        QStandardPaths::findExecutable("xdg-mime").isEmpty()) {
        GTEST_SKIP() << "xdg-utils is not installed";
    }
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string root = dir.path().toStdString();
    const std::string apps = root + "/data/applications";
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(apps)));
    // What the client was started with, written where the test reads it.
    const std::string client = root + "/bin dir/fake client";
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(root + "/bin dir")));
    {
        QFile script(QString::fromStdString(client));
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        script.write(("#!/bin/sh\nprintf '%s|%s|%s' \"$MERVOX_HOME\" \"$#\" \"$1\" >'" + root +
                      "/started'\n")
                         .c_str());
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    auto writeEntry = [&](const std::string& name, const std::string& exec) {
        QFile file(QString::fromStdString(apps + "/" + name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(("[Desktop Entry]\nType=Application\nName=x\nExec=" + exec + "\n").c_str());
    };
    writeEntry("mervox.desktop", "/home/u/mervox/build/stage/bin/mervox %u");
    writeEntry("other.desktop", "/usr/bin/other %u");
    const std::string home = root + "/my home's \"dir\" $HOME";

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_DATA_HOME", QString::fromStdString(root + "/data"));
    env.insert("XDG_CONFIG_HOME", QString::fromStdString(root + "/config"));
    env.insert("XDG_DATA_DIRS", QString::fromStdString(root + "/none"));
    env.insert("DISPLAY", ":99");  // xdg-open hands a link to a program only with a display
    env.remove("XDG_CURRENT_DESKTOP");
    env.remove("DESKTOP_SESSION");
    env.remove("KDE_FULL_SESSION");
    env.remove("GNOME_DESKTOP_SESSION_ID");
    env.remove("BROWSER");
    auto run = [&](const QString& program, const QStringList& args) {
        QProcess process;
        process.setProcessEnvironment(env);
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(program, args);
        EXPECT_TRUE(process.waitForFinished(30000)) << program.toStdString();
        return std::make_pair(process.exitCode(), process.readAll().toStdString());
    };
    const auto registered = run(QString(MERVOX_SOURCE_DIR "/tools/register-link-handler.sh"),
                                {QString::fromStdString(home), QString::fromStdString(client)});
    ASSERT_EQ(registered.first, 0) << registered.second;

    const std::string entry = Read(apps + "/mervox-build.desktop");
    EXPECT_TRUE(Contains(entry, "\nExec=" + root + "/data/mervox/open-link %u\n")) << entry;
    EXPECT_TRUE(Contains(entry, "\nMimeType=x-scheme-handler/mervox;x-scheme-handler/mervoxs;\n"))
        << entry;
    EXPECT_FALSE(QFile::exists(QString::fromStdString(apps + "/mervox.desktop")))
        << "the entry an earlier run.sh left";
    EXPECT_TRUE(QFile::exists(QString::fromStdString(apps + "/other.desktop")));
    const auto handler = run("xdg-mime", {"query", "default", "x-scheme-handler/mervox"});
    EXPECT_EQ(handler.second, "mervox-build.desktop\n");

    const auto opened = run("xdg-open", {"mervox://chat.example:6004/lobby.mvl"});
    EXPECT_EQ(opened.first, 0) << opened.second;
    EXPECT_EQ(Read(root + "/started"), home + "|1|mervox://chat.example:6004/lobby.mvl");
}

// The manual pages name every key that the programs read from their INI files, the server's
// page those of [Startup] and the client's those of [User] and [Audio], and every file of a
// home that the code names: a key or a file added without its page fails here.
TEST(ManualPages, NameEveryIniKeyAndHomeFileTheProgramsUse) {
    const std::string source = MERVOX_SOURCE_DIR;
    const std::string client = Read(source + "/resources/mervox.1");
    const std::string server = Read(source + "/resources/mervox-server.8");
    ASSERT_FALSE(client.empty());
    ASSERT_FALSE(server.empty());
    auto names = [](const std::string& page, const std::string& word) {
        const std::regex whole("(^|[^A-Za-z0-9_.-])" + word + "($|[^A-Za-z0-9_-])");
        return std::regex_search(page, whole);
    };
    // "Section", "key" as the readers and the settings writer name them; kSection is [User]'s.
    const std::regex key(
        R"re("(Startup|User|Audio)",\s*"([a-z_0-9]+)"|kSection,\s*"([a-z_0-9]+)")re");
    const std::regex file(R"re(k(?:File|Socket)Name\s*=\s*"([^"]+)")re");
    std::set<std::string> keys;
    std::set<std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(source + "/src")) {
        const std::string path = entry.path().string();
        if (!entry.is_regular_file() ||
            (path.substr(path.size() - 4) != ".cpp" && path.substr(path.size() - 2) != ".h")) {
            continue;
        }
        const std::string text = Read(path);
        for (std::sregex_iterator it(text.begin(), text.end(), key), end; it != end; ++it) {
            const bool user = (*it)[3].matched;
            const std::string section = user ? "User" : (*it)[1].str();
            keys.insert(section + " " + (user ? (*it)[3].str() : (*it)[2].str()));
        }
        for (std::sregex_iterator it(text.begin(), text.end(), file), end; it != end; ++it) {
            files.insert((*it)[1].str());
        }
    }
    ASSERT_GT(keys.size(), 20u) << "the readers were not found";
    ASSERT_GT(files.size(), 3u) << "the file names were not found";
    for (const std::string& entry : keys) {
        const std::string section = entry.substr(0, entry.find(' '));
        const std::string name = entry.substr(entry.find(' ') + 1);
        if (section == "Startup") {
            EXPECT_TRUE(names(server, name)) << name << " of [Startup] in mervox-server.8";
        } else {
            EXPECT_TRUE(names(client, name)) << name << " of [" << section << "] in mervox.1";
        }
    }
    for (const std::string& name : files) {
        EXPECT_TRUE(names(client, name) || names(server, name)) << name << " in neither page";
    }
}

}  // namespace
