// The numbers that begin the lines of a server's event log, one per kind of event. Every line
// is written as the number, a blank and the quoted text: 3 "SESSION lobby.mvl STARTED".
#pragma once

namespace logevent {

constexpr int kServerStarted = 1;
constexpr int kServerStopped = 2;
constexpr int kSessionStarted = 3;
constexpr int kSessionStopped = 4;
// A party joined or left a session.
constexpr int kPartyAddedOrDeleted = 5;
// A connection refused as it came in: the server was full, or its address had too many.
constexpr int kConnectRefused = 6;
constexpr int kConnectAccepted = 7;
constexpr int kDisconnect = 8;
// A party announcement refused, or a stale holder of its id closed.
constexpr int kPartyClaim = 9;
// The operator removed a member (ctl kick), or a member of a banned address.
constexpr int kOperatorKick = 10;
// The operator banned or unbanned a network (ctl ban, ctl unban).
constexpr int kOperatorBan = 11;
// A connection refused before it joined: banned, without the password or with a wrong one, or
// from an address refused for too many wrong passwords.
constexpr int kAccessRefused = 12;

}  // namespace logevent
