#include "app/cli/CommandLine.h"
#include "platform/Platform.h"

#include <QCoreApplication>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QStringList args = QCoreApplication::arguments();
    args.removeFirst();
    qv::StdConsole console;
    return qv::RunCommandLine(args, qv::LinuxPlatform(), console);
}
