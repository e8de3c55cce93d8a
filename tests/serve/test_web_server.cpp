// kevu serve's refusals and limits, byte for byte over loopback, against the simulated device:
// bodies over the limit however they are encoded, a request that does not come whole within its
// deadline, heads framed in ways HTTP/1.1 refuses, the limits on connections (which a connection
// without the token never takes from one with it) and waiting viewers, a port another program listens on,
// the device's text as UTF-8, fetching only while someone watches, a watched name the
// interpreter does not know, and the programs of the front for programs as the page reads them.
#include "bench/serve/raw_http.h"
#include "bench/serve/serve_clients.h"
#include "simulator/device.h"
#include "tests/test_address.h"
#include "tools/serve/web_server.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

const int PORT = 8080;

class WebServer : public ::testing::Test {
protected:
    void TearDown() override
    {
        if (m_pPump)
            m_pPump->Stop();
        m_pServer.reset();
        m_pPump.reset();
        m_device.Stop();
    }

    // The server with these limits, before a device that is started (or not), and a pump that is
    // started (or not: it then never has a new snapshot, and every viewer waits).
    void Start(const SERVER_LIMITS& limits, bool bPumping = true, std::vector<std::string> asWatched = {"NL_Frame"},
               std::chrono::milliseconds idleAfter = std::chrono::milliseconds(3000))
    {
        ASSERT_TRUE(m_device.Start(TestAddress(), nullptr));
        PUMP_SETTINGS settings;
        settings.sAddress = TestAddressText();
        settings.asWatched = std::move(asWatched);
        settings.idleAfter = idleAfter;
        m_pPump.reset(new CDevicePump(settings));
        m_sToken = MakeToken();
        m_pServer.reset(new CWebServer(m_pPump.get(), {TestAddressText(), PORT}, m_sToken, limits,
                                       [this](const std::string& sLine) {
                                           std::lock_guard<std::mutex> lock(m_saidMutex);
                                           m_asSaid.push_back(sLine);
                                       }));
        std::string sWhy;
        ASSERT_TRUE(m_pServer->Start(&sWhy)) << sWhy;
        if (bPumping)
            m_pPump->Start();
    }

    int Connect() { return ConnectTo(TestAddressText(), PORT); }

    std::string Head(const char* szMethod, const std::string& sPath, bool bToken = true)
    {
        return std::string(szMethod) + " " + sPath + " HTTP/1.1\r\n" + HostHeader(TestAddressText(), PORT) +
               (bToken ? "X-Kevu-Token: " + m_sToken + "\r\n" : "");
    }

    // Sends the request's bytes on a new connection and reads its response.
    RAW_RESPONSE Exchange(const std::string& sRequest)
    {
        RAW_RESPONSE response;
        const int fd = Connect();
        std::string sBuffered;
        if (!SendAll(fd, sRequest) || !ReadResponse(fd, &sBuffered, &response))
            response.nStatus = -1;
        CloseConnection(fd);
        return response;
    }

    RAW_RESPONSE Command(const std::string& sCommand)
    {
        return Exchange(Head("POST", "/api/command") + "Content-Length: " + std::to_string(sCommand.size()) +
                        "\r\n\r\n" + sCommand);
    }

    // The lines the server has said that begin with szStart.
    std::vector<std::string> Said(const char* szStart)
    {
        std::lock_guard<std::mutex> lock(m_saidMutex);
        std::vector<std::string> asLines;
        for (const std::string& sLine : m_asSaid)
            if (sLine.compare(0, std::char_traits<char>::length(szStart), szStart) == 0)
                asLines.push_back(sLine);
        return asLines;
    }

    CSimulatedDevice m_device;
    std::mutex m_saidMutex;
    std::vector<std::string> m_asSaid;
    std::unique_ptr<CDevicePump> m_pPump;
    std::unique_ptr<CWebServer> m_pServer;
    std::string m_sToken;
};

std::string Chunked(const std::vector<size_t>& acbChunks, char ch)
{
    std::string s;
    for (size_t cb : acbChunks) {
        char szSize[20];
        std::snprintf(szSize, sizeof szSize, "%zx\r\n", cb);
        s += szSize + std::string(cb, ch) + "\r\n";
    }
    return s + "0\r\n\r\n";
}

// The command that a request carries: it would make its variable on the device, so that what
// reached the device can be told afterwards. Padded with spaces to cb bytes.
std::string Setting(const char* szVariable, size_t cb)
{
    std::string s = std::string("SET ") + szVariable + " 1";
    s.resize(cb, ' ');
    return s;
}

// With a limit short enough for the device to carry out what a body holds, so that a refused
// body that reached it would show.
TEST_F(WebServer, BodiesOverTheLimitAreRefusedHoweverTheyCome)
{
    SERVER_LIMITS limits;
    limits.cbBodyMax = 100;
    Start(limits);
    const std::string sPost = Head("POST", "/api/command");
    const std::string sChunked = sPost + "Transfer-Encoding: chunked\r\n\r\n";
    const struct {
        const char* szWhat;
        std::string sRequest;
        int nStatus;
    } aCases[] = {
        {"as long as the limit", sPost + "Content-Length: 100\r\n\r\n" + Setting("NL_Taken", 100), 200},
        {"a byte longer", sPost + "Content-Length: 101\r\n\r\n" + Setting("NL_Leaked", 101), 413},
        {"100 MB announced, none sent", sPost + "Content-Length: 100000000\r\n\r\n", 413},
        {"chunked, as long as the limit in four",
         sChunked + Chunked({25, 25, 25, 25}, ' ').replace(4, 14, "SET NL_Taken 2"), 200},
        {"chunked, a byte longer in five",
         sChunked + Chunked({21, 20, 20, 20, 20}, ' ').replace(4, 15, "SET NL_Leaked 1"), 413},
        {"a chunk of 100 MB announced", sChunked + "5f5e100\r\n", 413},
        {"a chunk size longer than any buffer", sChunked + std::string(20000, '0') + "1\r\n", 413},
    };
    for (const auto& c : aCases)
        EXPECT_EQ(Exchange(c.sRequest).nStatus, c.nStatus) << c.szWhat;
    // Nothing of a refused body reached the device; the bodies taken did.
    EXPECT_NE(Command("PRINT:%d:NL_Taken").sBody.find("\"replies\":[\"PRINT:%d:NL_Taken\",\"2\"]"), std::string::npos);
    EXPECT_NE(Command("PRINT:%d:NL_Leaked").sBody.find("ERROR: no variable NL_Leaked"), std::string::npos);
}

TEST_F(WebServer, ACommandTakesUpTo1024Bytes)
{
    Start(SERVER_LIMITS());
    const std::string sPost = Head("POST", "/api/command");
    EXPECT_EQ(Exchange(sPost + "Content-Length: 1024\r\n\r\n" + std::string(1024, 'x')).nStatus, 200);
    const RAW_RESPONSE response = Exchange(sPost + "Content-Length: 1025\r\n\r\n" + std::string(1025, 'x'));
    EXPECT_EQ(response.nStatus, 413);
    EXPECT_EQ(response.sBody, "refused: a body over 1024 bytes\n");
}

TEST_F(WebServer, AClientThatWaitsForContinueIsToldAtOnce)
{
    Start(SERVER_LIMITS());
    // Too long: 413 without the go-ahead, so that the client never sends its body.
    const int fd = Connect();
    std::string sBuffered;
    RAW_RESPONSE response;
    ASSERT_TRUE(SendAll(fd, Head("POST", "/api/command") + "Expect: 100-continue\r\nContent-Length: 5000\r\n\r\n"));
    ASSERT_TRUE(ReadResponse(fd, &sBuffered, &response));
    EXPECT_EQ(response.nStatus, 413);
    CloseConnection(fd);
    // Short enough: the go-ahead, then the command's answer.
    const std::string sCommand = "PRINT:%d:NL_Version";
    const int fdShort = Connect();
    sBuffered.clear();
    ASSERT_TRUE(SendAll(fdShort, Head("POST", "/api/command") + "Expect: 100-continue\r\nContent-Length: " +
                                     std::to_string(sCommand.size()) + "\r\n\r\n"));
    ASSERT_TRUE(ReadResponse(fdShort, &sBuffered, &response));
    EXPECT_EQ(response.nStatus, 100);
    ASSERT_TRUE(SendAll(fdShort, sCommand));
    ASSERT_TRUE(ReadResponse(fdShort, &sBuffered, &response));
    EXPECT_EQ(response.nStatus, 200);
    EXPECT_NE(response.sBody.find("\"PRINT:%d:NL_Version\""), std::string::npos) << response.sBody;
    CloseConnection(fdShort);
}

TEST_F(WebServer, AnEndlessBodyIsCutOffNotStored)
{
    Start(SERVER_LIMITS());
    long long cbSent = 0;
    const long long CB_ENDLESS = 100LL * 1000 * 1000;
    EXPECT_EQ(SendEndlessCommand(TestAddressText(), PORT, m_sToken, CB_ENDLESS, &cbSent), 413);
    // The server stopped taking it long before its end: what it took is the socket's buffers' worth.
    EXPECT_LT(cbSent, CB_ENDLESS / 4);
}

TEST_F(WebServer, AWholeRequestMustComeWithinItsDeadlineWhateverTrickles)
{
    SERVER_LIMITS limits;
    limits.requestDeadline = std::chrono::milliseconds(1000);
    // Room for all that a flood sends in the time given below: a limit reached would answer it
    // (431, 413) whether its deadline held or not.
    limits.cbHeaderMax = limits.cbBodyMax = 16 * 1024 * 1024;
    Start(limits);
    const std::string sPost = Head("POST", "/api/command");
    const struct {
        const char* szWhat;
        std::string sStart;
        const char* szTrickle;
        int msEvery;
        const char* szAnswer;
    } aCases[] = {
        // Something every 200 ms, which would keep a deadline renewed by each byte from ever coming.
        {"a head that never ends", Head("GET", "/api/info", false), "X-Slow: 1\r\n", 200, "HTTP/1.1 408 "},
        {"a body that never ends", sPost + "Content-Length: 100\r\n\r\n", "x", 200, "HTTP/1.1 408 "},
        // A byte at a time without a pause, so that one has always come as the deadline does: the
        // read that takes it must end too, not go on for as long as they come.
        {"a head that floods", Head("GET", "/api/info", false) + "X-Slow: ", "x", 0, "HTTP/1.1 408 "},
        {"a body that floods", sPost + "Content-Length: 16000000\r\n\r\n", "x", 0, "HTTP/1.1 408 "},
        {"nothing at all", "", "", 0, ""},
    };
    // A deadline renewed by each byte, or lost, leaves the request open for as long as it trickles;
    // one that holds closes it after 1 s, here given many times that on a busy machine.
    const int MS_TRICKLED = 10000;
    for (const auto& c : aCases) {
        const int fd = Connect();
        ASSERT_TRUE(c.sStart.empty() || SendAll(fd, c.sStart)) << c.szWhat;
        std::string sReceived;
        EXPECT_TRUE(TrickleUntilClosed(fd, c.szTrickle, c.msEvery, MS_TRICKLED, &sReceived))
            << c.szWhat << ": still open after " << MS_TRICKLED << " ms";
        EXPECT_EQ(sReceived.substr(0, std::string(c.szAnswer).size()), c.szAnswer) << c.szWhat;
        CloseConnection(fd);
    }
}

TEST_F(WebServer, ARequestIsServedBesideConnectionsThatSendNothing)
{
    SERVER_LIMITS limits;
    limits.cConnections = 6;
    // Far past any wait below: a close is the making of room, never the deadline.
    limits.requestDeadline = std::chrono::milliseconds(60000);
    Start(limits);
    std::vector<int> afdSilent;
    for (size_t i = 0; i < limits.cConnections; ++i) {
        afdSilent.push_back(Connect());
        // Each is taken in turn, the oldest first.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    const RAW_RESPONSE response = Exchange(Head("GET", "/api/info") + "\r\n");
    EXPECT_EQ(response.nStatus, 200);
    // The one that had waited longest made room; the others are open still.
    std::string sReceived;
    EXPECT_TRUE(WaitForClose(afdSilent[0], 10000, &sReceived));
    for (size_t i = 1; i < afdSilent.size(); ++i)
        EXPECT_FALSE(WaitForClose(afdSilent[i], 10, &sReceived)) << i;
    for (int fd : afdSilent)
        CloseConnection(fd);
}

// A request framed so that its end is not where the server reads it would leave the rest of the
// connection to be read as whatever the client chose: answered, and the connection closed before
// anything more of it is read as a request. Each smuggles a command after its head, which must not
// reach the device.
TEST_F(WebServer, HeadsThatHttpRefusesAreAnsweredAndTheConnectionClosed)
{
    Start(SERVER_LIMITS());
    const std::string sSmuggled = "POST /api/command HTTP/1.1\r\n" + HostHeader(TestAddressText(), PORT) +
                                  "X-Kevu-Token: " + m_sToken + "\r\nContent-Length: 17\r\n\r\nSET NL_Smuggled 1";
    const std::string sPost = Head("POST", "/api/command");
    const std::string sGet = Head("GET", "/api/info");
    // A GET of /api/info whose head is cb bytes long, padded in a field of its own.
    const auto headOf = [&sGet](size_t cb) {
        const std::string sStart = sGet + "X-Pad: ";
        return sStart + std::string(cb - sStart.size() - 4, 'p') + "\r\n\r\n";
    };
    const struct {
        const char* szWhat;
        std::string sRequest;
        int nStatus;
        bool bClosed;
    } aCases[] = {
        {"a coding after chunked", sPost + "Transfer-Encoding: chunked, identity\r\n\r\n" + sSmuggled, 400, true},
        {"a coding that is not chunked", sPost + "Transfer-Encoding: xchunked\r\n\r\n" + sSmuggled, 400, true},
        {"chunked twice", sPost + "Transfer-Encoding: chunked, chunked\r\n\r\n" + sSmuggled, 400, true},
        {"identity alone", sPost + "Transfer-Encoding: identity\r\n\r\n" + sSmuggled, 400, true},
        {"a length beside chunked",
         sPost + "Content-Length: 4\r\nTransfer-Encoding: chunked\r\n\r\nLIST" + sSmuggled, 400, true},
        {"two Host fields, the right one first", sGet + "Host: attacker.example\r\n\r\n" + sSmuggled, 400, true},
        {"two Host fields, the right one second",
         "GET /api/info HTTP/1.1\r\nHost: attacker.example\r\n" + sGet.substr(sGet.find("\r\n") + 2) + "\r\n" +
             sSmuggled,
         400, true},
        {"a head of 8192 bytes", headOf(8192), 200, false},
        {"a head of 8193 bytes", headOf(8193) + sSmuggled, 431, true},
        {"a head of 8251 bytes", headOf(8251) + sSmuggled, 431, true},
        {"a head of 9211 bytes", headOf(9211) + sSmuggled, 431, true},
        {"a chunked command, as it may come", sPost + "Transfer-Encoding: chunked\r\n\r\n" +
                                                 Chunked({4}, ' ').replace(3, 4, "LIST"), 200, false},
    };
    for (const auto& c : aCases) {
        const int fd = Connect();
        std::string sBuffered;
        RAW_RESPONSE response;
        ASSERT_TRUE(SendAll(fd, c.sRequest)) << c.szWhat;
        ASSERT_TRUE(ReadResponse(fd, &sBuffered, &response)) << c.szWhat;
        EXPECT_EQ(response.nStatus, c.nStatus) << c.szWhat << ": " << response.sBody;
        // A closed one says nothing more: the command after it was never read as a request. An
        // open one waits for its next request, long past a close that would have come at once.
        std::string sReceived;
        EXPECT_EQ(WaitForClose(fd, c.bClosed ? 10000 : 500, &sReceived), c.bClosed) << c.szWhat;
        EXPECT_EQ(sBuffered + sReceived, "") << c.szWhat;
        CloseConnection(fd);
    }
    EXPECT_NE(Command("PRINT:%d:NL_Smuggled").sBody.find("ERROR: no variable NL_Smuggled"), std::string::npos);
}

// Connections that have shown the token (viewers between their requests) are never closed to make
// room: only those that have not, the longest waiting first; with none of them left a new one is
// refused. The terminal is told once that the server is crowded, and once that it is no longer.
TEST_F(WebServer, AConnectionWithoutTheTokenNeverDisplacesOneWithIt)
{
    SERVER_LIMITS limits;
    limits.cConnections = 4;
    // Far past any wait below: a close is the making of room, never the deadline.
    limits.requestDeadline = std::chrono::milliseconds(60000);
    Start(limits);
    // Opens a connection and, when given one, sends a request on it and reads its answer.
    const auto open = [this](const std::string& sRequest) {
        const int fd = Connect();
        std::string sBuffered;
        RAW_RESPONSE response;
        EXPECT_TRUE(sRequest.empty() || (SendAll(fd, sRequest) && ReadResponse(fd, &sBuffered, &response)));
        EXPECT_EQ(response.nStatus, sRequest.empty() ? 0 : 200);
        // Taken in turn, the oldest first.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        return fd;
    };
    const auto isOpen = [](int fd) {
        std::string sReceived;
        return !WaitForClose(fd, 10, &sReceived);
    };
    const auto isClosedSoon = [](int fd) {
        std::string sReceived;
        return WaitForClose(fd, 10000, &sReceived);
    };
    const int fdViewer = open(Head("GET", "/api/info") + "\r\n");
    const int fdSilent = open("");
    const int fdPage = open(Head("GET", "/app.js", false) + "\r\n");
    const int fdLoader = open(Head("GET", "/?token=" + m_sToken, false) + "\r\n");
    // Full: each new one takes the place of the oldest that has shown no token.
    const int fdNew = open("");
    EXPECT_TRUE(isClosedSoon(fdSilent));
    const int fdNewer = open("");
    EXPECT_TRUE(isClosedSoon(fdPage));
    const int fdNewest = open("");
    EXPECT_TRUE(isClosedSoon(fdNew));
    EXPECT_TRUE(isOpen(fdViewer) && isOpen(fdLoader) && isOpen(fdNewer) && isOpen(fdNewest));
    // The last two show the token too: none is left to make room, and the next is refused.
    for (int fd : {fdNewer, fdNewest}) {
        std::string sBuffered;
        RAW_RESPONSE response;
        ASSERT_TRUE(SendAll(fd, Head("GET", "/api/info") + "\r\n") && ReadResponse(fd, &sBuffered, &response));
        EXPECT_EQ(response.nStatus, 200);
    }
    const int fdRefused = Connect();
    std::string sBuffered;
    RAW_RESPONSE response;
    ASSERT_TRUE(ReadResponse(fdRefused, &sBuffered, &response));
    EXPECT_EQ(response.nStatus, 503);
    CloseConnection(fdRefused);
    // The viewers are served still, on the connections they had.
    for (int fd : {fdViewer, fdLoader}) {
        ASSERT_TRUE(SendAll(fd, Head("GET", "/api/info") + "\r\n") && ReadResponse(fd, &sBuffered, &response));
        EXPECT_EQ(response.nStatus, 200);
    }
    for (int fd : {fdViewer, fdSilent, fdPage, fdLoader, fdNew, fdNewer, fdNewest})
        CloseConnection(fd);
    // The count that ends the crowding comes every second: here given many times that.
    for (int i = 0; i < 200 && Said("no longer crowded").empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(Said("crowded"), std::vector<std::string>{"crowded: 4 connections open, as many as it serves: new ones "
                                                        "are taken only in the place of those that have shown no "
                                                        "token, or refused"});
    // However many of the closed ones the server has seen go by then.
    const std::vector<std::string> asEnded = Said("no longer crowded");
    ASSERT_EQ(asEnded.size(), 1u);
    EXPECT_NE(asEnded[0].find(" connections open; meanwhile 3 closed to make room and 1 refused"), std::string::npos)
        << asEnded[0];
}

TEST_F(WebServer, PastTheLimitsAViewerIsToldSo)
{
    SERVER_LIMITS limits;
    limits.cConnections = 4;
    limits.cViewers = 2;
    // Far past the test's time on a busy machine: no viewer's wait ends, to make room, before it is done.
    limits.frameWait = std::chrono::milliseconds(60000);
    // No pump at work: every viewer waits for a snapshot that does not come.
    Start(limits, false);
    std::vector<int> afdWaiting;
    for (int i = 0; i < 2; ++i) {
        afdWaiting.push_back(Connect());
        ASSERT_TRUE(SendAll(afdWaiting.back(), Head("GET", "/api/frame?after=0") + "\r\n"));
    }
    // Both taken, and waiting, before the third comes.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    RAW_RESPONSE response = Exchange(Head("GET", "/api/frame?after=0") + "\r\n");
    EXPECT_EQ(response.nStatus, 503);
    EXPECT_EQ(response.Header("Retry-After"), "2");
    EXPECT_NE(response.sBody.find("shows the device to 2 viewers at once"), std::string::npos) << response.sBody;
    // Every connection busy (two viewers waiting, two commands for a pump that is not at work): a
    // new one is answered 503 at once, not left waiting.
    std::vector<int> afdBusy = afdWaiting;
    for (int i = 0; i < 2; ++i) {
        afdBusy.push_back(Connect());
        ASSERT_TRUE(SendAll(afdBusy.back(), Head("POST", "/api/command") + "Content-Length: 4\r\n\r\nLIST"));
        // Taken whole before the next comes: one that is not yet would make room for it.
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    const int fdRefused = Connect();
    std::string sBuffered;
    ASSERT_TRUE(ReadResponse(fdRefused, &sBuffered, &response));
    EXPECT_EQ(response.nStatus, 503);
    EXPECT_NE(response.sBody.find("as many connections as it can"), std::string::npos) << response.sBody;
    afdBusy.push_back(fdRefused);
    for (int fd : afdBusy)
        CloseConnection(fd);
}

TEST_F(WebServer, APortAnotherProgramListensOnIsTaken)
{
    // A port no test has served at, where no connection of theirs lingers.
    const int PORT_ANOTHER = PORT + 1;
    ASSERT_TRUE(m_device.Start(TestAddress(), nullptr));
    PUMP_SETTINGS settings;
    settings.sAddress = TestAddressText();
    CDevicePump pump(settings);
    const struct {
        const char* szWhat;
        bool bReuseAddress, bReusePort;
    } aCases[] = {
        {"a plain listener", false, false},
        {"one that lets addresses be reused", true, false},
        {"one that shares its port", true, true},
    };
    for (const auto& c : aCases) {
        const int fdOther = ListenAt(TestAddressText(), PORT_ANOTHER, c.bReuseAddress, c.bReusePort);
        ASSERT_GE(fdOther, 0) << c.szWhat;
        CWebServer server(&pump, {TestAddressText(), PORT_ANOTHER}, "token");
        std::string sWhy;
        EXPECT_FALSE(server.Start(&sWhy)) << c.szWhat;
        EXPECT_EQ(sWhy, "the port is taken: another program listens there") << c.szWhat;
        CloseConnection(fdOther);
    }
    // Free again, the port is had.
    CWebServer server(&pump, {TestAddressText(), PORT_ANOTHER}, "token");
    std::string sWhy;
    EXPECT_TRUE(server.Start(&sWhy)) << sWhy;
}

TEST_F(WebServer, TheDevicesTextComesAsItsCharacters)
{
    Start(SERVER_LIMITS());
    const struct {
        const char* szWhat;
        std::string sName;
        std::string sShown;
    } aCases[] = {
        {"UTF-8", "caf\xC3\xA9", "caf\xC3\xA9"},
        {"a byte that begins no character", "caf\xE9", "caf\xEF\xBF\xBD"},
    };
    for (const auto& c : aCases) {
        const RAW_RESPONSE response = Command("PRINT:%d:" + c.sName);
        EXPECT_EQ(response.nStatus, 200) << c.szWhat;
        EXPECT_EQ(response.Header("Content-Type"), "application/json") << c.szWhat;
        EXPECT_NE(response.sBody.find("\"ERROR: no variable " + c.sShown + "\""), std::string::npos)
            << c.szWhat << ": " << response.sBody;
    }
}

TEST_F(WebServer, FramesAreFetchedOnlyWhileSomeoneWatches)
{
    Start(SERVER_LIMITS(), true, {"NL_Frame"}, std::chrono::milliseconds(300));
    // Asked until frames come: the first answers may tell of the connect alone.
    for (int i = 0; i < 50 && m_pPump->Latest()->cFrames == 0; ++i)
        ASSERT_EQ(Exchange(Head("GET", "/api/frame?after=0") + "\r\n").nStatus, 200);
    // Past the pump's grace (with room for a fetch under way on a busy machine) it leaves the device alone.
    std::this_thread::sleep_for(std::chrono::milliseconds(2000));
    const unsigned long long cFramesIdle = m_pPump->Latest()->cFrames;
    ASSERT_GT(cFramesIdle, 0u);
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    EXPECT_EQ(m_pPump->Latest()->cFrames, cFramesIdle);
    // A viewer that comes then is shown a new frame, not the old one.
    const RAW_RESPONSE response = Exchange(Head("GET", "/api/frame?after=0") + "\r\n");
    ASSERT_EQ(response.nStatus, 200);
    const std::string sFrames = "\"frames\":" + std::to_string(cFramesIdle) + ",";
    EXPECT_EQ(response.sBody.find(sFrames), std::string::npos) << "the frame shown was fetched before the pause";
    EXPECT_GT(m_pPump->Latest()->cFrames, cFramesIdle);
}

TEST_F(WebServer, AWatchedNameTheInterpreterDoesNotKnowIsTold)
{
    Start(SERVER_LIMITS(), true, {"NL_Foo", "NL_Ticks"});
    const RAW_RESPONSE response = Exchange(Head("GET", "/api/frame?after=0") + "\r\n");
    ASSERT_EQ(response.nStatus, 200);
    EXPECT_NE(response.sBody.find("\"variables_problem\":\"the watched variables are not shown: the Rcode interpreter "
                                  "does not know NL_Foo: it answers \\\"ERROR: no variable NL_Foo\\\"\""),
              std::string::npos)
        << response.sBody;
    EXPECT_NE(response.sBody.find("\"values\":[]"), std::string::npos) << response.sBody;
}

// What the server is handed of the front for programs, on the page's JSON: no front, a front with
// none connected, two programs (one address as outside text, quotes and markup), and one gone. The
// rows with a front share one server: the list is asked for at each request, never kept.
TEST_F(WebServer, TheProgramsAreListedAsTheFrontListsThem)
{
    using std::chrono::milliseconds;
    // 2026-01-01 00:00:00.123 UTC.
    const std::chrono::system_clock::time_point tSince(milliseconds(1767225600123));
    const PROGRAM_SUMMARY first{"127.0.0.1", tSince, 12};
    const PROGRAM_SUMMARY second{"10.0.0.7\"<b>x</b>", tSince + milliseconds(2500), 0.5};
    const std::string sFirst = "{\"address\":\"127.0.0.1\",\"since_ms\":1767225600123,\"exchanges_per_second\":12.0}";
    const std::string sSecond =
        "{\"address\":\"10.0.0.7\\\"<b>x</b>\",\"since_ms\":1767225602623,\"exchanges_per_second\":0.5}";
    const struct {
        const char* szWhat;
        bool bFront;
        std::vector<PROGRAM_SUMMARY> programs;
        std::string sJson;
    } aCases[] = {
        {"no front", false, {}, "{\"front\":false,\"programs\":[]}"},
        {"a front with none connected", true, {}, "{\"front\":true,\"programs\":[]}"},
        {"two programs", true, {first, second}, "{\"front\":true,\"programs\":[" + sFirst + "," + sSecond + "]}"},
        {"the first gone", true, {second}, "{\"front\":true,\"programs\":[" + sSecond + "]}"},
    };
    std::mutex listedMutex;
    std::vector<PROGRAM_SUMMARY> listed;
    const PROGRAMS_CALL fnFront = [&] {
        std::lock_guard<std::mutex> lock(listedMutex);
        return listed;
    };
    // Never started: the list asks nothing of the device.
    m_pPump.reset(new CDevicePump(PUMP_SETTINGS()));
    m_sToken = MakeToken();
    bool bServedWithFront = false;
    for (const auto& c : aCases) {
        SCOPED_TRACE(c.szWhat);
        {
            std::lock_guard<std::mutex> lock(listedMutex);
            listed = c.programs;
        }
        if (!m_pServer || bServedWithFront != c.bFront) {
            m_pServer.reset();
            m_pServer.reset(new CWebServer(m_pPump.get(), {TestAddressText(), PORT}, m_sToken, SERVER_LIMITS(), {},
                                           c.bFront ? fnFront : PROGRAMS_CALL()));
            std::string sWhy;
            ASSERT_TRUE(m_pServer->Start(&sWhy)) << sWhy;
            bServedWithFront = c.bFront;
        }
        const RAW_RESPONSE response = Exchange(Head("GET", "/api/programs") + "\r\n");
        EXPECT_EQ(response.nStatus, 200);
        EXPECT_EQ(response.Header("Content-Type"), "application/json");
        EXPECT_EQ(response.sBody, c.sJson);
        EXPECT_EQ(Exchange(Head("GET", "/api/programs", false) + "\r\n").nStatus, 403);
    }
}

} // namespace
