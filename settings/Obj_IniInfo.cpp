#include "settings/Obj_IniInfo.h"

#include <QLocale>
#include <cmath>
#include <string>

// Only the UTF-8 ("A") flavour is used, which needs no conversion library; the template bodies
// are compiled here rather than taken from the shared library.
#define SI_NO_CONVERSION
#define SI_IMPLEMENTATION
#include <SimpleIni.h>

namespace qv {

namespace {

// Section and key names match without regard to ASCII case, like the Windows profile functions.
void Configure(CSimpleIniA& ini) {
    ini.SetUnicode(true);  // UTF-8; a leading byte-order mark is skipped
    ini.SetMultiKey(true); // a key repeated by hand keeps its first value, as Windows reads it
    ini.SetSpaces(false);  // "key=value"
}

// One line per value: a line break inside would cut the value and start a bogus key.
std::string ValueBytes(const QString& value) {
    QString line = value;
    line.replace(QLatin1String("\r\n"), QLatin1String(" "));
    line.replace(QLatin1Char('\r'), QLatin1Char(' '));
    line.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return line.toStdString();
}

bool ParseInteger(const QString& text, qint32& out) {
    bool ok = false;
    const qint32 v = text.trimmed().toInt(&ok, 10);
    if (ok)
        out = v;
    return ok;
}

} // namespace

QString FloatToIniText(double value) {
    if (std::isfinite(value) && value == std::floor(value) && std::fabs(value) < 1e15)
        return QString::number(static_cast<qint64>(value));
    return QString::number(value, 'g', 15);
}

TIniInfo::TIniInfo(IFiles& files, const QString& fileName, const QString& section)
    : m_files(files), m_fileName(fileName), m_section(section) {}

TIniInfo::~TIniInfo() = default;

TIniInfo::LoadResult TIniInfo::readFile(QByteArray& data) const {
    data.clear();
    std::unique_ptr<IFile> file = m_files.open(m_fileName, OpenMode::Read);
    if (!file)
        return m_files.exists(m_fileName) ? LoadResult::Unreadable : LoadResult::Missing;
    char buffer[16384];
    for (;;) {
        const qint64 n = file->read(buffer, sizeof buffer);
        if (n < 0)
            return LoadResult::Unreadable;
        if (n == 0)
            break;
        data.append(buffer, n);
    }
    (void)file->close(); // read only: nothing written can be lost at close
    return LoadResult::Loaded;
}

QString TIniInfo::ReadString(const QString& key, const QString& defaultValue) {
    QByteArray data;
    if (readFile(data) != LoadResult::Loaded)
        return defaultValue;
    CSimpleIniA ini;
    Configure(ini);
    if (ini.LoadData(data.constData(), size_t(data.size())) < 0)
        return defaultValue;
    const std::string section = m_section.toStdString();
    const std::string name = key.toStdString();
    const char* value = ini.GetValue(section.c_str(), name.c_str(), nullptr);
    return value ? QString::fromUtf8(value) : defaultValue;
}

qint32 TIniInfo::ReadInteger(const QString& key, qint32 defaultValue) {
    qint32 v = defaultValue;
    return ParseInteger(ReadString(key, QString()), v) ? v : defaultValue;
}

bool TIniInfo::ReadBool(const QString& key, bool defaultValue) {
    return ReadInteger(key, defaultValue ? 1 : 0) != 0;
}

double TIniInfo::ReadFloat(const QString& key, double defaultValue) {
    const QString text = ReadString(key, QString()).trimmed();
    if (text.isEmpty())
        return defaultValue;
    // Written with "."; a file edited by hand may use the user's own notation.
    bool ok = false;
    double v = QLocale::c().toDouble(text, &ok);
    if (!ok)
        v = QLocale::system().toDouble(text, &ok);
    return ok && std::isfinite(v) ? v : defaultValue;
}

void TIniInfo::WriteString(const QString& key, const QString& value) {
    writeText(key, value);
}

void TIniInfo::writeText(const QString& key, const QString& value) {
    const EIniFileException refused(QStringLiteral("Unable to write to %1").arg(m_fileName));
    QByteArray data;
    // A file that exists but cannot be read must not be replaced by one holding a single key.
    if (readFile(data) == LoadResult::Unreadable)
        throw refused;
    CSimpleIniA ini;
    Configure(ini);
    if (ini.LoadData(data.constData(), size_t(data.size())) < 0)
        throw refused;
    const std::string section = m_section.toStdString();
    const std::string name = ValueBytes(key);
    const std::string text = ValueBytes(value);
    if (ini.SetValue(section.c_str(), name.c_str(), text.c_str(), nullptr, true) < 0)
        throw refused;
    std::string out;
    if (ini.Save(out, false) < 0)
        throw refused;
    if (!m_files.writeFileAtomic(m_fileName, QByteArray::fromStdString(out)))
        throw refused;
}

void TIniInfo::WriteInteger(const QString& key, qint32 value) {
    writeText(key, QString::number(value));
}

void TIniInfo::WriteBool(const QString& key, bool value) {
    writeText(key, value ? QStringLiteral("1") : QStringLiteral("0"));
}

void TIniInfo::WriteFloat(const QString& key, double value) {
    writeText(key, FloatToIniText(value));
}

void TIniInfo::DeleteKey(const QString& key) {
    // Like the profile function it stands for, a failed delete is not reported.
    QByteArray data;
    if (readFile(data) != LoadResult::Loaded)
        return;
    CSimpleIniA ini;
    Configure(ini);
    if (ini.LoadData(data.constData(), size_t(data.size())) < 0)
        return;
    const std::string section = m_section.toStdString();
    const std::string name = key.toStdString();
    if (!ini.Delete(section.c_str(), name.c_str(), false))
        return;
    std::string out;
    if (ini.Save(out, false) < 0)
        return;
    // A failed delete is not reported (see above).
    (void)m_files.writeFileAtomic(m_fileName, QByteArray::fromStdString(out));
}

} // namespace qv
