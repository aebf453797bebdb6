#pragma once
// A console of lines and captured texts instead of the process's streams, for the command-line
// tests.

#include "app/cli/CommandLine.h"
#include "platform/Platform.h"
#include "settings/Obj_TransLang.h"
#include "tests/support/TempDir.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QStringList>
#include <cstdio>
#include <gtest/gtest.h>

namespace qv::test {

class StringConsole final : public ICliConsole {
public:
    // input: the lines ReadSecretLine and ReadLine take, in turn; terminal: what
    // InputIsTerminal says. The prompts of an open folder read promptInput (-1: nothing).
    explicit StringConsole(QStringList input = {}, bool terminal = false, int promptInput = -1)
        : m_input(std::move(input)), m_terminal(terminal), m_promptInput(promptInput),
          m_progress(std::tmpfile()), m_prompts(std::tmpfile()) {}
    ~StringConsole() override {
        if (m_progress)
            std::fclose(m_progress);
        if (m_prompts)
            std::fclose(m_prompts);
    }
    StringConsole(const StringConsole&) = delete;
    StringConsole& operator=(const StringConsole&) = delete;

    void WriteOut(const QString& text) override { out += text; }
    void WriteErr(const QString& text) override { err += text; }
    bool ReadSecretLine(const QString& prompt, QString& line) override {
        prompts << prompt;
        return Take(line);
    }
    bool ReadLine(const QString& prompt, QString& line) override {
        questions << prompt;
        return Take(line);
    }
    bool InputIsTerminal() const override { return m_terminal; }
    FILE* ProgressStream() override { return m_progress; }
    int PromptInput() const override { return m_promptInput; }
    FILE* PromptStream() override { return m_prompts; }

    // The progress view draws on stream from now on; the console closes it.
    void UseProgressStream(FILE* stream) {
        if (m_progress)
            std::fclose(m_progress);
        m_progress = stream;
    }

    // What the re-protect prompt and the folder window wrote.
    QString PromptText() const {
        if (!m_prompts)
            return {};
        std::fflush(m_prompts);
        QFile file;
        file.open(m_prompts, QIODevice::ReadOnly);
        file.seek(0);
        return QString::fromLocal8Bit(file.readAll());
    }
    // Lines not taken.
    int LinesLeft() const { return int(m_input.size()); }

    QString out;
    QString err;
    QStringList prompts;   // of the password reads
    QStringList questions; // of the other reads

private:
    bool Take(QString& line) {
        if (m_input.isEmpty())
            return false;
        line = m_input.takeFirst();
        return true;
    }

    QStringList m_input;
    bool m_terminal;
    int m_promptInput;
    FILE* m_progress;
    FILE* m_prompts;
};

// Every entry below root with its kind and, for files, its content; the program copy that
// protecting leaves behind is not part of the user's data.
inline QMap<QString, QByteArray> Snapshot(const QString& root, bool skipProgramCopy = true) {
    const QString copy = QFileInfo(LinuxPlatform().system->programPath()).fileName();
    QMap<QString, QByteArray> out;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString rel = QDir(root).relativeFilePath(path);
        if (skipProgramCopy && rel == copy)
            continue;
        const QFileInfo info(path);
        if (info.isSymLink())
            out.insert(rel, "link:" + QFile::encodeName(info.symLinkTarget()));
        else if (info.isDir())
            out.insert(rel, "folder");
        else
            out.insert(rel, ReadAll(path));
    }
    return out;
}

// A folder with nested folders, an empty file, text and binary files.
inline QString MakeSample(const TempDir& dir, const QString& name) {
    dir.write(name + "/notes.txt", "some notes\n");
    dir.write(name + "/empty.dat", QByteArray());
    dir.write(name + "/a b/c/deep file.bin", PatternBytes(70000, 3));
    dir.write(name + QStringLiteral("/ünïcödé/数据.bin"), PatternBytes(9000, 4));
    dir.mkdir(name + "/empty folder");
    return dir.file(name);
}

// Settings of its own for every test, so the language is known and nobody's settings change.
class CommandLineTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_oldConfig = qgetenv("XDG_CONFIG_HOME");
        m_hadConfig = qEnvironmentVariableIsSet("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_config.path()));
        SetLanguage(Lang_EN);
    }
    void TearDown() override {
        if (m_hadConfig)
            qputenv("XDG_CONFIG_HOME", m_oldConfig);
        else
            qunsetenv("XDG_CONFIG_HOME");
    }
    void SetLanguage(int language) {
        m_config.write("Tarnbox6",
                       "[SOFTWARE\\Tarnbox6]\nLanguage=" + QByteArray::number(language) + "\n");
    }
    void RemoveSettings() { QFile::remove(m_config.file("Tarnbox6")); }

    int Run(const QStringList& args, StringConsole& console) {
        return RunCommandLine(args, LinuxPlatform(), console);
    }

    TempDir m_config;
    TempDir m_dir;

private:
    QByteArray m_oldConfig;
    bool m_hadConfig = false;
};

} // namespace qv::test
