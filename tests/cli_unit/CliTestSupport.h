#pragma once
// A console of lines and captured texts instead of the process's streams, for the command-line
// tests.

#include "app/cli/CommandLine.h"
#include "tests/support/TempDir.h"

#include <QFile>
#include <QStringList>
#include <cstdio>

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

} // namespace qv::test
