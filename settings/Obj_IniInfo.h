#pragma once
// The settings store over an INI file: one section, key=value lines, names compared without
// regard to case, UTF-8. Every write replaces the whole file atomically and durably, so a crash
// or a full disk leaves either the old file or the new one, never a torn one.

#include "platform/Platform.h"
#include "settings/Obj_AbstractInfo.h"

namespace qv {

class TIniInfo : public TAbstractInfo {
public:
    // The file need not exist; the first write creates it.
    TIniInfo(IFiles& files, const QString& fileName, const QString& section);
    ~TIniInfo() override;

    QString FileName() const { return m_fileName; }
    QString Section() const { return m_section; }

    void DeleteKey(const QString& key) override;
    bool ReadBool(const QString& key, bool defaultValue) override;
    QString ReadString(const QString& key, const QString& defaultValue) override;
    qint32 ReadInteger(const QString& key, qint32 defaultValue) override;
    double ReadFloat(const QString& key, double defaultValue) override;
    void WriteBool(const QString& key, bool value) override;
    void WriteString(const QString& key, const QString& value) override;
    void WriteInteger(const QString& key, qint32 value) override;
    void WriteFloat(const QString& key, double value) override;

private:
    enum class LoadResult { Loaded, Missing, Unreadable };
    LoadResult readFile(QByteArray& data) const;
    void writeText(const QString& key, const QString& value);

    IFiles& m_files;
    QString m_fileName;
    QString m_section;
};

// The text a double is stored as: whole numbers as plain digits, others with a "." fraction.
QString FloatToIniText(double value);

} // namespace qv
