// A small HTTP/1.1 server on 127.0.0.1 for tests of code that downloads:
// it serves registered paths (a body, or a redirect), answers 404 for the
// rest, counts requests, and can hold a body back so a test can cancel a
// transfer in flight. One connection at a time, "Connection: close".
//
//   TestHttpServer server;
//   server.add("/pack.zip", bytes);
//   std::string url = server.url("/pack.zip");   // http://127.0.0.1:PORT/pack.zip
#pragma once
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <thread>

// Answers canned HTTP replies from a background thread that the constructor starts once the socket
// listens. That thread accepts a connection, reads the request head, looks the path up and writes
// the reply before it accepts the next, so a stalled reply keeps later clients waiting. The test's
// thread and the server thread share the reply and count maps under one mutex, and an atomic flag
// ends the loops. Replies can be added or replaced while the server runs.
class TestHttpServer {
public:
    struct Reply {
        int status = 200;
        std::string body;
        std::string location;      // with status 302
        bool stall_after_half = false;  // sends half the body, then waits until stop()
    };

    TestHttpServer()
    {
        fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Port 0 lets the kernel pick a free port, which getsockname reads back below. If setup
        // fails, port_ stays 0 and no thread starts, which is what ok() reports.
        a.sin_port = 0;
        if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd_, 8) != 0) return;
        socklen_t len = sizeof a;
        getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        thread_ = std::thread([this] { serve(); });
    }
    ~TestHttpServer() { stop(); }

    // Joins before closing, so the thread never polls a closed descriptor. A second call, such as
    // the destructor's after an explicit stop, finds nothing left to do.
    void stop()
    {
        stopping_ = true;
        if (thread_.joinable()) thread_.join();
        if (fd_ >= 0) close(fd_);
        fd_ = -1;
    }

    void add(const std::string& path, const std::string& body, int status = 200)
    {
        std::lock_guard<std::mutex> hold(lock_);
        Reply r;
        r.status = status;
        r.body = body;
        replies_[path] = r;
    }
    void add_reply(const std::string& path, const Reply& r)
    {
        std::lock_guard<std::mutex> hold(lock_);
        replies_[path] = r;
    }
    std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
    int requests(const std::string& path)
    {
        std::lock_guard<std::mutex> hold(lock_);
        // Indexing gives 0 for a path not yet requested, and inserts that entry, so the method is
        // not const.
        return counts_[path];
    }
    bool ok() const { return port_ != 0; }

private:
    void serve()
    {
        while (!stopping_) {
            pollfd p{fd_, POLLIN, 0};
            // The 50 ms timeout lets the loop notice stopping_ when no client connects.
            if (poll(&p, 1, 50) <= 0) continue;
            int c = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (c < 0) continue;
            handle(c);
            close(c);
        }
    }

    void handle(int c)
    {
        std::string request;
        char buf[2048];
        while (request.find("\r\n\r\n") == std::string::npos && request.size() < 65536) {
            pollfd p{c, POLLIN, 0};
            if (poll(&p, 1, 2000) <= 0) return;
            ssize_t n = read(c, buf, sizeof buf);
            if (n <= 0) return;
            request.append(buf, static_cast<size_t>(n));
        }
        size_t sp1 = request.find(' '), sp2 = request.find(' ', sp1 + 1);
        if (sp1 == std::string::npos || sp2 == std::string::npos) return;
        // For "GET /pack.zip HTTP/1.1" the spaces are at 3 and 13, so this takes 9 characters from
        // 4. A query string would stay part of the key.
        std::string path = request.substr(sp1 + 1, sp2 - sp1 - 1);
        Reply r;
        bool found;
        {
            std::lock_guard<std::mutex> hold(lock_);
            // Counted before the reply goes out, and for unregistered paths too.
            counts_[path]++;
            auto it = replies_.find(path);
            found = it != replies_.end();
            // Copied so the lock is free during sending; a stalled reply would otherwise block
            // add() and requests().
            if (found) r = it->second;
        }
        if (!found) {
            r.status = 404;
            r.body = "not found";
        }
        std::string head = "HTTP/1.1 " + std::to_string(r.status) + (r.status == 200 ? " OK" : " Other") + "\r\n";
        if (!r.location.empty()) head += "Location: " + r.location + "\r\n";
        // The full length is announced even for a stalled reply, so the client knows the body is
        // incomplete.
        head += "Content-Length: " + std::to_string(r.body.size()) + "\r\nConnection: close\r\n\r\n";
        send_all(c, head.data(), head.size());
        if (r.stall_after_half) {
            send_all(c, r.body.data(), r.body.size() / 2);
            while (!stopping_ && !peer_closed(c)) usleep(20000);
            return;
        }
        send_all(c, r.body.data(), r.body.size());
    }

    static bool peer_closed(int c)
    {
        pollfd p{c, POLLIN, 0};
        if (poll(&p, 1, 0) <= 0) return false;
        char b;
        return recv(c, &b, 1, MSG_DONTWAIT) == 0 || (p.revents & (POLLHUP | POLLERR));
    }

    static void send_all(int c, const char* data, size_t n)
    {
        while (n > 0) {
            // MSG_NOSIGNAL turns a client's hang-up into an error return instead of a SIGPIPE that
            // would end the test process. A short send continues with the rest.
            ssize_t k = send(c, data, n, MSG_NOSIGNAL);
            if (k <= 0) return;
            data += k;
            n -= static_cast<size_t>(k);
        }
    }

    int fd_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
    std::mutex lock_;
    std::map<std::string, Reply> replies_;
    std::map<std::string, int> counts_;
};
