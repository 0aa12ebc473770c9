// camera_stream.cpp - serves the simulated camera: a listening TCP socket on
// 127.0.0.1 and one thread that, once a frame period, takes the scene the
// board last handed over, renders it and offers the frame to every reader.
// A reader still busy with an earlier frame misses this one (whole frames
// only: the reader's parser counts bytes); a reader that closes is dropped.
// Depends on: camera_render.h, POSIX sockets, std::thread.
#include "camera_stream.h"

#include <arpa/inet.h>   // Required for: htonl, htons, ntohs
#include <fcntl.h>       // Required for: fcntl
#include <netinet/in.h>  // Required for: sockaddr_in
#include <poll.h>        // Required for: poll
#include <sys/socket.h>  // Required for: socket, bind, listen, accept4, send
#include <unistd.h>      // Required for: close, pipe2, write

#include <atomic>   // Required for: std::atomic
#include <cerrno>   // Required for: errno
#include <chrono>   // Required for: steady_clock
#include <cstring>  // Required for: strerror
#include <memory>   // Required for: std::shared_ptr
#include <mutex>    // Required for: std::mutex
#include <thread>   // Required for: std::thread
#include <utility>  // Required for: std::move
#include <vector>   // Required for: std::vector

namespace boardsim {

namespace {

// How long the end waits for the frames on their way.
constexpr double kFinishSeconds = 0.5;

struct Reader {
    int fd = -1;
    std::shared_ptr<const std::vector<unsigned char>> frame;  // the frame on its way, null when none
    size_t sent = 0;
};

struct CameraState {
    CamSettings cam;
    bool on = false;
    int port = 0;
    int listenFd = -1;
    int wake[2] = {-1, -1};  // written to end the thread
    std::thread thread;
    std::mutex lock;  // guards scene, pose, hasScene
    CamScene scene;
    CamPose pose;
    bool hasScene = false;
    double nextPublish = 0;  // the board's thread only
    std::atomic<long> frames{0};
    std::atomic<int> clients{0};
};
CameraState gCam;

double Seconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Sends what the socket takes now; false when the reader is gone.
bool Push(Reader* r)
{
    while (r->frame && r->sent < r->frame->size()) {
        ssize_t n = send(r->fd, r->frame->data() + r->sent, r->frame->size() - r->sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            r->sent += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    }
    r->frame.reset();
    r->sent = 0;
    return true;
}

void Serve()
{
    std::vector<Reader> readers;
    std::vector<unsigned char> rgb;
    const double period = 1.0 / gCam.cam.fps;
    double next = Seconds();
    for (;;) {
        std::vector<pollfd> fds;
        fds.push_back(pollfd{gCam.wake[0], POLLIN, 0});
        fds.push_back(pollfd{gCam.listenFd, POLLIN, 0});
        for (const Reader& r : readers)
            fds.push_back(pollfd{r.fd, static_cast<short>(POLLIN | (r.frame ? POLLOUT : 0)), 0});
        int waitMs = static_cast<int>(std::max(0.0, (next - Seconds()) * 1000.0)) + 1;
        if (poll(fds.data(), fds.size(), waitMs) < 0 && errno != EINTR) return;
        if ((fds[0].revents & POLLIN) != 0) break;
        if ((fds[1].revents & POLLIN) != 0) {
            int fd = accept4(gCam.listenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (fd >= 0) readers.push_back(Reader{fd, nullptr, 0});
        }
        // A reader sends nothing: what it sends is thrown away, its end of the stream closes it.
        std::vector<Reader> kept;
        for (size_t i = 0; i < readers.size(); ++i) {
            Reader r = readers[i];
            short ev = i + 2 < fds.size() ? fds[i + 2].revents : 0;
            bool alive = (ev & (POLLERR | POLLNVAL)) == 0;
            if (alive && (ev & (POLLIN | POLLHUP)) != 0) {
                char buf[256];
                ssize_t n = recv(r.fd, buf, sizeof buf, MSG_DONTWAIT);
                alive = n > 0 || (n < 0 && (errno == EAGAIN || errno == EINTR));
            }
            if (alive && (ev & POLLOUT) != 0) alive = Push(&r);
            if (alive)
                kept.push_back(r);
            else
                close(r.fd);
        }
        readers.swap(kept);
        double now = Seconds();
        if (now < next) continue;
        next += period;
        if (next < now) next = now + period;  // a late turn: the rate holds, no burst to catch up
        if (readers.empty()) {
            gCam.clients = 0;
            continue;
        }
        CamScene scene;
        CamPose pose;
        {
            std::lock_guard<std::mutex> g(gCam.lock);
            if (!gCam.hasScene) continue;
            scene = gCam.scene;
            pose = gCam.pose;
        }
        CamRender(scene, gCam.cam, pose, &rgb);
        auto frame = std::make_shared<const std::vector<unsigned char>>(rgb);
        kept.clear();
        for (Reader& r : readers) {
            bool alive = true;
            if (!r.frame) {  // a reader still on an earlier frame misses this one
                r.frame = frame;
                r.sent = 0;
                alive = Push(&r);
            }
            if (alive)
                kept.push_back(r);
            else
                close(r.fd);
        }
        readers.swap(kept);
        gCam.clients = static_cast<int>(readers.size());
        ++gCam.frames;
    }
    // A frame on its way is finished (within a bound) before the stream closes.
    const double end = Seconds() + kFinishSeconds;
    for (Reader& r : readers) {
        while (r.frame && Push(&r) && r.frame && Seconds() < end) {
            pollfd p{r.fd, POLLOUT, 0};
            poll(&p, 1, 10);
        }
        close(r.fd);
    }
}

}  // namespace

bool CameraStart(const CamSettings& cam, int port, std::string* error)
{
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        *error = std::string("cannot open the camera's socket: ") + std::strerror(errno);
        return false;
    }
    int yes = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    socklen_t len = sizeof a;
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd, 8) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
        *error = "cannot listen on 127.0.0.1:" + std::to_string(port) + " for the camera: " + std::strerror(errno);
        close(fd);
        return false;
    }
    if (pipe2(gCam.wake, O_CLOEXEC | O_NONBLOCK) != 0) {
        *error = std::string("cannot start the camera: ") + std::strerror(errno);
        close(fd);
        return false;
    }
    gCam.cam = cam;
    gCam.listenFd = fd;
    gCam.port = ntohs(a.sin_port);
    gCam.on = true;
    gCam.thread = std::thread(Serve);
    return true;
}

bool CameraOn()
{
    return gCam.on;
}

int CameraPort()
{
    return gCam.on ? gCam.port : 0;
}

bool CameraWants(double now)
{
    return gCam.on && now >= gCam.nextPublish;
}

void CameraPublish(double now, CamScene scene, double x, double y, double heading)
{
    gCam.nextPublish = now + 0.5 / gCam.cam.fps;
    CamPose pose = CamPoseOf(gCam.cam, x, y, heading);
    std::lock_guard<std::mutex> g(gCam.lock);
    gCam.scene = std::move(scene);
    gCam.pose = pose;
    gCam.hasScene = true;
}

long CameraFramesSent()
{
    return gCam.frames;
}

int CameraClients()
{
    return gCam.clients;
}

void CameraStop()
{
    if (!gCam.on) return;
    char b = 1;
    if (write(gCam.wake[1], &b, 1) < 0) {
        // The pipe is ours and empty: a failed write leaves only the join, which the poll's timeout bounds.
    }
    gCam.thread.join();
    close(gCam.wake[0]);
    close(gCam.wake[1]);
    close(gCam.listenFd);
    gCam.on = false;
}

}  // namespace boardsim
