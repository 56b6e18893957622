/*
 * Moves one fixed-size Message per packet over a socket, with at most one file descriptor carried
 * along as SCM_RIGHTS data. Both directions use MSG_DONTWAIT and retry only after EINTR, so
 * neither call blocks; receive hands the first passed descriptor to the caller and closes any
 * others.
 */
#include "media/VoiceChannel.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace pikora::voicechannel {

bool send(int socket, const Message& message, int descriptor)
{
    iovec part {const_cast<Message*>(&message), sizeof message};
    msghdr header {};
    header.msg_iov = &part;
    header.msg_iovlen = 1;
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] {};
    if (descriptor >= 0) {
        header.msg_control = control;
        header.msg_controllen = sizeof control;
        cmsghdr* rights = CMSG_FIRSTHDR(&header);
        rights->cmsg_level = SOL_SOCKET;
        rights->cmsg_type = SCM_RIGHTS;
        rights->cmsg_len = CMSG_LEN(sizeof(int));
        std::memcpy(CMSG_DATA(rights), &descriptor, sizeof(int));
    }
    ssize_t sent;
    do {
        // MSG_NOSIGNAL turns a vanished peer into an error return instead of SIGPIPE.
        sent = ::sendmsg(socket, &header, MSG_DONTWAIT | MSG_NOSIGNAL);
    } while (sent < 0 && errno == EINTR);
    return sent == ssize_t(sizeof message);
}

Received receive(int socket, Message& message, int* descriptor)
{
    *descriptor = -1;
    iovec part {&message, sizeof message};
    msghdr header {};
    header.msg_iov = &part;
    header.msg_iovlen = 1;
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] {};
    header.msg_control = control;
    header.msg_controllen = sizeof control;
    ssize_t got;
    do {
        // MSG_CMSG_CLOEXEC keeps a received descriptor from leaking into a process spawned later.
        got = ::recvmsg(socket, &header, MSG_DONTWAIT | MSG_CMSG_CLOEXEC);
    } while (got < 0 && errno == EINTR);
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
        return Received::nothing;

    for (cmsghdr* c = CMSG_FIRSTHDR(&header); c; c = CMSG_NXTHDR(&header, c)) {
        if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_RIGHTS && c->cmsg_len >= CMSG_LEN(sizeof(int))) {
            int fd;
            std::memcpy(&fd, CMSG_DATA(c), sizeof fd);
            // Only the first descriptor is kept; any extra ones are closed at once.
            if (*descriptor < 0)
                *descriptor = fd;
            else
                ::close(fd);
        }
    }
    // A zero-length read from a closed peer, any error other than EAGAIN, a short packet, or
    // truncated data or control all count as closed, and a passed descriptor is dropped.
    if (got != ssize_t(sizeof message) || (header.msg_flags & (MSG_TRUNC | MSG_CTRUNC))) {
        if (*descriptor >= 0)
            ::close(*descriptor);
        *descriptor = -1;
        return Received::closed;
    }
    return Received::message;
}

} // namespace pikora::voicechannel
