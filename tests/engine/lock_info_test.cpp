// The information record and the unprotect request: byte layout, cuts, parsing of hostile
// bytes, and the information file's reader and writer on real files.

#include "crypto/TextDigests.h"
#include "engine/Obj_ObjsImp.h"
#include "platform/fake/FakePlatform.h"
#include "tests/support/TempDir.h"

#include <QFileInfo>
#include <functional>
#include <gtest/gtest.h>

namespace qv {
namespace {

using test::ReadAll;
using test::TempDir;

// Installs a character set for the scope of a test.
struct AnsiScope {
    // Builds the encoding from the charset name; an unknown name fails the test through
    // EXPECT_TRUE but does not stop it, and the empty result is still handed to SetAnsi.
    explicit AnsiScope(const char* charset) {
        auto encoding = MakeTextEncoding(QString::fromLatin1(charset));
        EXPECT_TRUE(encoding) << charset;
        SetAnsi(encoding);
    }
    // Hands nullptr back to SetAnsi when the scope ends, so a charset lasts only as long as the
    // AnsiScope object.
    ~AnsiScope() { SetAnsi(nullptr); }
};

// Every field gets a value other than its default, so a round trip or offset check notices any
// field the builder or parser drops. IconIndex is negative to check signed storage, and every text
// is short ASCII, so nothing is cut and toLatin1 gives the same bytes as the record.
TLockInfo SampleInfo() {
    TLockInfo info;
    info.FolderPath = "/home/ann/Private";
    info.PswDigest = PasswordDigest("secret");
    info.ShortDigest = ShortFormDigest("secret");
    info.Strength = 2;
    info.FolderIcon = 1;
    info.ProgramCopy = 1;
    info.PswHint = "the usual one";
    info.IconIndex = -5;
    info.IconFile = "%SystemRoot%\\system32\\shell32.dll";
    info.Version = "6.21";
    info.EmailDigest = PasswordDigest("ann@example.com");
    info.RetrievalToken = MakeRetrievalToken("ann@example.com", "secret");
    return info;
}

// The short string at offset: length byte, text, zeros up to the capacity.
void ExpectShortString(const QByteArray& record, int offset, int capacity, const QByteArray& text) {
    SCOPED_TRACE(offset);
    // A text longer than its capacity would make the padding length below negative, so the helper
    // stops there instead.
    ASSERT_LE(text.size(), capacity);
    EXPECT_EQ(quint8(record[offset]), text.size());
    EXPECT_EQ(record.mid(offset + 1, text.size()), text);
    // For "6.21" in the 8-byte version field at 1441, this compares bytes 1446 to 1449 with four
    // zeros.
    EXPECT_EQ(record.mid(offset + 1 + text.size(), capacity - text.size()),
              QByteArray(capacity - text.size(), '\0'));
}

TEST(LockInfoRecord, FieldsLieAtTheirOffsets) {
    const TLockInfo info = SampleInfo();
    const QByteArray record = BuildLockInfo(info);
    // The record has a fixed size of 1756 bytes, whatever the field texts.
    ASSERT_EQ(record.size(), 1756);

    // Pins the digest at 32 characters, well inside its 220-byte field.
    ASSERT_EQ(info.PswDigest.size(), 32);
    struct Field {
        int offset;
        int capacity;
        QString text;
    };
    // Each field takes one length byte plus its capacity, so the next field starts at offset + 1 +
    // capacity: 0 + 251 = 251 and 251 + 221 = 472. After 472 + 221 = 693 come 288 reserved zeros
    // up to 981. After 984 + 151 = 1135 come 101 more, up to the icon index at 1236. The 100-byte
    // field at 1450 is left empty by the builder. 1602 + 151 = 1753 leaves three bytes of padding
    // before 1756.
    const Field fields[] = {
        {0, 250, info.FolderPath}, {251, 220, info.PswDigest},   {472, 220, info.ShortDigest},
        {984, 150, info.PswHint},  {1240, 200, info.IconFile},   {1441, 8, "6.21"},
        {1450, 100, ""},           {1551, 50, info.EmailDigest}, {1602, 150, info.RetrievalToken},
    };
    for (const Field& f : fields)
        ExpectShortString(record, f.offset, f.capacity, f.text.toLatin1());

    // Bytes 981 to 983 hold Strength, FolderIcon and ProgramCopy as single bytes, 2, 1 and 1 from
    // SampleInfo.
    EXPECT_EQ(quint8(record[1441]), 4);
    EXPECT_EQ(quint8(record[981]), 2);
    EXPECT_EQ(quint8(record[982]), 1);
    EXPECT_EQ(quint8(record[983]), 1);
    // IconIndex -5 is four little-endian two's-complement bytes between the hint field's end and
    // the icon file field.
    EXPECT_EQ(record.mid(1236, 4), QByteArray("\xFB\xFF\xFF\xFF", 4));

    // Reserved ranges and the padding stay zero.
    const std::pair<int, int> zeros[] = {{693, 288}, {1135, 101}, {1753, 3}};
    for (const auto& [offset, size] : zeros)
        EXPECT_EQ(record.mid(offset, size), QByteArray(size, '\0')) << offset;
}

TEST(LockInfoRecord, RoundTripsThroughBytes) {
    // The hint below holds characters outside Latin-1, so it can come back only if the record's
    // text is encoded in UTF-8.
    AnsiScope ansi("UTF-8");
    TLockInfo info = SampleInfo();
    info.PswHint = QString::fromUtf8("Katze – Größe 猫");
    // 123456 needs three bytes, so a single-byte icon index would not survive the round trip.
    info.IconIndex = 123456;
    TLockInfo back;
    EXPECT_TRUE(ParseLockInfo(BuildLockInfo(info), back));
    EXPECT_EQ(back, info);
}

TEST(LockInfoRecord, LongTextsAreCutWithoutSplittingCharacters) {
    struct Case {
        const char* charset;
        QString text;
        int expectedBytes; // of the folder path field (capacity 250)
    };
    // The cut is made by encoded bytes, never mid-character. In UTF-8, 248 'a's plus a three-byte
    // character would need 251 bytes, so only 248 are kept. In CP936 the same character takes two
    // bytes: 249 + 2 = 251, so 249 are kept. In CP1252, "é" is one byte: 249 + 1 = 250 fits
    // exactly, and only the 'b' is dropped.
    const Case cases[] = {
        {"UTF-8", QString(300, 'p'), 250},
        {"UTF-8", QString(250, 'p'), 250},
        // "é" takes two bytes and would need bytes 250 and 251.
        {"UTF-8", QString(249, 'a') + QString::fromUtf8("éb"), 249},
        // A three-byte character straddling the end.
        {"UTF-8", QString(248, 'a') + QString::fromUtf8("猫"), 248},
        {"CP936", QString(249, 'a') + QString::fromUtf8("猫"), 249},
        {"CP1252", QString(249, 'a') + QString::fromUtf8("éb"), 250},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.charset);
        AnsiScope ansi(c.charset);
        TLockInfo info;
        info.FolderPath = c.text;
        const QByteArray record = BuildLockInfo(info);
        EXPECT_EQ(quint8(record[0]), c.expectedBytes);
        // The kept bytes must be a prefix of the whole text's encoding, not a re-encoding of a
        // shortened string.
        EXPECT_EQ(record.mid(1, c.expectedBytes), ToAnsi(c.text).left(c.expectedBytes));
        // Nothing spills into the password digest field.
        EXPECT_EQ(quint8(record[251]), 0);
        TLockInfo back;
        ParseLockInfo(record, back);
        // The parsed path is a prefix of the original and has exactly as many bytes as were kept,
        // so no half character was decoded.
        EXPECT_TRUE(c.text.startsWith(back.FolderPath));
        EXPECT_EQ(ToAnsi(back.FolderPath).size(), c.expectedBytes);
    }
}

TEST(LockInfoRecord, LengthBytesBeyondCapacityAreClamped) {
    struct Field {
        int offset;
        int capacity;
        QString TLockInfo::*member;
    };
    // The empty 100-byte field at 1450 is not in this table and is not checked.
    const Field fields[] = {
        {0, 250, &TLockInfo::FolderPath},    {251, 220, &TLockInfo::PswDigest},
        {472, 220, &TLockInfo::ShortDigest}, {984, 150, &TLockInfo::PswHint},
        {1240, 200, &TLockInfo::IconFile},   {1441, 8, &TLockInfo::Version},
        {1551, 50, &TLockInfo::EmailDigest}, {1602, 150, &TLockInfo::RetrievalToken},
    };
    // Every byte 'Q' except each field's length byte, which claims 255 bytes.
    QByteArray hostile(1756, 'Q');
    // 0xFF claims 255 bytes, more than any capacity here, the largest being 250.
    for (const Field& f : fields)
        hostile[f.offset] = char(0xFF);
    TLockInfo info;
    EXPECT_TRUE(ParseLockInfo(hostile, info));
    // Each text is exactly capacity 'Q's, so reading stops at the field's end instead of running
    // 255 bytes into the next field's length byte and text.
    for (const Field& f : fields)
        EXPECT_EQ(info.*f.member, QString(f.capacity, 'Q')) << f.offset;
}

TEST(LockInfoRecord, ShortOrEmptyBytesParseAsZeros) {
    TLockInfo info = SampleInfo();
    const QByteArray record = BuildLockInfo(info);
    TLockInfo partial;
    // 472 bytes end just after the password digest field. The parse reports false but still fills
    // the two fields that are wholly present and leaves the rest at zero or empty.
    EXPECT_FALSE(ParseLockInfo(record.left(472), partial));
    EXPECT_EQ(partial.FolderPath, info.FolderPath);
    EXPECT_EQ(partial.PswDigest, info.PswDigest);
    EXPECT_TRUE(partial.ShortDigest.isEmpty());
    EXPECT_TRUE(partial.Version.isEmpty());
    EXPECT_EQ(partial.Strength, 0);

    TLockInfo none = SampleInfo();
    // Empty input also reports false and resets every field to its default, even ones filled
    // before the call.
    EXPECT_FALSE(ParseLockInfo(QByteArray(), none));
    EXPECT_EQ(none, TLockInfo());
}

// The request is 414 bytes: the folder path at 0 (250), the password at 251 (150), a mode byte at
// 251 + 151 = 402, then 11 zero bytes.
TEST(UnlockParamsRecord, FieldsLieAtTheirOffsets) {
    TUnlockParams params;
    // A 260-character path is longer than its 250-byte field, so it is cut on building.
    params.FolderPath = QString(260, 'f');
    params.Password = "open sesame";
    params.Mode = UM_Temporary;
    const QByteArray record = BuildUnlockParams(params);
    ASSERT_EQ(record.size(), 414);
    ExpectShortString(record, 0, 250, QByteArray(250, 'f'));
    ExpectShortString(record, 251, 150, "open sesame");
    // UM_Temporary is stored as the single byte 1.
    EXPECT_EQ(quint8(record[402]), 1);
    EXPECT_EQ(record.mid(403), QByteArray(11, '\0'));

    TUnlockParams back;
    EXPECT_TRUE(ParseUnlockParams(record, back));
    // Parsing returns the cut path, not the original 260 characters.
    EXPECT_EQ(back.FolderPath, QString(250, 'f'));
    EXPECT_EQ(back.Password, params.Password);
    EXPECT_EQ(back.Mode, UM_Temporary);
}

// ---------------------------------------------------------------------------------------------
// The information file on disk.

TEST(InfoFile, WriteGivesExactlyTheRecordAndReplacesOldContent) {
    TempDir dir;
    Platform p = LinuxPlatform();
    // The old file is 3000 bytes, longer than the record, so the equality below shows the write
    // replaces the file rather than overwriting its start.
    const QString path = dir.write("System.db", test::PatternBytes(3000));
    const TLockInfo info = SampleInfo();
    ASSERT_TRUE(WriteInfoFile(p, path, info));
    EXPECT_EQ(ReadAll(path), BuildLockInfo(info));

    TLockInfo back;
    ASSERT_TRUE(ReadInfoFile(p, path, back));
    EXPECT_EQ(back, info);
}

// Unlike ParseLockInfo on short bytes, reading a short file reports success and leaves fields past
// the file's end as they were.
TEST(InfoFile, ShortFileFillsOnlyTheBytesPresent) {
    TempDir dir;
    Platform p = LinuxPlatform();
    const TLockInfo written = SampleInfo();
    // Up to the end of the password digest field.
    const QString path = dir.write("System.db", BuildLockInfo(written).left(472));

    TLockInfo info;
    info.PswHint = "kept";
    info.Version = "9.99";
    info.IconIndex = 77;
    ASSERT_TRUE(ReadInfoFile(p, path, info));
    EXPECT_EQ(info.FolderPath, written.FolderPath);
    EXPECT_EQ(info.PswDigest, written.PswDigest);
    EXPECT_EQ(info.PswHint, "kept");
    EXPECT_EQ(info.Version, "9.99");
    EXPECT_EQ(info.IconIndex, 77);
}

TEST(InfoFile, MissingFileLeavesTheRecordAlone) {
    TempDir dir;
    Platform p = LinuxPlatform();
    TLockInfo info = SampleInfo();
    // A missing file makes the read fail without touching any field.
    EXPECT_FALSE(ReadInfoFile(p, dir.file("System.db"), info));
    EXPECT_EQ(info, SampleInfo());
}

TEST(InfoFile, FailedWriteLeavesNoPartialRecord) {
    struct Case {
        const char* name;
        bool oldFile;
        std::function<void(FakeFiles&, const QString& path)> inject;
    };
    // 1755 is one byte short of the record, so the write fails at its very last byte; the sync
    // case fails after every byte was written.
    const Case cases[] = {
        {"disk full, no old file", false,
         [](FakeFiles& f, const QString&) { f.writeBudget = 100; }},
        {"disk full, old file", true, [](FakeFiles& f, const QString&) { f.writeBudget = 1755; }},
        {"sync fails, old file", true,
         [](FakeFiles& f, const QString& path) {
             // The path is captured by value, so the fake fails a sync only when it is asked for
             // exactly this path.
             f.failSync = [path](const QString& s) { return s == path; };
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        FakePlatform fake;
        const QString path = dir.file("System.db");
        TLockInfo old;
        old.FolderPath = "/old";
        old.Version = "5.2";
        if (c.oldFile)
            dir.write("System.db", BuildLockInfo(old));
        c.inject(fake.files, path);

        // After each failure either the old record is still there byte for byte, or, if there was
        // none, no file exists.
        EXPECT_FALSE(WriteInfoFile(fake.platform(), path, SampleInfo()));
        if (c.oldFile)
            EXPECT_EQ(ReadAll(path), BuildLockInfo(old));
        else
            EXPECT_FALSE(QFileInfo::exists(path));
        // No temporary leftovers beside it.
        QList<DirEntry> entries;
        // Lists through a real LinuxPlatform, so the fake's injected failures cannot affect the
        // check. One entry with an old file and none without means no temporary file is left
        // beside it.
        ASSERT_TRUE(LinuxPlatform().files->list(dir.path(), entries));
        EXPECT_EQ(entries.size(), c.oldFile ? 1 : 0);
    }
}

} // namespace
} // namespace qv
