/*
 * Checks mail-based password retrieval: how PasswordMailAnswer maps the service's reply to a kind
 * and message, and what RetrievePasswordByMail sends to the local test server. It also covers the
 * cases refused without sending anything and where the service address comes from. The message
 * globals are set to short distinct texts before each test, so expected answers compare as plain
 * strings. PrintTo lets gtest print an answer as its kind number and text.
 */
#include "crypto/TextDigests.h"
#include "online/PasswordMail.h"
#include "settings/obj_MyTransLang.h"
#include "tests/online/TestServer.h"
#include "tests/support/QtPrinters.h"

#include <gtest/gtest.h>

namespace qv {

// Found by the test macros through the answer's namespace.
void PrintTo(const TPwdMailAnswer& a, std::ostream* os) {
    *os << int(a.Kind) << " " << a.Text.toStdString();
}

namespace {

using test::Route;
using test::TestServer;

// Distinct texts, so that a wrong message cannot pass for the right one.
void SetMessages() {
    Msg_PwdSentToYouMailBox = "sent";
    Msg_ServerRejectYourRequest = "rejected";
    Msg_PwdRecoveryIntervalRemind = "interval";
    Msg_MFun_IncorectEmail = "incorrect";
    Msg_NoSetSafeMail = "no address";
}

// Replies are trimmed before matching, so " 0 \r\n" counts as 0. A blank reply reads as the fixed
// "Time Out!", and any other text, including an unknown code like -4, is shown as it came.
TEST(PasswordMailAnswer, ReplyTable) {
    SetMessages();
    struct Case {
        const char* reply;
        TPwdMailKind kind;
        const char* text;
    } cases[] = {
        {"0", TPwdMailKind::Information, "sent"},
        {" 0 \r\n", TPwdMailKind::Information, "sent"},
        {"-1", TPwdMailKind::Warning, "rejected"},
        {"-2", TPwdMailKind::Error, "interval"},
        {"-3", TPwdMailKind::Error, "incorrect"},
        {"", TPwdMailKind::Error, "Time Out!"},
        {"  ", TPwdMailKind::Error, "Time Out!"},
        {"-4", TPwdMailKind::Error, "-4"},
        {"Service down", TPwdMailKind::Error, "Service down"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PasswordMailAnswer(c.reply), (TPwdMailAnswer{c.kind, c.text})) << c.reply;
}

class PasswordMailTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetMessages();
        ASSERT_TRUE(server.ok());
        // The record holds only a digest of the address, so a typed address is checked against it
        // through PasswordDigest.
        record.EmailDigest = PasswordDigest(kAddress);
        // The token contains +, / and =, which would change if sent unescaped; the query must
        // carry it back exactly.
        record.RetrievalToken = "Ab+c*d/e==";
    }
    std::optional<TPwdMailAnswer> retrieve(const QString& typed) {
        return RetrievePasswordByMail(typed, record, kFolder, server.base(), 5000);
    }

    const QString kAddress = QStringLiteral("me+box@example.org");
    const QString kFolder = QStringLiteral("/home/user/My Folder");
    TLockInfo record;
    TestServer server;
};

TEST_F(PasswordMailTest, SendsTokenAddressAndFolderNameIntact) {
    server.route("/pwdback/index.php", {200, "0", {}});
    // Surrounding blanks and upper-case letters in the typed address are accepted as a match.
    EXPECT_EQ(retrieve("  ME+Box@Example.ORG "),
              (TPwdMailAnswer{TPwdMailKind::Information, "sent"}));
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1);
    // k carries kAddress, the trimmed lower-case form of what was typed, and f carries only the
    // folder's last component with its space intact.
    const QList<QPair<QString, QString>> query = {
        {"m", record.RetrievalToken},
        {"k", EncodeBase64Own(kAddress.toLatin1())},
        {"f", EncodeBase64Own(QByteArray("My Folder"))},
    };
    EXPECT_EQ(requests[0].path, "/pwdback/index.php");
    EXPECT_EQ(requests[0].query, query);
    // The Referer repeats the full request address, query included.
    EXPECT_EQ(requests[0].header("Referer"), server.base() + requests[0].target);
}

TEST_F(PasswordMailTest, TheServiceAnswerSelectsTheMessage) {
    // A leading byte-order mark before -2 is skipped, and a 500 status or a stall past the 300 ms
    // limit both read as "Time Out!".
    const std::pair<Route, TPwdMailAnswer> cases[] = {
        {{200, "-1", {}}, {TPwdMailKind::Warning, "rejected"}},
        {{200, "\xEF\xBB\xBF-2", {}}, {TPwdMailKind::Error, "interval"}},
        {{500, "0", {}}, {TPwdMailKind::Error, "Time Out!"}},
        {{200, "0", {}, 0, 60}, {TPwdMailKind::Error, "Time Out!"}},
    };
    for (const auto& [route, answer] : cases) {
        server.route("/pwdback/index.php", route);
        EXPECT_EQ(RetrievePasswordByMail(kAddress, record, kFolder, server.base(), 300), answer);
    }
}

// An empty typed address gives no answer at all, blanks or a mismatch give incorrect, and a record
// without a digest gives no address. An empty service base gives "Time Out!", and none of these
// may reach the server.
TEST_F(PasswordMailTest, LocalRefusalsSendNothing) {
    server.route("/pwdback/index.php", {200, "0", {}});
    EXPECT_EQ(retrieve(""), std::nullopt);
    EXPECT_EQ(retrieve("   "), (TPwdMailAnswer{TPwdMailKind::Error, "incorrect"}));
    EXPECT_EQ(retrieve("other@example.org"), (TPwdMailAnswer{TPwdMailKind::Error, "incorrect"}));
    TLockInfo noAddress = record;
    noAddress.EmailDigest.clear();
    EXPECT_EQ(RetrievePasswordByMail(kAddress, noAddress, kFolder, server.base(), 5000),
              (TPwdMailAnswer{TPwdMailKind::Error, "no address"}));
    EXPECT_EQ(RetrievePasswordByMail(kAddress, record, kFolder, "", 5000),
              (TPwdMailAnswer{TPwdMailKind::Error, "Time Out!"}));
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST_F(PasswordMailTest, TheServiceAddressComesFromTheEnvironment) {
    // Saves both the value and whether the variable existed, so the environment is left as found
    // for later tests.
    const QByteArray saved = qgetenv("QUILLVAULT_PWDMAIL_SERVER");
    const bool wasSet = qEnvironmentVariableIsSet("QUILLVAULT_PWDMAIL_SERVER");
    server.route("/pwdback/index.php", {200, "-3", {}});
    qputenv("QUILLVAULT_PWDMAIL_SERVER", "");
    EXPECT_EQ(PwdMailServerBase(), "");
    EXPECT_EQ(RetrievePasswordByMail(kAddress, record, kFolder),
              (TPwdMailAnswer{TPwdMailKind::Error, "Time Out!"}));
    EXPECT_TRUE(server.requests().isEmpty());
    // Pointing the variable at the test server sends the three-argument call there, where the -3
    // route selects incorrect.
    qputenv("QUILLVAULT_PWDMAIL_SERVER", server.base().toUtf8());
    EXPECT_EQ(RetrievePasswordByMail(kAddress, record, kFolder),
              (TPwdMailAnswer{TPwdMailKind::Error, "incorrect"}));
    EXPECT_EQ(server.requests().size(), 1);
    if (wasSet)
        qputenv("QUILLVAULT_PWDMAIL_SERVER", saved);
    else
        qunsetenv("QUILLVAULT_PWDMAIL_SERVER");
}

} // namespace
} // namespace qv
