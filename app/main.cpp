#include "app/cli/CommandLine.h"
#include "app/cli/ProtectedStart.h"
#include "app/gui/StartUp.h"
#include "platform/Platform.h"

#include <QCoreApplication>
#include <QProcessEnvironment>

namespace {

// Folder names are bytes: arguments are decoded, once the application has set up the locale,
// so that every name comes back unchanged.
QStringList Arguments(int argc, char** argv) {
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args.append(qv::DecodeFileName(QByteArray(argv[i])));
    return args;
}

} // namespace

int main(int argc, char** argv) {
    // The command names are plain ASCII, so the choice needs no decoding yet.
    const QStringList command =
        argc > 1 ? QStringList{QString::fromLatin1(argv[1])} : QStringList{};
    // One program for both: the windows where a desktop shows them, the terminal otherwise and
    // for every command.
    if (qv::WantsWindows(command) && qv::HasDisplay(QProcessEnvironment::systemEnvironment())) {
        qv::TQvApplication app(argc, argv);
        return qv::RunWindows(Arguments(argc, argv), qv::LinuxPlatform());
    }
    QCoreApplication app(argc, argv);
    const QStringList args = Arguments(argc, argv);
    qv::StdConsole console;
    // Started without arguments, the program's own folder decides what it does.
    if (args.isEmpty())
        return qv::RunWithoutArguments(qv::LinuxPlatform(), console);
    return qv::RunCommandLine(args, qv::LinuxPlatform(), console);
}
