// ToolRunner.h: starting the folderpack program from the tests: through the shell with its output
// in files, in the background while its files are watched, or with stderr on a pseudo-terminal.
#pragma once

#include "support/TempDir.h"

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

#include "writer/TemporaryFiles.h"

extern char** environ;

struct RunResult {
    int nStatus;          // the exit status, or -1 when the program did not exit normally
    std::string strOut;
    std::string strErr;
};

inline std::string Quoted(const std::string& str) {
    std::string strQuoted = "'";
    for (char c : str) strQuoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return strQuoted + "'";
}

// The program built beside these tests, or another one named by FOLDERPACK_TOOL (the Windows build
// runs these same checks on its own program under Wine that way).
inline std::string ToolPath() {
    const char* pszTool = std::getenv("FOLDERPACK_TOOL");
    return pszTool && *pszTool ? pszTool : FOLDERPACK_TOOL;
}

// Whether the program is a Linux one. The Windows build's comes as a script that starts Wine, which
// has no terminal to offer it and passes no POSIX signal on, and which speaks Windows' own words
// for system errors.
inline bool NativeTool() {
    std::ifstream in(ToolPath(), std::ios::binary);
    char szMagic[4] = {};
    in.read(szMagic, sizeof(szMagic));
    return in.gcount() == 4 && szMagic[0] == '\x7f' && szMagic[1] == 'E' && szMagic[2] == 'L' && szMagic[3] == 'F';
}

// "\r\n" as "\n": the Windows program's streams write its line ends so.
inline std::string Unixed(const std::string& str) {
    std::string strUnixed;
    for (size_t i = 0; i < str.size(); ++i)
        if (str[i] != '\r' || i + 1 == str.size() || str[i + 1] != '\n') strUnixed += str[i];
    return strUnixed;
}

// Runs the tool with the given arguments, its output captured in files inside dir. strShell comes
// first on the shell's line ("cd x && ", "ulimit -f 16; ").
inline RunResult RunTool(const TempDir& dir, const std::vector<std::string>& vecArgs, const std::string& strShell = "") {
    std::string strCommand = strShell + Quoted(ToolPath());
    for (const auto& strArg : vecArgs) strCommand += " " + Quoted(strArg);
    strCommand += " >" + Quoted(dir / "out.txt") + " 2>" + Quoted(dir / "err.txt");
    const int nRaw = std::system(strCommand.c_str());
    RunResult result{-1, Unixed(ReadTextFile(dir / "out.txt")), Unixed(ReadTextFile(dir / "err.txt"))};
    if (nRaw != -1 && WIFEXITED(nRaw)) result.nStatus = WEXITSTATUS(nRaw);
    return result;
}

inline bool IsOneLine(const std::string& str) {
    return !str.empty() && str.find('\n') == str.size() - 1;
}

// Runs of white space as one space, so that text wrapped for the terminal reads as one line
// whatever its line ends.
inline std::string OneLine(const std::string& str) {
    std::string strLine;
    for (char c : str) {
        const bool bSpace = c == ' ' || c == '\n' || c == '\r' || c == '\t';
        if (!bSpace) strLine += c;
        else if (!strLine.empty() && strLine.back() != ' ') strLine += ' ';
    }
    return strLine;
}

// '\' as '/': the Windows build joins the levels of the paths it names with '\'.
inline std::string Slashed(std::string str) {
    for (char& c : str)
        if (c == '\\') c = '/';
    return str;
}

inline bool Mentions(const std::string& strText, const std::string& strPart) {
    return Slashed(strText).find(Slashed(strPart)) != std::string::npos;
}

// Whether strText from uAt on begins with what strPattern describes, where '#' stands for a figure
// ([0-9.]+) and '@' for a unit of size (B, KiB, MiB, GiB); every other character for itself. On a
// match, *pEnd is where it ends.
inline bool MatchesAt(const std::string& strText, size_t uAt, const std::string& strPattern, size_t* pEnd) {
    for (size_t uPat = 0; uPat < strPattern.size(); ++uPat) {
        const char c = strPattern[uPat];
        if (c == '#') {
            const size_t uStart = uAt;
            while (uAt < strText.size() && (std::isdigit(static_cast<unsigned char>(strText[uAt])) || strText[uAt] == '.'))
                ++uAt;
            if (uAt == uStart) return false;
        } else if (c == '@') {
            bool bUnit = false;
            for (const char* pszUnit : {"GiB", "MiB", "KiB", "B"}) {
                if (strText.compare(uAt, std::strlen(pszUnit), pszUnit) == 0) {
                    uAt += std::strlen(pszUnit);
                    bUnit = true;
                    break;
                }
            }
            if (!bUnit) return false;
        } else {
            if (uAt >= strText.size() || strText[uAt] != c) return false;
            ++uAt;
        }
    }
    if (pEnd != nullptr) *pEnd = uAt;
    return true;
}

// The whole of strText is what strPattern describes.
inline bool Matches(const std::string& strText, const std::string& strPattern) {
    size_t uEnd = 0;
    return MatchesAt(strText, 0, strPattern, &uEnd) && uEnd == strText.size();
}

// Somewhere in strText is what strPattern describes.
inline bool HoldsMatch(const std::string& strText, const std::string& strPattern) {
    for (size_t uAt = 0; uAt < strText.size(); ++uAt)
        if (MatchesAt(strText, uAt, strPattern, nullptr)) return true;
    return false;
}

// Starts the tool with the given arguments, stdout and stderr into the named files (or a terminal's
// device); the child's id, or -1.
inline pid_t StartTool(const std::vector<std::string>& vecArgs, const std::string& strOut = "/dev/null",
                       const std::string& strErr = "/dev/null") {
    const std::string strTool = ToolPath();
    std::vector<std::string> vecAll{strTool};
    vecAll.insert(vecAll.end(), vecArgs.begin(), vecArgs.end());
    std::vector<char*> vecArgv;
    for (std::string& strArg : vecAll) vecArgv.push_back(&strArg[0]);
    vecArgv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, strOut.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOCTTY, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, strErr.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOCTTY, 0644);
    pid_t pid = -1;
    if (posix_spawn(&pid, strTool.c_str(), &actions, nullptr, vecArgv.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// The size of the largest of the library's temporary files in strFolder; 0 when there is none.
inline uintmax_t LargestTemporaryFileIn(const std::string& strFolder) {
    uintmax_t uLargest = 0;
    for (const std::string& strName : TemporaryFilesIn(strFolder)) {
        std::error_code ec;
        const uintmax_t uSize = std::filesystem::file_size(std::filesystem::path(strFolder) / strName, ec);
        if (!ec && uSize > uLargest) uLargest = uSize;
    }
    return uLargest;
}

// The size of the largest file that the child holds open in strFolder without a name of its own
// there yet (on Linux a pending file has none until it is complete); 0 when there is none.
inline uintmax_t LargestUnnamedFileOf(pid_t pid, const std::string& strFolder) {
    namespace fs = std::filesystem;
    std::error_code ec;
    const std::string strPrefix = fs::canonical(strFolder, ec).string() + "/";
    const fs::path fds = "/proc/" + std::to_string(pid) + "/fd";
    uintmax_t uLargest = 0;
    for (auto it = fs::directory_iterator(fds, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
        std::error_code ecLink;
        const std::string strTarget = fs::read_symlink(it->path(), ecLink).string();
        if (ecLink || strTarget.compare(0, strPrefix.size(), strPrefix) != 0) continue;
        if (strTarget.find(" (deleted)") == std::string::npos) continue;
        struct stat st;
        if (::stat(it->path().c_str(), &st) == 0 && static_cast<uintmax_t>(st.st_size) > uLargest)
            uLargest = static_cast<uintmax_t>(st.st_size);
    }
    return uLargest;
}

// Waits until a file the child is writing in strFolder (a named temporary file, or one without a
// name yet) has reached uBytes: the run is then well inside its work. False when it ended first
// (it is reaped then).
inline bool WaitUntilWritingIn(pid_t pid, const std::string& strFolder, uintmax_t uBytes) {
    int nStatus = 0;
    while (LargestTemporaryFileIn(strFolder) < uBytes && LargestUnnamedFileOf(pid, strFolder) < uBytes) {
        if (::waitpid(pid, &nStatus, WNOHANG) == pid) return false;
        ::usleep(1000);
    }
    return true;
}

// The exit status of the child once it ends; -1 when a signal ended it.
inline int WaitForExit(pid_t pid) {
    int nStatus = 0;
    if (::waitpid(pid, &nStatus, 0) != pid || !WIFEXITED(nStatus)) return -1;
    return WEXITSTATUS(nStatus);
}

// A pseudo-terminal whose other side a child gets as its stderr.
class PseudoTerminal {
public:
    PseudoTerminal() {
        m_nMaster = ::posix_openpt(O_RDWR | O_NOCTTY);
        if (m_nMaster < 0) return;
        ::fcntl(m_nMaster, F_SETFD, FD_CLOEXEC);
        const char* pszSlave = ::grantpt(m_nMaster) == 0 && ::unlockpt(m_nMaster) == 0 ? ::ptsname(m_nMaster) : nullptr;
        if (pszSlave == nullptr) return;
        m_strSlave = pszSlave;
        // Held open here too, so that reading never meets an end before the child has opened it.
        m_nSlave = ::open(m_strSlave.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        // What the child writes arrives as written, "\n" not made "\r\n".
        termios modes;
        if (m_nSlave >= 0 && ::tcgetattr(m_nSlave, &modes) == 0) {
            modes.c_oflag &= ~static_cast<tcflag_t>(OPOST);
            ::tcsetattr(m_nSlave, TCSANOW, &modes);
        }
    }
    ~PseudoTerminal() {
        if (m_nSlave >= 0) ::close(m_nSlave);
        if (m_nMaster >= 0) ::close(m_nMaster);
    }
    PseudoTerminal(const PseudoTerminal&) = delete;
    PseudoTerminal& operator=(const PseudoTerminal&) = delete;

    bool IsOpen() const { return m_nMaster >= 0 && m_nSlave >= 0; }
    const std::string& SlaveName() const { return m_strSlave; }

    // Appends what the terminal shows within nMillis; true when something arrived.
    bool ReadFor(std::string& strShown, int nMillis) {
        pollfd fd{m_nMaster, POLLIN, 0};
        if (::poll(&fd, 1, nMillis) <= 0 || (fd.revents & POLLIN) == 0) return false;
        char szBuffer[4096];
        const ssize_t nRead = ::read(m_nMaster, szBuffer, sizeof(szBuffer));
        if (nRead <= 0) return false;
        strShown.append(szBuffer, static_cast<size_t>(nRead));
        return true;
    }

private:
    int m_nMaster = -1;
    int m_nSlave = -1;
    std::string m_strSlave;
};

struct TerminalRun {
    int nStatus;              // as RunResult's
    std::string strShown;     // what arrived on the terminal (stderr)
    std::string strOut;
};

// Runs the tool with stderr on a pseudo-terminal and stdout into a file in dir, reading the terminal
// all along so that the child never waits on it.
inline TerminalRun RunToolOnTerminal(const TempDir& dir, const std::vector<std::string>& vecArgs) {
    TerminalRun run{-1, std::string(), std::string()};
    PseudoTerminal terminal;
    if (!terminal.IsOpen()) return run;
    const pid_t pid = StartTool(vecArgs, dir / "out.txt", terminal.SlaveName());
    if (pid <= 0) return run;
    int nStatus = 0;
    for (;;) {
        terminal.ReadFor(run.strShown, 20);
        if (::waitpid(pid, &nStatus, WNOHANG) == pid) break;
    }
    while (terminal.ReadFor(run.strShown, 50)) {
    }
    if (WIFEXITED(nStatus)) run.nStatus = WEXITSTATUS(nStatus);
    run.strOut = ReadTextFile(dir / "out.txt");
    return run;
}
