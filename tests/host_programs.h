#pragma once
// The Debian programs that make fixtures and read files back (python3, convert, exiftool,
// heif-enc, mount ...), run alike by the Linux build's tests and by the Windows build's under
// Wine. Under Wine a Windows program can start a Linux one, but hands it neither a pipe nor a
// process to wait for: so the Linux program runs inside /bin/sh, which sends its output to files
// and writes its exit code last, and the test reads those. Every argument that is a Windows path
// ("C:/...", "Z:\...") is handed over as the Unix path it stands for. On Linux the program is
// started with QProcess as it is.

#include <QByteArray>
#include <QString>
#include <QStringList>

struct HostRun {
    bool finished{false};  // the program ran to its end in the time allowed
    int exit_code{-1};
    QByteArray output;     // its standard output
    QByteArray errors;     // its standard error, or why it did not run
};

// Runs the program ("convert", found in /usr/bin, or a path such as "/usr/bin/python3") to its end.
HostRun run_host_program(const QString& program, const QStringList& arguments, int timeout_ms = 120000);

// True when the tests run under Wine, where the build machine's Linux programs can be started.
bool under_wine();

// The Unix path a Windows path stands for under Wine; the path itself elsewhere.
QString host_path(const QString& path);
