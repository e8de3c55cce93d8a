// One run of the fuzzed device: the replies it gives, made from the run's script, and a record of
// what it did during each of the client's operations, for the checks that follow the operation.
//
// The device knows what the client will read of each reply. It sends what the client does not
// read only where it arrives together with what it reads (so that the next purge finds all of
// it, never part), or else hangs up after it; and it hangs up after any reply that leaves the
// client wanting more (one cut short by the budget, or missing because the script has run out),
// so that no run waits out a receive window.
#pragma once

#include "fuzz/device_script.h"

#include <mutex>
#include <string>
#include <vector>

// One framed telemetry request and what the server answered.
struct TelemetryExchange {
    unsigned char bCommand;
    unsigned char bArray; // the second byte of an array read
    bool bComplete;       // all that the client reads of the reply was sent
    int nLength;          // the reply's length word, when one was made
    bool bAccepted;       // the length is one that the client takes: it reads the payload
    std::string sPayload; // the payload bytes sent
};

// One Rcode request and what the interpreter answered.
struct RcodeExchange {
    std::string sRequest;
    bool bComplete; // everything that the client reads was sent
    std::string sSent;
    // For a value query: the texts that the client stores, and whether the echo began with the
    // request.
    std::string sEcho;
    std::string sValue;
    bool bEchoMatches;
};

// What the device did during one operation of the client.
struct DeviceRecord {
    bool bGreetingAsked;
    bool bGreetingComplete;
    std::vector<TelemetryExchange> telemetry;
    std::vector<RcodeExchange> rcode;
};

// What the client will read of the Rcode interpreter's answers during its next operation.
struct RcodeDemand {
    // STRINGS: an echo, then the value only when the echo begins with the request.
    // ECHO_LINE: strings skipped up to the request's echo (the request and at most two more
    // characters), then the value.
    enum Kind { NONE, STRINGS, ECHO_LINE, RAW };
    Kind kind;
    int cchEcho;  // STRINGS: the characters read of the echo at most (the rest stays unread)
    int cchValue; // STRINGS, ECHO_LINE: the same for the value
    int cbRaw;    // RAW: the byte count read
};

class CDeviceRun {
public:
    explicit CDeviceRun(DeviceScript script);
    CDeviceRun(const CDeviceRun&) = delete;
    CDeviceRun& operator=(const CDeviceRun&) = delete;

    const DeviceScript& Script() const { return m_script; }

    // The client's side, around each operation: what it will read (cbArray: the length that an
    // array read accepts), and afterwards what the device did meanwhile.
    void Expect(const RcodeDemand& demand, int cbArray);
    DeviceRecord TakeRecord();
    // The telemetry server has hung up after a long payload that the client refused: what the
    // client's purge missed of it may pass for a reply until the client connects again, so its
    // results on the telemetry channel no longer follow from the device's replies alone.
    bool StrayBytes();

    // The servers' side: the bytes that answer a request, at most cbLeft of them (what is left of
    // the connection's budget); *pbClose is set when the connection is to be closed after them.
    std::string Greeting(size_t cbLeft, bool* pbClose);
    std::string TelemetryReply(unsigned char bCommand, unsigned char bArray, size_t cbLeft, bool* pbClose);
    std::string RcodeReply(const std::string& sRequest, size_t cbLeft, bool* pbClose);

private:
    bool Accepts(unsigned char bCommand, int nLength) const;
    std::string NextPayload(size_t cb);
    bool NextReply(std::string* ps);

    const DeviceScript m_script;
    std::mutex m_lock;
    size_t m_iLength;
    size_t m_ibPayload;
    size_t m_iReply;
    RcodeDemand m_demand;
    int m_cbArray;
    bool m_bStrayBytes;
    DeviceRecord m_record;
};

// Definition commands of telemetry arrays get no answer: the client purges whatever comes.
bool IsDefinitionCommand(const std::string& sRequest);
