// pty_peer.h - the far end of a real pseudo-terminal, played by a thread.
//
// The library opens the slave side by its path; the peer reads every byte
// written there from the master side, records it, and writes back what its
// answer function returns for that byte. Used by the serial and board tests.
#pragma once

#include <poll.h>
#include <pty.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

#include "testkit.h"

class PtyPeer {
  public:
    // Called on the peer's thread for every byte received; returns the bytes to send back.
    using Answer = std::function<std::string(unsigned char)>;

    static std::string PromptOnReturn(unsigned char byte) { return byte == '\r' ? ">" : ""; }

    explicit PtyPeer(Answer answer = PromptOnReturn) : answer_(std::move(answer))
    {
        char name[256] = {};
        if (openpty(&master_, &slave_, name, nullptr, nullptr) != 0) throw std::runtime_error("openpty");
        path_ = name;
        if (pipe(wake_) != 0) throw std::runtime_error("pipe");
        thread_ = std::thread([this] { Run(); });
    }
    ~PtyPeer()
    {
        Stop();
        if (master_ >= 0) close(master_);
        close(slave_);
        close(wake_[0]);
        close(wake_[1]);
    }
    PtyPeer(const PtyPeer&) = delete;
    PtyPeer& operator=(const PtyPeer&) = delete;

    const std::string& Path() const { return path_; }
    // The test's own descriptor of the slave side (kept open, so that the
    // library's closing and re-opening never hangs the line up).
    int Slave() const { return slave_; }

    // Bytes the library wrote, so far.
    std::string Received()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return received_;
    }
    size_t Count(unsigned char byte)
    {
        std::string r = Received();
        size_t n = 0;
        for (char c : r) n += static_cast<unsigned char>(c) == byte;
        return n;
    }
    bool WaitReceived(size_t count, std::chrono::milliseconds limit = std::chrono::seconds(5))
    {
        return testkit::WaitFor([&] { return Received().size() >= count; }, limit);
    }
    // Sends bytes to the library now.
    void Send(const std::string& bytes) { WriteAll(bytes); }
    // Closes the master side: the library's end of the line is hung up.
    void HangUp()
    {
        Stop();
        close(master_);
        master_ = -1;
    }

  private:
    void Stop()
    {
        if (!thread_.joinable()) return;
        stop_ = true;
        char c = 0;
        (void)!write(wake_[1], &c, 1);
        thread_.join();
    }
    void WriteAll(const std::string& bytes)
    {
        size_t done = 0;
        while (done < bytes.size()) {
            ssize_t n = write(master_, bytes.data() + done, bytes.size() - done);
            if (n <= 0) return;
            done += static_cast<size_t>(n);
        }
    }
    void Run()
    {
        while (!stop_) {
            pollfd p[2] = {{master_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
            if (poll(p, 2, 1000) <= 0) continue;
            if ((p[1].revents & POLLIN) != 0) return;
            if ((p[0].revents & POLLIN) == 0) continue;
            unsigned char buf[256];
            ssize_t n = read(master_, buf, sizeof buf);
            if (n <= 0) continue;
            for (ssize_t i = 0; i < n; ++i) {
                {
                    std::lock_guard<std::mutex> lock(mutex_);
                    received_ += static_cast<char>(buf[i]);
                }
                WriteAll(answer_(buf[i]));
            }
        }
    }

    Answer answer_;
    int master_ = -1;
    int slave_ = -1;
    int wake_[2] = {-1, -1};
    std::string path_;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::string received_;
    std::thread thread_;
};

// A robot root whose usbSearch stand-in lists the given devices, one line
// each in the script's format, and whose HDT file is `hdt`.
inline void LayRoot(const testkit::TempRoot& root, const std::string& hdt, const std::string& listing)
{
    root.WriteHdt(hdt);
    root.Write("/home/pi/talvik/bin/usbSearch", "#!/bin/sh\ncat <<'END'\n" + listing + "END\n", 0755);
}

// The script's line for a device.
inline std::string DeviceLine(const std::string& byId, const std::string& path)
{
    return byId + " tty:" + path + "\n";
}

// A robot root whose interface 1 is the board, found by the usbSearch stand-in at `path`.
inline void LayBoardAt(const testkit::TempRoot& root, const std::string& path)
{
    LayRoot(root, "USB 1 Board\n", DeviceLine("usb-Talvik_IO_Board-if00", path));
}

// A robot root with its board on a pseudo-terminal peer that answers as `answer` says.
struct PeerBoard {
    explicit PeerBoard(PtyPeer::Answer answer = PtyPeer::PromptOnReturn) : peer(std::move(answer))
    {
        LayBoardAt(root, peer.Path());
    }
    testkit::TempRoot root;
    PtyPeer peer;
};
