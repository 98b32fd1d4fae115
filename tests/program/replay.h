#pragma once

// Recordings of today's service replayed through the real program. A
// recording holds the client's connections through a relay and to the
// service: the replay plays the client's side over the program's ports and
// the service's side from fake servers, one per address the service named,
// in the recorded order, and checks every byte that the program writes
// against the recorded one with the rewrites that the program owes.

#include "capture.h"
#include "harness.h"
#include "program.h"

#include <QString>
#include <QStringList>

#include <map>
#include <memory>
#include <set>
#include <vector>

namespace replay {

// One connection of the client as the replay made it.
struct Connection {
    QString name;         // "login", "BOS", "service 0x0018"
    qint32 localPort = 0; // the program's port it was made to
    bool monitored = false;
    int clientFrames = 0; // frames the client wrote
    int serverFrames = 0; // frames the service wrote
    QByteArray cookie;    // the cookie of its first frame, if any
    bool cookieArrived = false; // the fake that the reply named got it
    // What the program wrote, towards the client and towards the service.
    QByteArray toClient;
    QByteArray toService;
    // What the client and the service wrote on it.
    QByteArray fromClient;
    QByteArray fromService;
};

// What one recording's replay came to.
struct Result {
    QString capture;
    int clientFrames = 0;
    int serverFrames = 0;
    // Frames that left the program other than they came, as "17/3: TLV 5
    // 127.0.0.1:5190 -> 127.0.0.1:+1" (the port as the program's base plus the
    // slot), and how often.
    std::map<QString, int> changes;
    std::vector<int> slotsTaken;  // the redirect slots taken, in order
    std::vector<Connection> connections;
    // Client frames that the program changed on their way to the service.
    int clientFramesChanged = 0;
    // The most redirects handed out after one and before the client
    // followed it: from 4 on, the slot of that one would have been given
    // again before its client came.
    int mostGivenSince = 0;
};

// Plays recordings one after another through one run of the program.
class Replayer {
public:
    // settings: the program's settings file.
    explicit Replayer(const QByteArray& settings);
    ~Replayer();
    // Starts the program; false (with the reason in failure()) when it did
    // not come up.
    bool start();
    // Plays the recording NAME.pcap with its listing NAME.frames.txt from
    // the folder of recordings; test failures say where it went wrong.
    Result play(const QString& name);
    // The log lines that the replay foresees, and those that the program
    // wrote, both without the lines of the kinds that the replay does not
    // foresee ("Direct Connect Requested on Port ...").
    QStringList expectedLog() const { return m_expectedLog; }
    QStringList writtenLog() const;
    // Waits until the program has written as many of the foreseen lines.
    bool waitForLog();
    qint32 base() const { return m_program->base; }
    testing_support::Program& program() { return *m_program; }

private:
    struct Session;
    struct Redirect;
    int takeChannel();

    testing_support::FakeServer m_login;
    std::unique_ptr<testing_support::Program> m_program;
    std::vector<std::unique_ptr<testing_support::FakeServer>> m_fakes;
    int m_nextSlot = 1;
    std::set<int> m_channels;
    QStringList m_expectedLog;
};

// The folder of recordings (beside the checkout as ../shared/captures, or
// OSTREL_CAPTURES).
QString capturesDir();

// Writes what the program wrote in the connections of results into a pcap
// file of synthesized segments (the client's side on the ports 51900 to
// 51904, the service's on 5190, as the recordings have them), runs tshark's
// AIM dissector over it and returns its complaints: the packets it finds
// malformed or marks with an expert error, each with the FLAP channel and
// SNAC of the frame it carried, and whether it says the same of that frame
// as the client or the service wrote it (in a second file beside the
// first). dissected counts the packets it read as AIM; frames the packets
// written. Empty error when tshark ran.
struct DissectorComplaint {
    int packet = 0;
    int channel = 0;
    int family = -1;
    int subtype = -1;
    QString what;
    bool asGiven = false;
};
struct DissectorReport {
    QString error;
    int frames = 0;
    int dissected = 0;
    std::vector<DissectorComplaint> complaints;
};
DissectorReport dissect(const std::vector<Result>& results, qint32 base, const QString& pcapPath);

} // namespace replay
