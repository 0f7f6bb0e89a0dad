// LogText: a text that came from outside (a nickname, a peer's name, a session's name) made fit
// to stand between the double quotes of an event log line, so that it can neither end the quoted
// words early nor begin a line of its own: '"' and '\' are escaped as \" and \\, control
// characters and bytes that are not UTF-8 as \n, \r, \t or \xHH. The result is at most 256 bytes,
// cut between characters (never inside one, nor inside an escape) and then marked with "…".
// A free function. Threading: any.
#pragma once

#include <string>

std::string LogText(const std::string& text);
