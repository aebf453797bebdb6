#include "app/cli/CommandLine.h"
#include "app/cli/ProtectedStart.h"
#include "platform/Platform.h"

#include <QCoreApplication>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QStringList args = QCoreApplication::arguments();
    args.removeFirst();
    qv::StdConsole console;
    // Started without arguments, the program's own folder decides what it does.
    if (args.isEmpty())
        return qv::RunWithoutArguments(qv::LinuxPlatform(), console);
    return qv::RunCommandLine(args, qv::LinuxPlatform(), console);
}
