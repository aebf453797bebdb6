#include <QCoreApplication>
#include <cstdio>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() > 1 && args.at(1) == QLatin1String("--version")) {
        std::printf("quillvault 6.21\n");
        return 0;
    }
    std::fprintf(stderr, "quillvault: the protect and unprotect commands are not built yet\n");
    return 2;
}
