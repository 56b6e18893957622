#pragma once
// The messages between the player and its voice process (pikora-voice), over
// a SOCK_SEQPACKET socket pair: one fixed-size message a packet, and the
// clip's open file passed along with a play command.
//
//   player -> voice process   Play n (+ the clip's descriptor), Stop n
//   voice process -> player   Started n, Failed n code, Finished n, Stopped n
//
// Every command gets one answer (Play: Started or Failed; Stop: Stopped), in
// the order the commands were sent. A started play later ends with Finished
// or Failed unless a later command stops it first.

#include <cstdint>

namespace pikora::voicechannel {

enum class Kind : std::uint32_t {
    Play = 1,
    Stop = 2,
    Started = 3,
    Failed = 4,
    Finished = 5,
    Stopped = 6,
};

struct Message {
    Kind kind {};
    std::uint32_t session = 0;
    std::int32_t code = 0; // Failed: the media layer's code
};

// The voice process finds its end of the pair here.
inline constexpr int helperDescriptor = 3;

// Sends message, with descriptor when it is not -1, without blocking and
// without SIGPIPE. False when it could not be sent whole at once.
bool send(int socket, const Message& message, int descriptor = -1);

enum class Received {
    message,
    nothing,
    closed
};

// Takes the next message if one is waiting. A descriptor that came with it
// is stored in *descriptor (and then belongs to the caller), else -1 is.
// closed: the other end is gone, or sent something that is no message.
Received receive(int socket, Message& message, int* descriptor);

} // namespace pikora::voicechannel
