#pragma once
// A key/value store bound to one file and one section.

#include <QString>
#include <stdexcept>

namespace qv {

// Raised when the store cannot write its file. The text names the file.
class EIniFileException : public std::runtime_error {
public:
    explicit EIniFileException(const QString& message);
    QString message() const { return m_message; }

private:
    QString m_message;
};

class TAbstractInfo {
public:
    virtual ~TAbstractInfo() = default;

    virtual void DeleteKey(const QString& key) = 0;
    virtual bool ReadBool(const QString& key, bool defaultValue) = 0;
    virtual QString ReadString(const QString& key, const QString& defaultValue) = 0;
    virtual qint32 ReadInteger(const QString& key, qint32 defaultValue) = 0;
    virtual double ReadFloat(const QString& key, double defaultValue) = 0;
    // The writes raise EIniFileException when the value cannot be stored.
    virtual void WriteBool(const QString& key, bool value) = 0;
    virtual void WriteString(const QString& key, const QString& value) = 0;
    virtual void WriteInteger(const QString& key, qint32 value) = 0;
    virtual void WriteFloat(const QString& key, double value) = 0;
};

} // namespace qv
