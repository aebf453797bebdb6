#pragma once
// Per-file protection strategies of the High and Highest levels: the common base, the trailer
// every protected file ends with, the coded ".RN" names and the file routines both levels share.
// A strategy works on one file at a time and never throws: it reports a success flag and, where
// the file's name alone would not tell the user enough, a text saying why it failed. It shows
// nothing itself; whoever runs it decides where that text goes.

#include "crypto/IdleHook.h"
#include "platform/PathNames.h"
#include "platform/Platform.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <stdexcept>

namespace qv {

// Security level, stored as one byte in a protected folder's information record.
enum TEncryptMethod : quint8 {
    EM_Hide = 0,     // Normal: no strategy, files untouched
    EM_Scramble = 1, // High: TLockXorEncryption
    EM_Blowfish = 2, // Highest: TBlowfishEncryption
};

// The 262-byte record at the end of every protected file. Texts are length-prefixed ANSI.
struct TFileLockTrailer {
    static constexpr int Size = 262;
    static constexpr int DigestCapacity = 250;
    static constexpr int TagCapacity = 8;
    static constexpr int DigestLengthAt = 0;
    static constexpr int DigestAt = 1;
    static constexpr int TagLengthAt = 251;
    static constexpr int TagAt = 252;
    static constexpr int ZeroAt = 260;

    std::array<quint8, Size> bytes{};

    // A zero-filled record with the password digest and the tag.
    static TFileLockTrailer Make(const QString& tag, const QString& password);

    QByteArray digest() const; // the digest text's bytes, as long as its length byte says
    QByteArray tag() const;    // the tag text's bytes, as long as its length byte says
    // The three bytes older readers looked at: digest length and tag length set, byte 260 zero.
    bool hasMarks() const;
    // hasMarks, and an eight-byte tag that one of the two levels writes.
    bool isTrailer() const;
};
static_assert(sizeof(TFileLockTrailer) == TFileLockTrailer::Size);

inline constexpr const char* kScrambleTag = "LockHead";
inline constexpr const char* kBlowfishTag = "BlowFish";

// Raised by SelectStrategy for a level without a strategy.
class ENoEncryptionSelected : public std::runtime_error {
public:
    ENoEncryptionSelected() : std::runtime_error("No Encryption Selected") {}
};

class TEncryption {
public:
    explicit TEncryption(const Platform& platform);
    virtual ~TEncryption();
    TEncryption(const TEncryption&) = delete;
    TEncryption& operator=(const TEncryption&) = delete;

    // One-way: a cancelled strategy stays cancelled. Safe to call from an idle hook.
    virtual void Cancel();
    // True only when the file was transformed and now ends with a trailer, or, under a name that
    // cannot be coded, already ended with this strategy's trailer. Rename leaves it under its
    // coded name; a name that cannot be coded stays.
    virtual bool EncryptFile(const QString& FileName, bool Rename);
    // True only when the file was restored.
    virtual bool DecryptFile(const QString& FileName);
    // Why the last EncryptFile or DecryptFile returned false, in the fixed words the user is
    // shown: "Error read data from file:<path>", "iWroteIn<>NeedBufLen. Error write data to
    // file:<path>" or "Error write LockInfo to file:<path>", with the catalogue's full-disk text
    // on a second line when that was the cause. Empty after a success, and after a failure the
    // file's name says enough about (a refusal, a file in use). Taking it clears it; each call
    // of EncryptFile or DecryptFile starts without one.
    QString TakeFailureText();

    // Work a strategy may hold back between calls (writes not yet flushed to disk) is done
    // before this returns. Call it when a walk ends; the destructor does it too.
    virtual void FinishPending();
    // Files an earlier EncryptFile reported protected that were put back to plain afterwards,
    // because their content could not be flushed to disk. Cleared by the call.
    virtual QStringList TakeLateFailures();
    // Folders holding records of interrupted work that could not be applied: files there may
    // lie between plain and protected, so they must stay where the records are.
    virtual QStringList Unresolved() const;

    // Percent (0..100) of the file in hand; the engine binds it to the walker's RefreshOneProgress.
    std::function<void(quint8 percent)> OnRefreshOneProgress;

    // Called between chunks of long files; not owned, may be null.
    void SetIdleHook(IIdleHook* hook) { m_idle = hook; }
    IIdleHook* IdleHook() const { return m_idle; }

    // The folder being worked on. A file whose path below it has a component containing ".RN"
    // keeps its name when protected; folders above it do not count. Without a root only the file
    // name counts.
    void SetRootFolder(const QString& root);
    QString RootFolder() const { return m_root; }

    bool Cancelled() const { return m_cancelled.load(std::memory_order_relaxed); }

    // ---- Shared file routines -------------------------------------------------------------

    // False when the file does not exist; true when it cannot be had for reading and writing
    // or another process has it open.
    bool IsFileInUse(const QString& path);

    // a.txt -> 612E747874.RN (upper-case hex of the ANSI bytes). False for names over 105
    // UTF-16 units and for names that already contain ".RN".
    static bool GetEncodedName(const QString& path, QString& newPath);
    // The reverse; also drops ".BF" in any case. A decoded name that would leave the folder or
    // is not a usable name ("/", NUL, ".", "..", empty) is not taken: the name stays as it is.
    // True when the resulting path differs from path.
    static bool GetDecodedName(const QString& path, QString& newPath);

    // True when the file's last 262 bytes are a trailer one of the levels writes.
    static bool HasLockTrailer(IFile& file);
    // True when the trailer carries exactly this tag and the digest (or keyed text form) of
    // this password.
    static bool CheckLockTrailer(IFile& file, const QString& password, const QString& tag);
    // Appends a trailer; true only when all 262 bytes were written.
    static bool WriteLockTrailer(const QString& tag, const QString& password, IFile& file);

    bool GetFileTimes(const QString& path, FileTimes& times);
    bool SetFileTimes(const QString& path, const FileTimes& times);

protected:
    IFiles& Files() const { return *m_platform.files; }
    const Platform& PlatformLayer() const { return m_platform; }
    // The ".RN" rule above.
    bool InCodedPath(const QString& path) const;
    // Where the protected form of path goes: its coded name, or, where the name cannot be coded
    // (too long, or the ".RN" rule), path itself. False when unprotection would not give the
    // content back under this name (GetDecodedName would change it).
    bool ProtectedPathOf(const QString& path, QString& target) const;
    // A regular file reached without a symbolic link at its last component.
    bool IsPlainFile(const QString& path);
    void CallIdle() {
        if (m_idle)
            m_idle->Idle();
    }
    // file.sync(), with the idle hook kept running meanwhile: flushing a large new file can take
    // longer than any window may stay frozen. Nothing else touches the file while it syncs.
    [[nodiscard]] bool SyncWithIdle(IFile& file);
    void ReportProgress(quint8 percent) {
        if (OnRefreshOneProgress)
            OnRefreshOneProgress(percent);
    }
    void SetFailureText(const QString& text) { m_failureText = text; }

    std::atomic<bool> m_cancelled{false};

private:
    Platform m_platform;
    IIdleHook* m_idle = nullptr;
    QString m_root;
    QString m_failureText;
};

// The trailer a strategy writes and the digest forms it accepts, worked out once per strategy
// rather than once per file.
class TLockTrailerKeys {
public:
    TLockTrailerKeys(const QString& tag, const QString& password);
    // The file ends with a trailer of this tag and this password's digest or keyed text form.
    bool Check(IFile& file) const;
    // Appends the trailer; true only when all 262 bytes were written.
    bool Write(IFile& file) const;
    const TFileLockTrailer& Trailer() const { return m_trailer; }

private:
    TFileLockTrailer m_trailer;
    QByteArray m_tag;
    QByteArray m_digest;
    QByteArray m_keyed;
};

// Reads until count bytes arrived, the end, or an error; the number read, -1 on an error.
qint64 ReadFully(IFile& file, char* buffer, qint64 count);
// True only when all count bytes were written.
bool WriteFully(IFile& file, const char* buffer, qint64 count);
// Reads the last 262 bytes; false when the file is shorter or the read fails.
bool ReadLockTrailer(IFile& file, TFileLockTrailer& trailer);

// The strategy for a level: EM_Scramble and EM_Blowfish; any other level throws
// ENoEncryptionSelected.
std::unique_ptr<TEncryption> SelectStrategy(quint8 method, const QString& password,
                                            const Platform& platform);

} // namespace qv
