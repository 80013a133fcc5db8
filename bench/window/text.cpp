/*
 * Measures how target text survives a flood, in the real window and in a plain socket loop. In
 * each measurement a second thread sends numbered lines over UDP while the calling thread takes
 * them in, and an atomic flag tells it when the sender is through. A further 300 ms then lets
 * datagrams still queued arrive before anything is counted.
 */
#include "text.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <QElapsedTimer>
#include <QTextBlock>
#include <QTextDocument>
#include <atomic>
#include <thread>

#include "bench_window.h"
#include "line_sender.h"
#include "support/loopback.h"

namespace quorvel::bench {

double WindowTextShare(int rate, long count) {
    WindowOnTarget bench;
    if (!bench.Online(std::chrono::seconds(5))) {
        return -1;
    }
    QPlainTextEdit* console = bench.window().m_output;
    bench.window().ClearLog();
    std::atomic<bool> done{false};
    std::thread sender(SendLines, bench.log_port(), rate, count, &done, LineLook::kPlain);
    RunEventsUntil([&] { return done.load(); }, std::chrono::seconds(120));
    sender.join();
    // What is on its way is taken in, then drawn.
    RunEventsUntil([] { return false; }, std::chrono::milliseconds(300));
    // An empty QTextDocument still has one block, so without this check a console that received
    // nothing would count as one line.
    const long lines = console->document()->isEmpty() ? 0 : console->document()->blockCount();
    return static_cast<double>(lines) / static_cast<double>(count);
}

double BareReceiverShare(int rate, long count) {
    const std::uint16_t port = test::FreePort(false);
    // Bound before the sender starts, so that the first datagrams already find a socket.
    test::Fd s = test::UdpBind(port);
    std::atomic<bool> done{false};
    std::thread sender(SendLines, port, rate, count, &done, LineLook::kPlain);
    long received = 0;
    char data[65536];
    for (;;) {
        // Read before the poll, not after it: the loop ends only on a quiet 300 ms that began with
        // the sender already done. Read afterwards, the flag could turn true at the end of a quiet
        // wait while the last datagrams were still arriving.
        const bool sent = done;
        pollfd p{s.get(), POLLIN, 0};
        if (poll(&p, 1, 300) <= 0) {
            if (sent) {
                break;
            }
            continue;
        }
        // One wake-up may stand for many datagrams, so the queue is emptied without blocking; each
        // datagram counts as one line.
        while (recv(s.get(), data, sizeof data, MSG_DONTWAIT) > 0) {
            ++received;
        }
    }
    sender.join();
    return static_cast<double>(received) / static_cast<double>(count);
}

MillionLines WindowMillionLines() {
    WindowOnTarget bench;
    if (!bench.Online(std::chrono::seconds(5))) {
        return {-1, -1, -1, -1, -1};
    }
    // Work left over from coming online is done before the memory baseline is taken.
    RunEventsUntil([] { return false; }, std::chrono::milliseconds(300));
    const long before = ResidentBytes();
    std::atomic<bool> done{false};
    std::thread sender(SendLines, bench.log_port(), kMillionRate, 1000000L, &done,
                       LineLook::kPlain);
    RunEventsUntil([&] { return done.load(); }, std::chrono::seconds(300));
    sender.join();
    RunEventsUntil([] { return false; }, std::chrono::milliseconds(300));
    const long after = ResidentBytes();
    // The console keeps the last lines only; those it kept tell whether any
    // went missing on the way.
    const QTextDocument* document = bench.window().m_output->document();
    const long kept = document->blockCount();
    // The first 8 characters of a line are its number. If the console holds 4 lines, numbered from
    // 5 to 9, then 9 - 5 + 1 - 4 = 1 is missing.
    const long first = document->firstBlock().text().left(8).toLong();
    const long last = document->lastBlock().text().left(8).toLong();
    QElapsedTimer clear;
    clear.start();
    bench.window().but_clearlog1Click();
    const double clear_ms = static_cast<double>(clear.nsecsElapsed()) / 1e6;
    return {kept, last - first + 1 - kept, last,
            static_cast<double>(after - before) / (1024.0 * 1024.0), clear_ms};
}

}  // namespace quorvel::bench
