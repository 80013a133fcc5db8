// The front ends that attach to the owner in one conversation: raw local
// sockets, so they can say anything, well formed or not, in pieces or
// whole. Each keeps what the owner owes it, and what it hears is checked
// against that (owner_heard.cpp).
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/owner_messages.h"

namespace quorvel::fuzz {

// How the owner must answer a front end's first message.
enum class HelloAnswer {
    kWelcome,
    kOtherVersion,  // refused: a hello of another version, or too short to say which
    kOtherTarget,   // refused: the owner holds another target
    kSilence,       // closed without a word: no hello, or one that does not read whole
};
// The version comes first: a hello of another version may hold other fields.
HelloAnswer AnswerTo(const std::string& first_message);

// A front end's state, as far as the owner's answers are checked.
struct Client {
    int fd = -1;
    std::string name;
    bool reading = true;
    bool shut = false;  // its sending side is shut: the owner reads its end
    // A message of its went out in part: it sends nothing more, since the
    // owner would read it as the rest.
    bool cut = false;
    // A message of its goes in pieces, the owner taking turns between them:
    // a box one of those turns opens runs ops, which must not say anything
    // of this front end's in the middle of it.
    bool saying = false;
    // What it read of the owner's stream after the last whole message.
    std::string unread;
    // It said something after its hello that is no command: the owner may
    // close it at any time from then on, without a word.
    bool spoiled = false;
    // Two commands it asked have one id: what is said about an id cannot be
    // told apart.
    bool ids_shared = false;
    std::optional<HelloAnswer> expected;  // from its first message
    bool welcomed = false;
    bool online_next = false;  // the welcome's word on the link is due
    bool last_word = false;    // refused or dropped: nothing may follow
    std::uint32_t next_id = 1;
    // Commands sent while it was in good standing, in order, not yet
    // answered: the owner answers each before it reads the next.
    std::deque<OwnerCommand> unanswered;
    std::size_t messages = 0;  // sent, pieces and all
    struct Accepted {
        OwnerKind kind;
        bool stays = false;  // a run handed over for good
        bool result = false;
        bool loaded = false;
        bool ended = false;
    };
    std::map<std::uint32_t, Accepted> accepted;
    // Accepted and not yet heard carried out, and of those the runs handed
    // over for good: counted apart from the ids, which it may have shared.
    std::size_t open = 0;
    std::size_t open_stays = 0;
};

class Clients {
  public:
    static constexpr int kSlots = 4;

    Clients(std::string socket_path, std::string owner_name);
    ~Clients();
    Clients(const Clients&) = delete;
    Clients& operator=(const Clients&) = delete;

    // Connects the slot anew; the one it held leaves first.
    void Connect(int slot);
    Client& at(int slot) { return slots_[slot]; }
    // Sends the message, its length before it, in pieces of these sizes
    // (the length going with the first; one piece of its size sends it
    // whole), running `between` after each piece but the last. Pieces short
    // of its size: the front end then leaves in the middle of it, shutting
    // its sending side.
    // What the message means to the owner is read from its bytes.
    void Say(int slot, const std::string& message, const std::vector<std::size_t>& pieces,
             const std::function<void()>& between = {});
    // The length of a message larger than the owner takes, and some of it.
    void SayTooMuch(int slot);
    void SetReading(int slot, bool reading);
    enum class Leave { kAfterReading, kShutSending, kAtOnce };
    void Leave(int slot, Leave how);
    // Every client that reads takes what it was sent, and it is checked.
    void Hear();
    void Hear(int slot);
    // All leave, as the conversation ends.
    void LeaveAll();

    // The most commands the owner may hold for these front ends: what each
    // asked and has not heard carried out or refused, and of those that
    // left, what they handed over for good, or all of it until the owner has
    // had the turns to read what they sent and see them go.
    std::size_t MostWaiting() const;
    // A turn outside boxes begins, and has ended: the owner reads each
    // front end in its turn, a few dozen messages at most.
    void TurnBegins();
    void TurnEnded();

  private:
    void Close(Client& client);
    // Sends `bytes` of a message `begun` or not; false when not all went,
    // and the client is cut when some of the message did.
    bool SendBytes(Client& client, const std::string& bytes, bool begun);
    void Sent(Client& client, const std::string& message);
    // What the owner sent one client; "" when it was right (owner_heard.cpp).
    std::string Check(Client& client, const std::string& message);
    std::string CheckEnd(const Client& client) const;

    std::string socket_path_;
    std::string owner_name_;
    // The owner lets a front end go after seconds of its clock, which
    // stays real: a conversation that took this long may meet them.
    std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
    Client slots_[kSlots];
    bool trace_ = false;
    struct Left {
        std::size_t owed = 0;
        int turns = 0;      // the owner's turns it takes to read all it sent
        bool seen = false;  // a turn has begun since
    };
    std::vector<Left> left_;
    std::size_t handed_over_ = 0;
};

}  // namespace quorvel::fuzz
