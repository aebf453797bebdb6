#include "app/cli/CommandLine.h"
#include "app/cli/ProtectedStart.h"
#include "platform/Platform.h"

#include <QCoreApplication>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // Folder names are bytes: arguments are decoded so that every name comes back unchanged.
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args.append(qv::DecodeFileName(QByteArray(argv[i])));
    qv::StdConsole console;
    // Started without arguments, the program's own folder decides what it does.
    if (args.isEmpty())
        return qv::RunWithoutArguments(qv::LinuxPlatform(), console);
    return qv::RunCommandLine(args, qv::LinuxPlatform(), console);
}
