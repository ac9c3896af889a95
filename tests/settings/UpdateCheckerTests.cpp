/*
 * Tests the two halves of the update check: picking a release out of a JSON text, and downloading
 * that text. The first half is a table of documents, each run as its own test against a fixed
 * installed code. The second talks to a small server on a thread of this process, so it needs no
 * outside network. A download that cannot connect or gets no answer in time gives an empty text,
 * which the table shows to mean no update, so the result of one half can go straight into the
 * other.
 */
#include "settings/UpdateChecker.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace
{
// The installed version the cases compare against, whatever version this build has.
constexpr const char* installedCode = "020200";

// One document and the release expected from it. The defaults describe a result that found
// nothing, so such rows stop after the third member, and the test still checks that code, name and
// address come back zero or empty.
struct DocumentCase
{
    // Becomes part of the test's name, so it must be unique and hold only letters, digits and
    // underscores.
    const char* name;
    // A raw string ends at the first quote that follows a closing bracket, so a document
    // containing that pair needs a delimiter of its own, as the json one below.
    const char* document;
    bool found;
    // Signed, so the text "FFFFFFFF" stands for -1, which is below the installed code and never
    // counts as newer.
    std::int32_t code = 0;
    const char* releaseName = "";
    const char* url = "";

    // GoogleTest finds this function through the argument's type and uses it to describe a row;
    // otherwise it would print the struct's raw bytes.
    friend void PrintTo (const DocumentCase& c, std::ostream* os) { *os << c.document; }
};

// Codes are texts of hex digits: "020300" is 0x020300, newer than the installed 0x020200, while
// "2.3.0" reads as 0x230 and is older. A usable entry is an object whose code, name and url are
// all texts. An unusable entry is skipped without ending the search. Among newer ones the highest
// code wins, and on a tie the earlier entry.
const DocumentCase documentCases[] {
    { "NotJson", "<html><body>502 Bad Gateway</body></html>", false },
    { "EmptyText", "", false },
    { "TopLevelObject", R"({"code": "020300", "name": "2.3", "url": "https://example.invalid/2.3"})", false },
    { "EmptyArray", "[]", false },
    { "OneNewerRelease", R"([{"code": "020300", "name": "Kestrova 2.3", "url": "https://example.invalid/2.3", "notes": 7}])", true, 0x020300, "Kestrova 2.3", "https://example.invalid/2.3" },
    { "OlderAndEqualAreNotNewer", R"([{"code": "020100", "name": "a", "url": "https://a.invalid"}, {"code": "020200", "name": "b", "url": "https://b.invalid"}])", false },
    { "CodeAsNumberIsSkipped", R"([{"code": 132864, "name": "n", "url": "https://n.invalid"}])", false },
    { "NameAsNumberIsSkipped", R"([{"code": "020300", "name": 23, "url": "https://n.invalid"}])", false },
    { "UrlAsObjectIsSkipped", R"([{"code": "020300", "name": "n", "url": {"href": "https://n.invalid"}}])", false },
    { "MissingMemberIsSkipped", R"([{"code": "020300", "name": "n"}])", false },
    { "NonObjectElementsAreSkipped", R"(["020300", 5, null, ["020300", "n", "https://n.invalid"], {"code": "020301", "name": "ok", "url": "http://ok.invalid"}])", true, 0x020301, "ok", "http://ok.invalid" },
    { "DottedCodeReadsAsItsDigits", R"([{"code": "2.3.0", "name": "n", "url": "https://n.invalid"}])", false },
    { "CodeWithoutHexDigitsIsSkipped", R"([{"code": "v-next", "name": "n", "url": "https://n.invalid"}])", false },
    { "NegativeHexCodeIsSkipped", R"([{"code": "FFFFFFFF", "name": "n", "url": "https://n.invalid"}])", false },
    { "FirstOfNewerCodesInOrder", R"([{"code": "020400", "name": "2.4", "url": "https://a.invalid"}, {"code": "020300", "name": "2.3", "url": "https://b.invalid"}])", true, 0x020400, "2.4", "https://a.invalid" },
    { "NewestWinsWhateverTheOrder", R"([{"code": "020300", "name": "2.3", "url": "https://a.invalid"}, {"code": "020500", "name": "2.5", "url": "https://c.invalid"}, {"code": "020400", "name": "2.4", "url": "https://b.invalid"}])", true, 0x020500, "2.5", "https://c.invalid" },
    { "FirstOfEqualCodesWins", R"([{"code": "020300", "name": "first", "url": "https://a.invalid"}, {"code": "020300", "name": "second", "url": "https://b.invalid"}])", true, 0x020300, "first", "https://a.invalid" },
    { "NonWebUrlIsSkipped", R"json([{"code": "020900", "name": "evil", "url": "file:///etc/passwd"}, {"code": "020800", "name": "js", "url": "javascript:alert(1)"}, {"code": "020300", "name": "ok", "url": "HTTPS://ok.invalid/r"}])json", true, 0x020300, "ok", "HTTPS://ok.invalid/r" },
    { "UrlThatOnlyContainsHttpIsSkipped", R"([{"code": "020300", "name": "n", "url": "ftp://x.invalid/http://"}])", false },
    { "NameKeepsUtf8", "[{\"code\": \"020300\", \"name\": \"Fr\xc3\xbchling \xe2\x80\x94 2.3\", \"url\": \"https://n.invalid\"}]", true, 0x020300, "Fr\xc3\xbchling \xe2\x80\x94 2.3", "https://n.invalid" },
};

class UpdateDocument : public ::testing::TestWithParam<DocumentCase>
{
};
} // namespace

TEST_P (UpdateDocument, PicksTheNewestUsableRelease)
{
    const auto& c = GetParam();
    // The plain String constructor expects ASCII; fromUTF8 keeps the row with the accented name
    // intact.
    const auto info = UpdateChecker::evaluateUpdateDocument (juce::String::fromUTF8 (c.document), installedCode);

    EXPECT_EQ (info.found, c.found);
    EXPECT_EQ (info.code, c.code);
    EXPECT_EQ (info.name, c.releaseName);
    EXPECT_EQ (info.url, c.url);
}

INSTANTIATE_TEST_SUITE_P (Cases, UpdateDocument, ::testing::ValuesIn (documentCases),
                          [] (const auto& info) { return std::string (info.param.name); });

TEST (UpdateAddress, IsASecureAddressOfTheDocument)
{
    const juce::String address (UpdateChecker::updateAddress);
    EXPECT_TRUE (address.startsWith ("https://"));
    EXPECT_TRUE (address.endsWith ("/assets/kestrova-updates.json"));
}

//==============================================================================
namespace
{
// Answers one HTTP request on 127.0.0.1 with a fixed response, or, when it stalls, takes the
// request and never answers. Every wait is bounded, so a client that misbehaves leaves the
// server thread ending by itself.
class LoopbackServer
{
public:
    LoopbackServer (juce::String statusLine, juce::String body)
        : response ("HTTP/1.1 " + statusLine + "\r\nContent-Type: application/json\r\nContent-Length: "
                    + juce::String ((int) body.getNumBytesAsUTF8()) + "\r\nConnection: close\r\n\r\n" + body)
    {
        // Called from the body, when all members are initialised, because the new thread uses them
        // at once.
        start();
    }

    struct Stall
    {
    };

    // The empty tag only selects this constructor. The response stays empty, as a stalling server
    // never sends it.
    explicit LoopbackServer (Stall) : stalls (true) { start(); }

    ~LoopbackServer()
    {
        // Joins the thread as well, so the listener is closed only when nothing else uses it. A
        // test may have called it already; the second call finds no thread to join.
        releaseStall();
        listener.close();
        if (thread.joinable())
            thread.join();
    }

    // A stalling server keeps the connection open until this, or until its bound runs out.
    // Returns whether the bound ran out first.
    bool releaseStall()
    {
        {
            // Set under the mutex that the waiting thread holds while it checks the flag, or the
            // notification could slip in between its check and its sleep and be lost. The lock
            // ends before the join, because the thread needs it to wake up.
            const std::lock_guard<std::mutex> l (requestMutex);
            released = true;
        }
        stallEnded.notify_all();
        if (thread.joinable())
            thread.join();
        // Needs no lock: the thread that writes it has been joined by now.
        return stallTimedOut;
    }

    bool isListening() const { return listening; }

    juce::URL urlFor (const juce::String& path) const
    {
        return juce::URL ("http://127.0.0.1:" + juce::String (listener.getBoundPort()) + path);
    }

    // The request is stored before the answer is sent, so a client that has its answer will find
    // it here.
    juce::String getRequest()
    {
        const std::lock_guard<std::mutex> l (requestMutex);
        return request;
    }

private:
    void start()
    {
        // Port 0 lets the system pick a free port, which urlFor() then asks the listener for. If
        // binding fails, no thread starts and isListening() stays false.
        listening = listener.createListener (0, "127.0.0.1");
        if (listening)
            thread = std::thread ([this] { serveOne(); });
    }

    void serveOne()
    {
        // Any result but 1 is a timeout or an error, so the thread ends within a minute if no
        // client connects.
        if (listener.waitUntilReady (true, 60000) != 1)
            return;

        std::unique_ptr<juce::StreamingSocket> client (listener.waitForNextConnection());
        if (client == nullptr)
            return;

        juce::MemoryBlock received;
        char buffer[1024];

        // A request may arrive in pieces, so reading goes on until the blank line that ends the
        // headers, or until 65536 bytes have come in without one.
        while (received.getSize() < 65536 && ! received.toString().contains ("\r\n\r\n"))
        {
            if (client->waitUntilReady (true, 60000) != 1)
                break;

            // With false the call returns what has arrived; true would wait for the full 1024
            // bytes, which a short request never fills.
            const auto n = client->read (buffer, (int) sizeof (buffer), false);
            if (n <= 0)
                break;

            received.append (buffer, (size_t) n);
        }

        {
            std::unique_lock<std::mutex> l (requestMutex);
            request = received.toString();

            if (stalls)
            {
                // The wait gives up the mutex while it sleeps, which lets releaseStall() set the
                // flag. It returns the flag's value, so the timeout is recorded only when 60
                // seconds pass without a release. A release that came before the wait is seen at
                // once.
                stallTimedOut = ! stallEnded.wait_for (l, std::chrono::seconds (60), [this] { return released; });
                // Leaving here destroys the client socket, which closes the connection without an
                // answer.
                return;
            }
        }

        // Converted to UTF-8 first, so the bytes sent match the Content-Length, which counts bytes
        // and not characters.
        const auto bytes = response.toStdString();
        client->write (bytes.data(), (int) bytes.size());
        client->close();
    }

    const juce::String response;
    const bool stalls = false;
    juce::StreamingSocket listener;
    bool listening = false;
    std::mutex requestMutex;
    std::condition_variable stallEnded;
    bool released = false, stallTimedOut = false;
    juce::String request;
    std::thread thread;
};
} // namespace

// A server that answers at once may still be slow to get to on a loaded machine: these downloads
// wait far longer than the product's own timeout, which only the stalling server below tests.
constexpr int answeringServerTimeoutMs = 60000;

TEST (UpdateDownload, ReadsTheDocumentFromALoopbackServer)
{
    const juce::String document = R"([{"code": "020300", "name": "Kestrova 2.3", "url": "https://example.invalid/2.3"}])";
    LoopbackServer server ("200 OK", document);
    ASSERT_TRUE (server.isListening());

    const auto text = UpdateChecker::downloadUpdateDocument (server.urlFor ("/assets/kestrova-updates.json"), answeringServerTimeoutMs);
    EXPECT_EQ (text, document);
    EXPECT_TRUE (server.getRequest().startsWith ("GET /assets/kestrova-updates.json HTTP/1.")) << server.getRequest();

    const auto info = UpdateChecker::evaluateUpdateDocument (text, installedCode);
    EXPECT_TRUE (info.found);
    EXPECT_EQ (info.code, 0x020300);
    EXPECT_EQ (info.name, "Kestrova 2.3");
}

TEST (UpdateDownload, AnErrorPageFindsNothing)
{
    LoopbackServer server ("404 Not Found", "<html><body>Not found</body></html>");
    ASSERT_TRUE (server.isListening());

    const auto text = UpdateChecker::downloadUpdateDocument (server.urlFor ("/assets/kestrova-updates.json"), answeringServerTimeoutMs);
    // Holds whether the download returns the error page's text or drops it, as neither is a JSON
    // array.
    EXPECT_FALSE (UpdateChecker::evaluateUpdateDocument (text).found);
}

TEST (UpdateDownload, AClosedPortGivesAnEmptyText)
{
    int port = 0;
    {
        // Binds a port just to learn a free number, then closes it so that a connection there
        // finds no listener.
        juce::StreamingSocket probe;
        ASSERT_TRUE (probe.createListener (0, "127.0.0.1"));
        port = probe.getBoundPort();
        probe.close();
    }
    ASSERT_GT (port, 0);

    const auto text = UpdateChecker::downloadUpdateDocument (juce::URL ("http://127.0.0.1:" + juce::String (port) + "/assets/kestrova-updates.json"));
    EXPECT_TRUE (text.isEmpty()) << text;
}

TEST (UpdateDownload, AServerThatNeverAnswersDoesNotHoldTheDownload)
{
    LoopbackServer server { LoopbackServer::Stall {} };
    ASSERT_TRUE (server.isListening());

    // Uses the default timeout, which has to run out before the server's 60 seconds do.
    const auto text = UpdateChecker::downloadUpdateDocument (server.urlFor ("/assets/kestrova-updates.json"));
    EXPECT_TRUE (text.isEmpty()) << text;
    // The empty text alone proves little, since a server that gives up also closes without an
    // answer. False here means the download came back first.
    EXPECT_FALSE (server.releaseStall()) << "the download waited until the server gave up";
}
