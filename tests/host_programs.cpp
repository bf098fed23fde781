/*
 * Runs a host program and collects its exit code, standard output and standard error. Off Wine it
 * uses QProcess directly. Under Wine it starts a detached /bin/sh that writes the program's output
 * and exit code into a temporary directory, then polls for the status file and reads the files
 * back. Paths cross between Windows and Unix form through Wine's kernel32 exports, and the path is
 * returned unchanged whenever an export or a conversion is missing.
 */
#include "host_programs.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace {

#ifdef Q_OS_WIN
// A function of Wine's kernel32 (wine_get_unix_file_name, wine_get_dos_file_name); null on Windows.
template <typename Function>
Function wine_function(const char* name)
{
    // GetProcAddress returns null when the export is absent, as on plain Windows, and callers then
    // fall back to the given path.
    return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), name)));
}
#endif

QByteArray read_all(const QString& path)
{
    QFile file(path);
    // A file that cannot be opened reads as empty, so a missing out or err file gives empty
    // output.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The Windows path of a Unix file under Wine (on the drive Wine maps the root to).
QString wine_dos_path(const QString& unix_path)
{
#ifdef Q_OS_WIN
    using DosFileName = WCHAR*(CDECL*)(LPCSTR);
    const auto dos_name = wine_function<DosFileName>("wine_get_dos_file_name");
    WCHAR* converted = dos_name ? dos_name(unix_path.toUtf8().constData()) : nullptr;
    if (converted == nullptr)
        return unix_path;
    const QString result = QString::fromWCharArray(converted);
    // The converted string is copied into a QString before it is freed with HeapFree.
    HeapFree(GetProcessHeap(), 0, converted);
    return result;
#else
    return unix_path;
#endif
}

}  // namespace

bool under_wine()
{
#ifdef Q_OS_WIN
    return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
#else
    return false;
#endif
}

QString host_path(const QString& path)
{
#ifdef Q_OS_WIN
    using UnixFileName = char*(CDECL*)(LPCWSTR);
    const auto unix_name = wine_function<UnixFileName>("wine_get_unix_file_name");
    if (unix_name == nullptr)
        return path;
    // Separators become backslashes first, and the QString's UTF-16 buffer serves as the wide
    // string.
    char* converted = unix_name(reinterpret_cast<LPCWSTR>(QDir::toNativeSeparators(path).utf16()));
    if (converted == nullptr)
        return path;
    const QString result = QString::fromUtf8(converted);
    HeapFree(GetProcessHeap(), 0, converted);
    return result;
#else
    return path;
#endif
}

HostRun run_host_program(const QString& program, const QStringList& arguments, int timeout_ms)
{
    HostRun run;
    if (!under_wine()) {
        QProcess process;
        process.start(program, arguments);
        // A crash or a timeout counts as not finished and leaves exit_code at -1.
        run.finished = process.waitForFinished(timeout_ms) && process.exitStatus() == QProcess::NormalExit;
        run.exit_code = run.finished ? process.exitCode() : -1;
        run.output = process.readAllStandardOutput();
        run.errors = process.readAllStandardError() + process.errorString().toUtf8();
        return run;
    }
    // A path, or a path after ImageMagick's "FORMAT:" ("PNG64:C:/...").
    static const QRegularExpression windows_path(QStringLiteral("^([A-Za-z0-9]{2,}:)?([A-Za-z]:[/\\\\].*)$"));
    QTemporaryDir files;
    const QString out = files.filePath("out"), err = files.filePath("err"), status = files.filePath("status");
    const QString script = QStringLiteral(
        "PATH=/usr/local/bin:/usr/bin:/bin; export PATH; out=$1 err=$2 status=$3; shift 3; "
        "\"$@\" >\"$out\" 2>\"$err\"; echo $? >\"$status.part\"; mv \"$status.part\" \"$status\"");
    // The shell gets "sh" as $0, then the host paths of the three result files, then the program;
    // a bare name such as "convert" becomes "/usr/bin/convert".
    QStringList shell_arguments{"-c", script, "sh", host_path(out), host_path(err), host_path(status),
                                program.startsWith('/') ? program : QStringLiteral("/usr/bin/") + program};
    for (const QString& argument : arguments) {
        const QRegularExpressionMatch path = windows_path.match(argument);
        // "PNG64:C:/x.png" keeps "PNG64:" and converts "C:/x.png"; the format prefix needs at
        // least two characters, so a drive letter is never mistaken for one.
        shell_arguments.append(path.hasMatch() ? path.captured(1) + host_path(path.captured(2)) : argument);
    }
    if (!QProcess::startDetached(wine_dos_path(QStringLiteral("/bin/sh")), shell_arguments)) {
        run.errors = "Wine could not start /bin/sh";
        return run;
    }
    QElapsedTimer waited;
    waited.start();
    // The status file appears only through the final mv, so once it exists the exit code is
    // complete.
    while (!QFile::exists(status) && waited.elapsed() < timeout_ms)
        QThread::msleep(10);
    run.finished = QFile::exists(status);
    run.exit_code = run.finished ? read_all(status).trimmed().toInt() : -1;
    run.output = read_all(out);
    // After a timeout the program may still be running, and out and err may be partial.
    run.errors = read_all(err) + (run.finished ? "" : "did not end in time");
    return run;
}
