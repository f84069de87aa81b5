// Word files made by the tests, and a server on this machine that counts
// what reaches it: for the checks made before LibreOffice's converter runs
// and for what the converter may fetch.
#pragma once

#include <atomic>
#include <string>
#include <thread>
#include <utility>
#include <vector>

// A zip of the entries (name and bytes) in order, each deflated.
std::string ZipBytes(const std::vector<std::pair<std::string, std::string>>& entries);
// A ".docx" of the least a Word file holds: its body's XML `body` (the
// paragraphs, with the drawing namespaces declared) and its relationships'
// XML `relationships` (Relationship elements).
std::string DocxBytes(const std::string& body, const std::string& relationships = {});

// An HTTP server on 127.0.0.1 at a port of the system's choice that answers
// every request with `body` and counts the requests; it stops when it goes,
// or by itself after two minutes.
class TLoopbackServer {
public:
    explicit TLoopbackServer(std::string body);
    ~TLoopbackServer();
    TLoopbackServer(const TLoopbackServer&) = delete;
    TLoopbackServer& operator=(const TLoopbackServer&) = delete;
    int Port() const { return port_; }
    int Requests() const { return requests_; }

private:
    void Serve();
    std::string body_;
    int socket_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<int> requests_{0};
    std::thread thread_;
};

