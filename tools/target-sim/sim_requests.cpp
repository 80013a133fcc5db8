// The target's side of the request stream: one request out, its reply back,
// with the stream held for the whole exchange.
#include <algorithm>

#include "sim_target.h"
#include "sim_wire.h"

namespace quorvel::sim {

std::optional<std::vector<std::uint8_t>> SimTarget::Request(const std::vector<std::uint8_t>& packet,
                                                            std::size_t reply_size,
                                                            int timeout_ms) {
    // With no tail function the reply is exactly reply_size bytes.
    return Exchange(packet, reply_size, timeout_ms, nullptr);
}

std::future<std::optional<std::vector<std::uint8_t>>> SimTarget::RequestAsync(
    std::vector<std::uint8_t> packet, std::size_t reply_size, int timeout_ms) {
    // The launch policy forces a separate thread, so the caller goes on at once. The packet is
    // moved into the task, but the target is held by pointer and must outlive it. Destroying the
    // returned future waits for the task to end.
    return std::async(std::launch::async,
                      [this, packet = std::move(packet), reply_size, timeout_ms] {
                          return Request(packet, reply_size, timeout_ms);
                      });
}

std::optional<std::vector<std::uint8_t>> SimTarget::Exchange(
    const std::vector<std::uint8_t>& packet, std::size_t reply_size, int timeout_ms,
    const TailSize& tail) {
    std::unique_lock lock(conn_mutex_);
    if (!conn_.Valid()) {
        return std::nullopt;
    }
    const Deadline deadline = After(timeout_ms);
    const auto give_way = [this] { return stop_ || drop_waiters_ > 0; };
    std::vector<std::uint8_t> reply(reply_size);
    const auto sent_at = Clock::now();
    IoStatus status = SendAll(conn_.Get(), packet, deadline, give_way);
    if (status == IoStatus::kOk) {
        status = RecvExact(conn_.Get(), reply, deadline, give_way);
    }
    if (status == IoStatus::kOk && tail) {
        const std::size_t more = tail(reply);
        reply.resize(reply_size + more);
        status = RecvExact(conn_.Get(), std::span(reply).subspan(reply_size), deadline, give_way);
    }
    if (status == IoStatus::kClosed || status == IoStatus::kError) {
        conn_.Reset();
        SetConnected(false, false);
    }
    if (status != IoStatus::kOk) {
        return std::nullopt;
    }
    if (events_.answered && packet.size() >= wire::kHeader) {
        events_.answered(LoadBe32(packet.data()), Clock::now() - sent_at);
    }
    return reply;
}

std::optional<int> SimTarget::ResultRequest(const std::vector<std::uint8_t>& packet,
                                            std::uint32_t code) {
    const auto reply = Request(packet, wire::kReplySize, config_.request_timeout_ms);
    if (!reply) {
        return std::nullopt;
    }
    // A reply with problems still yields its value. They are passed on separately and do not turn
    // it into a missing reply.
    Decoded<int> decoded = DecodeResultReply(code, *reply);
    NoteProblems(decoded.problems);
    return decoded.value;
}

std::optional<int> SimTarget::Open(const std::string& path, std::uint32_t flags) {
    return ResultRequest(request::Open(path, flags), wire::kOpen);
}

std::optional<int> SimTarget::Close(int fd) {
    return ResultRequest(request::Close(fd), wire::kClose);
}

std::optional<ReadResult> SimTarget::Read(int fd, std::uint32_t count) {
    std::vector<std::string> problems;
    int announced = 0;
    // The lambda runs inside Exchange once the fixed part has arrived, and fills `problems` and
    // `announced`. If that part never comes, they stay empty and 0.
    const auto reply = Exchange(
        request::Read(fd, count), wire::kReadReplySize, config_.request_timeout_ms,
        [&](std::span<const std::uint8_t> head) {
            Decoded<int> decoded = DecodeReadReply(head, count);
            problems = std::move(decoded.problems);
            announced = decoded.value;
            // Never wait for more than was asked: a count
            // in the wrong byte order would be huge.
            return announced > 0 ? std::min<std::size_t>(announced, count) : std::size_t{0};
        });
    // Comes before the test for a reply, so that problems in the fixed part are noted even if the
    // data behind it never arrives.
    NoteProblems(problems);
    if (!reply) {
        return std::nullopt;
    }
    // `result` keeps the announced count even where the data was capped: 200 announced for 100
    // asked gives result 200 with 100 bytes.
    return ReadResult{
        announced, std::vector<std::uint8_t>(reply->begin() + wire::kReadReplySize, reply->end())};
}

std::optional<int> SimTarget::Write(int fd, std::span<const std::uint8_t> bytes) {
    return ResultRequest(request::Write(fd, bytes), wire::kWrite);
}

std::optional<int> SimTarget::Lseek(int fd, int offset, int origin) {
    return ResultRequest(request::Lseek(fd, offset, origin), wire::kLseek);
}

std::optional<int> SimTarget::Dopen(const std::string& path) {
    return ResultRequest(request::Dopen(path), wire::kDopen);
}

std::optional<DirEntry> SimTarget::Dread(std::uint32_t fd) {
    const auto reply =
        Request(request::Dread(fd), wire::kDreadReplySize, config_.request_timeout_ms);
    if (!reply) {
        return std::nullopt;
    }
    Decoded<DirEntry> decoded = DecodeDreadReply(*reply);
    NoteProblems(decoded.problems);
    return decoded.value;
}

std::optional<int> SimTarget::Dclose(std::uint32_t fd) {
    return ResultRequest(request::Dclose(fd), wire::kDclose);
}

}  // namespace quorvel::sim
