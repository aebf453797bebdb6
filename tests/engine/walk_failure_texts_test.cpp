// What a strategy says about a file it could not handle reaches the operation's error lines,
// right after the line that names the file, and only once.

#include "crypto/ScrambleJournal.h"
#include "tests/engine/objsimp_test_fixture.h"

namespace qv::test {
namespace {

class WalkFailureTexts : public EngineTest {
protected:
    // The High level's record of work in hand cannot be put on disk: it leaves every file alone.
    void FailJournals() {
        files.failSync = [](const QString& path) {
            return IsScrambleJournalName(path.mid(path.lastIndexOf('/') + 1));
        };
    }
};

TEST_F(WalkFailureTexts, ProtectNamesTheFileThenSaysWhy) {
    dir.write("F/a.txt", "plain text");
    const Tree before = Snapshot(folder);
    FailJournals();
    QStringList errors;
    ASSERT_TRUE(Protect("pw", 1, errors));
    ASSERT_EQ(errors.size(), 2) << errors.join('|').toStdString();
    EXPECT_EQ(errors[0], Msg_MFun_BelowFilesFail + "\ra.txt\r\n");
    EXPECT_TRUE(errors[1].startsWith("Error write LockInfo to file:" + DataPath() + "/a.txt"))
        << errors[1].toStdString();
    EXPECT_EQ(DataSnapshot().value("a.txt"), "plain text");

    // Said once: the next operation has nothing of it.
    files.failSync = nullptr;
    errors.clear();
    ASSERT_TRUE(Unprotect("pw", UM_Complete, errors));
    EXPECT_TRUE(errors.isEmpty()) << errors.join('|').toStdString();
    EXPECT_EQ(Snapshot(folder), WithProgram(before));
}

TEST_F(WalkFailureTexts, UnprotectNamesTheFileThenSaysWhy) {
    dir.write("F/a.txt", "plain text");
    QStringList errors;
    ASSERT_TRUE(Protect("pw", 1, errors));
    ASSERT_TRUE(errors.isEmpty()) << errors.join('|').toStdString();
    FailJournals();
    Unprotect("pw", UM_Complete, errors);
    const QString coded = ToAnsi("a.txt").toHex().toUpper() + ".RN";
    const qsizetype at = errors.indexOf(Msg_MFun_BelowFilesFail + '\r' + coded + "\r\n");
    ASSERT_GE(at, 0) << errors.join('|').toStdString();
    ASSERT_LT(at + 1, errors.size());
    EXPECT_TRUE(errors[at + 1].startsWith("iWroteIn<>NeedBufLen. Error write data to file:"))
        << errors[at + 1].toStdString();
    EXPECT_TRUE(errors[at + 1].contains(coded));
    EXPECT_EQ(errors.filter("iWroteIn<>").size(), 1);
}

} // namespace
} // namespace qv::test
